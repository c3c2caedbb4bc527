/*
 * Splits a connection string into key and value pairs, and builds such a string for a workbook
 * path. The parser walks the text with one position, a segment per turn, and lookups ignore letter
 * case. The builder braces and doubles by the rules the parser undoes, so a path holding ";" or
 * "}" comes back unchanged.
 */
#include "workbookdb/connection_string.h"

#include <algorithm>

#include "workbookdb/case_folding.h"
#include "workbookdb/errors.h"

namespace terv::workbookdb {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return std::string(s);
}

[[noreturn]] void fail(const std::string& what) { throw DatabaseError("Ошибка в строке подключения: " + what); }

}  // namespace

ConnectionString ConnectionString::parse(std::string_view text) {
    ConnectionString result;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t segmentStart = pos;
        const std::size_t equals = text.find_first_of("=;", pos);
        // With no "=" before the next ";" or the end, the segment has no value. Blank ones, as in
        // "A=1;;B=2", are skipped; other text is an error.
        if (equals == std::string_view::npos || text[equals] == ';') {
            const std::size_t end = equals == std::string_view::npos ? text.size() : equals;
            const std::string stray = trimmed(text.substr(pos, end - pos));
            if (!stray.empty()) fail("в части «" + stray + "» нет знака «=»");
            pos = end + 1;
            continue;
        }
        const std::string key = trimmed(text.substr(pos, equals - pos));
        // Positions in messages count from 1: for "=x" the message says 1.
        if (key.empty()) fail("у значения в позиции " + std::to_string(segmentStart + 1) + " нет имени");
        pos = equals + 1;
        while (pos < text.size() && isBlank(text[pos])) ++pos;

        std::string value;
        if (pos < text.size() && text[pos] == '{') {
            ++pos;
            bool closed = false;
            while (pos < text.size()) {
                if (text[pos] == '}') {
                    // The doubled brace is tested before the closing one: "{a}}b}" gives "a}b",
                    // while stopping at the first "}" would leave "}b}" where ";" is expected.
                    if (pos + 1 < text.size() && text[pos + 1] == '}') {
                        value += '}';
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    closed = true;
                    break;
                }
                value += text[pos++];
            }
            if (!closed) fail("значение «" + key + "» начинается с «{», но не закрыто «}»");
            while (pos < text.size() && isBlank(text[pos])) ++pos;
            if (pos < text.size() && text[pos] != ';') fail("после закрывающей «}» значения «" + key + "» ожидалась «;»");
        } else {
            // The last pair has no ";": find returns npos, and min turns it into the end of the
            // text.
            const std::size_t end = std::min(text.find(';', pos), text.size());
            value = trimmed(text.substr(pos, end - pos));
            pos = end;
        }
        ++pos;  // past ';'

        bool seen = false;
        // A repeated key is still parsed in full, so its syntax errors are reported, but its value
        // is dropped.
        for (const auto& [existing, unused] : result.pairs_) seen = seen || equalsIgnoreCase(existing, key);
        if (!seen) result.pairs_.emplace_back(key, std::move(value));
    }
    return result;
}

std::optional<std::string> ConnectionString::value(std::string_view key) const {
    for (const auto& [k, v] : pairs_)
        if (equalsIgnoreCase(k, key)) return v;
    return std::nullopt;
}

std::string buildConnectionString(std::string_view path) {
    std::string text = "DSN=";
    text += kExcelDataSource;
    text += ";DBQ=";
    const bool needsBraces = path.find_first_of(";{}") != std::string_view::npos ||
                             (!path.empty() && (isBlank(path.front()) || isBlank(path.back())));
    if (!needsBraces) return text + std::string(path);
    text += '{';
    for (char c : path) {
        text += c;
        // The path "a}b" is written as "{a}}b}".
        if (c == '}') text += '}';
    }
    text += '}';
    return text;
}

}  // namespace terv::workbookdb
