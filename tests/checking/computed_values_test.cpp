// The check reads what the form's formulas give: forms whose saved values are missing (written by
// a script) or stale (data changed without recalculation) get the captions and failed checks of
// LibreOffice's recalculation, and a line saying so; a form whose saved values all match gets
// the section it always had.

#include "checking/form_checker.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text_file.h"
#include "tests/support/form_workbook.h"
#include "tests/support/locale_environment.h"
#include "tests/support/report_lines.h"
#include "tests/support/temp_dir.h"

namespace terv::checking {
namespace {

using testsupport::CellRows;
using testsupport::CellSpec;
using testsupport::FormWorkbookSpec;
using testsupport::TempDir;

const std::string kNoErrors = "Ошибки в документе не найдены.";

std::string savedValuesLine(const std::string& what) {
    return "Значения, сохранённые в файле, " + what + "; проверка выполнена по значениям, которые дают формулы.";
}

// The report is written in the system's code page (UTF-8 under the C locale on POSIX, the ANSI
// code page on Windows): the expectations, written in UTF-8, are turned into it.
std::vector<std::string> ansi(std::vector<std::string> lines) {
    for (auto& line : lines) line = platform::toAnsi(line);
    return lines;
}

std::vector<std::string> fileLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class ComputedValues : public ::testing::Test {
protected:
    ComputedValues() {
        checker.services().clock = [] { return LocalDateTime{2024, 3, 5, 9, 5, 3}; };
        checker.services().localeSettings = [] { return platform::LocaleSettings{}; };
    }

    // The section's lines between its date line and «Проверка завершена».
    std::vector<std::string> sectionBody(const std::string& file, SectionSummary* summary = nullptr) {
        const RunResult result = checker.checkEntries({{file, true}}, report);
        EXPECT_EQ(result.outcome, RunOutcome::Finished) << result.errorMessage;
        if (result.sections.size() != 1) return {"no section"};
        if (summary) *summary = result.sections[0];
        std::vector<std::string> lines = testsupport::reportLinesOf(testsupport::readBytes(report));
        std::vector<std::string> body;
        for (std::size_t i = 2; i < lines.size() && lines[i].rfind(platform::toAnsi("Проверка завершена"), 0) != 0; ++i) body.push_back(lines[i]);
        return body;
    }

    std::string reportBytes(const std::string& file) {
        checker.checkEntries({{file, true}}, report);
        const std::string bytes = testsupport::readBytes(report);
        return bytes.substr(bytes.find('\n'));  // without the file's own name
    }

    testsupport::ScopedLocaleEnvironment env{"C"};
    TempDir dir;
    std::string report = dir.utf8("Errors.txt");
    FormChecker checker{CheckingServices{[](const std::string&) {}}};
};

// Forms made outside the tests (tests/fixtures/formulas/make-form-fixtures): the lines LibreOffice's
// recalculation gives are committed beside each.
struct FixtureCase {
    const char* name;
    const char* file;
    const char* valuesLine;
    int missing;
    int stale;
};

void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.file; }

class RecalculatedFixture : public ComputedValues, public ::testing::WithParamInterface<FixtureCase> {};

TEST_P(RecalculatedFixture, GivesLibreOfficesSectionAndSaysSo) {
    const FixtureCase& c = GetParam();
    const std::string file = std::string(TERV_FORMULA_FIXTURES) + "/" + c.file;
    std::vector<std::string> expected = fileLines(file + ".expected");
    ASSERT_GE(expected.size(), 3u) << "the expectation of " << c.file << " is missing";
    expected.push_back(savedValuesLine(c.valuesLine));
    SectionSummary summary;
    EXPECT_EQ(sectionBody(file, &summary), ansi(expected));
    EXPECT_TRUE(summary.recognised);
    EXPECT_EQ(summary.formCode, "0609540");
    EXPECT_EQ(summary.missingValues, c.missing);
    EXPECT_EQ(summary.staleValues, c.stale);
    EXPECT_EQ(summary.uncomputedCells, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, RecalculatedFixture,
    ::testing::Values(
        // openpyxl: every formula without a value, P_OKUD among them (="0609"&"540")
        FixtureCase{"ScriptWrittenXlsx", "script-form.xlsx", "отсутствовали у 7 формул", 7, 0},
        FixtureCase{"ScriptWrittenOds", "script-form.ods", "отсутствовали у 7 формул", 7, 0},
        // LibreOffice saved the text formulas' values as 0 in the .xls («Организация: 0») and kept
        // a check's name made before the data changed
        FixtureCase{"StaleXls", "stale-form.xls", "не совпадали с формулами формы у 3 формул", 0, 3},
        FixtureCase{"StaleOds", "stale-form.ods", "не совпадали с формулами формы у 1 формулы", 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A form written by libxlsxwriter, each formula with the value given as its saved one.
FormWorkbookSpec formWith(const CellSpec& organisation, const CellSpec& firstResult, const CellSpec& secondResult,
                          std::vector<std::vector<CellSpec>> extraTitle = {}) {
    FormWorkbookSpec layout;
    CellRows title{{"ID_Element", "Name", "Val"},
                   {"P_OKUD", "Код формы по ОКУД: ", "0606024"},
                   {"P_FormName", "Форма: ", "Сведения о тепловой энергии"},
                   {"P_Name", "Организация: ", organisation}};
    for (auto& row : extraTitle) title.push_back(std::move(row));
    layout.table("Data_Adr", "Титул", "A1", title);
    layout.sheet("Данные").set("B2", 125.5).set("B3", 40);
    layout.table("T_Check", "Контроль", "A1",
                 CellRows{{"ID_Form", "ID_Section", "ID_Rule", "ID_Check", "Name", "Result"},
                          {1, 1, 1, 1, "Раздел 1: выработка не больше 100", firstResult},
                          {1, 1, 1, 2, "Раздел 1: отпуск не больше выработки", secondResult}});
    return layout;
}

const std::string kFirst = "=IF(Данные!B2>100,1,0)";
const std::string kSecond = "=IF(Данные!B3>Данные!B2,1,0)";
const std::string kOrganisation = "=\"ООО «Ромашка»\"";

TEST_F(ComputedValues, TheClockIsFollowedThroughReferencesOverSeveralSheetsAndThroughNames) {
    FormWorkbookSpec layout = formWith("ООО «Ромашка»", 0, 0,
                                       {{"P_Sum", "Сумма: ", CellSpec::formula("=SUM('Дни 1:Дни 2'!A1)", 80000)},
                                        {"P_Named", "Вчера: ", CellSpec::formula("=Сегодня-1", 39999)}});
    layout.sheet("Дни 1").set("A1", CellSpec::formula("=TODAY()", 40000));
    layout.sheet("Дни 2").set("A1", CellSpec::formula("=TODAY()", 40000));
    layout.defineName("Сегодня", "=TODAY()");
    writeFormXlsx(dir.file("today.xlsx"), layout);
    SectionSummary summary;
    EXPECT_EQ(sectionBody(dir.utf8("today.xlsx"), &summary),
              ansi(std::vector<std::string>{"Форма: Сведения о тепловой энергии", "Организация: ООО «Ромашка»", kNoErrors}));
    EXPECT_EQ(summary.staleValues, 0);
}

TEST_F(ComputedValues, StaleSavedValuesOfAnXlsxGiveWayToTheFormulas) {
    writeFormXlsx(dir.file("stale.xlsx"),
                  formWith(CellSpec::formula(kOrganisation, 0), CellSpec::formula(kFirst, 0), CellSpec::formula(kSecond, 0)));
    SectionSummary summary;
    EXPECT_EQ(sectionBody(dir.utf8("stale.xlsx"), &summary),
              ansi(std::vector<std::string>{"Форма: Сведения о тепловой энергии", "Организация: ООО «Ромашка»", "Раздел 1: выработка не больше 100",
                                        savedValuesLine("не совпадали с формулами формы у 2 формул")}));
    EXPECT_EQ(summary.staleValues, 2);
    EXPECT_EQ(summary.missingValues, 0);
}

TEST_F(ComputedValues, AFormWhoseSavedValuesMatchKeepsItsSectionByteForByte) {
    writeFormXlsx(dir.file("formulas.xlsx"),
                  formWith(CellSpec::formula(kOrganisation, "ООО «Ромашка»"), CellSpec::formula(kFirst, 1), CellSpec::formula(kSecond, 0)));
    writeFormXlsx(dir.file("values.xlsx"), formWith("ООО «Ромашка»", 1, 0));
    const std::string withValues = reportBytes(dir.utf8("values.xlsx"));
    EXPECT_EQ(reportBytes(dir.utf8("formulas.xlsx")), withValues);
    EXPECT_NE(withValues.find(platform::toAnsi("Раздел 1: выработка не больше 100")), std::string::npos) << withValues;
}

TEST_F(ComputedValues, ADifferenceInTheLastBitsOfANumberIsNoStaleness) {
    // 0.1+0.2 is 0.30000000000000004 computed; a writer may save 0.3.
    writeFormXlsx(dir.file("close.xlsx"), formWith("ООО «Ромашка»", CellSpec::formula("=IF(0.1+0.2>0.3,1,0)+0.1+0.2", 0.3), 0));
    SectionSummary summary;
    const auto body = sectionBody(dir.utf8("close.xlsx"), &summary);
    EXPECT_EQ(summary.staleValues, 0);
    EXPECT_EQ(body.size(), 3u) << body.back();
}

TEST_F(ComputedValues, ValuesThatFollowTheClockAreNoSignOfStaleness) {
    // Saved on another day: TODAY() and a cell computed from it differ from what they give now.
    writeFormXlsx(dir.file("today.xlsx"), formWith("ООО «Ромашка»", 0, 0,
                                                   {{"P_Date", "Дата: ", CellSpec::formula("=TODAY()", 40000)},
                                                    {"P_Day", "День: ", CellSpec::formula("=Титул!C5-1", 39999)}}));
    SectionSummary summary;
    EXPECT_EQ(sectionBody(dir.utf8("today.xlsx"), &summary),
              ansi(std::vector<std::string>{"Форма: Сведения о тепловой энергии", "Организация: ООО «Ромашка»", kNoErrors}));
    EXPECT_EQ(summary.staleValues, 0);
}

TEST_F(ComputedValues, ACheckThatCannotBeComputedAndHasNoValueIsNamed) {
    // INDIRECT is not computed; without a saved value the check has no result at all.
    writeFormXlsx(dir.file("indirect.xlsx"), formWith("ООО «Ромашка»", CellSpec::formula("=INDIRECT(\"Данные!B2\")", CellSpec()), 0));
    SectionSummary summary;
    const auto body = sectionBody(dir.utf8("indirect.xlsx"), &summary);
    ASSERT_EQ(body.size(), 4u);
    EXPECT_EQ(body[2], platform::toAnsi(kNoErrors));
    EXPECT_EQ(body[3].rfind(platform::toAnsi("Не удалось вычислить формулы, значений которых нет в файле (1): «Раздел 1: выработка не больше 100» (Контроль!F2) — "), 0), 0u)
        << body[3];
    EXPECT_EQ(summary.uncomputedCells, 1);
    EXPECT_EQ(summary.missingValues, 0);
}

TEST_F(ComputedValues, ACheckThatCannotBeComputedKeepsItsSavedValue) {
    writeFormXlsx(dir.file("indirect-saved.xlsx"), formWith("ООО «Ромашка»", CellSpec::formula("=INDIRECT(\"Данные!B2\")", 1), 0));
    SectionSummary summary;
    EXPECT_EQ(sectionBody(dir.utf8("indirect-saved.xlsx"), &summary),
              ansi(std::vector<std::string>{"Форма: Сведения о тепловой энергии", "Организация: ООО «Ромашка»", "Раздел 1: выработка не больше 100"}));
    EXPECT_EQ(summary.uncomputedCells, 0);
    EXPECT_EQ(summary.staleValues, 0);
}

}  // namespace
}  // namespace terv::checking
