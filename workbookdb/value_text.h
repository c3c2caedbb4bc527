#pragma once
// Values as the user reads them, and text read back as a number.

#include <optional>
#include <string>
#include <string_view>

#include "platform/locale_settings.h"

namespace terv::workbookdb {

// An integral number below 10^15 in magnitude prints without a fraction ("606024", "-3");
// any other number prints with up to 15 significant digits, no trailing zeros and the
// locale's decimal separator, switching to an exponent ("1E+20", "1,5E-07") where a fixed
// form would need more than 15 digits, as spreadsheets and Variant conversions do.
std::string numberToText(double value, const platform::LocaleSettings& locale);

// A serial date (days since 1899-12-30, the fraction is the time of day, rounded to the
// second): the short date, then " " and the time when there is one; a serial between -1 and 1
// exclusive is a pure time and prints as the time alone. A serial outside the years 100…9999
// is not a date any spreadsheet can show and prints as a number.
std::string dateTimeToText(double serial, const platform::LocaleSettings& locale);

// Booleans read as Russian spreadsheets show them in a cell.
std::string booleanToText(bool value);

// A number written as text, in the form strtod and from_chars read: an optional sign ("+"
// dropped), digits with at most one decimal mark (any of `decimalMarks`, written as "."), an
// optional exponent, and nothing else. Empty when the text is not all such a number.
std::optional<std::string> plainNumberText(std::string_view text, std::string_view decimalMarks);

// Text that reads entirely as a number: spaces and tabs around it are ignored; an optional
// sign, digits with at most one decimal mark ("." or ","), an optional exponent. No grouping
// separators, no currency or percent signs, no "inf"/"nan", no hexadecimal.
std::optional<double> parseNumber(std::string_view text);

}  // namespace terv::workbookdb
