#pragma once
// Texts as the formula functions see them: counted and cut in characters (code points),
// upper and lower case in the scripts forms use, and the wildcards of criteria.

#include <cstddef>
#include <string>
#include <string_view>

namespace terv::formulas {

std::size_t characterCount(std::string_view text);
// Characters [first, first + count) (zero-based), clipped to the text.
std::string_view characters(std::string_view text, std::size_t first, std::size_t count);
std::string upperCase(std::string_view text);
std::string lowerCase(std::string_view text);

// Whole-text match, letter case ignored: `*` any run, `?` one character, `~` takes the next
// character literally.
bool wildcardMatch(std::string_view pattern, std::string_view text);
// The first character position (zero-based) from `start` where `pattern` matches a part of
// `text`, wildcards as above, letter case ignored; npos when none.
std::size_t wildcardSearch(std::string_view pattern, std::string_view text, std::size_t start);
bool hasWildcards(std::string_view pattern);
// Whether a regular expression (ICU's, as LibreOffice reads them) gives any character of the
// text a meaning of its own.
bool hasRegexCharacters(std::string_view text);

}  // namespace terv::formulas
