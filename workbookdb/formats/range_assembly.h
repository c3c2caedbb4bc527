#pragma once
// The readRange contract of workbook.h, written once for every reader: which rectangle is
// read, which of its sides end where the sheet's cells end, the bound on its cells
// (kMaxRangeCells) and where each cell read is kept. A reader scans its sheet, hands every
// cell inside scan() to place(), and returns what finish() lays out.

#include "workbookdb/formats/format_error.h"
#include "workbookdb/formats/workbook.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace terv::formats {

// The last row and column of a sheet in the reader's format. A side of a rectangle that
// reaches them (whole columns $A:$C, whole rows $1:$5) ends at the last cell inside it.
struct SheetEdge {
    std::uint32_t lastRow = kMaxRows - 1;
    std::uint32_t lastCol = kMaxCols - 1;
};

// The refusal of a range whose cells store or show more than kMaxRangeTextBytes of text
// (FormatError::Kind::LimitExceeded): the caller, who knows the range by its name, names it.
std::string rangeTextRefusal();

// Throws std::out_of_range when the workbook has no sheet at this index.
void checkSheetIndex(std::size_t sheetIndex, std::size_t sheetCount);

class RangeAssembly {
public:
    // How the reader words the refusal of a range of this many cells (more than
    // kMaxRangeCells): each reader names its file and sheet in its own way.
    using Refusal = std::function<FormatError(std::uint64_t cells)>;

    // Throws std::invalid_argument for a rectangle that is empty or runs past the sheet, and
    // the reader's refusal when the sides that do not reach the edge hold too many cells
    // already: a rectangle too big to hold is refused before anything is read. Without a
    // rectangle the whole sheet from A1 is read, both sides open.
    RangeAssembly(const std::optional<CellRange>& rect, SheetEdge edge, Refusal refuse);

    // What the reader reads: the rectangle, or the whole grid.
    const CellRange& scan() const { return scan_; }
    // Whether the last row (column) is found by reading rather than given.
    bool rowsOpen() const { return rowsOpen_; }
    bool colsOpen() const { return colsOpen_; }
    bool inside(std::uint32_t row, std::uint32_t col) const {
        return row >= scan_.firstRow && row <= scan_.lastRow && col >= scan_.firstCol && col <= scan_.lastCol;
    }

    // A cell inside scan() as the sheet gives it: where it is kept. A cell given again at the
    // same place while a side is open is kept twice, the later one laid out last.
    std::size_t place(std::uint32_t row, std::uint32_t col);
    // The cell kept at a slot; the reference stays valid until finish().
    Cell& at(std::size_t slot) { return open() ? placed_[slot].cell : grid_[slot]; }
    // A copy of a cell's text that lives as long as the range: what Cell::ofText takes.
    std::string_view keep(std::string_view text) { return texts_.keep(text); }
    TextStore& texts() { return texts_; }
    // The formula of a cell placed inside scan(), its source kept in texts(); the reference
    // lasts until the next formula is added.
    CellFormula& addFormula(const CellFormula& formula) { return formulas_.emplace_back(formula); }
    // The row and column of the cell kept at a slot.
    std::pair<std::uint32_t, std::uint32_t> placeOf(std::size_t slot) const;

    // The range as read: an open side ends at the last cell placed there, never before the
    // rectangle's first row or column. Throws the reader's refusal when it holds more than
    // kMaxRangeCells cells. finish() closes the range itself when the reader has not.
    const CellRange& close();
    // The cells laid out row-major in the closed range; the assembly is spent. Throws
    // rangeTextRefusal() when they show more text than a range may.
    RangeData finish();

private:
    struct Placed {
        std::uint32_t row;
        std::uint32_t col;
        Cell cell;
    };
    bool open() const { return rowsOpen_ || colsOpen_; }
    void keepFormulas(RangeData& data);

    CellRange scan_;
    bool rowsOpen_;
    bool colsOpen_;
    Refusal refuse_;
    std::vector<Cell> grid_;      // a fixed rectangle: every cell in its place from the start
    std::deque<Placed> placed_;   // an open one: in sheet order; grows without moving what it holds
    TextStore texts_;
    std::vector<CellFormula> formulas_;  // in the order given
    std::uint32_t lastRowUsed_;
    std::uint32_t lastColUsed_;
    std::optional<CellRange> closed_;
};

}  // namespace terv::formats
