#pragma once
// Whether a cell's number format shows a date or a time: the readers report such numbers as
// DateTime, all others as plain numbers. One answer for every format, so that a form reads the
// same whichever way it was saved.

#include <cstdint>
#include <string_view>

namespace terv::formats {

// The built-in formats that show dates or times: 14–22 and 45–47 everywhere, and 27–36 and
// 50–58, which only East-Asian editions define and define as dates. A workbook that carries
// one of the latter ids was made where they exist, so they count as dates here too.
bool isBuiltInDateTimeFormat(std::uint32_t id);

// A custom format code shows a date or time when it holds a date/time token (d, m, y, h, s,
// e, the elapsed [h] [m] [s], AM/PM) outside quoted text, brackets, "\x" escapes, "_x" spaces
// and "*x" fills. "General" and scientific exponents ("0.0E+00") are not tokens.
bool isDateTimeFormatCode(std::string_view code);

}  // namespace terv::formats
