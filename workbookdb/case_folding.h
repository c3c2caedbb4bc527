#pragma once
// Letter case ignored in any script: Unicode simple case folding (one code point to one), so
// "ДАННЫЕ" matches "данные" and "ΣΊΣΥΦΟΣ" matches "σίσυφος", while "STRASSE" does not match
// "straße" (that needs full folding, which changes lengths).

#include <string>
#include <string_view>

namespace terv::workbookdb {

char32_t foldCodePoint(char32_t cp);

// The text with every code point folded; malformed UTF-8 bytes are kept as they are.
std::string foldCase(std::string_view utf8);

// Compares the folded texts code point by code point (UTF-8 byte order is code point order):
// negative, zero or positive. Allocates nothing. `compared`, when given, learns how many bytes
// of `a` it went through: what the comparison cost.
int compareIgnoreCase(std::string_view a, std::string_view b, std::size_t* compared = nullptr);
bool equalsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace terv::workbookdb
