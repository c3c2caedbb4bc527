#pragma once
// The meaning of comparisons, "&" and LIKE in the workbook dialect. SQLite calls these through
// the dialect's functions (dialect_functions.h) for statements and filters alike.

#include <optional>

#include "platform/locale_settings.h"
#include "workbookdb/value.h"

namespace terv::workbookdb::sql {

// Numbers, dates and booleans compare as numbers; texts compare with letter case ignored;
// a text against a number compares as the number it reads as (parseNumber). Null on either
// side, or a text that is no number against a number, has no order: nullopt, which makes
// both the comparison and its negation not true.
std::optional<int> compareValues(const Value& a, const Value& b);

// The number a value stands for in arithmetic: numbers, dates and booleans as they are,
// text that reads as a number; otherwise nullopt (which makes the arithmetic null).
std::optional<double> numericValue(const Value& v);

// A value read as a condition (WHERE, AND, OR, NOT): null stays unknown; a number, date or
// boolean is true unless 0; a text is true when it reads as a number other than 0, and false
// otherwise (SQLite alone would take the number a text starts with: ' 6 шт.' as true).
std::optional<bool> asCondition(const Value& v);

// "a MOD b": both cut to whole numbers toward zero, the remainder taking a's sign. A side past
// the range of whole numbers (about ±9.2e18) or b cut to 0 gives nullopt: no remainder can be
// told, and clamping the side to the range would give a wrong one.
std::optional<double> wholeRemainder(double a, double b);

// "a & b": both sides as text (a null side as the empty text); both null gives null, and
// anything else a text, the empty text included.
Value concatValues(const Value& a, const Value& b, const platform::LocaleSettings& locale);

// LIKE with "%" (any run) and "_" (one character), letter case ignored; `escape` makes the
// character after it literal. Null value or pattern: nullopt. Values that are not text are
// matched as the text they print as.
std::optional<bool> likeMatches(const Value& value, const Value& pattern, std::optional<char32_t> escape,
                                const platform::LocaleSettings& locale);

}  // namespace terv::workbookdb::sql
