/*
 * Tells date and time number formats from plain ones, by built-in id or by scanning a custom code.
 * The scan goes once from left to right, steps over literal and bracketed parts, and answers true
 * at the first date or time token. Letters are compared without regard to case.
 */
#include "workbookdb/formats/number_format.h"

#include <cctype>

namespace terv::formats {
namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool startsWithNoCase(std::string_view text, std::size_t pos, std::string_view word) {
    // pos must not be past the end of text, or this unsigned subtraction would wrap round.
    if (text.size() - pos < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lower(text[pos + i]) != lower(word[i])) return false;
    return true;
}

}  // namespace

bool isBuiltInDateTimeFormat(std::uint32_t id) {
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58);
}

bool isDateTimeFormatCode(std::string_view code) {
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        switch (c) {
        case '"': {
            const auto close = code.find('"', i + 1);
            // Without a closing quote the rest is all literal, so no token can follow.
            if (close == std::string_view::npos) return false;
            i = close;
            continue;
        }
        case '[': {
            const auto close = code.find(']', i + 1);
            if (close == std::string_view::npos) return false;
            // Elapsed time ([h], [mm], [ss]) is a time; colours, conditions and locales are not.
            const std::string_view inside = code.substr(i + 1, close - i - 1);
            // Only one letter, repeated or not, passes: [hh] does, while [Red] does not and is
            // stepped over.
            if (!inside.empty() && inside.find_first_not_of(inside[0]) == std::string_view::npos &&
                (lower(inside[0]) == 'h' || lower(inside[0]) == 'm' || lower(inside[0]) == 's'))
                return true;
            i = close;
            continue;
        }
        case '\\':
        case '_':
        case '*':
            ++i;  // the next character is literal, a width or a fill
            continue;
        default:
            break;
        }
        if (startsWithNoCase(code, i, "general")) {
            // Six here and one from the loop step over all seven letters; otherwise the e in
            // "General" would pass for an era year.
            i += 6;
            continue;
        }
        if (startsWithNoCase(code, i, "am/pm") || startsWithNoCase(code, i, "a/p")) return true;
        switch (lower(c)) {
        case 'd':
        case 'm':
        case 'y':
        case 'h':
        case 's':
            return true;
        case 'e':
            // "0.00E+00" is a number's exponent; a lone e is the era year.
            if (i + 1 < code.size() && (code[i + 1] == '+' || code[i + 1] == '-')) {
                ++i;
                continue;
            }
            return true;
        default:
            break;
        }
    }
    return false;
}

}  // namespace terv::formats
