// The user's regional settings as a POSIX system gives them: from the locale the environment
// chooses.

#include "platform/locale_settings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <string>

#include "tests/support/locale_environment.h"
#include "tests/support/requirement.h"

namespace terv::platform {
namespace {

// Each test puts a locale into the environment through ScopedLocaleEnvironment, calls
// currentLocaleSettings and checks the settings it returns. The parameterised test compares them
// with a row of expected values and passes them on to formatTime, so reading and printing are
// checked together. The remaining tests cover repeated calls, a locale name that is not installed,
// and the process locale, which the call must not change. The environment object has to be alive
// when the settings are read.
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
void PrintTo(const EnvironmentCase& c, std::ostream* os) { *os << c.locale; }

class CurrentLocaleTest : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(CurrentLocaleTest, ReadsTheEnvironmentsLocale) {
    const EnvironmentCase& c = GetParam();
    TERV_NEEDS_LOCALE(c.locale);
    testsupport::ScopedLocaleEnvironment env(c.locale);
    const LocaleSettings s = currentLocaleSettings();
    EXPECT_EQ(s.shortDatePattern, c.datePattern);
    EXPECT_EQ(s.dateSeparator, c.dateSeparator);
    EXPECT_EQ(s.timeSeparator, ":");
    EXPECT_EQ(s.hourLeadingZero, c.leadingZero);
    EXPECT_EQ(s.twelveHourClock, c.twelveHour);
    EXPECT_EQ(s.markerBeforeTime, c.markerBefore);
    EXPECT_EQ(s.decimalSeparator, c.decimalSeparator);
    // An afternoon hour tells the clocks apart: the same time gives 13:05:03 on a 24-hour clock
    // and 01:05:03 PM on a 12-hour one.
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
        // GoogleTest accepts only letters, digits and underscores in these names, so ru_RU.UTF-8
        // becomes ru_RU_UTF_8. Names must also stay unique within the suite after the replacement.
        std::string name = info.param.locale;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(CurrentLocale, ReadsAgainAtEveryCall) {
    TERV_NEEDS_LOCALE("en_US.UTF-8");
    TERV_NEEDS_LOCALE("ru_RU.UTF-8");
    // Declared outside the blocks so that both readings outlive the environments they were taken
    // in.
    LocaleSettings first, second;
    {
        testsupport::ScopedLocaleEnvironment env("ru_RU.UTF-8");
        first = currentLocaleSettings();
    }
    {
        testsupport::ScopedLocaleEnvironment env("en_US.UTF-8");
        second = currentLocaleSettings();
    }
    // A result cached from the first call would leave the second one on the 24-hour clock.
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
    TERV_NEEDS_LOCALE("ru_RU.UTF-8");
    // Russian is chosen because its decimal separator is a comma: a process locale switched by the
    // call would show up in localeconv.
    testsupport::ScopedLocaleEnvironment env("ru_RU.UTF-8");
    (void)currentLocaleSettings();
    // Number parsing elsewhere depends on the "C" locale's decimal point.
    EXPECT_STREQ(localeconv()->decimal_point, ".");
}

}  // namespace
}  // namespace terv::platform
