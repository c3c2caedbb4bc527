#pragma once
// The words, names, texts, numbers and symbols a statement of the workbook dialect is made of.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace terv::workbookdb::sql {

struct Token {
    enum class Type { Word, QuotedName, String, Number, Symbol, End };
    Type type = Type::End;
    std::string text;  // Word and Number as written; QuotedName and String unquoted; Symbol itself
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The tokens of `text`, ended by one End token. Throws DatabaseError for text no token can
// start with, an unclosed quote, an empty bracketed name, or a number out of range.
std::vector<Token> tokenize(std::string_view text);

// Keywords are ASCII and match in any letter case.
bool keywordEquals(std::string_view a, std::string_view b);

// A bare word that is a keyword of the dialect, and so cannot name a column or stand as an
// alias without brackets.
bool isReserved(std::string_view word);

// The character (not byte) position of `offset` in `text`, counted from 1, as messages give it.
std::size_t characterPosition(std::string_view text, std::size_t offset);

// A syntax error at a byte offset of the statement.
[[noreturn]] void syntaxErrorAt(std::string_view text, std::size_t offset, const std::string& what);

}  // namespace terv::workbookdb::sql
