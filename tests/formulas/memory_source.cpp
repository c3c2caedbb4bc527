/*
 * Answers the evaluator's questions about sheets, names and cells from the containers that the
 * tests filled beforehand. Names are found by a linear, case-insensitive search in the order they
 * were added, and cells by an exact zero-based key. Reading a cell also updates the counters.
 */
#include "tests/formulas/memory_source.h"

#include <stdexcept>

#include "workbookdb/case_folding.h"

namespace terv::formulas::testing {

// Letters build a one-based column and digits a one-based row, and both drop by one at the end.
// AB12 gives col 1 * 26 + 2 = 28 and row 12, returned as (11, 27).
std::pair<std::uint32_t, std::uint32_t> cellAddress(std::string_view a1) {
    std::uint32_t col = 0, row = 0;
    std::size_t i = 0;
    while (i < a1.size() && a1[i] >= 'A' && a1[i] <= 'Z') col = col * 26 + static_cast<std::uint32_t>(a1[i++] - 'A' + 1);
    while (i < a1.size() && a1[i] >= '0' && a1[i] <= '9') row = row * 10 + static_cast<std::uint32_t>(a1[i++] - '0');
    // Zero means that a part was missing or the row was 0. Lower-case letters, $ signs and
    // trailing characters stop the scan early and are refused too.
    if (col == 0 || row == 0 || i != a1.size()) throw std::invalid_argument("not an A1 address: " + std::string(a1));
    return {row - 1, col - 1};
}

std::optional<std::size_t> MemorySource::sheetIndex(std::string_view name) const {
    for (std::size_t i = 0; i < sheets_.size(); ++i)
        if (workbookdb::equalsIgnoreCase(sheets_[i], name)) return i;
    return std::nullopt;
}

std::optional<NameTarget> MemorySource::definedName(std::string_view name) const {
    for (const auto& [n, target] : names_)
        if (workbookdb::equalsIgnoreCase(n, name)) return target;
    return std::nullopt;
}

std::optional<NameDefinition> MemorySource::nameDefinition(std::string_view name, std::optional<std::size_t> sheet) {
    std::optional<NameDefinition> workbooks;
    for (const auto& n : nameFormulas_) {
        if (!workbookdb::equalsIgnoreCase(n.name, name)) continue;
        // A sheet's own name wins wherever it stands in the list, so the workbook's is only
        // remembered until the loop ends. Another sheet's name matches neither test.
        if (n.sheet && n.sheet == sheet) return n.definition;
        if (!n.sheet && !workbooks) workbooks = n.definition;
    }
    return workbooks;
}

CellContent MemorySource::cell(std::size_t sheet, std::uint32_t row, std::uint32_t col) {
    // Counted before the lookup, so reads of empty cells show up as well.
    ++reads;
    ++readCount_[{sheet, row, col}];
    auto found = cells_.find({sheet, row, col});
    return found == cells_.end() ? CellContent{} : found->second;
}

formats::CellRange MemorySource::usedArea(std::size_t sheet, const formats::CellRange&) {
    // The requested area is ignored. The range starts at the first cell, so a sheet without cells
    // still reports that one cell.
    formats::CellRange used{0, 0, 0, 0};
    for (const auto& [key, content] : cells_) {
        if (std::get<0>(key) != sheet) continue;
        used.lastRow = std::max(used.lastRow, std::get<1>(key));
        used.lastCol = std::max(used.lastCol, std::get<2>(key));
    }
    return used;
}

}  // namespace terv::formulas::testing
