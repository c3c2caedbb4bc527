/*
 * Turns the text of a SELECT statement or a bare filter expression into a syntax tree by recursive
 * descent. The text is split into tokens once, up front, and a single cursor then moves forward
 * over them; choices are made by peeking a few tokens ahead, so nothing is read twice. Expression
 * methods form a ladder, one per precedence level, and call back into the statement methods for
 * subqueries. The cursor and a nesting counter are the shared state, and each node takes its
 * source range from the tokens around the cursor. The first thing that does not fit throws
 * DatabaseError, so no partial tree is returned.
 */
#include "workbookdb/sql/parser.h"

#include <algorithm>
#include <string>
#include <vector>

#include "workbookdb/errors.h"
#include "workbookdb/sql/tokens.h"

namespace terv::workbookdb::sql {

namespace {

// Serves one text and one call of statement() or expression(), since the cursor is not rewound.
// The text is held as a view and must outlive the parser. Token references stay valid throughout
// because the list does not change after construction.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text), tokens_(tokenize(text)) {}

    // Accepts one optional ";" and then demands the end, so "SELECT 1;" passes while a second ";"
    // or a second statement is reported as extra text.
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

    ExprPtr expression() {
        auto e = parseExpr();
        expectEnd();
        return e;
    }

private:
    // ---- tokens ------------------------------------------------------------------------

    const Token& peek(std::size_t ahead = 0) const { return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)]; }
    // Returns the token just consumed. The cursor stops on the last token, which peek() also
    // clamps to, so both depend on a non-empty list whose last token is End.
    const Token& advance() {
        const Token& t = tokens_[pos_];
        if (pos_ + 1 < tokens_.size()) ++pos_;
        return t;
    }
    // The last token consumed. Its end closes a node's source range, so it has to be read before
    // anything beyond the node is accepted.
    const Token& previous() const { return tokens_[pos_ == 0 ? 0 : pos_ - 1]; }

    // Matches bare words only: a bracketed name spelled like a keyword is a QuotedName token and
    // so remains a name.
    static bool isKeyword(const Token& t, std::string_view keyword) {
        return t.type == Token::Type::Word && keywordEquals(t.text, keyword);
    }
    bool peekKeyword(std::string_view keyword, std::size_t ahead = 0) const { return isKeyword(peek(ahead), keyword); }
    bool peekSymbol(std::string_view symbol, std::size_t ahead = 0) const {
        return peek(ahead).type == Token::Type::Symbol && peek(ahead).text == symbol;
    }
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

    // Token offsets are bytes into the text, while the message gives a position in characters,
    // hence the conversion. End has no text to quote and gets its own wording. Callers rely on
    // this not returning, for instance where a switch case ends with it.
    [[noreturn]] void fail(const Token& at, const std::string& what) const {
        if (at.type == Token::Type::End) throw DatabaseError("Синтаксическая ошибка в запросе: " + what + " (в конце запроса)");
        std::string shown(text_.substr(at.begin, at.end - at.begin));
        if (shown.size() > 40) shown = shown.substr(0, 40) + "…";
        throw DatabaseError("Синтаксическая ошибка в запросе около «" + shown + "» (позиция " + std::to_string(characterPosition(text_, at.begin)) +
                            "): " + what);
    }

    // ---- statements ----------------------------------------------------------------------

    std::shared_ptr<Select> parseSelect() {
        Nesting nesting(*this);
        auto select = std::make_shared<Select>();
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
            // The operand of a compound operator has to start with SELECT itself; a parenthesized
            // one is rejected here.
            if (!peekKeyword("SELECT")) fail(peek(), "ожидалось «SELECT»");
            select->compoundOps.push_back(op);
            select->cores.push_back(parseCore());
        }
        // Read once after the last core, so the order belongs to the whole compound. An ORDER BY
        // written before a UNION ends the loop above, and the UNION then fails in the caller as
        // unexpected text.
        if (acceptKeyword("ORDER")) {
            expectKeyword("BY");
            do {
                OrderTerm term;
                term.expr = parseExpr();
                if (acceptKeyword("DESC")) {
                    term.descending = true;
                } else {
                    acceptKeyword("ASC");
                }
                select->orderBy.push_back(std::move(term));
            } while (acceptSymbol(","));
        }
        return select;
    }

    // Clauses are accepted in one fixed order, each optional after the item list. A clause out of
    // place is not consumed here and surfaces as an error in whichever caller next expects
    // something else. HAVING is accepted without GROUP BY.
    SelectCore parseCore() {
        expectKeyword("SELECT");
        SelectCore core;
        if (acceptKeyword("DISTINCT") || acceptKeyword("DISTINCTROW")) {
            core.distinct = true;
        } else {
            acceptKeyword("ALL");
        }
        if (acceptKeyword("TOP")) {
            // The digit check turns away numbers such as 1.5, and a minus sign is a separate
            // symbol, so it fails too. The count stays text, which means its size is not checked
            // at this point.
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
        // Needs three tokens of lookahead: "T.*" and "T.Name" begin alike, and the expression
        // parser would fail on the star after the dot.
        if (peekName() && peekSymbol(".", 1) && peekSymbol("*", 2)) {
            item.kind = SelectItem::Kind::TableStar;
            item.qualifier = advance().text;
            advance();
            advance();
            return item;
        }
        item.kind = SelectItem::Kind::Expression;
        item.expr = parseExpr();
        // Taken before the alias is read, so it covers the expression alone: for "a + 1 AS b" it
        // is "a + 1", with the spacing as written.
        item.sourceText = std::string(text_.substr(item.begin, previous().end - item.begin));
        // Without AS, a bare word becomes the alias only if it is not reserved. Any keyword that
        // can follow an item must therefore be on the reserved list: were FROM missing from it,
        // "SELECT a FROM T" would name the column FROM. A quoted text is taken as a name only
        // after AS.
        if (acceptKeyword("AS")) {
            if (peek().type == Token::Type::String) {
                item.alias = advance().text;  // AS 'Caption' was accepted as a name as well
            } else {
                item.alias = expectName("имя столбца после AS");
            }
        } else if (peekName()) {
            item.alias = advance().text;
        }
        return item;
    }

    // Joins associate to the left: "a JOIN b ON x JOIN c ON y" becomes a join of (a, b) with c.
    // The right side is a primary, so grouping to the right needs parentheses.
    std::unique_ptr<FromItem> parseFromItem() {
        auto left = parseFromPrimary();
        for (;;) {
            std::string type;
            if (peekKeyword("JOIN")) {
                type = "INNER";
            } else if (peekKeyword("INNER") || peekKeyword("CROSS")) {
                type = advance().text;
            } else if (peekKeyword("LEFT") || peekKeyword("RIGHT") || peekKeyword("FULL")) {
                type = advance().text;
                acceptKeyword("OUTER");
            } else {
                break;
            }
            // The keyword may be written in any letter case, but the type is stored in upper case,
            // and the CROSS test below compares it exactly.
            for (char& c : type)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            expectKeyword("JOIN");
            auto join = std::make_unique<FromItem>();
            join->kind = FromItem::Kind::Join;
            // Has to be read before left is moved into the join, which empties the pointer.
            join->begin = left->begin;
            join->joinType = type;
            join->left = std::move(left);
            join->right = parseFromPrimary();
            // CROSS is the one join type without a condition; for the others ON is mandatory.
            if (type != "CROSS") {
                expectKeyword("ON");
                join->on = parseExpr();
            }
            left = std::move(join);
        }
        return left;
    }

    // An opening parenthesis means a subquery if SELECT follows, otherwise a grouped table or
    // join. The grouped form returns early, so it takes no alias of its own, whereas tables and
    // subqueries may have one. The nesting guard is needed because parentheses here recurse
    // without passing through the expression methods.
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
    // Completes a node: call it once the arguments are attached and the last token of the node is
    // consumed, because the end offset and the depth are computed from those. Depth follows the
    // arguments only; a subquery's own tree is not counted in it.
    ExprPtr finish(ExprPtr e) {
        e->end = previous().end;
        for (const auto& a : e->args) e->depth = std::max(e->depth, a->depth + 1);
        // Long chains (a + b + c …) nest without recursion here, but every later walk recurses.
        if (e->depth > kMaxExprDepth) fail(previous(), "выражение слишком длинное (больше " + std::to_string(kMaxExprDepth) + " уровней)");
        return e;
    }
    // Operators of one level group to the left because callers pass the tree built so far as left:
    // "a - b - c" becomes (a - b) - c. The begin offset is read from left before it is moved away.
    ExprPtr binary(Expr::Kind kind, std::string op, ExprPtr left, ExprPtr right) {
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
        auto left = parseAnd();
        while (acceptKeyword("OR")) left = binary(Expr::Kind::Or, "OR", std::move(left), parseAnd());
        return left;
    }

    ExprPtr parseAnd() {
        auto left = parseNot();
        while (acceptKeyword("AND")) left = binary(Expr::Kind::And, "AND", std::move(left), parseNot());
        return left;
    }

    // NOT sits below the comparisons, so "NOT a = 1" negates the whole comparison. NOT EXISTS is
    // left for parsePrimary. Every expression passes through here, which makes it one of the
    // places where nesting is counted.
    ExprPtr parseNot() {
        Nesting nesting(*this);
        if (peekKeyword("NOT") && !peekKeyword("EXISTS", 1)) {
            const std::size_t begin = advance().begin;
            auto e = make(Expr::Kind::Not, begin);
            e->args.push_back(parseNot());
            return finish(std::move(e));
        }
        return parseComparison();
    }

    // Loops, so comparisons chain to the left: "a = b = c" compares the result of a = b with c.
    // Operands are read at the "&" level, so in "a LIKE b & '%'" the pattern is the joined text.
    ExprPtr parseComparison() {
        auto left = parseConcat();
        for (;;) {
            const Token& t = peek();
            if (t.type == Token::Type::Symbol &&
                (t.text == "=" || t.text == "<>" || t.text == "!=" || t.text == "<" || t.text == ">" || t.text == "<=" || t.text == ">=")) {
                std::string op = advance().text;
                // Both spellings of not equal become one operator, so later code has a single form
                // to handle.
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
            // Looks past NOT before consuming it, so that the negation is recorded in the LIKE, IN
            // or BETWEEN node itself rather than as a separate Not node.
            const bool negated = peekKeyword("NOT") && (peekKeyword("LIKE", 1) || peekKeyword("IN", 1) || peekKeyword("BETWEEN", 1));
            if (negated) advance();
            if (acceptKeyword("LIKE")) {
                // Arguments are the value, the pattern and, only when ESCAPE is written, a third
                // one.
                auto e = make(Expr::Kind::Like, left->begin);
                e->negated = negated;
                e->args.push_back(std::move(left));
                e->args.push_back(parseConcat());
                if (acceptKeyword("ESCAPE")) e->args.push_back(parseConcat());
                left = finish(std::move(e));
                continue;
            }
            if (acceptKeyword("IN")) {
                expectSymbol("(");
                // In both forms args[0] is the tested value. A list puts its items after it, a
                // subquery goes into select. An empty list is an error, since at least one
                // expression is read.
                ExprPtr e;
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
                // The bounds are read below the AND level; otherwise the first bound would swallow
                // the AND that separates them. "a BETWEEN 1 AND 5 AND b" thus becomes (a BETWEEN 1
                // AND 5) AND b.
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
        auto left = parseAdditive();
        while (acceptSymbol("&")) left = binary(Expr::Kind::Concat, "&", std::move(left), parseAdditive());
        return left;
    }

    ExprPtr parseAdditive() {
        auto left = parseModulo();
        while (peekSymbol("+") || peekSymbol("-")) {
            std::string op = advance().text;
            left = binary(Expr::Kind::Arithmetic, op, std::move(left), parseModulo());
        }
        return left;
    }

    // MOD binds looser than "*" and "/" but tighter than "+" and "-": "10 MOD 2 * 3" is 10 MOD 6,
    // and "1 + 7 MOD 4" is 1 + (7 MOD 4).
    ExprPtr parseModulo() {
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

    // A plus sign leaves no node behind. A minus wraps its operand, even a literal, so "-2" is
    // Negate over 2 and number tokens carry no sign. Signs recurse, hence the guard.
    ExprPtr parseUnary() {
        Nesting nesting(*this);
        if (peekSymbol("-") || peekSymbol("+")) {
            const Token& sign = advance();
            const bool minus = sign.text == "-";
            auto operand = parseUnary();
            if (!minus) return operand;
            auto e = make(Expr::Kind::Negate, sign.begin);
            e->args.push_back(std::move(operand));
            return finish(std::move(e));
        }
        return parsePrimary();
    }

    ExprPtr parsePrimary() {
        const Token& t = peek();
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
                // Parentheses get no node, as the shape of the tree already keeps the grouping.
                // The range is widened to include them so that an enclosing node, which starts
                // where its left operand starts, covers the opening one.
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
            if (peekKeyword("NOT") && peekKeyword("EXISTS", 1)) {
                // Wraps only the EXISTS that follows, so this NOT binds tighter than the one in
                // parseNot.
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
            // Has to precede the function test, or a reserved word followed by "(" would be read
            // as a call. Words that may start a value have been handled above.
            if (isReserved(t.text)) fail(t, "служебное слово на месте значения");
            // Only a bare word can name a function; a bracketed name goes straight to the column
            // case below.
            if (peekSymbol("(", 1)) return parseFunction(begin);
            [[fallthrough]];
        case Token::Type::QuotedName: {
            auto e = make(Expr::Kind::Column, begin);
            e->text = advance().text;
            if (acceptSymbol(".")) {
                // The first name was stored as the column; a dot shows it was the table, so it
                // moves to the qualifier. A reserved word after the dot has to be in brackets.
                e->qualifier = std::move(e->text);
                e->text = expectName("имя столбца после точки");
            }
            return finish(std::move(e));
        }
        }
        fail(t, "ожидалось значение");
    }

    // The name is limited to ASCII without "$", although other names may contain such characters.
    // "f()" yields no arguments, and "f(*)" sets star and leaves the arguments empty. Whether the
    // function exists or takes that many arguments is not checked here.
    ExprPtr parseFunction(std::size_t begin) {
        auto e = make(Expr::Kind::Function, begin);
        e->text = advance().text;
        for (const char c : e->text)
            if (static_cast<unsigned char>(c) >= 0x80 || c == '$') fail(previous(), "неизвестная функция «" + e->text + "»");
        expectSymbol("(");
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

    // Arguments lie flat: the operand if any, then WHEN and THEN in pairs, then ELSE if any. "CASE
    // x WHEN 1 THEN 'a' ELSE 'b' END" gives x, 1, 'a', 'b'; the two flags are needed to tell the
    // ends of the list from the pairs.
    ExprPtr parseCase(std::size_t begin) {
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
        explicit Nesting(Parser& p) : p_(p) {
            if (++p_.depth_ > kMaxDepth) p_.fail(p_.peek(), "слишком глубокая вложенность скобок и подзапросов");
        }
        ~Nesting() { --p_.depth_; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

    private:
        Parser& p_;
    };
    // Not a count of parentheses: each pair in an expression passes both parseNot and parseUnary
    // and so costs two. A bare expression uses two itself, which leaves room for 99 nested pairs
    // (2 + 2 * 99 = 200).
    static constexpr int kMaxDepth = 200;
    static constexpr int kMaxExprDepth = 1000;

    std::string_view text_;
    std::vector<Token> tokens_;
    std::size_t pos_ = 0;
    int depth_ = 0;
};

}  // namespace

std::shared_ptr<Select> parseStatement(std::string_view statement) { return Parser(statement).statement(); }

ExprPtr parseExpression(std::string_view text) { return Parser(text).expression(); }

}  // namespace terv::workbookdb::sql
