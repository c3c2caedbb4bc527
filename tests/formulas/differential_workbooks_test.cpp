// The differential workbook as LibreOffice saved it, .xls and .ods, read through the readers:
// every formula cell computed from the file (BIFF tokens with their 3-D references and names of
// each scope, OpenFormula with a sheet's own names) against the value LibreOffice computed.

#include <gtest/gtest.h>

#include <iostream>

#include <xlsxwriter.h>

#include "tests/formulas/differential_fixture.h"
#include "tests/formulas/memory_source.h"
#include "tests/support/temp_dir.h"
#include "workbookdb/formats/workbook.h"
#include "workbookdb/workbook_cells.h"

namespace terv::formulas::testing {
namespace {

// Formulas LibreOffice computes but writes to an .xls as another formula: the engine computes
// what the file holds, and LibreOffice's value cannot be had from it.
struct WrittenOtherwise {
    const char* formula;  // as written in the .xlsx
    const char* why;
};

const WrittenOtherwise kOtherwiseInXls[] = {
    {"=#DIV/0!+1", "every error constant is written as #N/A"},
    {"=#REF!", "every error constant is written as #N/A"},
    {"=1+#VALUE!", "every error constant is written as #N/A"},
    {"=SUM(Данные!1:1)", "a whole row is wider than the 256 columns of .xls: written as #REF!"},
    {"=ТолькоДанные", "a name it found no definition for is written as the text it kept"},
    {"=НетТакого", "a name it found no definition for is written as the text it kept"},
    {"=SUM(НетТакого)", "a name it found no definition for is written as the text it kept"},
    {"=IFERROR(НетТакого,0)", "a name it found no definition for is written as the text it kept"},
    {"='Лист 2'!F2", "reads =ТолькоДанные on \"Лист 2\""},
};

const WrittenOtherwise* writtenOtherwise(const std::string& extension, const std::string& formula) {
    if (extension != "xls") return nullptr;
    for (const WrittenOtherwise& w : kOtherwiseInXls)
        if (formula == w.formula) return &w;
    return nullptr;
}

class DifferentialWorkbook : public ::testing::TestWithParam<const char*> {};

TEST_P(DifferentialWorkbook, EveryFormulaGivesLibreOfficesValue) {
    const Fixture& f = fixture();
    ASSERT_GT(f.formulas.size(), 900u) << "the fixture is missing or cut short";
    auto workbook = formats::openWorkbook(std::string(TERV_DIFFERENTIAL_DIR) + "/formulas." + GetParam());
    ASSERT_EQ(workbook->sheetNames(), f.sheets);
    workbookdb::WorkbookCells cells(*workbook);
    EvaluatorOptions options;
    options.decimalSeparator = ',';  // LibreOffice made the fixture in the Russian locale
    Evaluator evaluator(cells, options);
    std::size_t differences = 0, compared = 0;
    for (const Expected& e : f.formulas) {
        auto [row, col] = cellAddress(e.cell);
        const CellContent content = cells.cell(e.sheet, row, col);
        ASSERT_NE(content.formula, nullptr) << f.sheets[e.sheet] << "!" << e.cell << " holds no formula in the file";
        auto d = difference(e, evaluator.cell(e.sheet, row, col));
        if (const WrittenOtherwise* w = writtenOtherwise(GetParam(), e.xlsx)) {
            // Kept honest: a formula the file holds as LibreOffice computed it leaves the list.
            EXPECT_TRUE(d) << e.xlsx << " is no longer written otherwise (" << w->why << ")";
            continue;
        }
        ++compared;
        if (d) {
            ++differences;
            ADD_FAILURE() << f.sheets[e.sheet] << "!" << e.cell << " " << e.xlsx << ": " << *d;
        }
    }
    std::cout << "compared " << compared << " formula cells, " << differences << " differences\n";
}

INSTANTIATE_TEST_SUITE_P(SavedByLibreOffice, DifferentialWorkbook, ::testing::Values("xls", "ods"),
                         [](const auto& info) { return std::string(info.param); });

// A summary form as a script writes it (no values saved): the summary sums the sections with
// 3-D references, and each section's own name hides the workbook's.
TEST(DifferentialWorkbook, ASummaryFormWrittenByAScriptIsComputed) {
    testsupport::TempDir dir;
    const std::string path = dir.utf8("свод.xlsx");
    lxw_workbook* book = workbook_new(path.c_str());
    lxw_worksheet* summary = workbook_add_worksheet(book, "Итог");
    const char* sections[] = {"Раздел 1", "Раздел 2", "Раздел 3"};
    double value = 1;
    for (const char* name : sections) {
        lxw_worksheet* sheet = workbook_add_worksheet(book, name);
        worksheet_write_number(sheet, 9, 3, value, nullptr);  // D10
        worksheet_write_formula(sheet, 0, 1, "=Норма*D10", nullptr);
        value *= 2;
    }
    workbook_define_name(book, "Норма", "=0.05");
    workbook_define_name(book, "'Раздел 2'!Норма", "=0.5");
    workbook_define_name(book, "Разделы", "='Раздел 1:Раздел 3'!$D$10");
    worksheet_write_formula(summary, 0, 0, "=SUM('Раздел 1:Раздел 3'!D10)", nullptr);
    worksheet_write_formula(summary, 1, 0, "=SUM('Раздел 3:Раздел 1'!B1)", nullptr);
    worksheet_write_formula(summary, 2, 0, "='Раздел 2'!Норма", nullptr);
    worksheet_write_formula(summary, 3, 0, "=COUNT(Разделы)+Норма", nullptr);
    worksheet_write_formula(summary, 4, 0, "='Раздел 1:Раздел 3'!D10", nullptr);
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);

    auto workbook = formats::openWorkbook(path);
    workbookdb::WorkbookCells cells(*workbook);
    Evaluator evaluator(cells, EvaluatorOptions{});
    struct Want {
        std::uint32_t row;
        ValueKind kind;
        double number;
    };
    // 0.05·1 + 0.5·2 + 0.05·4 on the sections; 3 sections counted, plus the workbook's Норма
    for (const Want& w : {Want{0, ValueKind::Number, 7}, Want{1, ValueKind::Number, 1.25}, Want{2, ValueKind::Number, 0.5},
                          Want{3, ValueKind::Number, 3.05}, Want{4, ValueKind::Error, 0}}) {
        const CellResult& r = evaluator.cell(0, w.row, 0);
        ASSERT_TRUE(r.computed) << "A" << w.row + 1 << ": " << r.why;
        EXPECT_EQ(r.value.kind, w.kind) << "A" << w.row + 1;
        if (w.kind == ValueKind::Number) EXPECT_DOUBLE_EQ(r.value.number, w.number) << "A" << w.row + 1;
        else EXPECT_EQ(r.value.error, ErrorKind::Value) << "A" << w.row + 1;
    }
}

}  // namespace
}  // namespace terv::formulas::testing
