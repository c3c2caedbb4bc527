#pragma once
// The body of both formula targets: any text as a formula in one notation, its tree checked
// for the promises of formula_tree.h, then computed in a cell of a small workbook whose other
// cells read it back (a circle), so the evaluator runs on whatever the parser let through.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tests/formulas/memory_source.h"
#include "workbookdb/formats/limits.h"
#include "workbookdb/formulas/text_parsers.h"

namespace terv::fuzz {

inline void checkTree(const formulas::Formula& f) {
    using namespace formulas;
    if (f.empty()) {
        if (f.computable()) broken("a computable formula without a root");
        return;
    }
    if (f.root() >= f.nodeCount()) broken("the root is no node");
    if (!f.wellFormed()) broken("a parser built a tree that is not well formed");
    if (f.nodeCount() > formats::formulas::kMaxFormulaNodes + 64) broken("more nodes than the bound");
    for (NodeId id = 0; id < f.nodeCount(); ++id) {
        const Node& n = f.node(id);
        for (NodeId child : f.children(n))
            if (child >= id) broken("a child made after its parent");
        if (n.kind == NodeKind::Array && n.childCount != std::uint64_t{n.arrayRows} * n.arrayCols) broken("an array of the wrong size");
        if (n.kind == NodeKind::Reference) {
            const Reference& r = n.reference;
            if (r.first.row > r.last.row || r.first.col > r.last.col) broken("a rectangle with its corners reversed");
            if (r.last.row >= formats::kMaxRows || r.last.col >= formats::kMaxCols) broken("a reference beyond the grid");
        }
    }
    if (!f.computable() && f.why().empty()) broken("not computable without a reason");
    if (f.computable() && f.depth() > static_cast<std::uint32_t>(formats::formulas::kMaxFormulaDepth))
        broken("a computable formula deeper than the bound");
}

// The references a scan of an xlsx text finds, before the cells a formula reaches are read,
// must hold every one its tree holds: one missed would be read later, its sheet whole.
inline void checkScan(std::string_view text, const formulas::Formula& f) {
    using namespace formulas;
    std::vector<ScannedReference> scanned;
    if (!scanXlsxReferences(text, scanned)) return;
    // Looked up by value: a formula of thousands of references is checked in linear time.
    std::set<std::string_view> names;
    std::set<std::tuple<std::string_view, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>> areas;
    for (const auto& s : scanned) {
        if (!s.name.empty()) names.insert(s.name);
        else areas.insert({s.sheet, s.area.firstRow, s.area.firstCol, s.area.lastRow, s.area.lastCol});
    }
    for (const Node& n : f.nodes()) {
        if (n.kind == NodeKind::Name && n.reference.sheet.kind == SheetKind::Same && !names.count(f.text(n)))
            broken("a name the scan did not find");
        if (n.kind != NodeKind::Reference || n.reference.isThreeD()) continue;
        const Reference& r = n.reference;
        const std::string_view sheet = r.sheet.kind == SheetKind::Named ? f.text(r.sheet.name) : std::string_view();
        if (!areas.count({sheet, r.first.row, r.first.col, r.last.row, r.last.col})) broken("a reference the scan did not find");
    }
}

inline void runFormula(const std::uint8_t* data, std::size_t size, bool open) {
    using namespace formulas;
    std::string text(reinterpret_cast<const char*>(data), size);
    if (open && !text.starts_with("of:")) text = "of:=" + text;
    formulas::testing::MemorySource source({"Лист1", "Лист 2"});
    source.number(0, "A2", 2);
    source.text(0, "A3", "3");
    source.boolean(0, "B2", true);
    source.text(1, "A1", "Привет");
    source.name("Имя", 0, "A1", "B3");
    const Formula& f = source.formula(0, "A1", text);
    checkTree(f);
    if (!open) checkScan(text, parseXlsxFormula(text));
    checkTree(f.moved(1, 1));
    checkTree(f.moved(-1, -1));
    source.formula(0, "B1", "A1+1");
    source.formula(0, "C1", "of:=SUM([.A1:.B3])");
    EvaluatorOptions options;
    options.now = 46000.5;
    Evaluator evaluator(source, options);
    for (std::uint32_t col = 0; col < 3; ++col) {
        const CellResult& r = evaluator.cell(0, 0, col);
        if (r.value.kind == ValueKind::Reference || r.value.kind == ValueKind::Array) broken("a cell's value is a range");
        if (!r.computed && r.why.empty()) broken("not computed without a reason");
    }
}

}  // namespace terv::fuzz
