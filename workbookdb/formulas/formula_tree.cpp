/*
 * Builds and checks the flat tree. An add method stores its texts and child ids, if it has any,
 * and then calls push(), which appends the node and works out its depth from the children already
 * there. Node ids are positions in nodes_, so later steps change nodes in place and keep the ids
 * valid. The first reason a formula cannot be computed is remembered for computable() and why().
 * wellFormed() keeps its answer until push() or clear() forgets it; resolveSheets() rewrites this
 * tree, while moved() works on a copy.
 */
#include "workbookdb/formulas/formula_tree.h"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

#include "workbookdb/formats/workbook.h"
#include "workbookdb/formulas/functions.h"

namespace terv::formulas {

namespace {

// Indexed by ErrorKind's number in both directions, so the order must be the enum's: a kind added
// there needs its text at the same place here.
constexpr std::array<std::string_view, 8> kErrorTexts = {
    "#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A", "#GETTING_DATA",
};

}  // namespace

std::string_view errorText(ErrorKind kind) { return kErrorTexts[static_cast<std::size_t>(kind)]; }

std::optional<ErrorKind> errorFromText(std::string_view text) {
    for (std::size_t i = 0; i < kErrorTexts.size(); ++i)
        if (kErrorTexts[i] == text) return static_cast<ErrorKind>(i);
    return std::nullopt;
}

Formula Formula::notComputable(std::string_view why) {
    Formula formula;
    formula.setRoot(formula.addNotComputable(why));
    return formula;
}

bool Formula::wellFormed() const {
    if (wellFormed_ < 0) wellFormed_ = checkWellFormed() ? 1 : 0;
    return wellFormed_ == 1;
}

// An empty formula passes. Every node is checked, including those the root does not reach.
bool Formula::checkWellFormed() const {
    if (root_ != kNoNode && root_ >= nodes_.size()) return false;
    for (NodeId id = 0; id < nodes_.size(); ++id) {
        const Node& n = nodes_[id];
        // Summed in 64 bits: in 32 bits, a begin of 0xFFFFFFFF plus one child would wrap to 0 and
        // pass.
        if (std::uint64_t{n.childBegin} + n.childCount > childIds_.size()) return false;
        // A child's id must be below its parent's, which also rules out cycles, so a recursive
        // walk down the tree ends.
        for (std::uint32_t i = 0; i < n.childCount; ++i)
            if (childIds_[n.childBegin + i] >= id) return false;
        if ((n.kind == NodeKind::Unary || n.kind == NodeKind::Postfix) && n.childCount != 1) return false;
        if (n.kind == NodeKind::Binary && n.childCount != 2) return false;
        // The product is taken in 64 bits too: 131072 rows by 32768 columns is 2^32, which in 32
        // bits would be 0 and match an array without children.
        if (n.kind == NodeKind::Array && (n.arrayRows == 0 || n.arrayCols == 0 || n.childCount != std::uint64_t{n.arrayRows} * n.arrayCols))
            return false;
        if (n.kind != NodeKind::Reference) continue;
        const Reference& r = n.reference;
        if (r.first.row > r.last.row || r.first.col > r.last.col || r.last.row >= formats::kMaxRows || r.last.col >= formats::kMaxCols)
            return false;
        for (const SheetSpec* s : {&r.sheet, &r.lastSheet})
            if (std::uint64_t{s->name.begin} + s->name.size > texts_.size()) return false;
    }
    return true;
}

std::string_view Formula::why() const {
    if (computable()) return {};
    return text(nodes_[firstNotComputable_]);
}

// The node's child ids must already be in childIds_, since the depth is read through them. 1+2+3
// gets depth 2, as each left operand adds no level, while 1+(2+3) gets 3.
NodeId Formula::push(const Node& node) {
    wellFormed_ = -1;
    nodes_.push_back(node);
    Node& added = nodes_.back();
    std::uint32_t depth = 1;
    for (std::uint32_t i = 0; i < added.childCount; ++i) {
        NodeId child = childIds_[added.childBegin + i];
        if (child >= nodes_.size() - 1) continue;  // no node yet: the tree is broken, and refused where it is read
        std::uint32_t d = nodes_[child].depth;
        if (!(added.kind == NodeKind::Binary && i == 0)) ++d;
        depth = std::max(depth, d);
    }
    added.depth = depth;
    return static_cast<NodeId>(nodes_.size() - 1);
}

// Only the text kept last is compared, so A, B, A stores A twice. An empty text takes no room but
// still replaces the remembered one.
TextSpan Formula::keepText(std::string_view text) {
    // A formula names the same sheet again and again ('Раздел 1'!D5-'Раздел 1'!E5): kept once.
    if (lastKept_.size == text.size() && text.size() > 0 && std::string_view(texts_).substr(lastKept_.begin, lastKept_.size) == text)
        return lastKept_;
    TextSpan span{static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(text.size())};
    texts_.append(text);
    lastKept_ = span;
    return span;
}

void Formula::clear() {
    nodes_.clear();
    childIds_.clear();
    texts_.clear();
    root_ = kNoNode;
    firstNotComputable_ = kNoNode;
    // The remembered span must go with the texts: its begin could lie past the end of the emptied
    // string, where substr() throws.
    lastKept_ = {};
    wellFormed_ = -1;
}

void Formula::resolveSheets(const std::function<std::optional<std::uint32_t>(std::string_view)>& index) {
    // A formula names one sheet again and again, its text kept once: looked up once.
    std::optional<TextSpan> lastName;
    // Holds a failed lookup as well, so an unknown name repeated in a row is not asked for again.
    std::optional<std::uint32_t> lastFound;
    for (Node& node : nodes_) {
        if (node.kind != NodeKind::Reference) continue;
        for (SheetSpec* which : {&node.reference.sheet, &node.reference.lastSheet}) {
            if (which->kind != SheetKind::Named) continue;
            // Spans are compared, not characters: equal spans are the same text, and a second copy
            // of a name merely costs another lookup.
            if (!lastName || lastName->begin != which->name.begin || lastName->size != which->name.size) {
                lastName = which->name;
                lastFound = index(text(which->name));
            }
            if (const auto found = lastFound) {
                which->kind = SheetKind::Index;
                which->index = *found;
            }
        }
    }
}

NodeId Formula::addNumber(double value) {
    Node node;
    node.kind = NodeKind::Number;
    node.number = value;
    return push(node);
}

NodeId Formula::addText(std::string_view value) {
    Node node;
    node.kind = NodeKind::Text;
    node.text = keepText(value);
    return push(node);
}

NodeId Formula::addBoolean(bool value) {
    Node node;
    node.kind = NodeKind::Boolean;
    node.boolean = value;
    return push(node);
}

NodeId Formula::addError(ErrorKind error) {
    Node node;
    node.kind = NodeKind::Error;
    node.error = error;
    return push(node);
}

NodeId Formula::addMissing() { return push(Node{}); }

NodeId Formula::addReference(const Reference& reference) {
    Node node;
    node.kind = NodeKind::Reference;
    node.reference = reference;
    return push(node);
}

NodeId Formula::addName(std::string_view name, const SheetSpec& scope) {
    Node node;
    node.kind = NodeKind::Name;
    node.text = keepText(name);
    node.reference.sheet = scope;
    return push(node);
}

NodeId Formula::addUnary(Op op, NodeId operand) {
    Node node;
    node.kind = NodeKind::Unary;
    node.op = op;
    node.childBegin = static_cast<std::uint32_t>(childIds_.size());
    node.childCount = 1;
    childIds_.push_back(operand);
    return push(node);
}

// Built as a unary node and then relabelled; push() treats both kinds alike, so the depth stays
// right.
NodeId Formula::addPostfix(Op op, NodeId operand) {
    NodeId id = addUnary(op, operand);
    nodes_[id].kind = NodeKind::Postfix;
    return id;
}

NodeId Formula::addBinary(Op op, NodeId left, NodeId right) {
    Node node;
    node.kind = NodeKind::Binary;
    node.op = op;
    node.childBegin = static_cast<std::uint32_t>(childIds_.size());
    node.childCount = 2;
    childIds_.push_back(left);
    childIds_.push_back(right);
    return push(node);
}

NodeId Formula::addFunction(std::string_view name, std::span<const NodeId> arguments) {
    Node node;
    node.kind = NodeKind::Function;
    char buffer[64];
    std::string longer;
    const std::string_view canonical = canonicalFunctionName(name, buffer, longer);
    node.text = keepText(canonical);
    node.function = functionNumber(canonical);
    node.childBegin = static_cast<std::uint32_t>(childIds_.size());
    node.childCount = static_cast<std::uint32_t>(arguments.size());
    // The arguments must not be a view of this formula's own childIds_, because a vector cannot
    // insert a range of itself.
    childIds_.insert(childIds_.end(), arguments.begin(), arguments.end());
    // The id is taken before a reason node may be added, so the caller gets the function's node
    // and not the last one.
    NodeId id = push(node);
    if (node.function == kUnknownFunction && firstNotComputable_ == kNoNode) {
        // The reason points at a node of its own, so why() reads it like any other.
        firstNotComputable_ = addNotComputable("функция " + std::string(canonical) + " не поддерживается");
    }
    return id;
}

NodeId Formula::addArray(std::uint32_t rows, std::uint16_t cols, std::span<const NodeId> elements) {
    Node node;
    node.kind = NodeKind::Array;
    node.arrayRows = rows;
    node.arrayCols = cols;
    node.childBegin = static_cast<std::uint32_t>(childIds_.size());
    node.childCount = static_cast<std::uint32_t>(elements.size());
    childIds_.insert(childIds_.end(), elements.begin(), elements.end());
    return push(node);
}

NodeId Formula::addNotComputable(std::string_view why) {
    Node node;
    node.kind = NodeKind::NotComputable;
    node.text = keepText(why);
    NodeId id = push(node);
    // Later reasons still get their nodes, but why() goes on telling the first.
    if (firstNotComputable_ == kNoNode) firstNotComputable_ = id;
    return id;
}

namespace {

// False when the shifted part falls off the sheet.
bool shift(std::uint32_t& value, bool absolute, std::int64_t by, std::uint32_t limit) {
    if (absolute) return true;
    // Signed 64 bits let a move past the edge show as negative: row 3 moved by -5 gives -2 and is
    // refused, where unsigned arithmetic would wrap.
    std::int64_t moved = static_cast<std::int64_t>(value) + by;
    if (moved < 0 || moved >= limit) return false;
    value = static_cast<std::uint32_t>(moved);
    return true;
}

}  // namespace

// Only Reference nodes change, and each stays at its place, so the child ids and depths copied
// with the tree still hold.
Formula Formula::moved(std::int64_t rows, std::int64_t cols) const {
    Formula copy = *this;
    for (Node& node : copy.nodes_) {
        if (node.kind != NodeKind::Reference) continue;
        Reference& ref = node.reference;
        bool fits = true;
        // Whole columns already run over all rows: shifting their last row down by one would leave
        // the sheet and turn A:C into an error.
        if (!ref.wholeColumns) {
            fits &= shift(ref.first.row, ref.first.rowAbsolute, rows, formats::kMaxRows);
            fits &= shift(ref.last.row, ref.last.rowAbsolute, rows, formats::kMaxRows);
        }
        if (!ref.wholeRows) {
            fits &= shift(ref.first.col, ref.first.colAbsolute, cols, formats::kMaxCols);
            fits &= shift(ref.last.col, ref.last.colAbsolute, cols, formats::kMaxCols);
        }
        if (!fits) {
            // One corner off the sheet spoils the whole reference. A corner shifted before the
            // failure does not matter, since the node is replaced entirely.
            node = Node{};
            node.kind = NodeKind::Error;
            node.error = ErrorKind::Ref;
            continue;
        }
        // $F1:G2 moved one column right is G1:$F2: the suites keep the corners ordered.
        if (ref.first.row > ref.last.row) {
            std::swap(ref.first.row, ref.last.row);
            std::swap(ref.first.rowAbsolute, ref.last.rowAbsolute);
        }
        if (ref.first.col > ref.last.col) {
            // Each absolute flag travels with its coordinate. Moved two columns left, $F1:G2 has
            // columns 5 and 4, and becomes E1:$F2. checkWellFormed() relies on this order.
            std::swap(ref.first.col, ref.last.col);
            std::swap(ref.first.colAbsolute, ref.last.colAbsolute);
        }
    }
    return copy;
}

}  // namespace terv::formulas
