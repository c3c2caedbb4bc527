#pragma once
// The user's regional settings that texts of dates, times and numbers are built from.

#include <string>

namespace terv::platform {

struct LocaleSettings {
    std::string shortDatePattern = "dd.MM.yyyy";  // Windows notation: d dd M MM yy yyyy
    std::string dateSeparator = ".";
    std::string timeSeparator = ":";
    bool hourLeadingZero = true;
    bool twelveHourClock = false;
    std::string amText = "AM";
    std::string pmText = "PM";
    bool markerBeforeTime = false;  // AM/PM text before the time (true) or after it
    std::string decimalSeparator = ",";
};

// Reads the user's locale now (every call reads again).
LocaleSettings currentLocaleSettings();

// The date in the short date pattern; the time built from the hour/separator/clock settings
// (never from the locale's own long-time pattern).
std::string formatDate(const LocaleSettings& locale, int year, int month, int day);
std::string formatTime(const LocaleSettings& locale, int hour, int minute, int second);

}  // namespace terv::platform
