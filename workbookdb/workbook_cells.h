#pragma once
// The cells of an open workbook as the formula engine reads them, and the values a range's
// formulas give. Of the sheets the formulas reach, only the rectangle their references cover
// is read: before a range's formulas are computed, their references (and those of the
// formulas found in the cells they reach, and so on) are gathered per sheet, and each sheet
// is read once, up to the last row wanted. A cell asked for outside what was read has the
// sheet read whole. A formula is parsed once.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/locale_settings.h"
#include "workbookdb/formats/workbook.h"
#include "workbookdb/formulas/biff_formula_parser.h"
#include "workbookdb/formulas/evaluator.h"
#include "workbookdb/formulas/text_parsers.h"

namespace terv::workbookdb {

class WorkbookCells final : public formulas::CellSource {
public:
    explicit WorkbookCells(formats::Workbook& workbook);
    ~WorkbookCells() override;

    std::size_t sheetCount() const override;
    std::optional<std::size_t> sheetIndex(std::string_view name) const override;
    std::optional<formulas::NameTarget> definedName(std::string_view name) const override;
    std::optional<formulas::NameDefinition> nameDefinition(std::string_view name, std::optional<std::size_t> sheet) override;
    formulas::CellContent cell(std::size_t sheet, std::uint32_t row, std::uint32_t col) override;
    formats::CellRange usedArea(std::size_t sheet, const formats::CellRange& area) override;

    // Reads, of every sheet, the cells the formulas reach (those of `formulas` inside `within`,
    // which stand on `sheet`, and those of the formulas in the cells they reach), each sheet
    // at most once where the chain is short, before any of them is computed.
    void prefetch(std::size_t sheet, std::span<const formats::CellFormula> formulas, const formats::CellRange& within = kWholeSheet);
    static constexpr formats::CellRange kWholeSheet{0, 0, formats::kMaxRows - 1, formats::kMaxCols - 1};

    // Reads the rectangle of a sheet not read before into `table`, which then serves as the
    // sheet's cells for every formula (and must outlive this object): a table and the formulas
    // reading its sheet share one copy. False when the sheet has been read already, or the
    // read does not give the rectangle as a full grid; the caller then copies from `covering`.
    bool readFor(std::size_t sheet, const formats::CellRange& rect, formats::RangeData& table);

    // A table read by `readFor` that goes away before this object: its cells become this
    // object's own again (moved, not copied). Nothing happens for any other table.
    void giveBack(formats::RangeData& table);

    // Whether the rectangle of the sheet has been read already.
    bool holds(std::size_t sheet, const formats::CellRange& rect) const;

    // The cells of a rectangle of a sheet, read if they are not yet; the block returned holds
    // them (and maybe more) and lives as long as this object.
    const formats::RangeData& covering(std::size_t sheet, const formats::CellRange& rect);

    // Whether the cell's formula calls TODAY or NOW, or reads a cell whose formula does: its
    // value then follows the clock, and a saved value from another day is no sign of staleness.
    bool followsClock(std::size_t sheet, std::uint32_t row, std::uint32_t col);

    // Whether a reference gathered so far (by `prefetch`) may reach the cell.
    bool referenced(std::size_t sheet, std::uint32_t row, std::uint32_t col) const;

    // Lets go of the formula trees built so far; a cell asked for again is parsed again.
    // Nothing the evaluator was given may be in use.
    void forgetFormulas();

    // How many times the sheet's cells were read (a measure of the reading, for tests).
    std::size_t readsOf(std::size_t sheet) const;

private:
    struct Sheet;
    // What a round of gathering asks of each sheet (by index): the rectangle round the
    // references into it.
    using Needs = std::vector<std::optional<formats::CellRange>>;
    void need(Needs& needs, std::size_t sheet, const formats::CellRange& area);
    void needName(Needs& needs, std::string_view name);
    // The sheet, its block covering `want` (read if needed).
    Sheet& sheetCovering(std::size_t sheet, const formats::CellRange& want);
    Sheet& sheetWhole(std::size_t sheet);
    void read(std::size_t index, Sheet& sheet, const formats::CellRange& want);
    // The sheet a reference of `formula`, which stands on `own`, points into; none for another
    // workbook's or one not there.
    std::optional<std::size_t> sheetOf(const formulas::SheetSpec& which, std::size_t own, const formulas::Formula& formula) const;
    // The sheets a reference of `formula` (standing on `sheet`) spans and its rectangle on each,
    // whole columns and rows running to the sheet's edge; none for another workbook or a sheet
    // not there.
    struct Reached {
        std::size_t firstSheet = 0;
        std::size_t lastSheet = 0;
        formats::CellRange area;
    };
    std::optional<Reached> reached(std::size_t sheet, const formulas::Formula& formula, const formulas::Reference& ref) const;
    void addNeeds(std::size_t sheet, const formulas::Formula& formula, Needs& needs);
    void addNeeds(std::size_t sheet, const formats::CellFormula& formula, Needs& needs);
    const formulas::Formula* formulaOf(Sheet& sheet, const formats::CellFormula& formula);
    void parsedFormula(const formats::CellFormula& formula, formulas::Formula& into) const;
    // The formula's tree for a look at its references, valid until the next look.
    const formulas::Formula& lookAt(const formats::CellFormula& formula);
    bool formulaFollowsClock(std::size_t sheet, const formulas::Formula& formula);
    bool areaFollowsClock(std::size_t sheet, const formats::CellRange& area);

    formats::Workbook& workbook_;
    std::vector<std::unique_ptr<Sheet>> sheets_;
    std::optional<std::size_t> findSheet(std::string_view name) const;
    // Looked up by the name as written, without a string made of it.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };
    mutable std::unordered_map<std::string, std::optional<std::size_t>, NameHash, std::equal_to<>> sheetByName_;  // a formula names its sheets again and again
    mutable std::optional<std::string> lastSheetName_;
    mutable std::optional<std::size_t> lastSheetIndex_;
    std::unordered_map<std::uint64_t, bool> clockOf_;  // per formula cell; false while it is being looked into
    formulas::Formula looked_;
    std::vector<std::unique_ptr<formulas::Formula>> spareTrees_;  // let go of, their room kept
    std::vector<Sheet*> parsedIn_;  // the sheets holding trees
    std::vector<formulas::ScannedReference> scanned_;
    std::vector<formulas::BiffScannedReference> biffScanned_;
    std::unordered_map<std::size_t, std::unique_ptr<formulas::Formula>> nameFormulas_;  // by place among the names, parsed once
    int namesEntered_ = 0;  // names being looked into for the clock, one inside another
};

// What computing a range's formulas found. A cell is counted once, however many tables show it.
struct FormulaValues {
    // Formula cells the file kept no value for, now showing the value computed.
    std::size_t missing = 0;
    // Formula cells whose saved value differed from the computed one, which replaced it.
    std::size_t stale = 0;
    // Formula cells the engine cannot compute and the file kept no value for: they stay empty.
    struct Uncomputed {
        std::string table;         // as the statement named it
        std::size_t row = 0;       // the table's row, counted from 0 after its header row
        std::string address;       // "Лист1!F12"
        std::string why;
    };
    std::vector<Uncomputed> uncomputed;
};

// The moment TODAY() and NOW() give, the locale's decimal separator and the workbook's own
// calculation settings, for this check.
formulas::EvaluatorOptions evaluatorOptionsNow(const platform::LocaleSettings& locale,
                                               const formats::CalculationSettings& calculation = {});

// Computes every formula cell of `range` (read from `sheet` with its formulas) and puts the value
// in the cell where the saved one is missing or differs. One per open workbook: each formula is
// computed once, whichever tables show it.
class RangeFormulas {
public:
    RangeFormulas(formats::Workbook& workbook, const platform::LocaleSettings& locale);
    ~RangeFormulas();
    void compute(formats::RangeData& range, std::size_t sheet, const std::string& table);
    // A rectangle of a sheet (one that does not run to the sheet's last row or column), taken from
    // the sheet the formulas read, so that a sheet is read once for both, into `out`. A sheet
    // read first for it is read into `out` itself, which the formulas then read and which must
    // outlive this object; otherwise its texts point into the sheet, which lives as long as
    // this object, and its formulas stay there: `compute` finds them. Throws FormatError.
    void rectangle(std::size_t sheet, const formats::CellRange& rect, formats::RangeData& out);
    // A table filled by `rectangle` that goes away before this object: see WorkbookCells::giveBack.
    void giveBack(formats::RangeData& table);
    const FormulaValues& values() const { return values_; }

private:
    // What a computed formula cell shows in the table and counts (missing, stale, uncomputed).
    void take(const formats::CellFormula& f, const formulas::CellResult& result, formats::Cell& cell, formats::TextStore& texts,
              std::size_t sheet, const std::string& table, const formats::CellRange& rect);
    WorkbookCells cells_;
    formulas::Evaluator evaluator_;
    std::vector<std::string> sheetNames_;
    FormulaValues values_;
    std::unordered_map<std::uint64_t, bool> counted_;  // the places already counted
};

// "Лист1!F12"; a sheet name that is not one word stands in single quotes.
std::string cellAddressText(const std::string& sheetName, std::uint32_t row, std::uint32_t col);

}  // namespace terv::workbookdb
