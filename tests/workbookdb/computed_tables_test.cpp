// A table shows what its cells' formulas give, whatever the file saved for them, following
// references through other sheets and names; what was computed is counted once a cell.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "workbookdb/formats/workbook.h"
#include "workbookdb/workbook_database.h"

namespace terv::workbookdb::testing {
namespace {

struct StatementCase {
    const char* name;
    const char* file;  // in tests/fixtures/formulas
    const char* statement;
    std::vector<std::string> values;  // the first column's rows, as their texts print
    std::size_t missing;
    std::size_t stale;
};

void PrintTo(const StatementCase& c, std::ostream* os) { *os << c.file << ": " << c.statement; }

class ComputedTable : public ::testing::TestWithParam<StatementCase> {};

TEST_P(ComputedTable, ShowsWhatTheFormulasGive) {
    const StatementCase& c = GetParam();
    platform::LocaleSettings locale;
    WorkbookDatabase db(formats::openWorkbook(std::string(TERV_FORMULA_FIXTURES) + "/" + c.file), locale);
    const ResultSet result = db.execute(c.statement);
    std::vector<std::string> got;
    for (const auto& row : result.rows) got.push_back(row.at(0).toText(locale));
    EXPECT_EQ(got, c.values);
    EXPECT_EQ(db.formulaValues().missing, c.missing);
    EXPECT_EQ(db.formulaValues().stale, c.stale);
    EXPECT_TRUE(db.formulaValues().uncomputed.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ComputedTable,
    ::testing::Values(
        // openpyxl kept no values: the code is a text formula
        StatementCase{"TextFormulaWithoutValue", "script-form.xlsx", "Select Val from Data_Adr Where ID_Element = 'P_OKUD'", {"0609540"}, 3, 0},
        // the filter reads the computed Result, and the Name formula reads a sum on another sheet
        StatementCase{"FilterOnComputedResults", "script-form.xlsx", "Select Name from T_Check where Result>0 Order by ID_Section",
                      {"Раздел 1: отпуск равен плану", "Раздел 2: сумма факта 425"}, 4, 0},
        // a name over formulas that read another sheet's formulas; its header row is computed too
        StatementCase{"ChainThroughSheets", "script-written.xlsx", "Select * from Checks", {"1"}, 2, 0},
        StatementCase{"OdsWithoutValues", "script-form.ods", "Select Result from T_Check", {"1", "0", "1"}, 4, 0},
        // LibreOffice saved 0 for the text formula in the .xls
        StatementCase{"StaleTextOfAnXls", "stale-form.xls", "Select Val from Data_Adr Where ID_Element = 'P_FormName'",
                      {"Сведения о отпуске тепла"}, 0, 2},
        // values saved by LibreOffice that match: nothing counted, the shared formula computed
        StatementCase{"MatchingSavedValues", "formulas.xls", "Select * from [Данные$C1:C5]", {"22", "33", "44", "55"}, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ComputedTables, ACellShownByTwoTablesIsCountedOnce) {
    platform::LocaleSettings locale;
    WorkbookDatabase db(formats::openWorkbook(std::string(TERV_FORMULA_FIXTURES) + "/script-form.xlsx"), locale);
    db.execute("Select Result from T_Check");
    const std::size_t once = db.formulaValues().missing;
    db.execute("Select * from [Контроль$F1:F4]");
    EXPECT_EQ(db.formulaValues().missing, once);
}

}  // namespace
}  // namespace terv::workbookdb::testing
