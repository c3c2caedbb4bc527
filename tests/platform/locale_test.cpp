#include "platform/locale_settings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <string>

#include "tests/platform/locale_env.h"

namespace terv::platform {
namespace {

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

class FormatTimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(FormatTimeTest, BuildsTheTextFromTheSettings) {
    const TimeCase& c = GetParam();
    EXPECT_EQ(formatTime(c.locale, c.hour, c.minute, c.second), c.expected) << c.what;
}

LocaleSettings withSeparator(LocaleSettings s, std::string separator) {
    s.timeSeparator = std::move(separator);
    return s;
}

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

class FormatDateTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(FormatDateTest, FollowsThePattern) {
    const DateCase& c = GetParam();
    LocaleSettings s;
    s.shortDatePattern = c.pattern;
    s.dateSeparator = c.separator;
    EXPECT_EQ(formatDate(s, c.year, c.month, c.day), c.expected) << c.pattern;
}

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

#ifndef _WIN32
// The environment chooses the locale on POSIX systems only.

struct EnvironmentCase {
    const char* locale;
    const char* datePattern;
    const char* dateSeparator;
    bool leadingZero;
    bool twelveHour;
    bool markerBefore;
    const char* decimalSeparator;
    const char* sampleTime;  // 13:05:03 as the settings print it
};

class CurrentLocaleTest : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(CurrentLocaleTest, ReadsTheEnvironmentsLocale) {
    const EnvironmentCase& c = GetParam();
    if (!testsupport::localeInstalled(c.locale))
        GTEST_SKIP() << "locale " << c.locale << " is not installed (scripts/install-packages generates it)";
    testsupport::ScopedLocaleEnvironment env(c.locale);
    const LocaleSettings s = currentLocaleSettings();
    EXPECT_EQ(s.shortDatePattern, c.datePattern);
    EXPECT_EQ(s.dateSeparator, c.dateSeparator);
    EXPECT_EQ(s.timeSeparator, ":");
    EXPECT_EQ(s.hourLeadingZero, c.leadingZero);
    EXPECT_EQ(s.twelveHourClock, c.twelveHour);
    EXPECT_EQ(s.markerBeforeTime, c.markerBefore);
    EXPECT_EQ(s.decimalSeparator, c.decimalSeparator);
    EXPECT_EQ(formatTime(s, 13, 5, 3), c.sampleTime);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, CurrentLocaleTest,
    ::testing::Values(
        EnvironmentCase{"ru_RU.UTF-8", "dd.MM.yyyy", ".", true, false, false, ",", "13:05:03"},
        EnvironmentCase{"ru_RU.CP1251", "dd.MM.yyyy", ".", true, false, false, ",", "13:05:03"},
        EnvironmentCase{"en_US.UTF-8", "MM/dd/yyyy", "/", true, true, false, ".", "01:05:03 PM"},
        // The neutral locale chose nothing: the settings keep their defaults.
        EnvironmentCase{"C", "dd.MM.yyyy", ".", true, false, false, ",", "13:05:03"},
        EnvironmentCase{"POSIX", "dd.MM.yyyy", ".", true, false, false, ",", "13:05:03"}),
    [](const ::testing::TestParamInfo<EnvironmentCase>& info) {
        std::string name = info.param.locale;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(CurrentLocale, ReadsAgainAtEveryCall) {
    if (!testsupport::localeInstalled("en_US.UTF-8") || !testsupport::localeInstalled("ru_RU.UTF-8"))
        GTEST_SKIP() << "en_US.UTF-8 and ru_RU.UTF-8 are needed (scripts/install-packages generates them)";
    LocaleSettings first, second;
    {
        testsupport::ScopedLocaleEnvironment env("ru_RU.UTF-8");
        first = currentLocaleSettings();
    }
    {
        testsupport::ScopedLocaleEnvironment env("en_US.UTF-8");
        second = currentLocaleSettings();
    }
    EXPECT_FALSE(first.twelveHourClock);
    EXPECT_TRUE(second.twelveHourClock);
}

TEST(CurrentLocale, AnUninstalledLocaleFallsBackToTheDefaults) {
    testsupport::ScopedLocaleEnvironment env("xx_NOWHERE.UTF-8");
    const LocaleSettings s = currentLocaleSettings();
    const LocaleSettings defaults;
    EXPECT_EQ(s.shortDatePattern, defaults.shortDatePattern);
    EXPECT_EQ(s.twelveHourClock, defaults.twelveHourClock);
    EXPECT_EQ(s.decimalSeparator, defaults.decimalSeparator);
}

TEST(CurrentLocale, LeavesTheProcessLocaleAlone) {
    if (!testsupport::localeInstalled("ru_RU.UTF-8")) GTEST_SKIP() << "ru_RU.UTF-8 is not installed";
    testsupport::ScopedLocaleEnvironment env("ru_RU.UTF-8");
    (void)currentLocaleSettings();
    // Number parsing elsewhere depends on the "C" locale's decimal point.
    EXPECT_STREQ(localeconv()->decimal_point, ".");
}

#endif  // !_WIN32

}  // namespace
}  // namespace terv::platform
