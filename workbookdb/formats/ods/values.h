#pragma once
// The texts of an OpenDocument spreadsheet that stand for places and values: cell range
// addresses and named expressions, numbers, dates and durations as content.xml writes them.

#include "workbookdb/formats/workbook.h"

#include <optional>
#include <string>
#include <string_view>

namespace terv::formats::ods {

struct RangeAddress {
    std::string sheetName;
    CellRange range;
};

// A table:cell-range-address that is one rectangle on one sheet: "$'Лист 1'.$A$3:.$C$9",
// "$Sheet1.A1:$Sheet1.C20", "Sheet1.B2", or whole columns and rows ("$Sheet1.$A:.$C",
// "$Sheet1.$2:.$5"). An address without a sheet (".A1:.C3") lies on `baseSheet`. Nothing for
// #REF!, a list of ranges, a range across sheets or one past the grid of workbook.h.
std::optional<RangeAddress> parseRangeAddress(std::string_view address, std::string_view baseSheet);

// A table:expression that is nothing but such a rectangle: "of:=[$Sheet1.$A$1:.$C$5]",
// "[.A1:.B2]", "=[$Sheet1.A1]". Nothing for any other formula, constant or reference elsewhere.
std::optional<RangeAddress> parsePlainRangeExpression(std::string_view expression, std::string_view baseSheet);

// The sheet of a table:base-cell-address ("$'Лист 1'.$A$1"); empty when it names none.
std::string sheetOfAddress(std::string_view address);

// An xsd:double as office:value holds it ("42", "-0.01", "1E-300", "+5"); nothing for text
// that is not one, or for infinities and NaN.
std::optional<double> parseDouble(std::string_view text);

// office:date-value ("2024-03-15", "2024-03-15T13:45:00.5") as days since 1899-12-30, the
// time of day as the fraction: the reckoning a spreadsheet's own dates follow.
std::optional<double> parseDateValue(std::string_view text);

// office:time-value, an ISO 8601 duration ("PT12H30M00S", "PT36H", "-PT1H", "P1DT2H"), in days.
std::optional<double> parseDuration(std::string_view text);

}  // namespace terv::formats::ods
