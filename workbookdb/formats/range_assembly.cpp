#include "workbookdb/formats/range_assembly.h"

#include "workbookdb/formats/limits.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace terv::formats {

namespace {

// Below the C library's threshold for mapping a block of its own: a run over many workbooks
// takes the same pages again instead of faulting in fresh ones for every range.
constexpr std::size_t kTextBlockBytes = 32 * 1024;

}  // namespace

std::string rangeTextRefusal() {
    return "ячейки диапазона показывают больше " + std::to_string(kMaxRangeTextBytes >> 20) + " МиБ текста";
}

char* TextStore::room(std::size_t size) {
    // What one range stores is bounded as what it shows is, and refused before it is written.
    if (kept_ + size > kMaxRangeTextBytes) throw FormatError(FormatError::Kind::LimitExceeded, rangeTextRefusal());
    if (size > left_) {
        if (size > kTextBlockBytes / 4) {
            // A long text has a block of its own; the current block goes on serving short ones.
            blocks_.push_back(std::unique_ptr<char[]>(new char[size]));
            ownBlock_ = blocks_.back().get();
            return ownBlock_;
        }
        blocks_.push_back(std::unique_ptr<char[]>(new char[kTextBlockBytes]));
        free_ = blocks_.back().get();
        left_ = kTextBlockBytes;
    }
    ownBlock_ = nullptr;
    return free_;
}

std::string_view TextStore::keepWritten(std::size_t size) {
    if (size == 0) return {};
    kept_ += size;
    if (ownBlock_) return {ownBlock_, size};
    char* at = free_;
    free_ += size;
    left_ -= size;
    return {at, size};
}

std::string_view TextStore::keep(std::string_view text) {
    if (text.empty()) return {};
    char* at = room(text.size());
    std::memcpy(at, text.data(), text.size());
    return keepWritten(text.size());
}

void checkSheetIndex(std::size_t sheetIndex, std::size_t sheetCount) {
    if (sheetIndex >= sheetCount) throw std::out_of_range("readRange: no sheet " + std::to_string(sheetIndex));
}

RangeAssembly::RangeAssembly(const std::optional<CellRange>& rect, SheetEdge edge, Refusal refuse)
    : scan_{0, 0, kMaxRows - 1, kMaxCols - 1}, refuse_(std::move(refuse)) {
    if (rect) {
        if (rect->firstRow > rect->lastRow || rect->firstCol > rect->lastCol || rect->lastRow >= kMaxRows ||
            rect->lastCol >= kMaxCols)
            throw std::invalid_argument("readRange: malformed rectangle");
        scan_ = *rect;
    }
    rowsOpen_ = scan_.lastRow >= edge.lastRow;
    colsOpen_ = scan_.lastCol >= edge.lastCol;
    // Starting at the first row and column makes an open range with no cells close to one row or
    // column instead of an inverted one.
    lastRowUsed_ = scan_.firstRow;
    lastColUsed_ = scan_.firstCol;
    // A side that reaches the edge is measured after the read, once the cells' extent is known.
    const std::uint64_t fixedCells = std::uint64_t{rowsOpen_ ? 1 : scan_.rowCount()} * (colsOpen_ ? 1 : scan_.colCount());
    if (fixedCells > kMaxRangeCells) throw refuse_(fixedCells);
    // Places never filled stay default cells, which are Empty.
    if (!open()) grid_.resize(static_cast<std::size_t>(fixedCells));
}

std::size_t RangeAssembly::place(std::uint32_t row, std::uint32_t col) {
    if (!open()) return std::size_t{row - scan_.firstRow} * scan_.colCount() + (col - scan_.firstCol);
    lastRowUsed_ = std::max(lastRowUsed_, row);
    lastColUsed_ = std::max(lastColUsed_, col);
    placed_.push_back(Placed{row, col, Cell()});
    return placed_.size() - 1;
}

std::pair<std::uint32_t, std::uint32_t> RangeAssembly::placeOf(std::size_t slot) const {
    if (open()) return {placed_[slot].row, placed_[slot].col};
    return {scan_.firstRow + static_cast<std::uint32_t>(slot / scan_.colCount()),
            scan_.firstCol + static_cast<std::uint32_t>(slot % scan_.colCount())};
}

const CellRange& RangeAssembly::close() {
    // The range is fixed by the first call. With a side open, a cell placed further out afterwards
    // would fall outside the layout in finish().
    if (closed_) return *closed_;
    CellRange range = scan_;
    // Columns A:C with the last cell in row 10 close to 10 rows by 3 columns, 30 cells.
    if (rowsOpen_) range.lastRow = lastRowUsed_;
    if (colsOpen_) range.lastCol = lastColUsed_;
    const std::uint64_t cells = std::uint64_t{range.rowCount()} * range.colCount();
    if (cells > kMaxRangeCells) throw refuse_(cells);
    closed_ = range;
    return *closed_;
}

const CellFormula* RangeData::formulaAt(std::uint32_t row, std::uint32_t col) const {
    const auto found = std::lower_bound(formulas.begin(), formulas.end(), std::pair{row, col},
                                        [](const CellFormula& f, const std::pair<std::uint32_t, std::uint32_t>& place) {
                                            return std::pair{f.row, f.col} < place;
                                        });
    return found != formulas.end() && found->row == row && found->col == col ? &*found : nullptr;
}

// By place; a cell given twice keeps the formula given last, as its value is.
void RangeAssembly::keepFormulas(RangeData& data) {
    const auto byPlace = [](const CellFormula& a, const CellFormula& b) { return std::pair{a.row, a.col} < std::pair{b.row, b.col}; };
    if (!std::is_sorted(formulas_.begin(), formulas_.end(), byPlace)) std::stable_sort(formulas_.begin(), formulas_.end(), byPlace);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < formulas_.size(); ++i) {
        if (kept > 0 && formulas_[kept - 1].row == formulas_[i].row && formulas_[kept - 1].col == formulas_[i].col)
            formulas_[kept - 1] = formulas_[i];
        else
            formulas_[kept++] = formulas_[i];
    }
    formulas_.resize(kept);
    data.formulas = std::move(formulas_);
}

RangeData RangeAssembly::finish() {
    RangeData data;
    data.range = close();
    data.texts = std::move(texts_);
    keepFormulas(data);
    if (!open()) {
        data.cells = std::move(grid_);
    } else {
        data.cells.resize(std::size_t{data.range.rowCount()} * data.range.colCount());
        for (Placed& p : placed_)
            data.cells[std::size_t{p.row - data.range.firstRow} * data.range.colCount() + (p.col - data.range.firstCol)] =
                p.cell;
        placed_.clear();
    }
    // A text stored once may be shown by any number of cells: what the range shows is counted
    // as laid out, every showing apart.
    std::uint64_t shown = 0;
    for (const Cell& cell : data.cells) shown += cell.text().size();
    if (shown > kMaxRangeTextBytes) throw FormatError(FormatError::Kind::LimitExceeded, rangeTextRefusal());
    return data;
}

}  // namespace terv::formats
