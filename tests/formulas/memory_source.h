/*
 * An in-memory workbook for tests, which place constants, formulas and names by A1 address and
 * then hand the object to the evaluator as its cell source. Addresses become zero-based row and
 * column on entry, and cells of all sheets share one map. Formulas are parsed as they are placed,
 * and the source owns them, while cells and name definitions hold pointers to them. Every cell
 * read is counted, so a test can check how often the evaluator came back.
 */
#pragma once
// Cells held in memory for the engine's tests: constants and formulas (in either text
// notation) placed by A1 address.

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "workbookdb/formulas/evaluator.h"
#include "workbookdb/formulas/text_parsers.h"

namespace terv::formulas::testing {

// "B12" → (11, 1).
std::pair<std::uint32_t, std::uint32_t> cellAddress(std::string_view a1);

class MemorySource : public CellSource {
public:
    explicit MemorySource(std::vector<std::string> sheets = {"Лист1"}) : sheets_(std::move(sheets)) {}

    void number(std::size_t sheet, std::string_view a1, double v) { put(sheet, a1, formats::Cell::ofNumber(v)); }
    void text(std::size_t sheet, std::string_view a1, std::string_view v) {
        // The string is stored in the source first and the cell is made from the stored copy, so
        // the caller's view may end after the call.
        put(sheet, a1, formats::Cell::ofText(texts_.emplace_back(v)));
    }
    void boolean(std::size_t sheet, std::string_view a1, bool v) { put(sheet, a1, formats::Cell::ofBoolean(v)); }
    void error(std::size_t sheet, std::string_view a1, std::string_view v) {
        put(sheet, a1, formats::Cell::ofError(texts_.emplace_back(v)));
    }
    // The formula's text in xlsx notation, or OpenFormula when it starts with "of:".
    const Formula& formula(std::size_t sheet, std::string_view a1, std::string_view text) {
        Formula& f = formulas_.emplace_back(text.starts_with("of:") ? parseOpenFormula(text) : parseXlsxFormula(text));
        auto [row, col] = cellAddress(a1);
        // Replaces whatever stood in the cell. The formula it replaces stays in the deque, so a
        // reference returned earlier remains valid.
        cells_[{sheet, row, col}] = CellContent{formats::Cell(), &f};
        return f;
    }
    void name(std::string n, std::size_t sheet, std::string_view a1From, std::string_view a1To) {
        auto [r1, c1] = cellAddress(a1From);
        auto [r2, c2] = cellAddress(a1To);
        // The corners are stored as given, without sorting. If a name is added twice, definedName
        // returns the first.
        names_.push_back({std::move(n), NameTarget{sheet, formats::CellRange{r1, c1, r2, c2}}});
    }

    // A name defined by a formula (xlsx notation, or OpenFormula with "of:"), the workbook's or
    // one sheet's own, its relative parts written for the base cell.
    void nameFormula(std::string n, std::optional<std::size_t> sheet, std::string_view text, std::string_view baseA1 = "A1") {
        auto [row, col] = cellAddress(baseA1);
        Formula& f = formulas_.emplace_back(text.starts_with("of:") ? parseOpenFormula(text) : parseXlsxFormula(text));
        // The sheet is given twice: once as the scope that nameDefinition searches by, once inside
        // the definition handed to the evaluator.
        nameFormulas_.push_back({std::move(n), sheet, NameDefinition{&f, row, col, sheet}});
    }

    std::size_t sheetCount() const override { return sheets_.size(); }
    std::optional<std::size_t> sheetIndex(std::string_view name) const override;
    std::optional<NameTarget> definedName(std::string_view name) const override;
    std::optional<NameDefinition> nameDefinition(std::string_view name, std::optional<std::size_t> sheet) override;
    CellContent cell(std::size_t sheet, std::uint32_t row, std::uint32_t col) override;
    formats::CellRange usedArea(std::size_t sheet, const formats::CellRange& area) override;

    std::size_t reads = 0;  // cell() calls, to show what is read once
    // Counts the reads of one cell, giving 0 for a cell that was never asked for. Looking here
    // does not change the counts.
    std::size_t readsOf(std::size_t sheet, std::string_view a1) const {
        auto [row, col] = cellAddress(a1);
        auto found = readCount_.find({sheet, row, col});
        return found == readCount_.end() ? 0 : found->second;
    }

private:
    void put(std::size_t sheet, std::string_view a1, formats::Cell cell) {
        auto [row, col] = cellAddress(a1);
        // The null formula pointer marks a constant. Placing a constant over a formula replaces
        // it.
        cells_[{sheet, row, col}] = CellContent{cell, nullptr};
    }

    // A sheet's position here is the index used in all the other calls and keys.
    std::vector<std::string> sheets_;
    std::deque<std::string> texts_;
    // A deque, because growing it at the end leaves existing elements where they are. In a vector,
    // the next formula placed could leave the pointers in cells_ and nameFormulas_ dangling.
    std::deque<Formula> formulas_;
    // Keyed by sheet, row and column, all zero-based.
    std::map<std::tuple<std::size_t, std::uint32_t, std::uint32_t>, CellContent> cells_;
    std::vector<std::pair<std::string, NameTarget>> names_;
    struct DefinedFormula {
        std::string name;
        std::optional<std::size_t> sheet;
        NameDefinition definition;
    };
    std::vector<DefinedFormula> nameFormulas_;
    std::map<std::tuple<std::size_t, std::uint32_t, std::uint32_t>, std::size_t> readCount_;
};

}  // namespace terv::formulas::testing
