// The date and time texts of the report under Windows' regional settings: the settings come
// from GetLocaleInfoEx at every call, and the texts are rebuilt from them. The system's own
// formatter (GetDateFormatEx, GetTimeFormatEx) is the yardstick wherever the settings describe
// the same shape.
//
// Some tests change the user's regional settings of the Wine prefix for a moment; this program
// runs alone (RUN_SERIAL) and puts every setting back.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/locale_settings.h"
#include "tests/windows/win32_helpers.h"

namespace terv {
namespace {

using platform::currentLocaleSettings;
using platform::formatDate;
using platform::formatTime;
using wintest::utf8;
using wintest::wide;

std::string localeValue(LCTYPE type) {
    wchar_t buffer[128] = {};
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, buffer, 128) <= 0) return "(none)";
    return utf8(std::wstring(buffer));
}

std::string systemShortDate(int year, int month, int day) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    wchar_t buffer[128] = {};
    if (GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buffer, 128, nullptr) <= 0)
        return "(failed)";
    return utf8(std::wstring(buffer));
}

std::string systemTime(int hour, int minute, int second) {
    SYSTEMTIME st{};
    st.wYear = 2024;
    st.wMonth = 1;
    st.wDay = 1;
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    st.wSecond = static_cast<WORD>(second);
    wchar_t buffer[128] = {};
    if (GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &st, nullptr, buffer, 128) <= 0) return "(failed)";
    return utf8(std::wstring(buffer));
}

struct Date {
    int year, month, day;
};
struct Time {
    int hour, minute, second;
};

const std::vector<Date> kDates = {{2024, 3, 5}, {1999, 12, 31}, {2000, 1, 1}, {2026, 11, 9}};
const std::vector<Time> kTimes = {{9, 5, 3}, {0, 0, 0}, {12, 0, 0}, {12, 30, 45}, {13, 7, 9}, {23, 59, 59}};

// Puts the user's settings back however a test ends. Setting the time format also sets the
// derived values (12/24-hour clock, leading zero, marker position), and the short date its separator.
class RegionalSettingsGuard {
public:
    RegionalSettingsGuard() {
        for (LCTYPE type : kSaved) saved_.push_back(wide(localeValue(type)));
    }
    ~RegionalSettingsGuard() {
        for (std::size_t i = 0; i < kSaved.size(); ++i) SetLocaleInfoW(LOCALE_USER_DEFAULT, kSaved[i], saved_[i].c_str());
    }
    RegionalSettingsGuard(const RegionalSettingsGuard&) = delete;
    RegionalSettingsGuard& operator=(const RegionalSettingsGuard&) = delete;

    static void set(LCTYPE type, const char* value) {
        ASSERT_TRUE(SetLocaleInfoW(LOCALE_USER_DEFAULT, type, wide(value).c_str())) << value;
    }

private:
    static inline const std::vector<LCTYPE> kSaved = {LOCALE_STIMEFORMAT, LOCALE_SSHORTDATE, LOCALE_S1159,
                                                      LOCALE_S2359};
    std::vector<std::wstring> saved_;
};

TEST(RussianRegionalSettings, AreReadFromTheSystem) {
    ASSERT_EQ(localeValue(LOCALE_SNAME), "ru-RU") << "the Windows tests must run under Wine with LANG=ru_RU.UTF-8";
    const auto settings = currentLocaleSettings();
    EXPECT_EQ(settings.shortDatePattern, "dd.MM.yyyy");
    EXPECT_EQ(settings.dateSeparator, ".");
    EXPECT_EQ(settings.timeSeparator, ":");
    EXPECT_TRUE(settings.hourLeadingZero);
    EXPECT_FALSE(settings.twelveHourClock);
    EXPECT_EQ(settings.decimalSeparator, ",");
}

TEST(RussianRegionalSettings, DateAndTimeTexts) {
    const auto settings = currentLocaleSettings();
    EXPECT_EQ(formatDate(settings, 2024, 3, 5), "05.03.2024");
    EXPECT_EQ(formatTime(settings, 9, 5, 3), "09:05:03");
    EXPECT_EQ(formatTime(settings, 0, 0, 0), "00:00:00");
    EXPECT_EQ(formatTime(settings, 23, 59, 59), "23:59:59");
    for (const Date& d : kDates)
        EXPECT_EQ(formatDate(settings, d.year, d.month, d.day), systemShortDate(d.year, d.month, d.day));
    for (const Time& t : kTimes)
        EXPECT_EQ(formatTime(settings, t.hour, t.minute, t.second), systemTime(t.hour, t.minute, t.second));
}

struct ChangedSettingsCase {
    const char* timeFormat;
    const char* am;
    const char* pm;
    const char* shortDate;
    Time time;
    const char* expectedTime;
    const char* expectedDate;  // of 5 March 2024
};

void PrintTo(const ChangedSettingsCase& c, std::ostream* os) {
    *os << c.timeFormat << " " << c.shortDate << " at " << c.time.hour << ":" << c.time.minute << ":" << c.time.second;
}

class ChangedRegionalSettings : public ::testing::TestWithParam<ChangedSettingsCase> {};

// A change of the regional format while the program runs shows in the very next text.
TEST_P(ChangedRegionalSettings, ShowInTheNextTexts) {
    const ChangedSettingsCase& c = GetParam();
    RegionalSettingsGuard guard;
    RegionalSettingsGuard::set(LOCALE_S1159, c.am);
    RegionalSettingsGuard::set(LOCALE_S2359, c.pm);
    RegionalSettingsGuard::set(LOCALE_STIMEFORMAT, c.timeFormat);
    RegionalSettingsGuard::set(LOCALE_SSHORTDATE, c.shortDate);

    const auto settings = currentLocaleSettings();
    EXPECT_EQ(formatTime(settings, c.time.hour, c.time.minute, c.time.second), c.expectedTime);
    EXPECT_EQ(formatDate(settings, 2024, 3, 5), c.expectedDate);
    for (const Time& t : kTimes)
        EXPECT_EQ(formatTime(settings, t.hour, t.minute, t.second), systemTime(t.hour, t.minute, t.second))
            << c.timeFormat << " at " << t.hour << ":" << t.minute << ":" << t.second;
    for (const Date& d : kDates)
        EXPECT_EQ(formatDate(settings, d.year, d.month, d.day), systemShortDate(d.year, d.month, d.day)) << c.shortDate;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ChangedRegionalSettings,
    ::testing::Values(
        // 24 hours without the leading zero: five past nine and three seconds reads 9:05:03.
        ChangedSettingsCase{"H:mm:ss", "AM", "PM", "d.M.yyyy", {9, 5, 3}, "9:05:03", "5.3.2024"},
        ChangedSettingsCase{"h:mm:ss tt", "AM", "PM", "yyyy-MM-dd", {0, 0, 0}, "12:00:00 AM", "2024-03-05"},
        ChangedSettingsCase{"h:mm:ss tt", "AM", "PM", "yyyy-MM-dd", {23, 59, 59}, "11:59:59 PM", "2024-03-05"},
        // The marker before the time, and marker texts that are not ASCII.
        ChangedSettingsCase{"tt hh:mm:ss", "ДП", "ПП", "dd/MM/yy", {13, 7, 9}, "ПП 01:07:09", "05/03/24"},
        ChangedSettingsCase{"tt hh:mm:ss", "ДП", "ПП", "dd/MM/yy", {12, 0, 0}, "ПП 12:00:00", "05/03/24"},
        ChangedSettingsCase{"HH.mm.ss", "AM", "PM", "dd.MM.yyyy", {9, 5, 3}, "09.05.03", "05.03.2024"}));

}  // namespace
}  // namespace terv
