#pragma once
// What the scan of a BIFF formula's references owes its tree, checked by the tests and the
// formula fuzzer alike: every reference (each sheet it spans) and every name the tree holds is
// in the scan's list, or a sheet is read whole later because its cells were not asked for.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "workbookdb/formulas/biff_formula_parser.h"

namespace terv::formulas::testsupport {

// The tree's references and names, each as the scan lists it: the sheets of a span in
// workbook order, whole columns and rows to the grid's edge, a name by the sheet it is looked
// up from.
inline std::vector<BiffScannedReference> treeReaches(const Formula& f) {
    constexpr std::uint32_t own = BiffScannedReference::kOwnSheet;
    const auto sheetOf = [](const SheetSpec& s, std::uint32_t same) { return s.kind == SheetKind::Index ? s.index : same; };
    std::vector<BiffScannedReference> reaches;
    for (const Node& n : f.nodes()) {
        if (n.kind == NodeKind::Name) {
            BiffScannedReference& r = reaches.emplace_back();
            r.firstSheet = r.lastSheet = sheetOf(n.reference.sheet, own);
            r.name = f.text(n);
        }
        if (n.kind != NodeKind::Reference) continue;
        const Reference& ref = n.reference;
        BiffScannedReference& r = reaches.emplace_back();
        const std::uint32_t first = sheetOf(ref.sheet, own);
        const std::uint32_t last = sheetOf(ref.lastSheet, first);
        r.firstSheet = std::min(first, last);
        r.lastSheet = std::max(first, last);
        r.area = {ref.first.row, ref.first.col, ref.last.row, ref.last.col};
        if (ref.wholeColumns) r.area.firstRow = 0, r.area.lastRow = formats::kMaxRows - 1;
        if (ref.wholeRows) r.area.firstCol = 0, r.area.lastCol = formats::kMaxCols - 1;
    }
    return reaches;
}

inline auto scanKey(const BiffScannedReference& r) {
    return std::tuple(r.name, r.firstSheet, r.lastSheet, r.area.firstRow, r.area.firstCol, r.area.lastRow, r.area.lastCol);
}

// The entries in the order of their keys, for comparing two lists as sets of many.
inline std::vector<BiffScannedReference> sortedByKey(std::vector<BiffScannedReference> list) {
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return scanKey(a) < scanKey(b); });
    return list;
}

// Empty when every reference and name of the tree is among the scanned; else what is missing.
inline std::string missedByScan(const std::vector<BiffScannedReference>& scanned, const Formula& f) {
    // Sorted and searched: a formula of thousands of references is checked in n log n.
    const std::vector<BiffScannedReference> sorted = sortedByKey(scanned);
    const auto less = [](const auto& a, const auto& b) { return scanKey(a) < scanKey(b); };
    for (const BiffScannedReference& r : treeReaches(f)) {
        if (std::binary_search(sorted.begin(), sorted.end(), r, less)) continue;
        if (!r.name.empty()) return "the name " + std::string(r.name) + " of sheet " + std::to_string(r.firstSheet);
        return "the area at row " + std::to_string(r.area.firstRow) + ", column " + std::to_string(r.area.firstCol) + " of sheets " +
               std::to_string(r.firstSheet) + ".." + std::to_string(r.lastSheet);
    }
    return {};
}

// Whether the scan lists just what the tree holds, each as often.
inline bool sameAsTree(const std::vector<BiffScannedReference>& scanned, const Formula& f) {
    const auto a = sortedByKey(scanned);
    const auto b = sortedByKey(treeReaches(f));
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) { return scanKey(x) == scanKey(y); });
}

}  // namespace terv::formulas::testsupport
