/*
 * Defines how the dialect treats workbook values when they are compared, calculated with, joined,
 * matched or used as conditions. An empty optional stands for SQL's NULL, meaning no answer, and
 * is kept apart from false or zero. Comparisons and conditions read texts as numbers through the
 * same function, so they agree on what counts as one.
 */
#include "workbookdb/sql/semantics.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "workbookdb/case_folding.h"
#include "workbookdb/utf8.h"
#include "workbookdb/value_text.h"

namespace terv::workbookdb::sql {

namespace {

// Anything that is neither null nor text counts as a number, so a new value type would be compared
// by its numberValue().
bool isNumeric(const Value& v) { return v.type() != Value::Type::Null && v.type() != Value::Type::Text; }

int order(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }

std::vector<char32_t> foldedCodePoints(std::string_view s) {
    std::vector<char32_t> out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) out.push_back(foldCodePoint(utf8::next(s, pos)));
    return out;
}

}  // namespace

// Two texts are compared as texts even if both look like numbers. Only a mixed pair converts the
// text, and if that fails the values have no order.
std::optional<int> compareValues(const Value& a, const Value& b) {
    if (a.isNull() || b.isNull()) return std::nullopt;
    if (isNumeric(a) && isNumeric(b)) return order(a.numberValue(), b.numberValue());
    if (!isNumeric(a) && !isNumeric(b)) {
        const int c = compareIgnoreCase(a.textValue(), b.textValue());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    const auto x = numericValue(a);
    const auto y = numericValue(b);
    if (!x || !y) return std::nullopt;
    return order(*x, *y);
}

std::optional<double> numericValue(const Value& v) {
    if (v.isNull()) return std::nullopt;
    if (isNumeric(v)) return v.numberValue();
    return parseNumber(v.textValue());
}

std::optional<bool> asCondition(const Value& v) {
    if (v.isNull()) return std::nullopt;
    const auto n = numericValue(v);
    // A text that is not a number gives false, not an empty result; only null leaves the condition
    // unknown.
    return n && *n != 0;
}

// Both operands are cut toward zero first: 7.9 and 2.9 give 7 % 2 = 1, and -7.5 and 2 give -1. A
// divisor such as 0.5 becomes 0 and yields no result.
std::optional<double> wholeRemainder(double a, double b) {
    constexpr double kLimit = 9.2e18;  // just inside the 64-bit range, so the cut cannot overflow
    if (!std::isfinite(a) || !std::isfinite(b) || std::fabs(a) >= kLimit || std::fabs(b) >= kLimit) return std::nullopt;
    const auto i = static_cast<std::int64_t>(a);
    const auto j = static_cast<std::int64_t>(b);
    if (j == 0) return std::nullopt;
    if (j == -1) return 0.0;  // INT64_MIN % -1 would trap
    return static_cast<double>(i % j);
}

Value concatValues(const Value& a, const Value& b, const platform::LocaleSettings& locale) {
    if (a.isNull() && b.isNull()) return Value();
    std::string joined = a.asText(locale) + b.asText(locale);
    return joined.empty() ? Value::emptyText() : Value::text(std::move(joined));
}

std::optional<bool> likeMatches(const Value& value, const Value& pattern, std::optional<char32_t> escape,
                                const platform::LocaleSettings& locale) {
    if (value.isNull() || pattern.isNull()) return std::nullopt;
    const std::vector<char32_t> s = foldedCodePoints(value.toText(locale));
    const std::vector<char32_t> raw = foldedCodePoints(pattern.toText(locale));

    // Pattern items: a literal code point, or one of the two wildcards.
    enum class Item : char { Literal, One, Any };
    std::vector<std::pair<Item, char32_t>> p;
    // The pattern is already folded, so the escape must be folded too or an upper-case one would
    // not be found.
    const std::optional<char32_t> esc = escape ? std::optional<char32_t>(foldCodePoint(*escape)) : std::nullopt;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // An escape character that ends the pattern has nothing to escape and is treated like any
        // other character.
        if (esc && raw[i] == *esc && i + 1 < raw.size()) {
            p.emplace_back(Item::Literal, raw[++i]);
        } else if (raw[i] == U'%') {
            if (p.empty() || p.back().first != Item::Any) p.emplace_back(Item::Any, 0);
        } else if (raw[i] == U'_') {
            p.emplace_back(Item::One, 0);
        } else {
            p.emplace_back(Item::Literal, raw[i]);
        }
    }

    // Greedy matching with one back-tracking point: the last "%" seen. Linear in practice,
    // O(n·m) at worst, never exponential.
    std::size_t si = 0;
    std::size_t pi = 0;
    std::size_t starP = std::string::npos;
    std::size_t starS = 0;
    while (si < s.size()) {
        if (pi < p.size() && p[pi].first == Item::Any) {
            starP = pi++;
            starS = si;
        } else if (pi < p.size() && (p[pi].first == Item::One || (p[pi].first == Item::Literal && p[pi].second == s[si]))) {
            ++pi;
            ++si;
        } else if (starP != std::string::npos) {
            // On a mismatch the last "%" takes one more character and matching resumes after it.
            // For "aab" and "%ab", the second "a" fails against "b", so "%" takes the first "a"
            // and the rest matches.
            pi = starP + 1;
            si = ++starS;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi].first == Item::Any) ++pi;
    // The whole value must match: leftover literals or "_" mean it was too short.
    return pi == p.size();
}

}  // namespace terv::workbookdb::sql
