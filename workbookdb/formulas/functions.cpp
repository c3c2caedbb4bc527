/*
 * Turns function names as formulas write them into the engine's numbers, and numbers back into
 * names. The enum and the name table are generated from one macro list, so a name's index in the
 * table is its number. A written name has to pass through canonicalFunctionName() before
 * functionNumber(), because the lookup compares exact bytes and the table holds upper-case names
 * without prefixes.
 */
#include "workbookdb/formulas/functions.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>

#include "workbookdb/formulas/formula_tree.h"

namespace terv::formulas {

namespace {

constexpr std::array<std::string_view, static_cast<std::size_t>(FunctionId::Count)> kNames = {
#define TERV_FORMULA_NAME(name) #name,
    TERV_FORMULA_FUNCTIONS(TERV_FORMULA_NAME)
#undef TERV_FORMULA_NAME
};

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        char p = prefix[i];
        if (p >= 'a' && p <= 'z') p = static_cast<char>(p - 'a' + 'A');
        if (c != p) return false;
    }
    return true;
}

}  // namespace

std::uint16_t functionNumber(std::string_view upperName) {
    // Every formula cell names its functions: a table, not a walk through all the names.
    static const std::unordered_map<std::string_view, std::uint16_t> numbers = [] {
        std::unordered_map<std::string_view, std::uint16_t> m;
        // The keys are views into kNames, which has static storage, so they stay valid as long as
        // the map.
        for (std::size_t i = 0; i < kNames.size(); ++i) m.emplace(kNames[i], static_cast<std::uint16_t>(i));
        return m;
    }();
    const auto found = numbers.find(upperName);
    return found == numbers.end() ? kUnknownFunction : found->second;
}

// `id` must be a real function: Count, or a number taken from kUnknownFunction, would index past
// the table.
std::string_view functionName(FunctionId id) { return kNames[static_cast<std::size_t>(id)]; }

std::string_view canonicalFunctionName(std::string_view written, char (&buffer)[64], std::string& longer) {
    // One prefix is removed at most, so the double one has to come first: with "_xlfn." ahead of
    // it, "_xlfn._xlws.SORT" would stop at "_xlws.SORT".
    for (std::string_view prefix : {"_xlfn._xlws.", "_xlfn.", "_xlws.", "com.microsoft.", "org.openoffice."}) {
        if (startsWithIgnoringCase(written, prefix)) {
            written.remove_prefix(prefix.size());
            break;
        }
    }
    char* out = buffer;
    // A name of exactly 64 bytes still fits, since no terminator is written.
    if (written.size() > sizeof buffer) {
        longer.assign(written);
        out = longer.data();
    }
    for (std::size_t i = 0; i < written.size(); ++i) {
        const char c = written[i];
        out[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return {out, written.size()};
}

std::string canonicalFunctionName(std::string_view written) {
    char buffer[64];
    std::string longer;
    return std::string(canonicalFunctionName(written, buffer, longer));
}

}  // namespace terv::formulas
