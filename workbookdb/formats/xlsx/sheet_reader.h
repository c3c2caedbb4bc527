#pragma once
// The cells of one worksheet part, streamed row by row.

#include "workbookdb/formats/workbook.h"
#include "workbookdb/formats/xlsx/package.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace terv::formats::xlsx {

// A cell's formula as the sheet gives it: its text (without "="), and where it was written
// (a shared formula's text is its block's first cell's). The text lives until the call returns.
struct SheetFormula {
    std::string_view text;
    std::uint32_t originRow = 0;
    std::uint32_t originCol = 0;
    CellRange array;
    FormulaShape shape = FormulaShape::Single;
    std::uint32_t block = 0;  // Shared: which of the sheet's blocks, counted as they are met
};

// Where the cells of a sheet go as they are read, each with its zero-based place. Values are
// checked and converted by then; shared strings and date formats are left for the receiver
// to look up once it has them all.
class CellSink {
public:
    virtual ~CellSink() = default;
    // A plain number; `style` is the cell format that may show it as a date.
    virtual void number(std::uint32_t row, std::uint32_t col, double value, std::optional<std::uint32_t> style) = 0;
    virtual void sharedString(std::uint32_t row, std::uint32_t col, std::uint32_t index) = 0;
    // Text (never empty), a boolean (1 or 0), an error value's name, a date serial of the 1900 system.
    virtual void text(std::uint32_t row, std::uint32_t col, std::string&& value) = 0;
    virtual void boolean(std::uint32_t row, std::uint32_t col, bool value) = 0;
    virtual void error(std::uint32_t row, std::uint32_t col, std::string&& name) = 0;
    virtual void date(std::uint32_t row, std::uint32_t col, double serial) = 0;
    // The cell's formula, before its value; `hasValue`: the cell keeps a value beside it.
    virtual void formula(std::uint32_t row, std::uint32_t col, const SheetFormula& formula, bool hasValue) = 0;
};

// Reads the cells inside `rect` that hold a value, in sheet order, and stops at the first row
// past the rectangle. Throws FormatError for damaged XML, a reference beyond the sheet's
// limits, an unknown cell type, a value that is not of its type, or more than kMaxRangeCells
// cells.
// Formulas go to the sink unless skipped.
void scanSheet(const ZipPackage& package, const std::string& member, const CellRange& rect, CellSink& sink,
               Formulas formulas = Formulas::Keep);

// An ISO 8601 date, date-time or time ("2024-03-05", "2024-03-05T10:20:30", "10:20") as a
// serial of the 1900 system, which counts 1900-02-29 as a day, as spreadsheets do. Nothing
// for malformed text or a date before 1900.
std::optional<double> isoDateToSerial(std::string_view text);

}  // namespace terv::formats::xlsx
