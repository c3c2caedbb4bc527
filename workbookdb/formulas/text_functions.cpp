/*
 * Counts, cuts, re-cases and matches texts by code point, stepping through the UTF-8 bytes with
 * utf8::next, so positions here are not byte offsets. For matching, pattern and text are first
 * folded to one letter case and unpacked into arrays, and matchFrom() then compares them by index.
 * The whole-text match and the search share that routine and differ in where it starts and whether
 * the text must be used up.
 */
#include "workbookdb/formulas/text_functions.h"

#include <vector>

#include "workbookdb/case_folding.h"
#include "workbookdb/utf8.h"

namespace terv::formulas {

namespace utf8 = workbookdb::utf8;

std::size_t characterCount(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < text.size(); ++n) utf8::next(text, pos);
    return n;
}

// The result is a view into `text`, so it lives no longer than the text's own storage. A `first`
// past the end gives an empty view.
std::string_view characters(std::string_view text, std::size_t first, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t i = 0; i < first && pos < text.size(); ++i) utf8::next(text, pos);
    std::size_t begin = pos;
    for (std::size_t i = 0; i < count && pos < text.size(); ++i) utf8::next(text, pos);
    return text.substr(begin, pos - begin);
}

namespace {

char32_t upperCodePoint(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    // 0xF7 is the division sign, which sits among the letters. 0xFF (ÿ) is left out because its
    // capital is not 32 below it.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;          // Latin-1
    if (c == 0xDF) return 0x1E9E;                                     // ß → ẞ, as LibreOffice gives it
    if (c >= 0x430 && c <= 0x44F) return c - 32;                      // а…я
    if (c >= 0x450 && c <= 0x45F) return c - 80;                      // ѐ…џ, ё among them
    // 0x3C2 is the final sigma: 32 below it there is no letter.
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 32;        // Greek
    return c;
}

std::vector<char32_t> foldedCodePoints(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) out.push_back(workbookdb::foldCodePoint(utf8::next(text, pos)));
    return out;
}

struct Token {
    char32_t c;
    bool literal;
};

std::vector<Token> patternTokens(std::string_view pattern) {
    std::vector<Token> out;
    for (std::size_t pos = 0; pos < pattern.size();) {
        char32_t c = workbookdb::foldCodePoint(utf8::next(pattern, pos));
        // A `~` that ends the pattern has nothing to escape and stands for itself.
        if (c == '~' && pos < pattern.size()) {
            out.push_back({workbookdb::foldCodePoint(utf8::next(pattern, pos)), true});
        } else {
            out.push_back({c, false});
        }
    }
    return out;
}

// Glob matching with one point to return to after the last `*`: linear in practice.
bool matchFrom(const std::vector<Token>& p, const std::vector<char32_t>& t, std::size_t ti, bool wholeText, std::size_t* end) {
    std::size_t pi = 0, star = std::string::npos, mark = 0;
    while (true) {
        if (pi == p.size()) {
            if (!wholeText) {
                if (end) *end = ti;
                return true;
            }
            if (ti == t.size()) return true;
        } else if (!p[pi].literal && p[pi].c == '*') {
            star = pi++;
            mark = ti;
            continue;
        } else if (ti < t.size() && ((!p[pi].literal && p[pi].c == '?') || p[pi].c == t[ti])) {
            ++pi;
            ++ti;
            continue;
        }
        // The last `*` takes one more character and the rest of the pattern is tried again. For
        // a*c on "abcc", `c` fails on b, then matches the first c with text left over, then
        // matches the last c and ends. Once `mark` is at the end of the text, the star has nothing
        // more to take.
        if (star == std::string::npos || mark >= t.size()) return false;
        pi = star + 1;
        ti = ++mark;
    }
}

}  // namespace

std::string upperCase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) utf8::append(out, upperCodePoint(utf8::next(text, pos)));
    return out;
}

std::string lowerCase(std::string_view text) { return workbookdb::foldCase(text); }

bool hasWildcards(std::string_view pattern) { return pattern.find_first_of("*?~") != std::string_view::npos; }

bool hasRegexCharacters(std::string_view text) { return text.find_first_of("\\^$.|?*+()[]{}") != std::string_view::npos; }

bool wildcardMatch(std::string_view pattern, std::string_view text) {
    return matchFrom(patternTokens(pattern), foldedCodePoints(text), 0, true, nullptr);
}

std::size_t wildcardSearch(std::string_view pattern, std::string_view text, std::size_t start) {
    std::vector<Token> p = patternTokens(pattern);
    std::vector<char32_t> t = foldedCodePoints(text);
    // The position just past the last character is tried too, so an empty pattern or a lone `*`
    // matches there; a `start` beyond it gives npos.
    for (std::size_t i = start; i <= t.size(); ++i)
        if (matchFrom(p, t, i, false, nullptr)) return i;
    return std::string::npos;
}

}  // namespace terv::formulas
