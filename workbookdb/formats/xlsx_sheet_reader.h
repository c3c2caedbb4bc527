#pragma once
// The cells of one worksheet part, streamed row by row.

#include "workbookdb/formats/workbook.h"
#include "workbookdb/formats/xlsx_package.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace terv::formats::xlsx {

// The most cells one read may return: a rectangle is kept whole in memory.
inline constexpr std::uint64_t kMaxRangeCells = 1ull << 22;

// A cell as the sheet stores it, before shared strings and styles are looked up.
struct RawCell {
    enum class Type : std::uint8_t {
        Number,        // value: the number's text; style decides whether it is a date
        SharedString,  // value: the index into the shared strings
        Text,          // value: the text itself (a formula's text result or an inline string)
        Boolean,       // value: "1" or "0"
        Error,         // value: the error's name
        IsoDate,       // value: an ISO 8601 date/time
    };
    std::uint32_t row = 0;
    std::uint32_t col = 0;
    Type type = Type::Number;
    bool hasStyle = false;
    std::uint32_t style = 0;
    std::string value;
};

// Reads the cells inside `rect` that hold a value, in sheet order, and stops at the first row
// past the rectangle. Throws FormatError for damaged XML, a reference beyond the sheet's
// limits, an unknown cell type or more than kMaxRangeCells cells.
std::vector<RawCell> scanSheet(const ZipPackage& package, const std::string& member, const CellRange& rect);

// An ISO 8601 date, date-time or time ("2024-03-05", "2024-03-05T10:20:30", "10:20") as a
// serial of the 1900 system, which counts 1900-02-29 as a day, as spreadsheets do. Nothing
// for malformed text or a date before 1900.
std::optional<double> isoDateToSerial(std::string_view text);

}  // namespace terv::formats::xlsx
