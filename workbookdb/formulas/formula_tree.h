#pragma once
// One tree for a cell's formula, whichever notation it came in: the xlsx text, OpenFormula
// (.ods) or the BIFF token bytes (.xls). A parser builds it bottom up (a BIFF token stream is
// postfix, so children always exist before their parent); the evaluator walks it from root().
//
// The nodes of one formula lie in one vector and their texts in one string, so a workbook's
// twenty thousand check formulas cost a few allocations each, not one per node.
// Whatever the engine cannot compute (another workbook, an unknown function, a token no parser
// knows) becomes a NotComputable node carrying why; the formula as a whole is then not
// computable and the cell keeps the value saved in the file.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace terv::formulas {

// The error values a cell may hold or a formula may give. Their texts are the office suites'.
enum class ErrorKind : std::uint8_t {
    Null,         // #NULL!
    Div0,         // #DIV/0!
    Value,        // #VALUE!
    Ref,          // #REF!
    Name,         // #NAME?
    Num,          // #NUM!
    NA,           // #N/A
    GettingData,  // #GETTING_DATA
};

std::string_view errorText(ErrorKind kind);
// Exact, upper case as the suites write it ("#N/A"); anything else is no error text.
std::optional<ErrorKind> errorFromText(std::string_view text);

enum class NodeKind : std::uint8_t {
    Number,         // number
    Text,           // text()
    Boolean,        // boolean
    Error,          // error
    Missing,        // an argument left out: IF(A1;;2), ROUND(A1;)
    Reference,      // reference: one cell or one rectangle (an area, whole rows or columns)
    Name,           // a defined name: text() is the name as written, reference.sheet its scope
    Unary,          // op, one child
    Binary,         // op, two children (left, right)
    Postfix,        // op (Percent), one child
    Function,       // function, text() its canonical upper-case name, children the arguments
    Array,          // an array constant: arrayRows × arrayCols constant children, row-major
    NotComputable,  // text() says why, in Russian, for the user
};

enum class Op : std::uint8_t {
    None,
    // unary
    Negate,
    Plus,
    // postfix
    Percent,
    // binary
    Add,
    Subtract,
    Multiply,
    Divide,
    Power,
    Concat,
    Equal,
    NotEqual,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    Range,         // A1:B2 between two references (or names) that are not one literal area
    Union,         // (A1;B2) / (A1,B2) / A1~B2
    Intersection,  // A1:B9 A5:C5 (a space)
};

// A piece of Formula::texts().
struct TextSpan {
    std::uint32_t begin = 0;
    std::uint32_t size = 0;
};

// Which sheet a reference points into.
enum class SheetKind : std::uint8_t {
    Same,      // none written: the sheet of the formula's own cell
    Index,     // by its index in the workbook (BIFF resolves its EXTERNSHEET to one)
    Named,     // by name as written (xlsx, OpenFormula), resolved against the sheet names
    External,  // in another workbook: never computable
};

struct SheetSpec {
    SheetKind kind = SheetKind::Same;
    std::uint32_t index = 0;  // Index
    TextSpan name;            // Named: the sheet's name, quotes removed; External: what was written
    friend bool operator==(const SheetSpec& a, const SheetSpec& b) {
        return a.kind == b.kind && a.index == b.index && a.name.begin == b.name.begin && a.name.size == b.name.size;
    }
};

// One corner of a reference. Row and column are the cell's own (zero-based) even when the
// notation writes a relative reference as an offset: a parser resolves the offset against the
// formula's own cell, and the flags say which parts move when the formula is moved (a shared
// formula's master copied to the cells it covers).
struct CellPoint {
    std::uint32_t row = 0;
    std::uint32_t col = 0;
    bool rowAbsolute = false;
    bool colAbsolute = false;
};

struct Reference {
    SheetSpec sheet;
    // A 3-D reference Sheet1:Sheet3!A1 names its last sheet here; kind Same means no 3-D span.
    SheetSpec lastSheet;
    CellPoint first;
    CellPoint last;         // equal to first for one cell
    bool wholeColumns = false;  // A:C (rows run over the whole sheet)
    bool wholeRows = false;     // 1:5 (columns run over the whole sheet)

    bool isCell() const {
        return !wholeColumns && !wholeRows && first.row == last.row && first.col == last.col;
    }
    bool isThreeD() const { return lastSheet.kind != SheetKind::Same; }
};

using NodeId = std::uint32_t;
inline constexpr NodeId kNoNode = 0xFFFFFFFFu;

struct Node {
    NodeKind kind = NodeKind::Missing;
    Op op = Op::None;
    ErrorKind error = ErrorKind::Value;
    bool boolean = false;
    // Function: the engine's own number for the name (FunctionId in functions.h), set when the
    // node is added; kUnknownFunction for a name the engine does not compute.
    std::uint16_t function = 0;
    std::uint16_t arrayCols = 0;
    std::uint32_t arrayRows = 0;
    double number = 0;
    TextSpan text;
    std::uint32_t childBegin = 0;  // into Formula::childIds()
    std::uint32_t childCount = 0;
    Reference reference;
    // How deep evaluating this node recurses: one more than its deepest child, except that a
    // binary operator's left operand counts at the operator's own level (a chain 1+2+3+… is
    // evaluated in a loop). Set when the node is added.
    std::uint32_t depth = 1;
};

inline constexpr std::uint16_t kUnknownFunction = 0xFFFF;

class Formula {
public:
    Formula() = default;

    // A formula of one NotComputable node.
    static Formula notComputable(std::string_view why);

    NodeId root() const { return root_; }
    // The root's depth (Node::depth); 0 for an empty formula.
    std::uint32_t depth() const { return root_ == kNoNode ? 0 : nodes_[root_].depth; }
    bool empty() const { return root_ == kNoNode; }
    const Node& node(NodeId id) const { return nodes_[id]; }
    std::size_t nodeCount() const { return nodes_.size(); }
    std::span<const NodeId> children(const Node& node) const {
        return {childIds_.data() + node.childBegin, node.childCount};
    }
    NodeId child(const Node& node, std::uint32_t i) const { return childIds_[node.childBegin + i]; }
    std::string_view text(TextSpan span) const { return std::string_view(texts_).substr(span.begin, span.size); }
    std::string_view text(const Node& node) const { return text(node.text); }

    // Every child made before its parent, every id a node, arrays of their declared size: what
    // the evaluator relies on, checked before it computes a tree another parser built.
    bool wellFormed() const;

    // False when any node is NotComputable; then why() tells the first reason.
    bool computable() const { return firstNotComputable_ == kNoNode; }
    std::string_view why() const;

    // Building. Every add returns the new node's id; children must already exist.
    NodeId addNumber(double value);
    NodeId addText(std::string_view value);
    NodeId addBoolean(bool value);
    NodeId addError(ErrorKind error);
    NodeId addMissing();
    // The sheets' names in `reference` must have been kept by keepText() on this formula.
    NodeId addReference(const Reference& reference);
    NodeId addName(std::string_view name, const SheetSpec& scope = {});
    NodeId addUnary(Op op, NodeId operand);
    NodeId addPostfix(Op op, NodeId operand);
    NodeId addBinary(Op op, NodeId left, NodeId right);
    // `name` in any case, with or without the _xlfn./_xlws./com.microsoft. prefixes: it is
    // kept as its canonical upper-case name. An unknown name still makes a Function node (with
    // kUnknownFunction), and marks the formula not computable.
    NodeId addFunction(std::string_view name, std::span<const NodeId> arguments);
    NodeId addArray(std::uint32_t rows, std::uint16_t cols, std::span<const NodeId> elements);
    NodeId addNotComputable(std::string_view why);
    void setRoot(NodeId id) { root_ = id; }

    // Keeps a text (a sheet's name) and says where.
    TextSpan keepText(std::string_view text);
    // No nodes, no texts; the room they took stays for the next tree built here. A parser
    // builds in such a tree and hands out a copy, which takes no more room than it needs.
    void clear();
    // Every reference to a sheet by name that `index` knows points at the sheet by its index
    // instead, so the name is not looked up each time the formula is computed; a name it does
    // not know stays (and gives #REF! as before).
    void resolveSheets(const std::function<std::optional<std::uint32_t>(std::string_view)>& index);
    // The formula moved by (rows, cols): relative parts of every reference shift; a part
    // pushed off the sheet becomes #REF!, as the suites do when they copy a formula.
    Formula moved(std::int64_t rows, std::int64_t cols) const;

    const std::string& texts() const { return texts_; }
    std::span<const Node> nodes() const { return nodes_; }
    std::span<const NodeId> childIds() const { return childIds_; }

private:
    NodeId push(const Node& node);
    bool checkWellFormed() const;

    std::vector<Node> nodes_;
    std::vector<NodeId> childIds_;
    std::string texts_;
    NodeId root_ = kNoNode;
    NodeId firstNotComputable_ = kNoNode;
    TextSpan lastKept_;
    mutable std::int8_t wellFormed_ = -1;  // not yet known; the evaluator asks at every computation
};

}  // namespace terv::formulas
