/*
 * These tests fill LocaleSettings by hand and check the text that formatTime and formatDate build
 * from it, so the machine's own locale plays no part. Small helpers prepare the clock settings,
 * and two tables of cases feed one parameterised test each. Fields a case does not set keep the
 * defaults of LocaleSettings, and some expected texts rely on them.
 */
#include "platform/locale_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace terv::platform {
namespace {

// Leaves the clock kind and the separator at their defaults, so the cases need those to be a
// 24-hour clock and a colon.
LocaleSettings clock24(bool leadingZero) {
    LocaleSettings s;
    s.hourLeadingZero = leadingZero;
    return s;
}

LocaleSettings clock12(bool leadingZero, bool markerBefore, std::string am = "AM", std::string pm = "PM") {
    LocaleSettings s;
    s.twelveHourClock = true;
    s.hourLeadingZero = leadingZero;
    s.markerBeforeTime = markerBefore;
    s.amText = std::move(am);
    s.pmText = std::move(pm);
    return s;
}

struct TimeCase {
    const char* what;
    LocaleSettings locale;
    int hour, minute, second;
    const char* expected;
};
// GoogleTest finds this overload by the argument's type and prints the case's description in its
// messages.
void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.what; }

class FormatTimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(FormatTimeTest, BuildsTheTextFromTheSettings) {
    const TimeCase& c = GetParam();
    EXPECT_EQ(formatTime(c.locale, c.hour, c.minute, c.second), c.expected) << c.what;
}

// Takes the settings by value, so the change is made to a copy and the call can wrap clock24
// inside a table row.
LocaleSettings withSeparator(LocaleSettings s, std::string separator) {
    s.timeSeparator = std::move(separator);
    return s;
}

// On the 12-hour clock hours 0 and 12 both print as 12, and 13 to 23 lose twelve, so 23 becomes 11
// PM. The leading zero setting touches the hour alone: minutes and seconds have two digits in
// every row. One blank parts the marker from the time, and it goes away when the marker is empty.
INSTANTIATE_TEST_SUITE_P(
    Clocks, FormatTimeTest,
    ::testing::Values(
        TimeCase{"24 h without leading zero", clock24(false), 9, 5, 3, "9:05:03"},
        TimeCase{"24 h with leading zero", clock24(true), 9, 5, 3, "09:05:03"},
        TimeCase{"24 h midnight", clock24(false), 0, 0, 0, "0:00:00"},
        TimeCase{"24 h evening", clock24(true), 23, 59, 59, "23:59:59"},
        TimeCase{"24 h, another separator", withSeparator(clock24(true), "."), 7, 8, 9, "07.08.09"},
        TimeCase{"12 h, marker after, morning", clock12(false, false), 9, 5, 3, "9:05:03 AM"},
        TimeCase{"12 h, marker after, afternoon", clock12(false, false), 13, 5, 3, "1:05:03 PM"},
        TimeCase{"12 h, midnight is 12 AM", clock12(false, false), 0, 0, 0, "12:00:00 AM"},
        TimeCase{"12 h, noon is 12 PM", clock12(false, false), 12, 0, 0, "12:00:00 PM"},
        TimeCase{"12 h, 11 at night", clock12(true, false), 23, 1, 2, "11:01:02 PM"},
        TimeCase{"12 h, leading zero", clock12(true, false), 13, 5, 3, "01:05:03 PM"},
        TimeCase{"12 h, marker before", clock12(false, true, "上午", "下午"), 9, 5, 3, "上午 9:05:03"},
        TimeCase{"12 h, marker before, afternoon", clock12(true, true, "上午", "下午"), 15, 30, 0, "下午 03:30:00"},
        TimeCase{"12 h, no marker text: no blank", clock12(false, false, "", ""), 15, 30, 0, "3:30:00"}));

struct DateCase {
    const char* pattern;
    const char* separator;
    int year, month, day;
    const char* expected;
};
void PrintTo(const DateCase& c, std::ostream* os) { *os << c.pattern; }

class FormatDateTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(FormatDateTest, FollowsThePattern) {
    const DateCase& c = GetParam();
    LocaleSettings s;
    s.shortDatePattern = c.pattern;
    s.dateSeparator = c.separator;
    EXPECT_EQ(formatDate(s, c.year, c.month, c.day), c.expected) << c.pattern;
}

// Text in single quotes is copied as it stands, so the quoted slash in dd'/'MM stays a slash
// although the separator is a dot. In yyyy'''' the outer quotes open and close the literal and the
// doubled one inside gives a single apostrophe. A quote that is never closed runs to the end of
// the pattern. Years are cut or padded to the pattern's width: 2009 gives 09 for yy, and 987 gives
// 0987 for yyyy.
INSTANTIATE_TEST_SUITE_P(
    Patterns, FormatDateTest,
    ::testing::Values(DateCase{"dd.MM.yyyy", ".", 2024, 3, 5, "05.03.2024"},
                      DateCase{"d.M.yy", ".", 2024, 3, 5, "5.3.24"},
                      DateCase{"d.M.yy", ".", 2009, 12, 25, "25.12.09"},
                      DateCase{"dd/MM/yyyy", "/", 2024, 3, 5, "05/03/2024"},
                      // '/' is the separator's place holder, whatever the separator is
                      DateCase{"dd/MM/yyyy", "-", 2024, 3, 5, "05-03-2024"},
                      DateCase{"yyyy-MM-dd", "-", 987, 11, 30, "0987-11-30"},
                      DateCase{"M/d/yyyy", "/", 2024, 10, 1, "10/1/2024"},
                      DateCase{"dd.MM.yyyy' г.'", ".", 2024, 3, 5, "05.03.2024 г."},
                      DateCase{"'day' d 'of' M", ".", 2024, 3, 5, "day 5 of 3"},
                      DateCase{"dd'/'MM", ".", 2024, 3, 5, "05/03"},
                      DateCase{"yyyy'''' MM", ".", 2024, 3, 5, "2024' 03"},
                      DateCase{"'unterminated", ".", 2024, 3, 5, "unterminated"}));

}  // namespace
}  // namespace terv::platform
