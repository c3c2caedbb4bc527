// Whether a number format shows a date or a time decides whether its numbers read as dates;
// every reader asks the same question.
#include "workbookdb/formats/number_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace terv::formats {
namespace {

// Date letters count when they are live. In "day" between quotes, after a backslash, or after the
// _ and * that take the next character literally, they do not. Brackets are judged by content:
// [h], [mm] and [ss] are elapsed time, while [Red] is a colour despite its d.
TEST(NumberFormat, DateAndTimeCodesAreTold) {
    const std::vector<std::pair<const char*, bool>> codes = {
        // as spreadsheets write them
        {"dd.mm.yyyy", true},
        {"d/m/yy h:mm", true},
        {"[$-419]d mmmm yyyy \"г.\"", true},
        {"hh:mm:ss AM/PM", true},
        {"h:mm a/p", true},
        {"[h]:mm", true},
        {"[mm]:ss", true},
        {"[ss]", true},
        {"mmm-yy;@", true},
        {"e", true},
        {"0.00", false},
        {"#,##0.00 \"руб.\"", false},
        {"\"day\" 0", false},
        {"[Red]-0.00;[Blue]0.00", false},
        {"[$-409]0.00", false},
        {"0.0E+00", false},
        {"##0.0e-0", false},
        {"General", false},
        {"GENERAL;-General", false},
        {"\\d\\a\\y 0", false},
        {"_m0", false},
        {"*d0", false},
        {"@", false},
        {"0 \"unclosed", false},
        {"", false},
        // as Excel 97–2003 and 5.0/95 keep them
        {"dd.mm.yyyy", true},         {"DD.MM.YYYY", true},          {"yyyy", true},
        {"mm:ss", true},              {"h:mm AM/PM", true},          {"[h]:mm:ss", true},
        {"[mm]", true},               {"[$-419]d mmmm yyyy", true},  {"[$-F800]dddd, mmmm dd, yyyy", true},
        {"General", false},           {"0.00", false},               {"#,##0;[Red]-#,##0", false},
        {"0.00E+00", false},          {"@", false},                  {"\"day\" 0", false},
        {"0\\d", false},              {"_-* #,##0.00_-;-* #,##0.00_-", false},
        {"#,##0\\ [$руб.-419]", false}, {"[$€-2]\\ #,##0.00", false}, {"0.00\" s\"", false},
        {"*d0", false},               {"\"unterminated", false},     {"[Red", false},
    };
    // Streaming the code into the failure tells which entry broke, since the loop goes on after a
    // mismatch.
    for (const auto& [code, isDate] : codes) EXPECT_EQ(isDateTimeFormatCode(code), isDate) << code;
}

// Identifiers below 164 belong to built-in formats; custom ones start there.
TEST(NumberFormat, BuiltInDateIds) {
    for (std::uint32_t id = 0; id < 164; ++id) {
        // The four ranges hold 9, 10, 3 and 9 identifiers, 31 together. The other 133 must be
        // refused, so both ends of each range are checked: 14 is a date, 13 and 23 are not.
        const bool date = (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
        EXPECT_EQ(isBuiltInDateTimeFormat(id), date) << id;
    }
}

}  // namespace
}  // namespace terv::formats
