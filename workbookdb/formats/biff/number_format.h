#pragma once
// Whether a cell's number format shows a date or a time: the reader reports such numbers as
// DateTime, all others as plain numbers.

#include <cstdint>
#include <string_view>

namespace terv::formats {

// The built-in formats that Excel shows as dates or times: 14–22 and 45–47.
bool isBuiltInDateTimeFormat(std::uint16_t id);

// True when the format code holds a date or time token (y, m, d, h, s in either case, or an
// elapsed-time bracket such as [h]) outside quoted text, escaped characters, fill and
// padding characters, and other bracketed parts such as colours, conditions and locales.
bool isDateTimeFormatCode(std::string_view code);

}  // namespace terv::formats
