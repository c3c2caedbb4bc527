// The sample form shipped in «Шаблоны», blank and in two copies filled in and saved by a
// spreadsheet program (docs/templates/make-templates). The form's checks are its own formulas:
// these tests fail when the template is not recognised, when a formula does not compute what its
// message says, or when it computes nothing the checker can read.
#include "checking/form_checker.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/checking/form_checker_probe.h"
#include "workbookdb/value.h"
#include "tests/support/report_lines.h"

namespace terv::checking {
namespace {

using workbookdb::Value;

const std::string kFormCaption = "Форма: Сведения о производстве тепловой энергии";

struct FilledForm {
    const char* name;  // the case's test name
    std::string path;
    const char* organisationCaption;
    std::vector<std::string> findings;  // the section's lines between the captions and its last line
    int failedChecks;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const FilledForm& form, std::ostream* os) { *os << form.name; }

const std::vector<FilledForm>& filledForms() {
    static const std::vector<FilledForm> forms = {
        {"Blank",
         std::string(TERV_TEMPLATES) + "/Образец формы 0606024.xlt",
         "Организация: ",
         {"Раздел 1: не указано наименование организации",
          "Раздел 1: код по ОКПО должен состоять из 8 цифр",
          "Раздел 1: отчётный год не указан или указан неверно",
          "Раздел 2: заполнены не все строки графы 3 (если показателя нет, ставится 0)"},
         4},
        {"FilledCorrectly",
         std::string(TERV_TEMPLATE_COPIES) + "/filled-correct.xls",
         "Организация: МУП «Теплоэнерго»",
         {"Ошибки в документе не найдены."},
         0},
        // ОКПО with a Cyrillic «О» for its last zero, a word in line 02, line 05 negative, line 03
        // above line 01 and line 04 above line 03.
        {"FilledWithMistakes",
         std::string(TERV_TEMPLATE_COPIES) + "/filled-wrong.xls",
         "Организация: ООО «Котельная №3»",
         {"Раздел 1: код по ОКПО должен состоять из 8 цифр",
          "Раздел 2: в графе 3 допускаются только числа",
          "Раздел 2: значения не могут быть отрицательными",
          "Раздел 2: строка 01 должна быть равна сумме строк 02, 03 и 05",
          "Раздел 2: отпуск потребителям (строка 03) превышает выработку (строка 01)",
          "Раздел 2: отпуск населению (строка 04) превышает отпуск потребителям (строка 03)"},
         6},
    };
    return forms;
}

std::vector<std::string> linesOf(const std::string& text) { return testsupport::reportLinesOf(text); }

class SampleFormTest : public ::testing::TestWithParam<FilledForm> {
protected:
    SampleFormTest() {
        checker.services().localeSettings = [] { return platform::LocaleSettings{}; };
        checker.services().clock = [] { return LocalDateTime{2024, 3, 5, 9, 5, 3}; };
        checker.services().openReport = [this](const std::string&, bool) { return streamReportWriter(report); };
    }

    std::ostringstream report;
    FormChecker checker{CheckingServices{[](const std::string&) {}}};
};

TEST_P(SampleFormTest, TheReportListsExactlyTheFailedChecksInKeyOrder) {
    const FilledForm& form = GetParam();
    const RunResult result = checker.checkEntries({{form.path, true}}, "отчёт.txt");
    ASSERT_EQ(result.outcome, RunOutcome::Finished) << result.errorMessage;
    ASSERT_EQ(result.sections.size(), 1u);
    EXPECT_EQ(result.sections[0].formCode, "0606024") << form.name;
    EXPECT_TRUE(result.sections[0].recognised) << form.name;
    EXPECT_EQ(result.sections[0].failedChecks, form.failedChecks) << form.name;

    std::vector<std::string> expected = {"Файл: " + form.path, "Дата: 05.03.2024   09:05:03", kFormCaption,
                                         form.organisationCaption};
    expected.insert(expected.end(), form.findings.begin(), form.findings.end());
    expected.insert(expected.end(), {"Проверка завершена: 09:05:03.", "", "", ""});
    EXPECT_EQ(linesOf(report.str()), expected) << form.name;
}

// A check whose formula gives an error or an empty text reads as an empty Result, and an empty
// Result never counts as failed: such a check would pass whatever the user enters.
TEST_P(SampleFormTest, EveryCheckHasANumberForItsResult) {
    const FilledForm& form = GetParam();
    FormCheckerProbe probe;
    ASSERT_TRUE(probe.ConnectToForm(form.path)) << form.path;
    probe.qwData().setSql("Select ID_Section, ID_Rule, ID_Check, Result from T_Check");
    probe.qwData().open();
    ASSERT_FALSE(probe.qwData().isEmpty()) << form.name;
    for (; !probe.qwData().eof(); probe.qwData().next()) {
        const Value result = probe.qwData().fieldValue("Result");
        EXPECT_EQ(result.type(), Value::Type::Number)
            << form.name << ", check " << probe.qwData().fieldAsText("ID_Section") << "."
            << probe.qwData().fieldAsText("ID_Rule") << "." << probe.qwData().fieldAsText("ID_Check") << ": "
            << result.asText(probe.FormConnection().localeSettings());
    }
    probe.closeConnection();
}

INSTANTIATE_TEST_SUITE_P(BlankAndFilled, SampleFormTest, ::testing::ValuesIn(filledForms()),
                         [](const ::testing::TestParamInfo<FilledForm>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace terv::checking
