#include "workbookdb/formulas/functions.h"

#include <algorithm>
#include <array>
#include <string>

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
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == upperName) return static_cast<std::uint16_t>(i);
    return kUnknownFunction;
}

std::string_view functionName(FunctionId id) { return kNames[static_cast<std::size_t>(id)]; }

std::string canonicalFunctionName(std::string_view written) {
    for (std::string_view prefix : {"_xlfn._xlws.", "_xlfn.", "_xlws.", "com.microsoft.", "org.openoffice."}) {
        if (startsWithIgnoringCase(written, prefix)) {
            written.remove_prefix(prefix.size());
            break;
        }
    }
    std::string name(written);
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
}

}  // namespace terv::formulas
