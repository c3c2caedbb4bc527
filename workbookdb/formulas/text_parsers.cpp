/*
 * Reads formula text, in the xlsx or the OpenFormula notation, into a tree by recursive descent,
 * and also scans xlsx text for its references without building a tree. A failure is recorded
 * rather than thrown: the first message is kept, the loops stop, and the caller receives a tree
 * marked not computable. Parsers on one thread share a scratch tree, so the in-place entry points
 * return something the next parse overwrites, while the others return a copy. The scanner uses the
 * parser's own readers of words, numbers, errors and reference parts, and answers false where the
 * text needs the full parser.
 */
#include "workbookdb/formulas/text_parsers.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "workbookdb/formats/limits.h"
#include "workbookdb/formats/workbook.h"

namespace terv::formulas {

namespace {

namespace limits = formats::formulas;

// The notations differ in argument and array separators, in how a reference is written, and in the
// union and intersection operators: a comma inside parentheses and a space in Xlsx, `~` and `!` in
// Open.
enum class Notation { Xlsx, Open };

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Characters of a bare word: a name, a function, a cell, an unquoted sheet name.
bool isWordChar(char c) {
    // `$` belongs to the word so that $A$1 is read in one piece, and bytes from 0x80 up keep UTF-8
    // names whole. The cast is needed because char may be signed, and such bytes would then
    // compare as negative.
    return isLetter(c) || isDigit(c) || c == '_' || c == '.' || c == '$' || c == '\\' || c == '?' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Where the bare word starting at `at` ends.
std::size_t wordEnd(std::string_view s, std::size_t at) {
    while (at < s.size() && isWordChar(s[at])) ++at;
    return at;
}

// Where the number constant starting at `at` ends, as the parser reads one: digits and points,
// then an exponent if digits follow it (1.5E+3; 1E alone is the number 1 and a word).
std::size_t numberEnd(std::string_view s, std::size_t at) {
    while (at < s.size() && (isDigit(s[at]) || s[at] == '.')) ++at;
    if (at < s.size() && (s[at] == 'E' || s[at] == 'e')) {
        std::size_t e = at + 1;
        if (e < s.size() && (s[e] == '+' || s[e] == '-')) ++e;
        if (e < s.size() && isDigit(s[e])) {
            at = e;
            while (at < s.size() && isDigit(s[at])) ++at;
        }
    }
    return at;
}

// The error constant written at `at` (#N/A, #DIV/0!, in any letter case) and its length, as the
// parser reads it: #N/A/A is #N/A divided by the name A, so the constant ends where its text does.
std::optional<std::pair<ErrorKind, std::size_t>> errorAt(std::string_view s, std::size_t at) {
    // Relies on the error kinds being numbered without gaps from 0 to GettingData, and on
    // errorText() giving upper case, since just the formula's side is raised.
    for (int k = 0; k <= static_cast<int>(ErrorKind::GettingData); ++k) {
        const std::string_view t = errorText(static_cast<ErrorKind>(k));
        // `at` must not be past the end, or the unsigned subtraction wraps.
        if (s.size() - at < t.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < t.size() && same; ++i) same = upper(s[at + i]) == t[i];
        if (same) return std::pair{static_cast<ErrorKind>(k), t.size()};
    }
    return std::nullopt;
}

// Parses "$A$1", "A", "$12" forms of a reference part; every character of `text` must belong.
struct Part {
    bool hasCol = false;
    bool hasRow = false;
    // Row and column are zero-based, and each is meaningful only when its flag above is set.
    CellPoint point;
};

// "$B$12" gives column 1 and row 11, both absolute. The letters are a base-26 number without a
// zero: AB is 1 * 26 + 2 = 28, so index 27.
std::optional<Part> readPart(std::string_view text) {
    Part part;
    std::size_t i = 0;
    bool colDollar = i < text.size() && text[i] == '$';
    if (colDollar) ++i;
    std::size_t letters = 0;
    std::uint32_t col = 0;
    // A fourth letter is read just to be refused below; the cap also keeps `col` from overflowing
    // on a long name.
    while (i < text.size() && isLetter(text[i]) && letters < 4) {
        col = col * 26 + static_cast<std::uint32_t>(upper(text[i]) - 'A' + 1);
        ++i;
        ++letters;
    }
    if (letters > 3) return std::nullopt;
    bool rowDollar = false;
    if (letters > 0) {
        part.hasCol = true;
        part.point.colAbsolute = colDollar;
        // Words such as ZZZ1 that lie beyond the last column are not references, and the caller
        // may go on to read them as names.
        if (col > formats::kMaxCols) return std::nullopt;
        part.point.col = col - 1;
        if (i < text.size() && text[i] == '$') {
            rowDollar = true;
            ++i;
        }
    } else {
        // Without letters, the dollar already read belongs to the row, as in $12.
        rowDollar = colDollar;
    }
    std::size_t digits = 0;
    std::uint64_t row = 0;
    // Digits past the eighth stay unread, so the length check at the end refuses the word, and
    // `row` cannot overflow.
    while (i < text.size() && isDigit(text[i]) && digits < 8) {
        row = row * 10 + static_cast<std::uint64_t>(text[i] - '0');
        ++i;
        ++digits;
    }
    if (digits > 0) {
        // Rows are written from 1, so row 0 is no cell and would wrap when 1 is subtracted.
        if (row == 0 || row > formats::kMaxRows) return std::nullopt;
        part.hasRow = true;
        part.point.row = static_cast<std::uint32_t>(row - 1);
        part.point.rowAbsolute = rowDollar;
    } else if (rowDollar && letters > 0) {
        return std::nullopt;  // "A$" alone
    }
    // Leftover characters mean the word merely starts like a reference: A1B is a name.
    if (i != text.size() || (!part.hasCol && !part.hasRow)) return std::nullopt;
    return part;
}

// Two parts joined by ':' as one rectangle: cell:cell, column:column or row:row.
std::optional<Reference> joinParts(const Part& a, const Part& b) {
    Reference ref;
    // Two full cells need no flag, so this branch is empty on purpose; it keeps them out of the
    // refusal at the end, where mixed pairs such as A1:B go.
    if (a.hasCol && a.hasRow && b.hasCol && b.hasRow) {
    } else if (a.hasCol && !a.hasRow && b.hasCol && !b.hasRow) {
        ref.wholeColumns = true;
    } else if (!a.hasCol && a.hasRow && !b.hasCol && b.hasRow) {
        ref.wholeRows = true;
    } else {
        return std::nullopt;
    }
    ref.first = a.point;
    ref.last = b.point;
    // The open direction is filled with the whole sheet's extent, so B:C also reads as a plain
    // rectangle, from row 0 to the last row.
    if (ref.wholeColumns) {
        ref.first.row = 0;
        ref.last.row = formats::kMaxRows - 1;
        ref.first.rowAbsolute = ref.last.rowAbsolute = true;
    }
    if (ref.wholeRows) {
        ref.first.col = 0;
        ref.last.col = formats::kMaxCols - 1;
        ref.first.colAbsolute = ref.last.colAbsolute = true;
    }
    // The suites keep a rectangle's corners ordered whichever way it was written.
    if (ref.first.row > ref.last.row) std::swap(ref.first.row, ref.last.row), std::swap(ref.first.rowAbsolute, ref.last.rowAbsolute);
    // Rows and columns are ordered independently, and the `$` flag travels with its coordinate:
    // B$3:A1 becomes A1:B$3.
    if (ref.first.col > ref.last.col) std::swap(ref.first.col, ref.last.col), std::swap(ref.first.colAbsolute, ref.last.colAbsolute);
    return ref;
}

// Each level of the grammar calls the next tighter one: comparison, &, + and -, * and /, ^, %,
// unary sign, intersection, range, then single operands. An object reads one text once, as its
// position, failure flag and argument list are not reset. Two parsers must not be at work on the
// same thread at once, because they would build into the same tree.
class Parser {
public:
    Parser(std::string_view text, Notation notation) : s_(text), notation_(notation) {}

    // The tree, built in the thread's scratch.
    Formula& build() {
        // The previous formula is dropped here, so what an earlier in-place call returned on this
        // thread changes now.
        f_.clear();
        if (!parse()) f_ = Formula::notComputable(why_);
        return f_;
    }

    // Copies the scratch tree, so the caller's formula survives the next parse.
    Formula run() { return Formula(build()); }

    // False with why_ set when the text cannot be read.
    bool parse() {
        // The comma expression records the message through fail(), whose node is of no use here,
        // and returns false.
        if (s_.size() > limits::kMaxFormulaBytes) return fail("формула слишком длинная"), false;
        if (notation_ == Notation::Open) {
            // The namespace prefix names the notation; "of:" is the only one read.
            std::size_t colon = s_.find(':');
            std::size_t equals = s_.find('=');
            // The colon is a prefix when it comes before the equals sign: in "of:=[.A1:.B2]" it is
            // at 2 and `=` at 3, while in "=[.A1:.B2]" the first colon belongs to the reference.
            // Without any `=`, a colon is taken for a prefix, so a bare "[.A1:.B2]" is refused.
            if (colon != std::string_view::npos && (equals == std::string_view::npos || colon < equals)) {
                if (s_.substr(0, colon) != "of") return fail("формула в неизвестной записи"), false;
                pos_ = colon + 1;
            }
        }
        skipSpaces();
        if (pos_ < s_.size() && s_[pos_] == '=') ++pos_;
        NodeId root = expression();
        skipSpaces();
        // The grammar stops at the first character it has no use for, so text left here, such as a
        // stray closing bracket, makes the whole formula unreadable.
        if (!failed_ && pos_ != s_.size()) fail("в формуле непонятный знак");
        // Has to come before the depth check: after a failure `root` may be kNoNode, which names
        // no node to look at.
        if (failed_) return false;
        // Operator chains are built in loops, not by recursion: 1%%%… is bounded here.
        if (f_.node(root).depth > static_cast<std::uint32_t>(limits::kMaxFormulaDepth))
            return fail("формула вложена слишком глубоко"), false;
        f_.setRoot(root);
        return true;
    }

private:
    char argSeparator() const { return notation_ == Notation::Xlsx ? ',' : ';'; }

    // Keeps the first message, since later ones tend to be consequences of it. The returned
    // kNoNode lets a caller report and leave in one statement.
    NodeId fail(std::string why) {
        if (!failed_) {
            failed_ = true;
            why_ = std::move(why);
        }
        return kNoNode;
    }

    // Asked before every operand and on each turn of the loops, so one failure unwinds the whole
    // descent. The operator loops may still hand kNoNode to addBinary() on the way out; build()
    // then replaces the tree.
    bool guard() {
        if (failed_) return false;
        if (f_.nodeCount() > limits::kMaxFormulaNodes) {
            fail("формула слишком длинная");
            return false;
        }
        return true;
    }

    void skipSpaces() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t')) ++pos_;
    }
    // Spaces are consumed even when the answer is false. Code that gives spaces a meaning must
    // save the position first, as rangeOperand() does.
    bool peek(char c) {
        skipSpaces();
        return pos_ < s_.size() && s_[pos_] == c;
    }
    // Whether the next byte after spaces is one of `chars`.
    bool peekAny(std::string_view chars) {
        skipSpaces();
        if (pos_ >= s_.size()) return false;
        // A loop, not find(): a call to memchr for every operator looked for costs more than it.
        for (const char c : chars)
            if (s_[pos_] == c) return true;
        return false;
    }
    bool accept(char c) {
        if (!peek(c)) return false;
        ++pos_;
        return true;
    }
    bool acceptText(std::string_view t) {
        skipSpaces();
        if (s_.substr(pos_, t.size()) != t) return false;
        pos_ += t.size();
        return true;
    }

    // Counts the recursion for as long as the object lives. The constructor can only record the
    // failure, so the guard() that follows it is what ends the descent. A pair of parentheses
    // costs three levels, one each in expression(), unary() and primary(), so nested parentheses
    // reach the limit at about a third of its value.
    struct Depth {
        explicit Depth(Parser& p) : p(p) {
            if (++p.depth_ > limits::kMaxFormulaDepth) p.fail("формула вложена слишком глубоко");
        }
        ~Depth() { --p.depth_; }
        Parser& p;
    };

    NodeId expression() {
        Depth depth(*this);
        if (!guard()) return kNoNode;
        NodeId left = concat();
        while (guard()) {
            // Most operands are followed by no comparison: one look at the next byte says so.
            if (!peekAny("<>=")) break;
            Op op;
            // The two-character operators are tried first: accepting `<` from "<=" would leave `=`
            // where an operand is expected.
            if (acceptText("<>")) op = Op::NotEqual;
            else if (acceptText("<=")) op = Op::LessEqual;
            else if (acceptText(">=")) op = Op::GreaterEqual;
            else if (accept('<')) op = Op::Less;
            else if (accept('>')) op = Op::Greater;
            else if (accept('=')) op = Op::Equal;
            else break;
            NodeId right = concat();
            left = f_.addBinary(op, left, right);
        }
        return left;
    }

    // This loop and those of the levels below group to the left: a&b&c is (a&b)&c.
    NodeId concat() {
        NodeId left = additive();
        while (guard() && accept('&')) left = f_.addBinary(Op::Concat, left, additive());
        return left;
    }

    NodeId additive() {
        NodeId left = multiplicative();
        while (guard()) {
            if (!peekAny("+-")) break;
            Op op;
            if (accept('+')) op = Op::Add;
            else if (accept('-')) op = Op::Subtract;
            else break;
            left = f_.addBinary(op, left, multiplicative());
        }
        return left;
    }

    NodeId multiplicative() {
        NodeId left = power();
        while (guard()) {
            if (!peekAny("*/")) break;
            Op op;
            if (accept('*')) op = Op::Multiply;
            else if (accept('/')) op = Op::Divide;
            else break;
            left = f_.addBinary(op, left, power());
        }
        return left;
    }

    // Left to right here as well: 2^3^2 is (2^3)^2 = 64, not 512.
    NodeId power() {
        NodeId left = percent();
        while (guard() && accept('^')) left = f_.addBinary(Op::Power, left, percent());
        return left;
    }

    // Applies to the signed operand, and may repeat: -50%% is ((-50)%)%.
    NodeId percent() {
        NodeId operand = unary();
        while (guard() && accept('%')) operand = f_.addPostfix(Op::Percent, operand);
        return operand;
    }

    // The sign binds tighter than ^ and %, because power() reaches it through percent(): -2^2 is
    // (-2)^2 = 4. A run of signs recurses, so --1 uses two levels of depth here.
    NodeId unary() {
        Depth depth(*this);
        if (!guard()) return kNoNode;
        if (accept('-')) return f_.addUnary(Op::Negate, unary());
        if (accept('+')) return f_.addUnary(Op::Plus, unary());
        return intersection();
    }

    // Function results are not counted, so in xlsx a space after a call is no intersection.
    // Parentheses leave no node of their own, so (A1:B2) still counts.
    bool isReferenceLike(NodeId id) const {
        if (id == kNoNode) return false;
        const Node& n = f_.node(id);
        return n.kind == NodeKind::Reference || n.kind == NodeKind::Name ||
               (n.kind == NodeKind::Binary && (n.op == Op::Range || n.op == Op::Intersection || n.op == Op::Union));
    }

    NodeId intersection() {
        NodeId left = rangeOperand();
        while (guard()) {
            if (notation_ == Notation::Open) {
                // Union and intersection share this loop in OpenFormula, so they have equal rank
                // and group from left to right.
                if (accept('~')) {
                    left = f_.addBinary(Op::Union, left, rangeOperand());
                    continue;
                }
                if (!accept('!')) break;
            } else {
                // A space between two references is the intersection operator.
                std::size_t before = pos_;
                skipSpaces();
                // Without a space, or without a reference on the left, there is no intersection;
                // the position goes back so that the outer levels see the text unchanged.
                if (pos_ == before || pos_ >= s_.size() || !isReferenceLike(left)) {
                    pos_ = before;
                    break;
                }
                char c = s_[pos_];
                // The space is an operator just when the next character can begin another
                // reference: "A1:B2 B1" intersects, while in "A1 +B1" the plus is left for
                // additive().
                if (!(isLetter(c) || c == '$' || c == '\'' || c == '(' || isDigit(c) || static_cast<unsigned char>(c) >= 0x80)) {
                    pos_ = before;
                    break;
                }
            }
            left = f_.addBinary(Op::Intersection, left, rangeOperand());
        }
        return left;
    }

    // Handles ranges that were not read as one reference, such as A1:INDEX(B1:B9,2). In xlsx a
    // plain A1:B2 already comes back from primary() as a single node.
    NodeId rangeOperand() {
        NodeId left = primary();
        while (guard()) {
            // The spaces stay for intersection() to see: they are its operator.
            std::size_t before = pos_;
            if (!accept(':')) {
                pos_ = before;
                break;
            }
            left = f_.addBinary(Op::Range, left, primary());
        }
        return left;
    }

    NodeId primary() {
        Depth depth(*this);
        if (!guard()) return kNoNode;
        skipSpaces();
        if (pos_ >= s_.size()) return fail("формула оборвана");
        char c = s_[pos_];
        if (c == '"') return stringConstant();
        if (c == '#') return errorConstant();
        if (c == '{') return arrayConstant();
        if (c == '(') {
            ++pos_;
            NodeId inner = expression();
            // A comma joins references just inside parentheses of their own; directly among a
            // call's arguments it is the separator. So SUM((A1,B2)) has one argument and
            // SUM(A1,B2) has two.
            while (guard() && notation_ == Notation::Xlsx && accept(','))
                inner = f_.addBinary(Op::Union, inner, expression());
            if (!accept(')')) return fail("в формуле не закрыта скобка");
            return inner;
        }
        if (notation_ == Notation::Open) {
            if (c == '[') return openReference();
        } else {
            if (c == '\'' || c == '[') return xlsxSheetQualified();
            // Tried before the number, because 1:3 also begins with a digit; when it is no row
            // range the position comes back unchanged.
            if (isDigit(c) || c == '$') {
                if (auto rows = xlsxRowRange()) return *rows;
            }
        }
        // A point counts as a word character too, so .5 has to be recognized here, ahead of
        // word().
        if (isDigit(c) || (c == '.' && pos_ + 1 < s_.size() && isDigit(s_[pos_ + 1]))) return numberConstant();
        if (isWordChar(c)) return word();
        return fail("в формуле непонятный знак");
    }

    // No sign is read here: it belongs to unary() or, in an array, to arrayConstant().
    NodeId numberConstant() {
        std::size_t start = pos_;
        pos_ = numberEnd(s_, pos_);
        double value = 0;
        std::string_view digits = s_.substr(start, pos_ - start);
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // numberEnd() takes digits and points freely, so 1.2.3 arrives whole; from_chars stops at
        // the second point and the number is refused. One out of range for a double, such as
        // 1E999, fails through `ec`.
        if (ec != std::errc() || end != digits.data() + digits.size()) return fail("в формуле непонятное число");
        return f_.addNumber(value);
    }

    // Reads "…" with "" for a quote inside.
    bool quoted(char quote, std::string& out) {
        // The caller has seen the opening quote at the current position. `out` is appended to, not
        // cleared.
        ++pos_;
        while (pos_ < s_.size()) {
            const std::size_t close = s_.find(quote, pos_);
            if (close == std::string_view::npos) {
                pos_ = s_.size();
                return false;
            }
            out.append(s_.substr(pos_, close - pos_));
            pos_ = close + 1;
            // For "a""b" the first piece is a, the second quote right after it adds one quote and
            // goes on, and the next piece is b, giving a"b.
            if (pos_ < s_.size() && s_[pos_] == quote) {
                out.push_back(quote);
                ++pos_;
                continue;
            }
            return true;
        }
        return false;
    }

    NodeId stringConstant() {
        std::string text;
        if (!quoted('"', text)) return fail("в формуле не закрыты кавычки");
        return f_.addText(text);
    }

    // Leaves the position where it was when no known error is written there.
    std::optional<ErrorKind> readError() {
        const auto error = errorAt(s_, pos_);
        if (!error) return std::nullopt;
        pos_ += error->second;
        return error->first;
    }

    NodeId errorConstant() {
        auto error = readError();
        if (!error) return fail("в формуле неизвестная ошибка");
        return f_.addError(*error);
    }

    // Elements are constants, with no expressions among them. {1,2;3,4} in xlsx and {1;2|3;4} in
    // OpenFormula are the same two rows of two, stored row after row. An empty array or a missing
    // element is refused.
    NodeId arrayConstant() {
        ++pos_;
        char colSep = notation_ == Notation::Xlsx ? ',' : ';';
        char rowSep = notation_ == Notation::Xlsx ? ';' : '|';
        std::vector<NodeId> elements;
        std::uint32_t rows = 1;
        // `cols` is set by the end of the first row, and the later rows are measured against it.
        std::size_t cols = 0, inRow = 0;
        while (guard()) {
            skipSpaces();
            bool negative = accept('-');
            skipSpaces();
            if (pos_ >= s_.size()) return fail("формула оборвана");
            char c = s_[pos_];
            NodeId element;
            if (c == '"' && !negative) element = stringConstant();
            else if (c == '#' && !negative) element = errorConstant();
            else if (isDigit(c) || c == '.') {
                element = numberConstant();
                // The minus is folded into the value, so the array holds a plain number and not a
                // Negate node.
                if (negative && !failed_) {
                    Node n = f_.node(element);
                    element = f_.addNumber(-n.number);
                }
            } else if (!negative && acceptWord("TRUE")) {
                element = f_.addBoolean(true);
            } else if (!negative && acceptWord("FALSE")) {
                element = f_.addBoolean(false);
            } else {
                return fail("в массиве формулы непонятное значение");
            }
            // Keeps kNoNode out of the element list.
            if (failed_) return kNoNode;
            elements.push_back(element);
            ++inRow;
            if (accept(colSep)) continue;
            if (rows == 1) cols = inRow;
            else if (inRow != cols) return fail("в массиве формулы строки разной длины");
            if (accept(rowSep)) {
                ++rows;
                inRow = 0;
                continue;
            }
            if (!accept('}')) return fail("в формуле не закрыт массив");
            break;
        }
        if (failed_) return kNoNode;
        // The column count is passed on in 16 bits, and a larger one would wrap.
        if (cols > 0xFFFF) return fail("массив формулы слишком велик");
        return f_.addArray(rows, static_cast<std::uint16_t>(cols), elements);
    }

    // `w` must be upper case, while the text may be in either. A word character right after it
    // refuses the match, so TRUE is not taken from TRUEST.
    bool acceptWord(std::string_view w) {
        if (s_.size() - pos_ < w.size()) return false;
        for (std::size_t i = 0; i < w.size(); ++i)
            if (upper(s_[pos_ + i]) != w[i]) return false;
        if (pos_ + w.size() < s_.size() && isWordChar(s_[pos_ + w.size()])) return false;
        pos_ += w.size();
        return true;
    }

    // Skips no spaces, and gives an empty view, without moving, when the next character belongs to
    // no word.
    std::string_view readWord() {
        std::size_t start = pos_;
        pos_ = wordEnd(s_, pos_);
        return s_.substr(start, pos_ - start);
    }

    // 1:3, $1:$3 (xlsx whole rows), or nothing with the position kept.
    std::optional<NodeId> xlsxRowRange() {
        std::size_t start = pos_;
        std::string_view first = readWord();
        auto a = readPart(first);
        if (a && !a->hasCol && pos_ < s_.size() && s_[pos_] == ':') {
            ++pos_;
            auto b = readPart(readWord());
            if (b && !b->hasCol) {
                // Cannot be empty: readPart() refuses a text with neither column nor row, so two
                // parts without columns both have rows.
                Reference ref = *joinParts(*a, *b);
                return f_.addReference(ref);
            }
        }
        // A single number, or a colon followed by something else, is left for the other readers to
        // take from the start.
        pos_ = start;
        return std::nullopt;
    }

    NodeId functionCall(std::string_view name) {
        ++pos_;  // '('
        // The arguments of the calls being read, one after another in one list: a call's own
        // are those past where it began (no allocation of its own for each call).
        std::vector<NodeId>& args = args_;
        const std::size_t from = args.size();
        // Runs on the failing returns too, so the enclosing call finds its own arguments at the
        // end of the list. In SUM(1,MAX(2,3)) the inner call starts at 1, adds 2 and 3, takes
        // those two as its own and cuts the list back to one before SUM adds the MAX node. It
        // holds the vector and not a pointer into it, because nested calls may make it grow.
        struct Drop {
            std::vector<NodeId>& args;
            std::size_t from;
            ~Drop() { args.resize(from); }
        } drop{args, from};
        // F() has no arguments at all, which is why the closing bracket is looked for before the
        // loop.
        if (!accept(')')) {
            while (guard()) {
                // An empty place counts as an argument: F(1,) has two, the second missing, and
                // F(,) has two missing ones.
                if (peek(argSeparator()) || peek(')')) args.push_back(f_.addMissing());
                else args.push_back(expression());
                if (accept(argSeparator())) continue;
                if (!accept(')')) return fail("в формуле не закрыта скобка функции");
                break;
            }
        }
        // The loop also ends when guard() refuses, with the list incomplete.
        if (failed_) return kNoNode;
        return f_.addFunction(name, std::span<const NodeId>(args).subspan(from));
    }

    NodeId word() {
        std::size_t start = pos_;
        std::string_view w = readWord();
        if (w.empty()) return fail("в формуле непонятный знак");
        // Comes before the cell readers, since a function's name can look like a cell, as LOG10
        // does. The bracket has to follow at once, with no space between.
        if (pos_ < s_.size() && s_[pos_] == '(') return functionCall(w);
        if (notation_ == Notation::Xlsx) {
            if (pos_ < s_.size() && s_[pos_] == '!') {
                ++pos_;
                SheetSpec sheet{SheetKind::Named, 0, f_.keepText(w)};
                return xlsxAfterSheet(sheet, {});
            }
            // Sheet1:Sheet3!A1
            if (pos_ < s_.size() && s_[pos_] == ':') {
                std::size_t save = pos_;
                ++pos_;
                std::string_view w2 = readWord();
                if (!w2.empty() && pos_ < s_.size() && s_[pos_] == '!') {
                    ++pos_;
                    return xlsxAfterSheet(SheetSpec{SheetKind::Named, 0, f_.keepText(w)},
                                          SheetSpec{SheetKind::Named, 0, f_.keepText(w2)});
                }
                // No sheet span after all: in A1:B2 the second word is not followed by `!`, so the
                // colon is given back for xlsxLocal() to read the area.
                pos_ = save;
            }
            if (auto ref = xlsxLocal(w, {}, {})) return *ref;
        }
        pos_ = start;
        w = readWord();
        std::string up;
        for (char c : w) up.push_back(upper(c));
        // Reached in both notations when the word is neither a call nor a reference. TRUE() with
        // brackets has already gone to functionCall().
        if (up == "TRUE") return f_.addBoolean(true);
        if (up == "FALSE") return f_.addBoolean(false);
        return f_.addName(w);
    }

    // A cell, area, whole columns or rows starting with the word just read; nullopt when the
    // word is none of them (a name).
    std::optional<NodeId> xlsxLocal(std::string_view w, const SheetSpec& sheet, const SheetSpec& last) {
        // The word `w` has been consumed, and the position is just past it. On nullopt the
        // position is there again, so the caller can treat the word as a name.
        auto a = readPart(w);
        if (!a) return std::nullopt;
        std::size_t save = pos_;
        if (pos_ < s_.size() && s_[pos_] == ':') {
            ++pos_;
            std::string_view w2 = readWord();
            // Sheet!A1:Sheet!B2 names the sheet again.
            if (pos_ < s_.size() && s_[pos_] == '!') {
                ++pos_;
                w2 = readWord();
            }
            auto b = readPart(w2);
            // In A1:LOG10(5) the second word names a function. Then just A1 is returned, the colon
            // is given back, and rangeOperand() builds the range over the call.
            if (b && !(pos_ < s_.size() && s_[pos_] == '(')) {
                if (auto ref = joinParts(*a, *b)) {
                    ref->sheet = sheet;
                    ref->lastSheet = last;
                    return f_.addReference(*ref);
                }
            }
            pos_ = save;
        }
        // A column or a row by itself is no reference: a lone A is a name.
        if (!a->hasCol || !a->hasRow) return std::nullopt;
        Reference ref;
        ref.sheet = sheet;
        ref.lastSheet = last;
        ref.first = ref.last = a->point;
        return f_.addReference(ref);
    }

    // The position is just past the `!`, and no spaces are skipped. An error such as Sheet1!#REF!
    // becomes a plain error node without the sheet; a word that is no reference becomes a name
    // belonging to the sheet.
    NodeId xlsxAfterSheet(const SheetSpec& sheet, const SheetSpec& last) {
        if (pos_ < s_.size() && s_[pos_] == '#') {
            auto error = readError();
            if (!error) return fail("в формуле неизвестная ошибка");
            return f_.addError(*error);
        }
        std::string_view w = readWord();
        if (w.empty()) return fail("в формуле ссылка без ячейки");
        if (auto ref = xlsxLocal(w, sheet, last)) return *ref;
        return f_.addName(w, sheet);
    }

    // 'Sheet name'!A1, 'S1:S3'!A1, [1]Sheet!A1, '[1]Sheet'!A1.
    NodeId xlsxSheetQualified() {
        std::string name;
        if (s_[pos_] == '\'') {
            // 'Sheet name'! without a quote inside, the common case, is read in place.
            const std::size_t close = s_.find('\'', pos_ + 1);
            // A doubled quote fails this test: in 'It''s'!A1 the quote found first is followed by
            // another quote, not by `!`, so the name goes through quoted() below.
            if (close != std::string_view::npos && close + 1 < s_.size() && s_[close + 1] == '!') {
                const std::string_view plain = s_.substr(pos_ + 1, close - pos_ - 1);
                // A bracket in front means another workbook, and a colon means a span of sheets;
                // both are taken apart further down.
                if (!plain.empty() && plain[0] != '[' && plain.find(':') == std::string_view::npos) {
                    pos_ = close + 2;
                    return xlsxAfterSheet(SheetSpec{SheetKind::Named, 0, f_.keepText(plain)}, {});
                }
            }
            if (!quoted('\'', name)) return fail("в формуле не закрыты кавычки имени листа");
        } else {
            // The bracketed part stays in the name: [1]Sheet1 is kept whole, so the unquoted and
            // the quoted spelling meet the same test below.
            std::size_t close = s_.find(']', pos_);
            if (close == std::string_view::npos) return fail("в формуле не закрыта скобка");
            name.assign(s_.substr(pos_, close + 1 - pos_));
            pos_ = close + 1;
            name.append(readWord());
        }
        if (!(pos_ < s_.size() && s_[pos_] == '!')) return fail("в формуле имя листа без ссылки");
        ++pos_;
        if (!name.empty() && name[0] == '[') {
            SheetSpec external{SheetKind::External, 0, f_.keepText(name)};
            // The reference is still read, to move past it and to refuse bad text, and its node is
            // not used. The rest of the formula parses as usual around the not-computable node.
            xlsxAfterSheet(external, {});
            if (failed_) return kNoNode;
            return f_.addNotComputable("ссылка на другую книгу");
        }
        // 'S1:S3' spans two sheets, and the halves become the first and the last sheet.
        std::size_t colon = name.find(':');
        if (colon != std::string::npos) {
            return xlsxAfterSheet(SheetSpec{SheetKind::Named, 0, f_.keepText(std::string_view(name).substr(0, colon))},
                                  SheetSpec{SheetKind::Named, 0, f_.keepText(std::string_view(name).substr(colon + 1))});
        }
        return xlsxAfterSheet(SheetSpec{SheetKind::Named, 0, f_.keepText(name)}, {});
    }

    // One side of an OpenFormula reference: [$]['Sheet'|Sheet].A1, .A, .1, or #REF!.
    struct OpenSide {
        bool hasSheet = false;
        bool external = false;
        std::string sheet;
        Part part;
        bool error = false;
    };

    bool openSide(OpenSide& side) {
        // Despite its name, this is where the side begins: the place to come back to when no sheet
        // turns out to be written.
        std::size_t end = pos_;
        // A dollar before the sheet name is passed over and not recorded.
        if (pos_ < s_.size() && s_[pos_] == '$') ++pos_;
        if (pos_ < s_.size() && s_[pos_] == '\'') {
            if (!quoted('\'', side.sheet)) return false;
            side.hasSheet = true;
            if (pos_ < s_.size() && s_[pos_] == '#') {  // 'file:///…'#$Sheet1.A1
                side.external = true;
                ++pos_;
                // What was quoted so far was the other file's address; from here on the field
                // collects the sheet name after the `#`.
                side.sheet.clear();
                if (pos_ < s_.size() && s_[pos_] == '$') ++pos_;
                if (pos_ < s_.size() && s_[pos_] == '\'') {
                    if (!quoted('\'', side.sheet)) return false;
                } else {
                    while (pos_ < s_.size() && s_[pos_] != '.' && s_[pos_] != ']') side.sheet.push_back(s_[pos_++]);
                }
            }
        } else if (pos_ < s_.size() && s_[pos_] != '.' && s_[pos_] != '#') {
            while (pos_ < s_.size() && s_[pos_] != '.' && s_[pos_] != ']' && s_[pos_] != ':') side.sheet.push_back(s_[pos_++]);
            if (pos_ < s_.size() && s_[pos_] == '.') {
                side.hasSheet = true;
            } else {
                // No sheet at all: C9 after the colon.
                pos_ = end;
                side.sheet.clear();
            }
        }
        if (pos_ < s_.size() && s_[pos_] == '.') ++pos_;
        if (pos_ < s_.size() && s_[pos_] == '#') {
            // Covers [.#REF!] and [#REF!], and any known error is accepted here; openReference()
            // turns them into Ref.
            if (!readError()) return false;
            side.error = true;
            return true;
        }
        std::size_t start = pos_;
        while (pos_ < s_.size() && (isLetter(s_[pos_]) || isDigit(s_[pos_]) || s_[pos_] == '$')) ++pos_;
        auto part = readPart(s_.substr(start, pos_ - start));
        if (!part) return false;
        side.part = *part;
        return true;
    }

    // The whole bracket is read before anything is decided, so a link to another workbook or a
    // lost reference yields a node and parsing continues after the `]`.
    NodeId openReference() {
        ++pos_;  // '['
        OpenSide a, b;
        if (!openSide(a)) return fail("в формуле непонятная ссылка");
        bool two = pos_ < s_.size() && s_[pos_] == ':';
        if (two) {
            ++pos_;
            if (!openSide(b)) return fail("в формуле непонятная ссылка");
        }
        if (!(pos_ < s_.size() && s_[pos_] == ']')) return fail("в формуле не закрыта ссылка");
        ++pos_;
        if (a.external || b.external) return f_.addNotComputable("ссылка на другую книгу");
        if (a.error || b.error) return f_.addError(ErrorKind::Ref);
        Reference ref;
        if (two) {
            auto joined = joinParts(a.part, b.part);
            if (!joined) return fail("в формуле непонятная ссылка");
            ref = *joined;
        } else {
            // One side by itself must be a full cell: [.A] or [.1] is refused, while [.A:.A] is
            // whole columns.
            if (!a.part.hasCol || !a.part.hasRow) return fail("в формуле непонятная ссылка");
            ref.first = ref.last = a.part.point;
        }
        if (a.hasSheet) ref.sheet = SheetSpec{SheetKind::Named, 0, f_.keepText(a.sheet)};
        // Repeating the same sheet, as in [$S.A1:$S.B2], is no span, so the last sheet stays
        // unset.
        if (two && b.hasSheet && b.sheet != a.sheet)
            ref.lastSheet = SheetSpec{SheetKind::Named, 0, f_.keepText(b.sheet)};
        return f_.addReference(ref);
    }

    std::string_view s_;
    Notation notation_;
    std::size_t pos_ = 0;
    // Built where the last formula was: its room serves this one without growing again.
    Formula& f_ = scratch();
    // Works as a stack shared by the nested calls; functionCall() explains who owns which part.
    std::vector<NodeId> args_;
    static Formula& scratch() {
        // One tree per thread, so parsing needs no lock, but a reference to it should not be
        // handed to another thread that outlasts the next parse.
        thread_local Formula tree;
        return tree;
    }
    int depth_ = 0;
    bool failed_ = false;
    std::string why_;
};

}  // namespace

Formula parseXlsxFormula(std::string_view text) { return Parser(text, Notation::Xlsx).run(); }

Formula parseOpenFormula(std::string_view text) { return Parser(text, Notation::Open).run(); }

// Walks the text once from left to right without regard to operators or nesting, and does not
// check the grammar: "A1+" succeeds with one reference. False means the list is not to be relied
// on, and `out` may already hold the references found before that point.
bool scanXlsxReferences(std::string_view s, std::vector<ScannedReference>& out) {
    out.clear();
    if (s.size() > limits::kMaxFormulaBytes) return false;
    std::size_t i = 0;
    const auto word = [&s](std::size_t& at) {
        const std::size_t start = at;
        at = wordEnd(s, at);
        return s.substr(start, at - start);
    };
    // The cell, area, whole columns or rows (or name) at `at`, after `sheet`'s "!" if any.
    const auto local = [&](std::size_t& at, std::string_view sheet) {
        const std::string_view first = word(at);
        if (first.empty()) return false;
        const auto a = readPart(first);
        if (a && at < s.size() && s[at] == ':') {
            // A trial position: `at` moves past the colon only once the area is accepted.
            std::size_t next = at + 1;
            const std::string_view second = word(next);
            if (next < s.size() && (s[next] == '!' || s[next] == '(')) return false;  // Sheet!A1:Sheet!B2, A1:INDEX(…)
            if (const auto b = readPart(second)) {
                if (const auto ref = joinParts(*a, *b)) {
                    // First row, first column, last row, last column, zero-based with the corners
                    // ordered: B2:A1 gives 0, 0, 1, 1. The `$` marks are not passed on.
                    out.push_back({sheet, {ref->first.row, ref->first.col, ref->last.row, ref->last.col}, {}});
                    at = next;
                    return true;
                }
            }
            return false;  // A1:B, or an area the tree would build with the range operator
        }
        // A column or row without its other half falls through and counts as a name, as in the
        // parser.
        if (a && a->hasCol && a->hasRow) {
            out.push_back({sheet, {a->point.row, a->point.col, a->point.row, a->point.col}, {}});
            return true;
        }
        // The position stays at the bracket, so the main loop walks through the arguments and
        // finds the references inside them.
        if (at < s.size() && s[at] == '(') return true;  // a function
        if (!sheet.empty()) return false;                // a sheet's own name
        // A name is listed with no sheet and an empty rectangle. A bare TRUE or FALSE comes out
        // the same way.
        out.push_back({{}, {}, first});
        return true;
    };
    if (i < s.size() && s[i] == '=') ++i;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"') {
            // A text constant: "" inside is one quote.
            for (++i;; ++i) {
                if (i >= s.size()) return false;
                // Text constants are skipped whole, so that "A1" in quotes is not listed as a
                // cell.
                if (s[i] == '"') {
                    if (i + 1 < s.size() && s[i + 1] == '"') {
                        ++i;
                        continue;
                    }
                    break;
                }
            }
            ++i;
        } else if (c == '\'') {
            const std::size_t close = s.find('\'', i + 1);
            // Also turns away names with a doubled quote, where the first closing quote is
            // followed by another one and not by `!`.
            if (close == std::string_view::npos || close + 1 >= s.size() || s[close + 1] != '!') return false;
            const std::string_view sheet = s.substr(i + 1, close - i - 1);
            // Not find_first_of, which calls memchr once for every byte of the name.
            if (sheet.empty() || std::any_of(sheet.begin(), sheet.end(), [](char b) { return b == ':' || b == '['; })) return false;
            i = close + 2;
            if (i < s.size() && s[i] == '#') return false;  // 'Лист'!#REF!
            if (!local(i, sheet)) return false;
        } else if (c == '[' || c == '{') {
            // Links to other workbooks and array constants are left to the parser.
            return false;
        } else if (c == '#') {
            const auto error = errorAt(s, i);
            if (!error) return false;  // the parser refuses it
            // Skipped as a unit, or the N and A of #N/A would be listed as names.
            i += error->second;
        } else if (isDigit(c) || (c == '.' && i + 1 < s.size() && isDigit(s[i + 1]))) {
            // Whole rows 1:3, or a number as the parser reads one (1.5E+3): no reference.
            std::size_t at = i;
            // For 1:3 the word is 1 and a colon follows, so it is an area; for 1.5E+3 the word
            // stops before the plus, and numberEnd() then skips the whole number, exponent
            // included.
            word(at);
            if (at < s.size() && s[at] == ':') {
                if (!local(i, {})) return false;
                continue;
            }
            i = numberEnd(s, i);
        } else if (c == '$' || isWordChar(c)) {
            // Looks ahead on a copy, since local() has to read the word again from `i` when no
            // sheet precedes it.
            std::size_t at = i;
            const std::string_view w = word(at);
            if (at < s.size() && s[at] == '!') {
                i = at + 1;
                if (i < s.size() && s[i] == '#') return false;
                if (!local(i, w)) return false;
                continue;
            }
            if (at < s.size() && s[at] == ':') {
                std::size_t next = at + 1;
                word(next);
                if (next < s.size() && s[next] == '!') return false;  // Лист1:Лист3!A1
            }
            if (!local(i, {})) return false;
        } else {
            // Operators, brackets, separators and spaces carry no reference and are passed one
            // byte at a time.
            ++i;
        }
    }
    return true;
}

// The result is the thread's scratch tree itself: it holds until the next parse on this thread, by
// either notation and including the copying functions. Copy it to keep it longer.
Formula& parseXlsxFormulaInPlace(std::string_view text) { return Parser(text, Notation::Xlsx).build(); }

Formula& parseOpenFormulaInPlace(std::string_view text) { return Parser(text, Notation::Open).build(); }

}  // namespace terv::formulas
