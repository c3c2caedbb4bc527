// The formula engine on what a form's T_Check holds: thousands of check formulas over a data
// sheet, each an IF over comparisons, sums, rounding or a COUNTIF. Parsing and computing are
// measured apart; cells come from a dense grid, as the workbook model gives them.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "workbookdb/formulas/evaluator.h"
#include "workbookdb/formulas/text_parsers.h"

namespace {

using namespace terv;
using namespace terv::formulas;

// The COUNTIF text in checkText spells this 500 out as $A$1:$A$500, so the two must change
// together.
constexpr std::uint32_t kDataRows = 500;
constexpr std::uint32_t kDataCols = 12;
constexpr std::uint32_t kChecks = 5000;

// Sheet 0 is the data grid, sheet 1 the checks, one per row in column 0; sheetIndex, cell,
// usedArea and computeChecks all rely on this numbering. Formulas are held by pointer, so they
// must outlive the source.
class GridSource : public CellSource {
public:
    GridSource() {
        data_.resize(kDataRows * kDataCols);
        // Fills whole numbers from 0 to 100: B8 is row 7, column 1, so its value is 7*7 + 1*3 =
        // 52, kept at index 7*12 + 1 = 85.
        for (std::uint32_t r = 0; r < kDataRows; ++r)
            for (std::uint32_t c = 0; c < kDataCols; ++c) data_[r * kDataCols + c].saved = formats::Cell::ofNumber((r * 7 + c * 3) % 101);
        checks_.resize(kChecks);
    }
    void setCheck(std::uint32_t row, const Formula* f) { checks_[row].formula = f; }

    std::size_t sheetCount() const override { return 2; }
    std::optional<std::size_t> sheetIndex(std::string_view name) const override {
        if (name == "Форма") return 0;
        if (name == "T_Check") return 1;
        return std::nullopt;
    }
    std::optional<NameTarget> definedName(std::string_view) const override { return std::nullopt; }
    CellContent cell(std::size_t sheet, std::uint32_t row, std::uint32_t col) override {
        // A position outside the grid gives empty content instead of reading past the vector.
        if (sheet == 0) return row < kDataRows && col < kDataCols ? data_[row * kDataCols + col] : CellContent{};
        return row < kChecks && col == 0 ? checks_[row] : CellContent{};
    }
    formats::CellRange usedArea(std::size_t sheet, const formats::CellRange&) override {
        return sheet == 0 ? formats::CellRange{0, 0, kDataRows - 1, kDataCols - 1} : formats::CellRange{0, 0, kChecks - 1, 0};
    }

private:
    std::vector<CellContent> data_;
    std::vector<CellContent> checks_;
};

// The row cycles through 500 values and the kind through 6, so the texts repeat every 1500 checks.
// For i = 7 the row is 8 and the kind 1: D8 is 58, E8 61 and F8 64, so |58 - 125| = 67 exceeds
// 0.001 and the check yields 1.
std::string checkText(std::uint32_t i) {
    const std::string r = std::to_string(i % kDataRows + 1);
    switch (i % 6) {
    case 0: return "IF(Форма!B" + r + "<>Форма!C" + r + ",1,0)";
    case 1: return "IF(ABS(Форма!D" + r + "-(Форма!E" + r + "+Форма!F" + r + "))>0.001,1,0)";
    case 2: return "IF(SUM(Форма!B" + r + ":J" + r + ")<>Форма!K" + r + ",1,0)";
    case 3: return "IF(ROUND(Форма!B" + r + ",2)=ROUND(Форма!C" + r + ",2),0,1)";
    case 4: return "IF(AND(Форма!B" + r + ">=0,Форма!C" + r + ">=0,Форма!L" + r + "<>\"\"),0,1)";
    default: return "IF(COUNTIF(Форма!$A$1:$A$500,Форма!A" + r + ")>1,1,0)";
    }
}

void parseChecks(benchmark::State& state) {
    std::vector<std::string> texts;
    for (std::uint32_t i = 0; i < kChecks; ++i) texts.push_back(checkText(i));
    for (auto _ : state) {
        for (const std::string& t : texts) {
            Formula f = parseXlsxFormula(t);
            benchmark::DoNotOptimize(f.root());
        }
    }
    state.SetItemsProcessed(state.iterations() * kChecks);
}
BENCHMARK(parseChecks)->Unit(benchmark::kMillisecond);

void computeChecks(benchmark::State& state) {
    std::vector<Formula> formulas;
    formulas.reserve(kChecks);
    for (std::uint32_t i = 0; i < kChecks; ++i) formulas.push_back(parseXlsxFormula(checkText(i)));
    GridSource source;
    // Addresses are taken only once the vector is full, since growth could move the formulas.
    for (std::uint32_t i = 0; i < kChecks; ++i) source.setCheck(i, &formulas[i]);
    double failed = 0;
    for (auto _ : state) {
        // A new evaluator for each pass, so no result held by the last one shortens the work.
        Evaluator evaluator(source, EvaluatorOptions{});
        // Each pass starts from zero, so the counter reports the failures of one pass and does not
        // grow with the iterations.
        failed = 0;
        for (std::uint32_t i = 0; i < kChecks; ++i) failed += evaluator.cell(1, i, 0).value.number;
        benchmark::DoNotOptimize(failed);
    }
    state.SetItemsProcessed(state.iterations() * kChecks);
    state.counters["failed"] = failed;
}
BENCHMARK(computeChecks)->Unit(benchmark::kMillisecond);

}  // namespace
