#pragma once
// Text for a test case's name: ctest lists the name, and a byte that is not UTF-8 would make
// the list unreadable, so such bytes are spelt out as \xNN.

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace terv::testsupport {

inline std::string printableText(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                                 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        bool whole = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; whole && k < length; ++k) whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (whole && (length > 1 || lead >= 0x20)) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", lead);
            out += escaped;
            ++i;
        }
    }
    return out;
}

}  // namespace terv::testsupport
