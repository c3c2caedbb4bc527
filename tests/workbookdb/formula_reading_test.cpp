// The cells formulas reach are read as far as their references go: each sheet once, up to the
// last row wanted, chains of formulas through other sheets followed before any is computed,
// and a cell no reference named beforehand still read right.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/form_workbook.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_package.h"
#include "workbookdb/formats/format_error.h"
#include "workbookdb/formats/workbook.h"
#include "workbookdb/workbook_cells.h"

namespace terv::workbookdb::testing {
namespace {

using testsupport::CellSpec;
using testsupport::FormWorkbookSpec;

constexpr std::size_t kData = 0, kChecks = 1;
constexpr std::uint32_t kDataRows = 600;

// "Данные": A = row number, B = 2 × row, C = A + B as a formula; "Контроль": formulas over it.
FormWorkbookSpec dataAndChecks(const std::vector<std::string>& checks) {
    FormWorkbookSpec layout;
    auto& data = layout.sheet("Данные");
    for (std::uint32_t r = 0; r < kDataRows; ++r) {
        data.set(r, 0, static_cast<int>(r + 1));
        data.set(r, 1, static_cast<int>(2 * (r + 1)));
        const std::string row = std::to_string(r + 1);
        data.set(r, 2, CellSpec::formula("=A" + row + "+B" + row, CellSpec(static_cast<int>(3 * (r + 1)))));
    }
    auto& sheet = layout.sheet("Контроль");
    for (std::uint32_t k = 0; k < checks.size(); ++k) sheet.set(k, 0, CellSpec::formula(checks[k], CellSpec()));
    return layout;
}

class FormulaReading : public ::testing::Test {
protected:
    // The values of Контроль!A1… computed as the check computes a table's formulas.
    std::vector<double> computeChecks(const std::string& file, std::size_t count, std::size_t checksSheet = kChecks) {
        workbook = formats::openWorkbook(file);
        cells = std::make_unique<WorkbookCells>(*workbook);
        const formats::RangeData checks = workbook->readRange(checksSheet, formats::CellRange{0, 0, static_cast<std::uint32_t>(count - 1), 0});
        cells->prefetch(checksSheet, checks.formulas);
        formulas::EvaluatorOptions options;
        options.calculation = workbook->formulaContext().calculation;
        formulas::Evaluator evaluator(*cells, options);
        std::vector<double> values;
        for (std::uint32_t k = 0; k < count; ++k) {
            const formulas::CellResult& r = evaluator.cell(checksSheet, k, 0);
            EXPECT_TRUE(r.computed) << r.why;
            values.push_back(r.value.number);
        }
        return values;
    }

    testsupport::TempDir dir;
    std::unique_ptr<formats::Workbook> workbook;
    std::unique_ptr<WorkbookCells> cells;
};

TEST_F(FormulaReading, EachSheetIsReadOnceForEveryFormulaOfATableAndTheChainsTheyStart) {
    const std::string file = dir.utf8("form.xlsx");
    // C is a formula of the data sheet: the check's reference starts a chain into A and B.
    testsupport::writeFormXlsx(file, dataAndChecks({"=Данные!C10", "=SUM(Данные!C1:C5)-Данные!A40", "=Данные!C20*2"}));
    EXPECT_EQ(computeChecks(file, 3), (std::vector<double>{30, 45 - 40, 120}));
    EXPECT_EQ(cells->readsOf(kData), 1u);
}

TEST_F(FormulaReading, RowsBelowTheLastOneReachedAreNotRead) {
    const std::string file = dir.utf8("form.xlsx");
    testsupport::writeFormXlsx(file, dataAndChecks({"=Данные!C10+Данные!B30"}));
    // Damage far below the rows the check reaches: reading the sheet whole would refuse it.
    testsupport::patchZipMember(file, "xl/worksheets/sheet1.xml", [](std::string xml) {
        const std::size_t at = xml.find("<row r=\"500\"");
        EXPECT_NE(at, std::string::npos);
        return xml.insert(xml.find('>', at) + 1, "<c r=\"D500\" t=\"zz\"><v>1</v></c>");
    });
    EXPECT_EQ(computeChecks(file, 1), (std::vector<double>{30 + 60}));
    EXPECT_THROW(workbook->readRange(kData, std::nullopt), formats::FormatError);
}

TEST_F(FormulaReading, AReferenceOverSeveralSheetsReadsTheSameRowsOfEach) {
    FormWorkbookSpec layout;
    for (const char* name : {"Раздел 1", "Раздел 2", "Раздел 3"}) {
        auto& sheet = layout.sheet(name);
        for (std::uint32_t r = 0; r < kDataRows; ++r) sheet.set(r, 0, static_cast<int>(r + 1));
    }
    layout.sheet("Контроль").set("A1", CellSpec::formula("=SUM('Раздел 1:Раздел 3'!A10)", CellSpec()));
    const std::string file = dir.utf8("form.xlsx");
    testsupport::writeFormXlsx(file, layout);
    // The middle sheet is damaged far below row 10: read whole, it would be refused.
    testsupport::patchZipMember(file, "xl/worksheets/sheet2.xml", [](std::string xml) {
        const std::size_t at = xml.find("<row r=\"500\"");
        EXPECT_NE(at, std::string::npos);
        return xml.insert(xml.find('>', at) + 1, "<c r=\"D500\" t=\"zz\"><v>1</v></c>");
    });
    EXPECT_EQ(computeChecks(file, 1, 3), (std::vector<double>{30}));
    for (std::size_t sheet = 0; sheet < 3; ++sheet) EXPECT_EQ(cells->readsOf(sheet), 1u) << sheet;
}

TEST_F(FormulaReading, WholeColumnsEndWhereTheirCellsEnd) {
    const std::string file = dir.utf8("form.xlsx");
    testsupport::writeFormXlsx(file, dataAndChecks({"=SUM(Данные!A:A)", "=COUNT(Данные!B:C)", "=COUNTA(Данные!D:D)"}));
    EXPECT_EQ(computeChecks(file, 3), (std::vector<double>{kDataRows * (kDataRows + 1) / 2.0, 2.0 * kDataRows, 0}));
}

TEST_F(FormulaReading, ACellNoReferenceNamedBeforehandIsStillReadRight) {
    const std::string file = dir.utf8("form.xlsx");
    // Each data formula reaches the next row's: a chain longer than is followed before computing.
    FormWorkbookSpec layout = dataAndChecks({"=Данные!E1"});
    auto& data = layout.sheet("Данные");
    for (std::uint32_t r = 0; r < 40; ++r) {
        const std::string next = std::to_string(r + 2);
        data.set(r, 4, CellSpec::formula(r + 1 < 40 ? "=A" + std::to_string(r + 1) + "+E" + next : "=A40", CellSpec()));
    }
    testsupport::writeFormXlsx(file, layout);
    EXPECT_EQ(computeChecks(file, 1), (std::vector<double>{40 * 41 / 2.0}));
    // The chain is followed a few steps, then the sheet is read whole: not once per step.
    EXPECT_LE(cells->readsOf(kData), 4u);
}

TEST_F(FormulaReading, ATableTakenAfterItsSheetWasReadForFormulasSeesTheSameCells) {
    const std::string file = dir.utf8("form.xlsx");
    testsupport::writeFormXlsx(file, dataAndChecks({"=Данные!C3"}));
    EXPECT_EQ(computeChecks(file, 1), (std::vector<double>{9}));
    const std::size_t reads = cells->readsOf(kData);
    // A rectangle of a sheet read only in part: the sheet is read again to cover it, once.
    const formats::RangeData& block = cells->covering(kData, formats::CellRange{0, 0, 99, 2});
    EXPECT_EQ(block.at(99 - block.range.firstRow, 1 - block.range.firstCol).number(), 200);
    EXPECT_EQ(&cells->covering(kData, formats::CellRange{5, 1, 9, 1}), &block);
    EXPECT_EQ(cells->readsOf(kData), reads + 1);
}

TEST_F(FormulaReading, AWorkbookCountingDatesFrom1904ComputesItsSerials) {
    // The same date is serial 45356 in a workbook counting from 1900 and 43894 in one from 1904;
    // Excel and LibreOffice compute with the workbook's own.
    for (const bool date1904 : {false, true}) {
        FormWorkbookSpec layout;
        layout.date1904 = date1904;
        layout.sheet("Данные").set("A1", CellSpec::date({2024, 3, 5})).set("A2", CellSpec::date({2024, 1, 1}));
        layout.sheet("Контроль").set("A1", CellSpec::formula("=Данные!A1*1", CellSpec())).set("A2", CellSpec::formula("=Данные!A1-Данные!A2", CellSpec()));
        const std::string file = dir.utf8(date1904 ? "form-1904.xlsx" : "form-1900.xlsx");
        testsupport::writeFormXlsx(file, layout);
        EXPECT_EQ(computeChecks(file, 2), (std::vector<double>{date1904 ? 43894.0 : 45356.0, 64})) << (date1904 ? "1904" : "1900");
    }
}

}  // namespace
}  // namespace terv::workbookdb::testing
