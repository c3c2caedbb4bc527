/*
 * Compares and folds UTF-8 texts without regard to letter case. Both ways decode one code point at
 * a time and pass it through the same folding step, so texts that fold alike also compare equal.
 * No locale is consulted.
 */
#include "workbookdb/case_folding.h"

#include <algorithm>

#include "workbookdb/case_folding_data.h"
#include "workbookdb/utf8.h"

namespace terv::workbookdb {

char32_t foldCodePoint(char32_t cp) {
    if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + ('a' - 'A') : cp;
    const auto* begin = detail::kCaseFoldingPairs;
    const auto* end = begin + detail::kCaseFoldingPairCount;
    // The binary search needs the pairs sorted by their from value; a code point without a pair is
    // returned unchanged.
    const auto* it = std::lower_bound(begin, end, cp, [](const detail::CaseFoldingPair& p, char32_t c) { return p.from < c; });
    return (it != end && it->from == cp) ? it->to : cp;
}

std::string foldCase(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) utf8::append(out, foldCodePoint(utf8::next(s, pos)));
    return out;
}

namespace {

// Raw bytes sort as their byte value would in UTF-8 order: after every code point they could
// have started (0x80…0xFF lead bytes), which keeps the order total and consistent.
std::uint32_t orderKey(char32_t cp) {
    return utf8::isRawByte(cp) ? 0x110000u + static_cast<std::uint32_t>(cp - utf8::kRawByteBase) : static_cast<std::uint32_t>(cp);
}

}  // namespace

int compareIgnoreCase(std::string_view a, std::string_view b, std::size_t* compared) {
    std::size_t i = 0;
    std::size_t j = 0;
    int order = 0;
    while (i < a.size() && j < b.size()) {
        const std::uint32_t ca = orderKey(foldCodePoint(utf8::next(a, i)));
        const std::uint32_t cb = orderKey(foldCodePoint(utf8::next(b, j)));
        if (ca != cb) {
            order = ca < cb ? -1 : 1;
            break;
        }
    }
    // When one text is the beginning of the other, the shorter one sorts first.
    if (order == 0 && i < a.size()) order = 1;
    if (order == 0 && j < b.size()) order = -1;
    // Counts bytes of a, including the first character that differs: for "ab" against "AC" the
    // result is -1 and the count is 2.
    if (compared) *compared = i;
    return order;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) { return compareIgnoreCase(a, b) == 0; }

}  // namespace terv::workbookdb
