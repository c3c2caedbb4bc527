#pragma once
// A parameterised case's name for ctest, made from its label: letters and digits kept, every
// other character "_" (gtest takes nothing else).

#include <cctype>
#include <string>
#include <string_view>

namespace terv::testsupport {

inline std::string caseName(std::string_view label) {
    std::string name;
    for (const char c : label) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

}  // namespace terv::testsupport
