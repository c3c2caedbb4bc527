#pragma once
// xl/workbook.xml and the relationships that lead from it to the sheets, the shared strings
// and the styles; and the references of defined names.

#include "workbookdb/formats/workbook.h"
#include "workbookdb/formats/xlsx/package.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace terv::formats::xlsx {

struct WorkbookPart {
    struct Sheet {
        std::string name;
        std::string member;  // the worksheet's part, resolved against the package root
    };
    std::vector<Sheet> sheets;  // worksheets only, in workbook order; chart and macro sheets are left out
    std::vector<DefinedName> definedNames;
    std::vector<FormulaName> formulaNames;  // every name, its definition as written
    bool date1904 = false;
    std::string sharedStringsMember;  // empty when the workbook has none
    std::string stylesMember;         // empty when the workbook has none
};

// The workbook's own part: the office document the package's relationships (_rels/.rels) lead
// to, or xl/workbook.xml where a writer left those out. Empty when the package has neither.
std::string findWorkbookMember(const ZipPackage& package);

// Throws FormatError NotWorkbook when the office document is another kind of document.
WorkbookPart readWorkbookPart(const ZipPackage& package);

// A relationship's target as a member name: relative targets are taken from the folder of
// `sourceMember`, absolute ones ("/xl/...") from the package root; "." and ".." are resolved
// and %-escapes decoded. Empty when the target climbs above the root.
std::string resolveTarget(std::string_view sourceMember, std::string_view target);

struct AreaReference {
    std::string sheetName;
    CellRange range;
};

// The one rectangle a defined name refers to: "'Лист 1'!$A$1:$C$20", "Sheet1!A1:C20",
// "Sheet1!$A$1", "'It''s'!$B:$D" (whole columns) or "Sheet1!$2:$5" (whole rows). Nothing for
// #REF!, another workbook ("[1]Sheet1!A1"), several areas, 3-D references or any formula.
std::optional<AreaReference> parseAreaReference(std::string_view formula);

struct CellPosition {
    std::uint32_t row = 0;
    std::uint32_t col = 0;
};

enum class ReferenceStatus { Ok, Malformed, BeyondSheet };

// "$B$3" or "b3" → row 2, column 1. BeyondSheet for a well-formed reference past
// 1,048,576 rows or 16,384 columns (XFD).
ReferenceStatus parseCellReference(std::string_view reference, CellPosition& position);

}  // namespace terv::formats::xlsx
