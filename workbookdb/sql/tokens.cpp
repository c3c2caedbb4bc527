/*
 * Cuts a statement into tokens in one pass from left to right. The first character of a token
 * decides its kind, and the branch for that kind moves the index past the token's end, while
 * blanks between tokens are skipped. Keywords come out as plain words, to be told apart afterwards
 * with keywordEquals and isReserved. Errors go through syntaxErrorAt, which throws, so a token
 * list is returned only for a text that was read to its end.
 */
#include "workbookdb/sql/tokens.h"

#include <array>
#include <charconv>
#include <system_error>

#include "workbookdb/errors.h"
#include "workbookdb/utf8.h"

namespace terv::workbookdb::sql {

namespace {

// Bare words that are keywords of the dialect and so cannot name a column or stand as an alias
// without brackets.
constexpr std::array kReserved = {
    "ALL",   "AND",     "AS",     "ASC",    "BETWEEN", "BY",    "CASE",   "CROSS",     "DESC", "DISTINCT",
    "DISTINCTROW",      "ELSE",   "END",    "ESCAPE",  "EXCEPT", "EXISTS", "FALSE",    "FROM", "FULL",
    "GROUP", "HAVING",  "IN",     "INNER",  "INTERSECT", "IS",  "JOIN",   "LEFT",      "LIKE", "MOD",
    "NOT",   "NULL",    "ON",     "OR",     "ORDER",   "OUTER", "RIGHT",  "SELECT",    "THEN", "TOP",
    "TRUE",  "UNION",   "WHEN",   "WHERE",
};

// Bytes from 0x80 up belong to multi-byte UTF-8 characters and all count as letters, so a Cyrillic
// name is one word without being decoded. The parameter must be unsigned: as a signed char such a
// byte would be negative and fail the test.
bool isNameStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80; }
bool isNamePart(unsigned char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '$'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

class Tokenizer {
public:
    explicit Tokenizer(std::string_view text) : text_(text) {}

    std::vector<Token> run() {
        std::vector<Token> tokens;
        std::size_t i = 0;
        while (i < text_.size()) {
            const unsigned char c = static_cast<unsigned char>(text_[i]);
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
                ++i;
                continue;
            }
            Token t;
            t.begin = i;
            if (isNameStart(c)) {
                while (i < text_.size() && isNamePart(static_cast<unsigned char>(text_[i]))) ++i;
                t.type = Token::Type::Word;
                t.text = std::string(text_.substr(t.begin, i - t.begin));
            } else if (isDigit(static_cast<char>(c)) || (c == '.' && i + 1 < text_.size() && isDigit(text_[i + 1]))) {
                while (i < text_.size() && isDigit(text_[i])) ++i;
                // Digits are optional on one side of the point: "5." and ".5" are both numbers.
                if (i < text_.size() && text_[i] == '.') {
                    ++i;
                    while (i < text_.size() && isDigit(text_[i])) ++i;
                }
                // The exponent is taken only when a digit follows it: "1e+5" is one number, while
                // in "1e+" the index stays at the "e" and the check below reports a name stuck to
                // a number.
                if (i < text_.size() && (text_[i] == 'e' || text_[i] == 'E')) {
                    std::size_t j = i + 1;
                    if (j < text_.size() && (text_[j] == '+' || text_[j] == '-')) ++j;
                    if (j < text_.size() && isDigit(text_[j])) {
                        i = j;
                        while (i < text_.size() && isDigit(text_[i])) ++i;
                    }
                }
                // Without this check "2x" would quietly split into the number 2 and the word x.
                if (i < text_.size() && isNameStart(static_cast<unsigned char>(text_[i])))
                    syntaxErrorAt(text_, t.begin, "число сливается с именем «" + std::string(text_.substr(t.begin, i + 1 - t.begin)) + "»");
                t.type = Token::Type::Number;
                t.text = std::string(text_.substr(t.begin, i - t.begin));
                // SQLite would read 1E400 as infinity and a filter as 0: neither is the number written.
                double value = 0;
                // Only the error code matters here; the token keeps the number as written, and the
                // parsed value is dropped.
                if (std::from_chars(t.text.data(), t.text.data() + t.text.size(), value).ec == std::errc::result_out_of_range)
                    syntaxErrorAt(text_, t.begin, "число «" + t.text + "» не умещается в допустимый диапазон");
            } else if (c == '[' || c == '`') {
                const char close = c == '[' ? ']' : '`';
                t.type = Token::Type::QuotedName;
                i = readQuoted(i, close, t.text);
                // An empty text in quotes is a valid String, but an empty name could refer to
                // nothing.
                if (t.text.empty()) syntaxErrorAt(text_, t.begin, "пустое имя в скобках");
            } else if (c == '\'' || c == '"') {
                t.type = Token::Type::String;
                i = readQuoted(i, static_cast<char>(c), t.text);
            } else {
                t.type = Token::Type::Symbol;
                static constexpr std::array kTwo = {"<>", "<=", ">=", "!="};
                bool two = false;
                // Two-character symbols go first, otherwise "<=" would come out as "<" and "=".
                for (const char* s : kTwo) {
                    if (text_.substr(i, 2) == s) {
                        t.text = s;
                        i += 2;
                        two = true;
                        break;
                    }
                }
                if (!two) {
                    // A lone "!" ends up here too, as it is valid only within "!=".
                    if (std::string_view("(),.;*+-/&=<>").find(static_cast<char>(c)) == std::string_view::npos) {
                        std::size_t next = i;
                        std::string shown;
                        utf8::append(shown, utf8::next(text_, next));
                        syntaxErrorAt(text_, i, "недопустимый знак «" + shown + "»");
                    }
                    t.text = std::string(1, static_cast<char>(c));
                    ++i;
                }
            }
            t.end = i;
            tokens.push_back(std::move(t));
        }
        // The End token sits just past the last byte, so an error reported at it points to the end
        // of the statement.
        Token end;
        end.type = Token::Type::End;
        end.begin = end.end = text_.size();
        tokens.push_back(end);
        return tokens;
    }

    // Reads a quoted run starting at `open`; a doubled closing quote stands for itself.
    std::size_t readQuoted(std::size_t open, char close, std::string& out) {
        std::size_t i = open + 1;
        for (;;) {
            if (i >= text_.size()) {
                syntaxErrorAt(text_, open, close == ']' || close == '`' ? "имя не закрыто знаком «" + std::string(1, close) + "»"
                                                          : "текст не закрыт кавычкой " + std::string(1, close));
            }
            if (text_[i] == close) {
                // "[a]]b]" gives the name "a]b": the first "]" is followed by another, so one is
                // kept and reading goes on. The last one stands alone and closes the name.
                if (i + 1 < text_.size() && text_[i + 1] == close) {
                    out += close;
                    i += 2;
                    continue;
                }
                return i + 1;
            }
            out += text_[i++];
        }
    }

private:
    // Only a view, so the statement must outlive the Tokenizer; the tokens hold copies of their
    // text and do not depend on it.
    std::string_view text_;
};

}  // namespace

std::vector<Token> tokenize(std::string_view text) { return Tokenizer(text).run(); }

bool keywordEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        // Only a to z are folded; other bytes must be equal, so Cyrillic letters in different case
        // do not match.
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

bool isReserved(std::string_view word) {
    for (const char* k : kReserved)
        if (keywordEquals(word, k)) return true;
    return false;
}

std::size_t characterPosition(std::string_view text, std::size_t offset) {
    std::size_t count = 0;
    std::size_t i = 0;
    // In "я = 1" the "=" is at byte 3, after a two-byte letter and a space: two characters are
    // counted and the position is 3. An offset past the end stops at the end of the text.
    while (i < offset && i < text.size()) {
        utf8::next(text, i);
        ++count;
    }
    return count + 1;
}

void syntaxErrorAt(std::string_view text, std::size_t offset, const std::string& what) {
    throw DatabaseError("Синтаксическая ошибка в запросе (позиция " + std::to_string(characterPosition(text, offset)) + "): " + what);
}

}  // namespace terv::workbookdb::sql
