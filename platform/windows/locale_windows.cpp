#include "platform/locale_settings.h"

#include "platform/windows/wide_text.h"

#include <windows.h>

#include <string>

namespace terv::platform {

namespace {

// One setting of the user's regional format; the empty text when the system has none.
std::string localeInfo(LCTYPE type) {
    const int n = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, nullptr, 0);
    if (n <= 0) return {};
    std::wstring value(static_cast<std::size_t>(n), L'\0');
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, value.data(), n) <= 0) return {};
    value.resize(static_cast<std::size_t>(n - 1));  // the count includes the terminating zero
    return windows::toUtf8(value);
}

}  // namespace

// Read at every call, so a change of the regional format applies to the next report section
// without waiting for the system's announcement.
LocaleSettings currentLocaleSettings() {
    LocaleSettings settings;
    auto take = [](std::string& field, const std::string& value) {
        if (!value.empty()) field = value;
    };
    take(settings.shortDatePattern, localeInfo(LOCALE_SSHORTDATE));
    take(settings.dateSeparator, localeInfo(LOCALE_SDATE));
    take(settings.timeSeparator, localeInfo(LOCALE_STIME));
    take(settings.amText, localeInfo(LOCALE_S1159));
    take(settings.pmText, localeInfo(LOCALE_S2359));
    take(settings.decimalSeparator, localeInfo(LOCALE_SDECIMAL));

    const std::string leadingZero = localeInfo(LOCALE_ITLZERO);
    if (!leadingZero.empty()) settings.hourLeadingZero = leadingZero == "1";
    const std::string clock = localeInfo(LOCALE_ITIME);
    if (!clock.empty()) settings.twelveHourClock = clock == "0";
    const std::string markerPosition = localeInfo(LOCALE_ITIMEMARKPOSN);
    if (!markerPosition.empty()) settings.markerBeforeTime = markerPosition == "1";
    return settings;
}

}  // namespace terv::platform
