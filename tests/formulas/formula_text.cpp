/*
 * Turns a parsed formula tree back into one line of text that a test can compare with an expected
 * string. formulaText handles the whole-formula cases first, then node walks the tree recursively
 * from the root, each call returning the text of its subtree. Text and names are fetched through
 * the formula, because nodes and sheet specs need it to resolve them. The helpers keep no state,
 * so equal trees give equal text.
 */
#include "tests/formulas/formula_text.h"

#include <cstdio>

namespace terv::formulas::testsupport {

namespace {

std::string column(std::uint32_t col) {
    std::string letters;
    // Letters have no zero digit, so each step works on n - 1. Column 27 starts as n = 28: 27 % 26
    // gives B, then n = 27 / 26 = 1 gives A, so the result is AB. The 64-bit counter keeps col + 1
    // from wrapping at the largest col.
    for (std::uint64_t n = std::uint64_t{col} + 1; n > 0; n = (n - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    return letters;
}

std::string sheet(const Formula& f, const SheetSpec& s) {
    switch (s.kind) {
    case SheetKind::Same: return {};
    case SheetKind::Index: return "#" + std::to_string(s.index);
    case SheetKind::Named: return "'" + std::string(f.text(s.name)) + "'";
    case SheetKind::External: return "[" + std::string(f.text(s.name)) + "]";
    }
    return "?";
}

std::string point(const CellPoint& p) {
    return (p.colAbsolute ? "$" : "") + column(p.col) + (p.rowAbsolute ? "$" : "") + std::to_string(p.row + 1);
}

std::string reference(const Formula& f, const Reference& r) {
    std::string out = sheet(f, r.sheet);
    // Both sheets go before the single exclamation mark, so a 3-D reference from sheet 0 to sheet
    // 2 reads #0:#2!A1.
    if (r.isThreeD()) out += ":" + sheet(f, r.lastSheet);
    if (!out.empty()) out += "!";
    if (r.wholeColumns) return out + column(r.first.col) + ":" + column(r.last.col);
    if (r.wholeRows) return out + std::to_string(r.first.row + 1) + ":" + std::to_string(r.last.row + 1);
    out += point(r.first);
    if (!r.isCell()) out += ":" + point(r.last);
    return out;
}

const char* opText(Op op) {
    switch (op) {
    case Op::Negate: return "-";
    case Op::Plus: return "+";
    case Op::Percent: return "%";
    case Op::Add: return "+";
    case Op::Subtract: return "-";
    case Op::Multiply: return "*";
    case Op::Divide: return "/";
    case Op::Power: return "^";
    case Op::Concat: return "&";
    case Op::Equal: return "=";
    case Op::NotEqual: return "<>";
    case Op::Less: return "<";
    case Op::LessEqual: return "<=";
    case Op::Greater: return ">";
    case Op::GreaterEqual: return ">=";
    case Op::Range: return ":";
    // A tilde keeps a union apart from the comma that separates function arguments.
    case Op::Union: return "~";
    case Op::Intersection: return " ";
    case Op::None: return "";
    }
    return "?";
}

std::string node(const Formula& f, NodeId id) {
    const Node& n = f.node(id);
    switch (n.kind) {
    case NodeKind::Number: {
        char buffer[32];
        // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 prints as 0.3, and 2.0
        // as plain 2.
        std::snprintf(buffer, sizeof buffer, "%.15g", n.number);
        return buffer;
    }
    case NodeKind::Text: return "\"" + std::string(f.text(n)) + "\"";
    case NodeKind::Boolean: return n.boolean ? "TRUE" : "FALSE";
    case NodeKind::Error: return std::string(errorText(n.error));
    case NodeKind::Missing: return "";
    case NodeKind::Reference: return reference(f, n.reference);
    case NodeKind::Name: {
        const std::string scope = sheet(f, n.reference.sheet);
        return (scope.empty() ? "" : scope + "!") + std::string(f.text(n));
    }
    case NodeKind::Unary: return opText(n.op) + node(f, f.child(n, 0));
    case NodeKind::Postfix: return node(f, f.child(n, 0)) + opText(n.op);
    case NodeKind::Binary: return "(" + node(f, f.child(n, 0)) + opText(n.op) + node(f, f.child(n, 1)) + ")";
    case NodeKind::Function: {
        std::string out = std::string(f.text(n)) + "(";
        for (std::uint32_t i = 0; i < n.childCount; ++i) out += (i ? "," : "") + node(f, f.child(n, i));
        return out + ")";
    }
    case NodeKind::Array: {
        std::string out = "{";
        for (std::uint32_t i = 0; i < n.childCount; ++i) {
            // Children lie row by row. With two columns, i = 1 gets a comma, i = 2 a semicolon and
            // i = 3 a comma again.
            if (i) out += i % n.arrayCols == 0 ? ";" : ",";
            out += node(f, f.child(n, i));
        }
        return out + "}";
    }
    case NodeKind::NotComputable: return "?" + std::string(f.text(n));
    }
    return "?";
}

}  // namespace

std::string formulaText(const Formula& formula) {
    // This test comes first, so a formula that is not computable shows its reason even if it also
    // has no tree.
    if (!formula.computable()) return "?" + std::string(formula.why());
    if (formula.empty()) return "(empty)";
    return node(formula, formula.root());
}

}  // namespace terv::formulas::testsupport
