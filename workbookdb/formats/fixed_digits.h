#pragma once
// Dates and times in workbooks are written with fields of fixed width ("2024-03-05T06:00:00").

#include <cstddef>
#include <string_view>

namespace terv::formats {

// Reads exactly `count` decimal digits at `pos` into `value` and moves past them; false (with
// `pos` unmoved) when the text is shorter or holds anything else there.
inline bool readFixedDigits(std::string_view text, std::size_t& pos, std::size_t count, int& value) {
    if (pos + count > text.size()) return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    pos += count;
    return true;
}

}  // namespace terv::formats
