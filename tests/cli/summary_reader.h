/*
 * Turns the text of a summary back into values and throws std::runtime_error where the text breaks
 * the form a summary should have. For CSV, readCsv first splits the text and removes the quoting,
 * and asSpreadsheetShows then works on the bare fields; the order matters, since a formula's own
 * quotes can be recognised only after the CSV quotes are gone. For JSON, JsonArrayReader descends
 * from array to object to value, with one position shared by its methods. Both accept only the
 * subset a summary needs and are not general parsers.
 */
#pragma once
// Reads a summary back the way a spreadsheet and a JSON reader would, strictly: anything a
// reader would refuse or misread throws, so a test sees the file as its users will.

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace terv::cli::summarytest {

using CsvRow = std::vector<std::string>;

// ";" between fields, CR LF after each record; a quoted field may hold anything, with its
// quotes doubled. A bare quote inside an unquoted field, or a lone CR or LF, is refused.
inline std::vector<CsvRow> readCsv(std::string_view text) {
    std::vector<CsvRow> rows;
    CsvRow row;
    std::string field;
    std::size_t i = 0;
    // True until a character or a quoted part of the field has been read. It goes false even after
    // an empty quoted field, which is how "" at the very end is told from no field at all.
    bool atFieldStart = true;
    while (i < text.size()) {
        if (atFieldStart && text[i] == '"') {
            // Starts past the opening quote and leaves i just past the closing one. Two quotes in
            // a row stand for one, so "a""b" yields a"b.
            for (++i;; ++i) {
                if (i >= text.size()) throw std::runtime_error("CSV: a quoted field is not closed");
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        ++i;
                    } else {
                        ++i;
                        break;
                    }
                } else {
                    field += text[i];
                }
            }
            atFieldStart = false;
            continue;
        }
        const char c = text[i];
        if (c == ';') {
            row.push_back(field);
            field.clear();
            atFieldStart = true;
            ++i;
        } else if (c == '\r') {
            if (i + 1 >= text.size() || text[i + 1] != '\n') throw std::runtime_error("CSV: CR without LF");
            // The last field of a record has no separator after it, so it is stored here. An empty
            // line therefore gives a row with one empty field.
            row.push_back(field);
            rows.push_back(row);
            row.clear();
            field.clear();
            atFieldStart = true;
            i += 2;
        } else if (c == '\n' || c == '"' || (!atFieldStart && text[i - 1] == '"')) {
            // The last condition catches text after a closing quote, as in "a"b. Bare quotes are
            // refused in unquoted fields, so a quote just before the current character can only be
            // a closing one.
            throw std::runtime_error("CSV: a line break or a quote outside quotes");
        } else {
            field += c;
            atFieldStart = false;
            ++i;
        }
    }
    // Each part covers a different cut: text or a closed quoted field leaves atFieldStart false,
    // and "a;" leaves a row with one field stored.
    if (!atFieldStart || !field.empty() || !row.empty()) throw std::runtime_error("CSV: the last record has no line end");
    return rows;
}

// A field as a spreadsheet shows it once opened, where that is known: ="TEXT" is a formula that
// yields TEXT. Refuses what a spreadsheet would change: any other formula (a field beginning with
// =, + or @, or with - and no number after it), and digits with a leading zero, which become a
// number without it.
inline std::string asSpreadsheetShows(const std::string& field) {
    if (field.empty()) return field;
    if (field.front() == '=') {
        // The shortest formula accepted is ="", three characters that yield an empty text.
        if (field.size() < 3 || field[1] != '"' || field.back() != '"')
            throw std::runtime_error("CSV: a formula a spreadsheet would compute: " + field);
        std::string text;
        // Stops before the closing quote, so field[i + 1] always exists. A doubled quote must be
        // complete before that closing one: in ="a"" the second quote of the pair is the last
        // character, and the field is refused.
        for (std::size_t i = 2; i + 1 < field.size(); ++i) {
            if (field[i] == '"') {
                if (field[i + 1] != '"' || i + 2 >= field.size()) throw std::runtime_error("CSV: a bare quote in " + field);
                ++i;
            }
            text += field[i];
        }
        return text;
    }
    // "-5" passes as a number, while "- нет -" and a lone "-" would be taken for formulas.
    const bool digitAfterMinus = field.size() > 1 && field[1] >= '0' && field[1] <= '9';
    if (field.front() == '+' || field.front() == '@' || (field.front() == '-' && !digitAfterMinus))
        throw std::runtime_error("CSV: a spreadsheet would read a formula: " + field);
    // "0606024" would turn into 606024 and is refused; a single "0" loses nothing and passes.
    if (field.size() > 1 && field.front() == '0' && field.find_first_not_of("0123456789") == std::string::npos)
        throw std::runtime_error("CSV: a spreadsheet would drop the leading zero of " + field);
    return field;
}

inline std::vector<CsvRow> asSpreadsheetShows(std::vector<CsvRow> rows) {
    for (CsvRow& row : rows)
        for (std::string& field : row) field = asSpreadsheetShows(field);
    return rows;
}

// A JSON array of flat objects whose values are strings, integers or null (null as nothing).
using JsonObject = std::map<std::string, std::optional<std::string>>;

// Good for one read: pos_ is left at the end of the text, so a second call would fail at the
// opening bracket.
class JsonArrayReader {
public:
    explicit JsonArrayReader(std::string_view text) : text_(text) {}

    std::vector<JsonObject> read() {
        std::vector<JsonObject> objects;
        expect('[');
        if (!take(']')) {
            // A comma commits to another object, so a trailing comma as in [{},] fails on the
            // missing brace.
            do objects.push_back(object());
            while (take(','));
            expect(']');
        }
        skipSpace();
        if (pos_ != text_.size()) fail("text after the array");
        return objects;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("JSON at byte " + std::to_string(pos_) + ": " + what);
    }
    void skipSpace() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\r' || text_[pos_] == '\t'))
            ++pos_;
    }
    // Skips white space even when c does not follow, but passes over c only on a match, so a
    // caller can try one character and then another.
    bool take(char c) {
        skipSpace();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    void expect(char c) {
        if (!take(c)) fail(std::string("expected '") + c + "'");
    }

    JsonObject object() {
        JsonObject result;
        expect('{');
        if (take('}')) return result;
        do {
            // string() expects to stand on the quote itself and skips no white space.
            skipSpace();
            const std::string key = string();
            expect(':');
            // A repeated key would silently lose one of its values in the map, so it is an error.
            // The map also forgets the order of the keys, which only a comparison of the text can
            // check.
            if (!result.emplace(key, value()).second) fail("key \"" + key + "\" twice");
        } while (take(','));
        expect('}');
        return result;
    }

    std::optional<std::string> value() {
        skipSpace();
        if (text_.substr(pos_, 4) == "null") {
            pos_ += 4;
            return std::nullopt;
        }
        if (pos_ < text_.size() && text_[pos_] == '"') return string();
        // Integers come back as their digits, so 3 and "3" look alike to the caller. Of 1.5 only
        // the 1 is taken, and the caller then fails on the point.
        const std::size_t start = pos_;
        if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
        if (pos_ == start) fail("a value that is neither a string, an integer nor null");
        return std::string(text_.substr(start, pos_ - start));
    }

    std::string string() {
        if (pos_ >= text_.size() || text_[pos_] != '"') fail("expected a string");
        std::string out;
        for (++pos_;; ++pos_) {
            if (pos_ >= text_.size()) fail("a string is not closed");
            // Taken as unsigned because the bytes of Cyrillic letters are 0x80 and above: as a
            // signed char they would be negative and be refused below as control characters.
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"') break;
            if (c < 0x20) fail("a control character inside a string");
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (++pos_ >= text_.size()) fail("a string ends in a backslash");
            switch (text_[pos_]) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                // pos_ stands on the u, so pos_ + 4 is the last of the four digits and must lie
                // inside the text.
                if (pos_ + 4 >= text_.size()) fail("a short \\u escape");
                const std::uint32_t cp = std::stoul(std::string(text_.substr(pos_ + 1, 4)), nullptr, 16);
                // Surrogate pairs are not joined here, so a character above U+FFFF has to stand in
                // the text as plain UTF-8.
                if (cp >= 0xD800 && cp <= 0xDFFF) fail("a surrogate is not expected as a \\u escape");
                // Writes the code point as one to three bytes of UTF-8: U+0085 becomes C2 85 and
                // U+2028 becomes E2 80 A8.
                if (cp < 0x80) {
                    out += static_cast<char>(cp);
                } else if (cp < 0x800) {
                    out += static_cast<char>(0xC0 | (cp >> 6));
                    out += static_cast<char>(0x80 | (cp & 0x3F));
                } else {
                    out += static_cast<char>(0xE0 | (cp >> 12));
                    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (cp & 0x3F));
                }
                // Moves to the last digit; the loop's own step then passes it.
                pos_ += 4;
                break;
            }
            default:
                fail("an unknown escape");
            }
        }
        ++pos_;
        return out;
    }

    // Not a copy: the text must outlive the reader. A temporary string passed to the constructor
    // lasts only to the end of that full expression, so read() has to be called within it.
    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace terv::cli::summarytest
