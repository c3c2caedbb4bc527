#include "platform/locale_settings.h"

#include <cstddef>
#include <string>

namespace terv::platform {

namespace {

std::string twoDigits(int value) {
    std::string s = std::to_string(value < 0 ? -value : value);
    if (s.size() < 2) s.insert(0, 1, '0');
    return s;
}

std::string fourDigits(int value) {
    std::string s = std::to_string(value < 0 ? -value : value);
    while (s.size() < 4) s.insert(0, 1, '0');
    return s;
}

std::size_t runLength(const std::string& s, std::size_t from) {
    std::size_t end = from;
    while (end < s.size() && s[end] == s[from]) ++end;
    return end - from;
}

}  // namespace

// Windows short date notation: d, dd, M, MM, y, yy, yyyy; '/' stands for the date separator;
// text in single quotes is literal ('' is one quote). Month and weekday names (MMM, dddd) have
// no numeric equivalent we could honour, so a month name prints as the month's number and a
// weekday name is left out rather than printing something that looks like a day.
std::string formatDate(const LocaleSettings& locale, int year, int month, int day) {
    const std::string& pattern = locale.shortDatePattern;
    std::string out;
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c == '\'') {
            ++i;
            while (i < pattern.size()) {
                if (pattern[i] == '\'') {
                    if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                        out += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                out += pattern[i++];
            }
            continue;
        }
        if (c == 'd' || c == 'M' || c == 'y') {
            const std::size_t n = runLength(pattern, i);
            i += n;
            if (c == 'd') {
                if (n == 1) out += std::to_string(day);
                else if (n == 2) out += twoDigits(day);
                // ddd / dddd: weekday name, left out
            } else if (c == 'M') {
                out += n == 1 ? std::to_string(month) : twoDigits(month);
            } else {
                if (n == 1) out += std::to_string(year % 100);
                else if (n == 2) out += twoDigits(year % 100);
                else out += fourDigits(year);
            }
            continue;
        }
        if (c == 'g') {  // era: not used by the calendars we print
            i += runLength(pattern, i);
            continue;
        }
        if (c == '/') {
            out += locale.dateSeparator;
            ++i;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

std::string formatTime(const LocaleSettings& locale, int hour, int minute, int second) {
    int shownHour = hour;
    if (locale.twelveHourClock) {
        shownHour = hour % 12;
        if (shownHour == 0) shownHour = 12;
    }
    std::string time = locale.hourLeadingZero ? twoDigits(shownHour) : std::to_string(shownHour);
    time += locale.timeSeparator;
    time += twoDigits(minute);
    time += locale.timeSeparator;
    time += twoDigits(second);
    if (!locale.twelveHourClock) return time;

    const std::string& marker = hour < 12 ? locale.amText : locale.pmText;
    // A locale with an empty marker text gets no stray blank.
    if (marker.empty()) return time;
    return locale.markerBeforeTime ? marker + " " + time : time + " " + marker;
}

}  // namespace terv::platform
