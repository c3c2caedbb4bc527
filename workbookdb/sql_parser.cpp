/*
 * Turns query text into the syntax tree in two stages: the Parser constructor cuts the whole text
 * into tokens, then one recursive-descent method per grammar level consumes them and builds Select
 * and Expr nodes. The methods share one token position, which moves only forward, and a depth
 * counter that bounds recursion. Lookahead picks between alternatives, so no choice is undone once
 * tokens are consumed. Errors leave as DatabaseError with a message that points into the text, and
 * the first one ends the parse. Both entry points demand that nothing follows what they parsed.
 */
#include "workbookdb/sql_parser.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <vector>

#include "workbookdb/errors.h"
#include "workbookdb/utf8.h"

namespace terv::workbookdb::sql {

namespace {

// begin and end are byte offsets into the source, end exclusive. For quoted tokens the span covers
// the quotes while text does not, so [a b] has a span of 5 bytes and a text of 3.
struct Token {
    enum class Type { Word, QuotedName, String, Number, Symbol, End };
    Type type = Type::End;
    std::string text;  // Word and Number as written; QuotedName and String unquoted; Symbol itself
    std::size_t begin = 0;
    std::size_t end = 0;
};

// Bare words that are keywords of the dialect and so cannot name a column or stand as an alias
// without brackets.
constexpr std::array kReserved = {
    "ALL",   "AND",     "AS",     "ASC",    "BETWEEN", "BY",    "CASE",   "CROSS",     "DESC", "DISTINCT",
    "DISTINCTROW",      "ELSE",   "END",    "ESCAPE",  "EXCEPT", "EXISTS", "FALSE",    "FROM", "FULL",
    "GROUP", "HAVING",  "IN",     "INNER",  "INTERSECT", "IS",  "JOIN",   "LEFT",      "LIKE", "MOD",
    "NOT",   "NULL",    "ON",     "OR",     "ORDER",   "OUTER", "RIGHT",  "SELECT",    "THEN", "TOP",
    "TRUE",  "UNION",   "WHEN",   "WHERE",
};

// Folds A–Z only; other bytes must match exactly. That is enough for keywords, which are all
// ASCII, but not for comparing column names.
bool asciiEqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// Callers ask this about bare words only. A bracketed [Order] is a QuotedName token and is not
// looked up here, which is how a keyword can still name a column.
bool isReserved(std::string_view word) {
    for (const char* k : kReserved)
        if (asciiEqualsIgnoreCase(word, k)) return true;
    return false;
}

// Bytes from 0x80 up count as name characters, so Cyrillic and other UTF-8 words pass whole
// without being decoded. The parameter has to be unsigned: as a signed char those bytes would be
// negative and fail the test.
bool isNameStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80; }
bool isNamePart(unsigned char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '$'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

class Parser {
public:
    // Lexical errors are thrown from here, before any grammar is looked at. The text is kept as a
    // view, so the caller's buffer must outlive the parser.
    explicit Parser(std::string_view text) : text_(text) { tokenize(); }

    // One closing semicolon is allowed; a second one, or a second statement after it, is reported
    // as excess text.
    std::shared_ptr<Select> statement() {
        if (!isKeyword(peek(), "SELECT")) {
            if (peek().type == Token::Type::End) fail(peek(), "запрос пуст");
            fail(peek(), "поддерживаются только запросы SELECT");
        }
        auto select = parseSelect();
        if (peekSymbol(";")) advance();
        expectEnd();
        return select;
    }

    // Unlike a statement, an expression takes no closing semicolon. Empty text has just the End
    // token, which parsePrimary rejects.
    ExprPtr expression() {
        auto e = parseExpr();
        expectEnd();
        return e;
    }

private:
    // ---- tokens ------------------------------------------------------------------------

    void tokenize() {
        std::size_t i = 0;
        while (i < text_.size()) {
            const unsigned char c = static_cast<unsigned char>(text_[i]);
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
                ++i;
                continue;
            }
            Token t;
            t.begin = i;
            // The order of the tests matters little between kinds, as they start with different
            // characters, except for a dot: it begins a number only when a digit follows, so .5 is
            // a number while the dot in t.a is a symbol.
            if (isNameStart(c)) {
                while (i < text_.size() && isNamePart(static_cast<unsigned char>(text_[i]))) ++i;
                t.type = Token::Type::Word;
                t.text = std::string(text_.substr(t.begin, i - t.begin));
            } else if (isDigit(static_cast<char>(c)) || (c == '.' && i + 1 < text_.size() && isDigit(text_[i + 1]))) {
                while (i < text_.size() && isDigit(text_[i])) ++i;
                if (i < text_.size() && text_[i] == '.') {
                    ++i;
                    while (i < text_.size() && isDigit(text_[i])) ++i;
                }
                if (i < text_.size() && (text_[i] == 'e' || text_[i] == 'E')) {
                    // Looks past the E and its sign before moving i, so the exponent is taken only
                    // when it has a digit. 2E-3 is consumed whole; in 1E+ the E stays unread and
                    // the next check rejects it.
                    std::size_t j = i + 1;
                    if (j < text_.size() && (text_[j] == '+' || text_[j] == '-')) ++j;
                    if (j < text_.size() && isDigit(text_[j])) {
                        i = j;
                        while (i < text_.size() && isDigit(text_[i])) ++i;
                    }
                }
                // Without this check 12abc would become a number and a word, and SELECT 12abc
                // would quietly read as the value 12 with the alias abc.
                if (i < text_.size() && isNameStart(static_cast<unsigned char>(text_[i])))
                    failAt(t.begin, "число сливается с именем «" + std::string(text_.substr(t.begin, i + 1 - t.begin)) + "»");
                t.type = Token::Type::Number;
                t.text = std::string(text_.substr(t.begin, i - t.begin));
                // SQLite would read 1E400 as infinity and a filter as 0: neither is the number written.
                double value = 0;
                // Only the range verdict is used. The converted value is dropped and the token
                // keeps its spelling, so no digits are lost to rounding here.
                if (std::from_chars(t.text.data(), t.text.data() + t.text.size(), value).ec == std::errc::result_out_of_range)
                    failAt(t.begin, "число «" + t.text + "» не умещается в допустимый диапазон");
            } else if (c == '[' || c == '`') {
                // A square bracket closes with a different character than it opens with, so an
                // inner [ is plain text and only ] needs doubling: [a]]b] names a]b.
                const char close = c == '[' ? ']' : '`';
                t.type = Token::Type::QuotedName;
                i = readQuoted(i, close, t.text);
                if (t.text.empty()) failAt(t.begin, "пустое имя в скобках");
            } else if (c == '\'' || c == '"') {
                // Both quote characters make a string. Double quotes do not mark a name here,
                // unlike in standard SQL, so "abc" is a text value.
                t.type = Token::Type::String;
                i = readQuoted(i, static_cast<char>(c), t.text);
            } else {
                t.type = Token::Type::Symbol;
                // Pairs are tried before single characters; otherwise <= would split into < and =.
                // An exclamation mark is known only as part of !=, and alone it ends up as a
                // character that is not allowed.
                static constexpr std::array kTwo = {"<>", "<=", ">=", "!="};
                bool two = false;
                for (const char* s : kTwo) {
                    if (text_.substr(i, 2) == s) {
                        t.text = s;
                        i += 2;
                        two = true;
                        break;
                    }
                }
                if (!two) {
                    if (std::string_view("(),.;*+-/&=<>").find(static_cast<char>(c)) == std::string_view::npos) {
                        std::size_t next = i;
                        std::string shown;
                        utf8::append(shown, utf8::next(text_, next));
                        failAt(i, "недопустимый знак «" + shown + "»");
                    }
                    t.text = std::string(1, static_cast<char>(c));
                    ++i;
                }
            }
            t.end = i;
            tokens_.push_back(std::move(t));
        }
        // The closing End token keeps tokens_ from being empty and gives peek something to return
        // at and beyond the end of the text.
        Token end;
        end.type = Token::Type::End;
        end.begin = end.end = text_.size();
        tokens_.push_back(end);
    }

    // Reads a quoted run starting at `open`; a doubled closing quote stands for itself.
    std::size_t readQuoted(std::size_t open, char close, std::string& out) {
        // Returns the offset just after the closing quote and appends the unquoted content to out,
        // so 'it''s' yields it's. Copying byte by byte keeps UTF-8 intact, since an ASCII quote
        // cannot occur inside a longer character. A run left open is reported at its opening
        // quote, not at the end of the text.
        std::size_t i = open + 1;
        for (;;) {
            if (i >= text_.size()) {
                failAt(open, close == ']' || close == '`' ? "имя не закрыто знаком «" + std::string(1, close) + "»"
                                                          : "текст не закрыт кавычкой " + std::string(1, close));
            }
            if (text_[i] == close) {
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

    // Looking too far ahead yields the End token instead of reading out of bounds, so callers can
    // test two tokens on without checking how many remain.
    const Token& peek(std::size_t ahead = 0) const { return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)]; }
    // Returns the token just consumed and stays put on End. The reference remains valid while
    // parsing goes on, because tokens_ no longer changes after the constructor.
    const Token& advance() {
        const Token& t = tokens_[pos_];
        if (pos_ + 1 < tokens_.size()) ++pos_;
        return t;
    }
    // The last token consumed. Its end closes the span of a node or select item, so it has to be
    // read before the next token is taken.
    const Token& previous() const { return tokens_[pos_ == 0 ? 0 : pos_ - 1]; }

    // The check of the type is what keeps bracketed names and strings from acting as keywords:
    // [Select] and 'Select' have the same text but do not match.
    static bool isKeyword(const Token& t, std::string_view keyword) {
        return t.type == Token::Type::Word && asciiEqualsIgnoreCase(t.text, keyword);
    }
    bool peekKeyword(std::string_view keyword, std::size_t ahead = 0) const { return isKeyword(peek(ahead), keyword); }
    bool peekSymbol(std::string_view symbol, std::size_t ahead = 0) const {
        return peek(ahead).type == Token::Type::Symbol && peek(ahead).text == symbol;
    }
    // The accept methods consume a token only on a match and otherwise leave the position alone;
    // the expect methods below build on them and throw instead of returning false.
    bool acceptKeyword(std::string_view keyword) {
        if (!peekKeyword(keyword)) return false;
        advance();
        return true;
    }
    bool acceptSymbol(std::string_view symbol) {
        if (!peekSymbol(symbol)) return false;
        advance();
        return true;
    }
    void expectKeyword(std::string_view keyword) {
        if (!acceptKeyword(keyword)) fail(peek(), "ожидалось «" + std::string(keyword) + "»");
    }
    void expectSymbol(std::string_view symbol) {
        if (!acceptSymbol(symbol)) fail(peek(), "ожидалось «" + std::string(symbol) + "»");
    }
    void expectEnd() {
        if (peek().type != Token::Type::End) fail(peek(), "лишний текст после конца запроса");
    }

    // A name: bracketed, or a bare word that is not a keyword.
    bool peekName(std::size_t ahead = 0) const {
        const Token& t = peek(ahead);
        return t.type == Token::Type::QuotedName || (t.type == Token::Type::Word && !isReserved(t.text));
    }
    std::string expectName(const char* what) {
        if (!peekName()) fail(peek(), std::string("ожидалось ") + what);
        return advance().text;
    }

    // Quotes the token from the source, so a bracketed name appears with its brackets. End has no
    // text to show and gets its own wording.
    [[noreturn]] void fail(const Token& at, const std::string& what) const {
        if (at.type == Token::Type::End) throw DatabaseError("Синтаксическая ошибка в запросе: " + what + " (в конце запроса)");
        std::string shown(text_.substr(at.begin, at.end - at.begin));
        if (shown.size() > 40) shown = shown.substr(0, 40) + "…";
        throw DatabaseError("Синтаксическая ошибка в запросе около «" + shown + "» (позиция " + std::to_string(charPosition(at.begin)) +
                            "): " + what);
    }
    // For the tokenizer, which has an offset but no finished token to quote.
    [[noreturn]] void failAt(std::size_t offset, const std::string& what) const {
        throw DatabaseError("Синтаксическая ошибка в запросе (позиция " + std::to_string(charPosition(offset)) + "): " + what);
    }
    // Counts characters, not bytes, from 1, so that the position matches what the user sees. In
    // "ДАННЫЕ +" the plus is at byte 13, after six two-byte letters and a space; seven characters
    // precede it and the result is 8.
    std::size_t charPosition(std::size_t offset) const {
        std::size_t count = 0;
        std::size_t i = 0;
        while (i < offset && i < text_.size()) {
            utf8::next(text_, i);
            ++count;
        }
        return count + 1;
    }

    // ---- statements ----------------------------------------------------------------------

    std::shared_ptr<Select> parseSelect() {
        Nesting nesting(*this);
        auto select = std::make_shared<Select>();
        // compoundOps[i] joins cores[i] and cores[i + 1], so there is always one operator fewer
        // than cores.
        select->cores.push_back(parseCore());
        for (;;) {
            std::string op;
            if (acceptKeyword("UNION")) {
                op = acceptKeyword("ALL") ? "UNION ALL" : "UNION";
            } else if (acceptKeyword("EXCEPT")) {
                op = "EXCEPT";
            } else if (acceptKeyword("INTERSECT")) {
                op = "INTERSECT";
            } else {
                break;
            }
            if (!peekKeyword("SELECT")) fail(peek(), "ожидалось «SELECT»");
            select->compoundOps.push_back(op);
            select->cores.push_back(parseCore());
        }
        // ORDER BY belongs to the whole compound, not to its last core. A UNION written after it
        // is not picked up by the loop above and fails as unexpected text.
        if (acceptKeyword("ORDER")) {
            expectKeyword("BY");
            do {
                OrderTerm term;
                term.expr = parseExpr();
                if (acceptKeyword("DESC")) {
                    term.descending = true;
                } else {
                    // Ascending is the default, so the word is consumed and leaves no trace in the
                    // term.
                    acceptKeyword("ASC");
                }
                select->orderBy.push_back(std::move(term));
            } while (acceptSymbol(","));
        }
        return select;
    }

    SelectCore parseCore() {
        // The clauses are tried once each in a fixed order. One that is missing is skipped; one
        // out of place stays unread and is reported by the caller. HAVING is accepted without
        // GROUP BY.
        expectKeyword("SELECT");
        SelectCore core;
        if (acceptKeyword("DISTINCT") || acceptKeyword("DISTINCTROW")) {
            core.distinct = true;
        } else {
            acceptKeyword("ALL");
        }
        if (acceptKeyword("TOP")) {
            // A Number token may also be 1.5 or 1E3, so the text is checked for digits alone. A
            // sign is a separate token and fails the first test. The count stays text and is not
            // converted.
            if (peek().type != Token::Type::Number || peek().text.find_first_not_of("0123456789") != std::string::npos)
                fail(peek(), "после TOP ожидалось целое число строк");
            core.top = advance().text;
        }
        do {
            core.items.push_back(parseItem());
        } while (acceptSymbol(","));

        if (acceptKeyword("FROM")) {
            do {
                core.from.push_back(parseFromItem());
            } while (acceptSymbol(","));
        }
        if (acceptKeyword("WHERE")) core.where = parseExpr();
        if (acceptKeyword("GROUP")) {
            expectKeyword("BY");
            do {
                core.groupBy.push_back(parseExpr());
            } while (acceptSymbol(","));
        }
        if (acceptKeyword("HAVING")) core.having = parseExpr();
        return core;
    }

    SelectItem parseItem() {
        SelectItem item;
        item.begin = peek().begin;
        if (acceptSymbol("*")) {
            item.kind = SelectItem::Kind::Star;
            return item;
        }
        // Needs three tokens to decide: t.* is a star, while t.a * 2 starts the same way and must
        // go to parseExpr.
        if (peekName() && peekSymbol(".", 1) && peekSymbol("*", 2)) {
            item.kind = SelectItem::Kind::TableStar;
            item.qualifier = advance().text;
            advance();
            advance();
            return item;
        }
        item.kind = SelectItem::Kind::Expression;
        item.expr = parseExpr();
        // Taken before the alias is read, while previous() is still the last token of the
        // expression: for "a + b AS c" it gives "a + b". It starts at the item's own offset
        // because a leading unary plus leaves no node behind.
        item.sourceText = std::string(text_.substr(item.begin, previous().end - item.begin));
        if (acceptKeyword("AS")) {
            if (peek().type == Token::Type::String) {
                item.alias = advance().text;  // AS 'Caption' was accepted as a name as well
            } else {
                item.alias = expectName("имя столбца после AS");
            }
        } else if (peekName()) {
            // Without AS, a bare word that is no keyword or a bracketed name serves as the alias.
            // A string does not, so SELECT a 'x' is an error.
            item.alias = advance().text;
        }
        return item;
    }

    std::unique_ptr<FromItem> parseFromItem() {
        // Joins group to the left: a JOIN b ON … LEFT JOIN c ON … becomes a LEFT join whose left
        // side is the join of a and b. The right side is a primary, so a join there needs
        // parentheses.
        auto left = parseFromPrimary();
        for (;;) {
            std::string type;
            if (peekKeyword("JOIN")) {
                // The word JOIN itself is left unread here, since expectKeyword below consumes it
                // for all join types alike.
                type = "INNER";
            } else if (peekKeyword("INNER") || peekKeyword("CROSS")) {
                type = advance().text;
            } else if (peekKeyword("LEFT") || peekKeyword("RIGHT") || peekKeyword("FULL")) {
                type = advance().text;
                acceptKeyword("OUTER");
            } else {
                break;
            }
            // The type came from the text as written; upper case makes "cross" match the
            // comparison below and gives the tree one spelling.
            for (char& c : type)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            expectKeyword("JOIN");
            auto join = std::make_unique<FromItem>();
            join->kind = FromItem::Kind::Join;
            // Has to come before left is moved into the join, which leaves the pointer null.
            join->begin = left->begin;
            join->joinType = type;
            join->left = std::move(left);
            join->right = parseFromPrimary();
            if (type != "CROSS") {
                expectKeyword("ON");
                join->on = parseExpr();
            }
            left = std::move(join);
        }
        return left;
    }

    std::unique_ptr<FromItem> parseFromPrimary() {
        Nesting nesting(*this);
        auto item = std::make_unique<FromItem>();
        item->begin = peek().begin;
        if (acceptSymbol("(")) {
            if (peekKeyword("SELECT")) {
                item->kind = FromItem::Kind::Subquery;
                item->select = parseSelect();
                expectSymbol(")");
            } else {
                // The inner item replaces the fresh one, and the parentheses survive only as a
                // flag. The early return means that a parenthesised join takes no alias of its
                // own.
                item = parseFromItem();
                item->parenthesized = true;
                expectSymbol(")");
                return item;
            }
        } else {
            item->kind = FromItem::Kind::Table;
            item->name = expectName("имя таблицы");
            if (peekSymbol(".")) fail(peek(), "таблицы других баз данных не поддерживаются");
        }
        if (acceptKeyword("AS")) {
            // Joins and clauses begin with reserved words, so peekName does not take them for an
            // alias: in FROM t LEFT JOIN u, t has none.
            item->alias = expectName("псевдоним таблицы после AS");
        } else if (peekName()) {
            item->alias = advance().text;
        }
        return item;
    }

    // ---- expressions ---------------------------------------------------------------------

    ExprPtr make(Expr::Kind kind, std::size_t begin) {
        auto e = std::make_unique<Expr>();
        e->kind = kind;
        e->begin = begin;
        return e;
    }
    // Call once all args are attached and straight after the node's last token, because the end
    // comes from previous() and the depth from the children. Only args count towards depth; a
    // nested select does not.
    ExprPtr finish(ExprPtr e) {
        e->end = previous().end;
        for (const auto& a : e->args) e->depth = std::max(e->depth, a->depth + 1);
        // Long chains (a + b + c …) nest without recursion here, but every later walk recurses.
        if (e->depth > kMaxExprDepth) fail(previous(), "выражение слишком длинное (больше " + std::to_string(kMaxExprDepth) + " уровней)");
        return e;
    }
    ExprPtr binary(Expr::Kind kind, std::string op, ExprPtr left, ExprPtr right) {
        // The node starts where its left operand does, read before that operand is moved away.
        auto e = make(kind, left->begin);
        e->op = std::move(op);
        e->args.push_back(std::move(left));
        e->args.push_back(std::move(right));
        return finish(std::move(e));
    }

    // The dialect's order, loosest first: OR, AND, NOT, comparisons (= <> < > <= >= LIKE IS IN
    // BETWEEN), &, + -, MOD, * /, unary minus.
    ExprPtr parseExpr() { return parseOr(); }

    ExprPtr parseOr() {
        // Each level parses the next tighter one and loops, which groups to the left: a OR b AND c
        // gives Or(a, And(b, c)), and a OR b OR c gives Or(Or(a, b), c).
        auto left = parseAnd();
        while (acceptKeyword("OR")) left = binary(Expr::Kind::Or, "OR", std::move(left), parseAnd());
        return left;
    }

    ExprPtr parseAnd() {
        auto left = parseNot();
        while (acceptKeyword("AND")) left = binary(Expr::Kind::And, "AND", std::move(left), parseNot());
        return left;
    }

    ExprPtr parseNot() {
        Nesting nesting(*this);
        // NOT covers a whole comparison: NOT a = b is Not(a = b). NOT EXISTS is left to
        // parsePrimary, where NOT takes the EXISTS alone.
        if (peekKeyword("NOT") && !peekKeyword("EXISTS", 1)) {
            const std::size_t begin = advance().begin;
            auto e = make(Expr::Kind::Not, begin);
            e->args.push_back(parseNot());
            return finish(std::move(e));
        }
        return parseComparison();
    }

    ExprPtr parseComparison() {
        // Loops, so comparisons chain to the left: a = b = c compares the outcome of a = b with c.
        auto left = parseConcat();
        for (;;) {
            const Token& t = peek();
            if (t.type == Token::Type::Symbol &&
                (t.text == "=" || t.text == "<>" || t.text == "!=" || t.text == "<" || t.text == ">" || t.text == "<=" || t.text == ">=")) {
                std::string op = advance().text;
                // Two spellings, one operator in the tree.
                if (op == "!=") op = "<>";
                left = binary(Expr::Kind::Compare, op, std::move(left), parseConcat());
                continue;
            }
            if (acceptKeyword("IS")) {
                auto e = make(Expr::Kind::IsNull, left->begin);
                e->negated = acceptKeyword("NOT");
                expectKeyword("NULL");
                e->args.push_back(std::move(left));
                left = finish(std::move(e));
                continue;
            }
            // NOT is consumed only when the next word shows that it belongs to this comparison;
            // otherwise it stays unread for the caller.
            const bool negated = peekKeyword("NOT") && (peekKeyword("LIKE", 1) || peekKeyword("IN", 1) || peekKeyword("BETWEEN", 1));
            if (negated) advance();
            if (acceptKeyword("LIKE")) {
                auto e = make(Expr::Kind::Like, left->begin);
                e->negated = negated;
                e->args.push_back(std::move(left));
                e->args.push_back(parseConcat());
                // The third argument is present only when ESCAPE was written, so the number of
                // args tells the two forms apart.
                if (acceptKeyword("ESCAPE")) e->args.push_back(parseConcat());
                left = finish(std::move(e));
                continue;
            }
            if (acceptKeyword("IN")) {
                expectSymbol("(");
                ExprPtr e;
                // The tested value is args[0] in both forms; the list follows it in args, while a
                // subquery goes into select. An empty list fails in parseExpr, which finds ")"
                // where a value should be.
                if (peekKeyword("SELECT")) {
                    e = make(Expr::Kind::InSelect, left->begin);
                    e->select = parseSelect();
                    e->args.push_back(std::move(left));
                } else {
                    e = make(Expr::Kind::InList, left->begin);
                    e->args.push_back(std::move(left));
                    do {
                        e->args.push_back(parseExpr());
                    } while (acceptSymbol(","));
                }
                expectSymbol(")");
                e->negated = negated;
                left = finish(std::move(e));
                continue;
            }
            if (acceptKeyword("BETWEEN")) {
                auto e = make(Expr::Kind::Between, left->begin);
                e->negated = negated;
                e->args.push_back(std::move(left));
                // The bounds are read below the level of AND, so the word between them is not
                // taken as a logical operator. In x BETWEEN 1 AND 5 AND y the args are x, 1 and 5,
                // and the second AND goes to parseAnd.
                e->args.push_back(parseConcat());
                expectKeyword("AND");
                e->args.push_back(parseConcat());
                left = finish(std::move(e));
                continue;
            }
            if (negated) fail(peek(), "после NOT ожидалось LIKE, IN или BETWEEN");
            return left;
        }
    }

    ExprPtr parseConcat() {
        // Concatenation is looser than arithmetic: 'n' & 1 + 2 joins 'n' with the sum 3.
        auto left = parseAdditive();
        while (acceptSymbol("&")) left = binary(Expr::Kind::Concat, "&", std::move(left), parseAdditive());
        return left;
    }

    ExprPtr parseAdditive() {
        // Grouping to the left matters for minus: 10 - 4 - 3 is (10 - 4) - 3 = 3, not 9.
        auto left = parseModulo();
        while (peekSymbol("+") || peekSymbol("-")) {
            std::string op = advance().text;
            left = binary(Expr::Kind::Arithmetic, op, std::move(left), parseModulo());
        }
        return left;
    }

    ExprPtr parseModulo() {
        // MOD is looser than * and /, unlike % in C: 10 MOD 2 * 3 is 10 MOD 6 = 4, not 0.
        auto left = parseMultiplicative();
        while (acceptKeyword("MOD")) left = binary(Expr::Kind::Arithmetic, "MOD", std::move(left), parseMultiplicative());
        return left;
    }

    ExprPtr parseMultiplicative() {
        auto left = parseUnary();
        while (peekSymbol("*") || peekSymbol("/")) {
            std::string op = advance().text;
            left = binary(Expr::Kind::Arithmetic, op, std::move(left), parseUnary());
        }
        return left;
    }

    ExprPtr parseUnary() {
        Nesting nesting(*this);
        if (peekSymbol("-") || peekSymbol("+")) {
            const Token& sign = advance();
            const bool minus = sign.text == "-";
            auto operand = parseUnary();
            // A unary plus vanishes from the tree. A minus becomes a Negate node even before a
            // literal, as Number tokens carry no sign.
            if (!minus) return operand;
            auto e = make(Expr::Kind::Negate, sign.begin);
            e->args.push_back(std::move(operand));
            return finish(std::move(e));
        }
        return parsePrimary();
    }

    ExprPtr parsePrimary() {
        const Token& t = peek();
        // Copied now because the nodes below are made after tokens have been consumed. t itself
        // keeps referring to the first token, so a late failure still names it.
        const std::size_t begin = t.begin;
        switch (t.type) {
        case Token::Type::Number: {
            auto e = make(Expr::Kind::Number, begin);
            e->text = advance().text;
            return finish(std::move(e));
        }
        case Token::Type::String: {
            auto e = make(Expr::Kind::String, begin);
            e->text = advance().text;
            return finish(std::move(e));
        }
        case Token::Type::Symbol:
            if (acceptSymbol("(")) {
                if (peekKeyword("SELECT")) {
                    auto e = make(Expr::Kind::Subquery, begin);
                    e->select = parseSelect();
                    expectSymbol(")");
                    return finish(std::move(e));
                }
                auto inner = parseExpr();
                expectSymbol(")");
                // Parentheses get no node, as the shape of the tree already holds the grouping.
                // The span is widened to include them, so that it matches the source.
                inner->begin = begin;
                inner->end = previous().end;
                return inner;
            }
            fail(t, "ожидалось значение, имя столбца или выражение");
        case Token::Type::End:
            fail(t, "ожидалось значение, имя столбца или выражение");
        case Token::Type::Word:
            if (acceptKeyword("NULL")) return finish(make(Expr::Kind::Null, begin));
            if (peekKeyword("TRUE") || peekKeyword("FALSE")) {
                auto e = make(Expr::Kind::Boolean, begin);
                e->boolean = isKeyword(advance(), "TRUE");
                return finish(std::move(e));
            }
            if (acceptKeyword("CASE")) return parseCase(begin);
            // Reached because parseNot steps aside for this pair. The recursive call meets EXISTS
            // at once and so goes no deeper than one step.
            if (peekKeyword("NOT") && peekKeyword("EXISTS", 1)) {
                advance();
                auto e = make(Expr::Kind::Not, begin);
                e->args.push_back(parsePrimary());
                return finish(std::move(e));
            }
            if (acceptKeyword("EXISTS")) {
                expectSymbol("(");
                if (!peekKeyword("SELECT")) fail(peek(), "ожидалось «SELECT»");
                auto e = make(Expr::Kind::Exists, begin);
                e->select = parseSelect();
                expectSymbol(")");
                return finish(std::move(e));
            }
            if (isReserved(t.text)) fail(t, "служебное слово на месте значения");
            // Only a bare word can call a function. A bracketed name before "(" is read as a
            // column, and the parenthesis is then unexpected.
            if (peekSymbol("(", 1)) return parseFunction(begin);
            [[fallthrough]];
        case Token::Type::QuotedName: {
            auto e = make(Expr::Kind::Column, begin);
            e->text = advance().text;
            if (acceptSymbol(".")) {
                // The first name proves to be the qualifier once a dot follows. Just one dot is
                // handled: in a.b.c the rest stays unread and fails in the caller.
                e->qualifier = std::move(e->text);
                e->text = expectName("имя столбца после точки");
            }
            return finish(std::move(e));
        }
        }
        fail(t, "ожидалось значение");
    }

    ExprPtr parseFunction(std::size_t begin) {
        auto e = make(Expr::Kind::Function, begin);
        e->text = advance().text;
        for (const char c : e->text)
            if (static_cast<unsigned char>(c) >= 0x80 || c == '$') fail(previous(), "неизвестная функция «" + e->text + "»");
        expectSymbol("(");
        // f(*) and f() are both accepted for whatever name stands there. DISTINCT needs at least
        // one expression after it, so COUNT(DISTINCT *) is refused.
        if (acceptSymbol("*")) {
            e->star = true;
        } else if (!peekSymbol(")")) {
            if (acceptKeyword("DISTINCT")) e->distinct = true;
            do {
                e->args.push_back(parseExpr());
            } while (acceptSymbol(","));
        }
        expectSymbol(")");
        return finish(std::move(e));
    }

    ExprPtr parseCase(std::size_t begin) {
        // args holds the operand if there is one, then WHEN and THEN values in pairs, then the
        // ELSE value if there is one. CASE x WHEN 1 THEN 'a' ELSE 'b' END gives x, 1, 'a', 'b'.
        // The flags are needed because an operand alone and an ELSE alone both make the count odd.
        auto e = make(Expr::Kind::Case, begin);
        if (!peekKeyword("WHEN")) {
            e->caseHasOperand = true;
            e->args.push_back(parseExpr());
        }
        if (!peekKeyword("WHEN")) fail(peek(), "ожидалось «WHEN»");
        while (acceptKeyword("WHEN")) {
            e->args.push_back(parseExpr());
            expectKeyword("THEN");
            e->args.push_back(parseExpr());
        }
        if (acceptKeyword("ELSE")) {
            e->caseHasElse = true;
            e->args.push_back(parseExpr());
        }
        expectKeyword("END");
        return finish(std::move(e));
    }

    // Nesting is bounded so that a hostile statement cannot exhaust the stack.
    class Nesting {
    public:
        // When this throws, the destructor does not run and depth_ stays one too high. That does
        // no harm as long as no parser method catches the error and carries on.
        explicit Nesting(Parser& p) : p_(p) {
            if (++p_.depth_ > kMaxDepth) p_.fail(p_.peek(), "слишком глубокая вложенность скобок и подзапросов");
        }
        ~Nesting() { --p_.depth_; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

    private:
        Parser& p_;
    };
    // Counts live Nesting guards, not parentheses. Each parenthesised level holds two, one from
    // parseNot and one from parseUnary, so a lone expression may have 99 nested pairs (2 × 100 =
    // 200) and the next one fails.
    static constexpr int kMaxDepth = 200;
    // Limits the height of the finished tree, which loops can raise without recursion and so
    // without touching depth_.
    static constexpr int kMaxExprDepth = 1000;

    std::string_view text_;
    std::vector<Token> tokens_;
    std::size_t pos_ = 0;
    int depth_ = 0;
};

}  // namespace

// The parser is a temporary that lives until the call returns, so the text needs to stay valid
// only that long.
std::shared_ptr<Select> parseStatement(std::string_view statement) { return Parser(statement).statement(); }

ExprPtr parseExpression(std::string_view text) { return Parser(text).expression(); }

}  // namespace terv::workbookdb::sql
