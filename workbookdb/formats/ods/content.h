#pragma once
// content.xml of an OpenDocument spreadsheet: the sheets and workbook-level names it declares,
// and the cells of one sheet, streamed row by row. Every sheet lies in this one part: a read
// inflates it from its start and stops after the last row it needs.

#include "workbookdb/formats/range_assembly.h"
#include "workbookdb/formats/workbook.h"
#include "workbookdb/formats/xlsx/package.h"

#include <string>
#include <vector>

namespace terv::formats::ods {

inline constexpr const char* kContentMember = "content.xml";

// LibreOffice's sheet is 1,048,576 rows by 1,024 columns (AMJ); a name of whole rows is saved
// as running to its last column, and reads as a rectangle whose columns end at the last cell.
inline constexpr SheetEdge kSheetEdge{kMaxRows - 1, 1023};

struct Structure {
    std::vector<std::string> sheetNames;
    // Named ranges, and named expressions that are nothing but a rectangle; names of one sheet
    // (inside a table:table) are not the workbook's.
    std::vector<DefinedName> definedNames;
    // Every name of the workbook as a formula: a named range's address as the reference to it.
    std::vector<FormulaName> formulaNames;
    // The document's table:calculation-settings, each setting it leaves out at the format's own
    // default (letter case counts, regular expressions, no wildcards, whole cells), which differs
    // from the fixed behaviour of the other formats: a document without the element at all
    // computes so in LibreOffice.
    CalculationSettings calculation = openDocumentDefaults();

    static CalculationSettings openDocumentDefaults() {
        CalculationSettings settings;
        settings.caseSensitive = true;
        settings.wildcards = false;
        settings.regularExpressions = true;
        return settings;
    }
};

// Throws FormatError for damaged XML or a sheet without a name.
Structure readStructure(const xlsx::ZipPackage& package);

// Reads the cells of the sheet at `sheetIndex` inside the assembly's scan into it. Throws
// FormatError for damaged XML, a value that is not of its type, an unknown value type, a text
// longer than kMaxStringBytes, or more than kMaxRangeCells cells.
void scanSheet(const xlsx::ZipPackage& package, std::size_t sheetIndex, const std::string& sheetName,
               RangeAssembly& cells, Formulas formulas = Formulas::Keep);

}  // namespace terv::formats::ods
