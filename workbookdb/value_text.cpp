/*
 * Turns cell values into display text and reads text back into a number, keeping no state between
 * calls. The printing side formats digits independently of the locale first and puts the locale's
 * separator in afterwards; serials outside the date range fall back to number printing. The
 * reading side works in two steps: plainNumberText checks the syntax and builds a normalized copy,
 * then parseNumber converts that copy.
 */
#include "workbookdb/value_text.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>

namespace terv::workbookdb {

std::string numberToText(double value, const platform::LocaleSettings& locale) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Inf" : "Inf";
    // The magnitude test also keeps the cast to int64_t in range. 1e15 itself fails it and goes on
    // to print as "1E+15".
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        return std::to_string(static_cast<std::int64_t>(value));  // -0.0 prints as "0"
    }
    char buffer[64];
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 prints from "0.3".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    std::string raw(buffer, result.ptr);

    std::string mantissa = raw;
    std::string exponent;
    if (const auto e = raw.find('e'); e != std::string::npos) {
        mantissa = raw.substr(0, e);
        // "e+20" → "E+20", "e-07" → "E-07": two digits at least, as %g gives them
        std::string digits = raw.substr(e + 2);
        while (digits.size() < 2) digits.insert(0, 1, '0');
        exponent = std::string("E") + raw[e + 1] + digits;
    }
    // Done on the mantissa alone, after the exponent is split off; the separator is a string, so
    // it may be longer than one character.
    if (const auto dot = mantissa.find('.'); dot != std::string::npos) mantissa.replace(dot, 1, locale.decimalSeparator);
    return mantissa + exponent;
}

std::string dateTimeToText(double serial, const platform::LocaleSettings& locale) {
    // 0001-01-01 … 9999-12-31; beyond that the calendar arithmetic below would not be meaningful.
    constexpr double kFirstDay = -657434;
    constexpr double kLastDay = 2958465;
    // Checked before the casts below, which are undefined for NaN, infinities and values too large
    // for the integer type.
    if (!std::isfinite(serial) || serial < kFirstDay || serial >= kLastDay + 1) return numberToText(serial, locale);

    // Before 1899-12-30 the integer part counts days back while the fraction still runs forward
    // through the day, as automation dates do.
    double dayPart = std::trunc(serial);
    // The absolute value makes the fraction run forward for negative serials too: -1.25 gives day
    // -1 and 21600 seconds, that is 1899-12-29 06:00.
    long long seconds = std::llround(std::fabs(serial - dayPart) * 86400.0);
    long long day = static_cast<long long>(dayPart);
    // Rounding can reach a full day: 1.999999 gives 86400 seconds, which becomes day 2 at midnight
    // instead of hour 24.
    if (seconds >= 86400) {
        seconds -= 86400;
        ++day;
    }
    // Both tests matter: 0.999999 carries into day 1 and -1.999999 carries into day 0, and each
    // prints as a date.
    const bool pureTime = dayPart == 0 && day == 0;
    const int hour = static_cast<int>(seconds / 3600);
    const int minute = static_cast<int>(seconds / 60 % 60);
    const int second = static_cast<int>(seconds % 60);
    const std::string time = platform::formatTime(locale, hour, minute, second);
    if (pureTime) return time;

    using namespace std::chrono;
    const year_month_day date{sys_days{year{1899} / December / 30} + days{day}};
    std::string text = platform::formatDate(locale, static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
                                            static_cast<int>(static_cast<unsigned>(date.day())));
    if (seconds != 0) text += " " + time;
    return text;
}

std::string booleanToText(bool value) { return value ? "ИСТИНА" : "ЛОЖЬ"; }

std::optional<std::string> plainNumberText(std::string_view text, std::string_view decimalMarks) {
    std::string normal;
    std::size_t i = 0;
    // The plus is dropped because from_chars rejects a leading one.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') normal += '-';
        ++i;
    }
    bool digits = false;
    bool mark = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits = true;
            normal += c;
        } else if (decimalMarks.find(c) != std::string_view::npos && !mark) {
            mark = true;
            normal += '.';
        } else {
            break;
        }
    }
    // Refuses "", "-", "." and "e5", while ".5" and "5." pass.
    if (!digits) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        normal += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) normal += text[i++];
        bool exponentDigits = false;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            exponentDigits = true;
            normal += text[i];
        }
        // Without this, "1e+" would pass as a number with an unfinished exponent.
        if (!exponentDigits) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    return normal;
}

std::optional<double> parseNumber(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);

    const std::optional<std::string> normal = plainNumberText(text, ".,");
    if (!normal) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(normal->data(), normal->data() + normal->size(), value);
    // Out of a double's range either way is no number a cell could hold.
    if (ec != std::errc() || end != normal->data() + normal->size()) return std::nullopt;
    return value;
}

}  // namespace terv::workbookdb
