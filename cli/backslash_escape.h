#pragma once
// The escapes terv-check's outputs share, so that a value keeps to one line: --sql's rows and the
// strings of a JSON summary write a tab, a line break and a backslash the same way.

#include <string>

namespace terv::cli {

// Appends the escape of `c` ("\t", "\n", "\r", "\\") and returns true; false, appending
// nothing, for any other character.
inline bool appendBackslashEscape(std::string& out, char c) {
    switch (c) {
    case '\t':
        out += "\\t";
        return true;
    case '\n':
        out += "\\n";
        return true;
    case '\r':
        out += "\\r";
        return true;
    case '\\':
        out += "\\\\";
        return true;
    default:
        return false;
    }
}

}  // namespace terv::cli
