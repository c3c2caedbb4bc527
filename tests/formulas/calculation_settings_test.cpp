// The same formulas in .ods workbooks that LibreOffice saved with different calculation settings
// (tests/formulas/differential/settings, made by make-settings-fixtures beside them): read by the
// program's own reader, every formula computed under the settings the file carries gives the
// value LibreOffice computed and saved, or, where the file's settings ask for what the engine
// does not compute (a regular expression, precision as shown), is left to that saved value.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "workbookdb/formats/workbook.h"
#include "workbookdb/workbook_cells.h"

namespace terv::formulas {
namespace {

const std::string kNotComputable = "не вычисляется";

std::string fixture(const std::string& name) { return std::string(TERV_SETTINGS_FIXTURES) + "/" + name + ".ods"; }

std::string describe(const Value& v) {
    std::ostringstream s;
    s.precision(17);
    switch (v.kind) {
    case ValueKind::Number: s << "number " << v.number; break;
    case ValueKind::Text: s << "text \"" << v.text << "\""; break;
    case ValueKind::Boolean: s << (v.number != 0 ? "TRUE" : "FALSE"); break;
    case ValueKind::Error: s << "error " << errorText(v.error); break;
    case ValueKind::Empty: s << "empty"; break;
    default: s << "reference"; break;
    }
    return s.str();
}

// Whether the engine's value is the one LibreOffice saved in the cell.
bool sameAsSaved(const formats::Cell& saved, const Value& v) {
    switch (saved.kind()) {
    case formats::CellKind::Number:
    case formats::CellKind::DateTime:
    case formats::CellKind::Boolean: {
        if (v.kind != ValueKind::Number && v.kind != ValueKind::Boolean) return false;
        const double x = saved.number();
        return v.number == x || std::fabs(v.number - x) <= 1e-12 * std::max(std::fabs(x), std::fabs(v.number));
    }
    case formats::CellKind::Text: return v.kind == ValueKind::Text && v.text == saved.text();
    case formats::CellKind::Error: {
        // LibreOffice's own Err:5xx stands where the other suites name #VALUE! and the like.
        const auto kind = errorFromText(saved.text());
        return v.kind == ValueKind::Error && (kind ? *kind == v.error : v.error != ErrorKind::NA);
    }
    case formats::CellKind::Empty: return v.kind == ValueKind::Empty || (v.kind == ValueKind::Text && v.text.empty());
    }
    return false;
}

struct Outcome {
    std::size_t formulas = 0;
    std::vector<std::string> differences;  // where the engine's result is not what the file says it must be
};

// Every formula of sheet Формулы (column A; column B says when it must stay uncomputed) under
// the options given.
Outcome computeFormulas(formats::Workbook& book, const EvaluatorOptions& options) {
    workbookdb::WorkbookCells cells(book);
    Evaluator evaluator(cells, options);
    const auto sheet = cells.sheetIndex("Формулы");
    EXPECT_TRUE(sheet.has_value());
    Outcome out;
    if (!sheet) return out;
    const formats::RangeData& data = cells.covering(*sheet, formats::CellRange{0, 0, formats::kMaxRows - 1, formats::kMaxCols - 1});
    for (const formats::CellFormula& f : data.formulas) {
        if (f.col != 0) continue;
        ++out.formulas;
        const CellContent b = cells.cell(*sheet, f.row, 1);
        const bool mustStay = b.saved.kind() == formats::CellKind::Text && b.saved.text() == kNotComputable;
        const formats::Cell saved = cells.cell(*sheet, f.row, 0).saved;
        const CellResult& r = evaluator.cell(*sheet, f.row, 0);
        std::string what = "A" + std::to_string(f.row + 1) + " " + std::string(f.source) + ": ";
        if (mustStay) {
            if (r.computed) out.differences.push_back(what + "computed as " + describe(r.value) + ", LibreOffice reads it otherwise");
        } else if (!r.computed) {
            out.differences.push_back(what + "not computed: " + r.why);
        } else if (!sameAsSaved(saved, r.value)) {
            out.differences.push_back(what + "LibreOffice " + describe(valueOfCell(saved)) + ", engine " + describe(r.value));
        }
    }
    return out;
}

EvaluatorOptions optionsOf(const formats::Workbook& book) {
    return workbookdb::evaluatorOptionsNow(platform::LocaleSettings{}, book.formulaContext().calculation);
}

class CalculationSettings : public ::testing::TestWithParam<const char*> {};

TEST_P(CalculationSettings, EveryFormulaGivesLibreOfficesValueUnderTheFilesSettings) {
    const auto book = formats::openWorkbook(fixture(GetParam()));
    const Outcome outcome = computeFormulas(*book, optionsOf(*book));
    ASSERT_GT(outcome.formulas, 50u) << "the fixture is missing or cut short";
    for (const std::string& d : outcome.differences) ADD_FAILURE() << GetParam() << ": " << d;
    std::cout << GetParam() << ": compared " << outcome.formulas << " formula cells, " << outcome.differences.size() << " differences\n";
}

// The fixture shows the setting: computed with an .xlsx file's fixed settings instead, some of
// its formulas come out otherwise than LibreOffice computed them.
TEST_P(CalculationSettings, TheFixedSettingsOfTheOtherFormatsGiveOtherValues) {
    const auto book = formats::openWorkbook(fixture(GetParam()));
    EvaluatorOptions fixed = optionsOf(*book);
    fixed.calculation = formats::CalculationSettings{};
    EXPECT_FALSE(computeFormulas(*book, fixed).differences.empty());
}

std::string caseName(const ::testing::TestParamInfo<const char*>& info) {
    std::string name;
    for (const char* c = info.param; *c; ++c) name += *c == '-' ? '_' : *c;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Files, CalculationSettings,
                         ::testing::Values("odf-defaults", "libreoffice-new", "no-wildcards", "part-of-cell", "regular-expressions",
                                           "null-date-1904", "precision-as-shown", "iterations"),
                         caseName);

// A workbook LibreOffice took from Excel's formats keeps their behaviour, and so does one that
// asks for wildcards and regular expressions both (LibreOffice reads the wildcards): the engine
// gives LibreOffice's values with the fixed settings as with the file's own.
class SettingsOfExcelsKind : public ::testing::TestWithParam<const char*> {};

TEST_P(SettingsOfExcelsKind, GiveLibreOfficesValuesEitherWay) {
    const auto book = formats::openWorkbook(fixture(GetParam()));
    EvaluatorOptions fixed = optionsOf(*book);
    fixed.calculation = formats::CalculationSettings{};
    for (const EvaluatorOptions& options : {optionsOf(*book), fixed}) {
        const Outcome outcome = computeFormulas(*book, options);
        EXPECT_GT(outcome.formulas, 50u);
        for (const std::string& d : outcome.differences) ADD_FAILURE() << GetParam() << ": " << d;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, SettingsOfExcelsKind, ::testing::Values("case-ignored", "wildcards-and-regular-expressions"), caseName);

}  // namespace
}  // namespace terv::formulas
