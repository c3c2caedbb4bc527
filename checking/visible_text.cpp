/*
 * Rewrites text for one-line output by walking it code point by code point: controls become
 * escapes, everything else is copied from the input.
 */
#include "checking/visible_text.h"

#include "workbookdb/utf8.h"

namespace terv::checking {

namespace {

bool isControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029; }

void appendEscape(std::string& out, char32_t cp) {
    switch (cp) {
    case U'\t':
        out += "\\t";
        return;
    case U'\n':
        out += "\\n";
        return;
    case U'\r':
        out += "\\r";
        return;
    default:
        break;
    }
    // Four digits are enough, since isControl() accepts nothing above U+2029; U+0085 gives the
    // digits 0, 0, 8, 5.
    constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
}

}  // namespace

std::string visibleText(std::string_view text, Backslashes backslashes) {
    namespace utf8 = workbookdb::utf8;
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const char32_t cp = utf8::next(text, pos);
        if (isControl(cp)) {
            appendEscape(out, cp);
        } else if (cp == U'\\' && backslashes == Backslashes::Doubled) {
            out += "\\\\";
        } else {
            // Copying the original slice, not re-encoding cp, is what keeps bytes that are not
            // UTF-8 as they were.
            out.append(text.substr(start, pos - start));
        }
    }
    return out;
}

}  // namespace terv::checking
