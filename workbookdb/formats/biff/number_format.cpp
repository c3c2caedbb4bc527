#include "workbookdb/formats/biff/number_format.h"

namespace terv::formats {
namespace {

bool isDateTimeLetter(char c) {
    switch (c) {
    case 'y': case 'Y': case 'm': case 'M': case 'd': case 'D':
    case 'h': case 'H': case 's': case 'S':
        return true;
    default:
        return false;
    }
}

// [h], [hh], [mm], [ss] and the like: elapsed time, a time format all the same.
bool isElapsedTime(std::string_view inner) {
    if (inner.empty()) return false;
    const char first = inner.front();
    if (first != 'h' && first != 'H' && first != 'm' && first != 'M' && first != 's' && first != 'S')
        return false;
    for (char c : inner)
        if (c != first) return false;
    return true;
}

}  // namespace

bool isBuiltInDateTimeFormat(std::uint16_t id) { return (id >= 14 && id <= 22) || (id >= 45 && id <= 47); }

bool isDateTimeFormatCode(std::string_view code) {
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"') {
            const std::size_t close = code.find('"', i + 1);
            if (close == std::string_view::npos) return false;
            i = close;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;  // the next character is literal (escape), a padding width or a fill
        } else if (c == '[') {
            const std::size_t close = code.find(']', i + 1);
            if (close == std::string_view::npos) return false;
            if (isElapsedTime(code.substr(i + 1, close - i - 1))) return true;
            i = close;
        } else if (isDateTimeLetter(c)) {
            return true;
        }
    }
    return false;
}

}  // namespace terv::formats
