#pragma once
// Turns the Unicode Character Database's CaseFolding.txt into the C++ table that foldCase
// looks code points up in. Kept as a library so that a test can regenerate the table and
// compare it with the committed one.

#include <istream>
#include <stdexcept>
#include <string>

namespace terv::workbookdb::tools {

class CaseFoldingSyntaxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Simple case folding only: the C (common) and S (simple) entries. F (full, one code point to
// several) and T (Turkic) entries are left out, so every mapping is one code point to one.
// Throws CaseFoldingSyntaxError naming the line when the file is not what it should be.
std::string generateCaseFoldingSource(std::istream& caseFoldingTxt);

}  // namespace terv::workbookdb::tools
