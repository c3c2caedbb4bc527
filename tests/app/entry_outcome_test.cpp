// The outcome and reason each kind of section gives the list.
#include "app/entry_outcome.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace {

using terv::app::EntryOutcome;
using terv::checking::SectionSummary;

// One row of the table. The section is what shownOutcome() is given, while outcome and reason are
// the complete expected answer. The name becomes the last part of the test's name, so it must be
// unique and hold only letters and digits.
struct OutcomeCase {
    const char* name;
    SectionSummary section;
    EntryOutcome outcome;
    const char* reason;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const OutcomeCase& c, std::ostream* out) { *out << c.name; }

// Builds a section from the fields the rows vary. The file name is fixed and appears in no
// expected reason, so a path leaking into the text would fail the comparison. The two titles
// default to empty, which stands for a workbook without them.
SectionSummary section(bool recognised, int failed, std::optional<terv::workbookdb::WorkbookFault> fault, std::string reason,
                       std::string formName = {}, std::string organisation = {}) {
    SectionSummary s;
    s.file = "/d/форма.xlsx";
    s.recognised = recognised;
    s.failedChecks = failed;
    s.fault = fault;
    s.reason = std::move(reason);
    s.formName = std::move(formName);
    s.organisation = std::move(organisation);
    return s;
}

class ShownOutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

// Both parts of the answer are compared whole, so a line break too many counts. For 12 failed
// checks and no titles the text must stop after its first sentence, with no empty line where the
// titles would stand.
TEST_P(ShownOutcomeTest, SaysWhatTheCheckFoundAndWhy) {
    const OutcomeCase& c = GetParam();
    const terv::app::ShownOutcome shown = terv::app::shownOutcome(c.section);
    EXPECT_EQ(shown.outcome, c.outcome);
    // toStdString() gives UTF-8, and comparing a std::string with the row's pointer compares
    // characters, not addresses.
    EXPECT_EQ(shown.reason.toStdString(), c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Sections, ShownOutcomeTest,
    ::testing::Values(
        OutcomeCase{"NoFailedCheck", section(true, 0, std::nullopt, "", "Форма 1-ТЕРВ", "Организация: Ромашка"),
                    EntryOutcome::NoFailedChecks,
                    "Ошибки в документе не найдены.\nФорма 1-ТЕРВ\nОрганизация: Ромашка"},
        OutcomeCase{"FailedChecksWithoutTitles", section(true, 12, std::nullopt, ""), EntryOutcome::FailedChecks,
                    "Найдено ошибок: 12 (их перечень — в отчёте)."},
        OutcomeCase{"UnknownWithItsReason",
                    section(false, 0, std::nullopt, "Код формы «606024» не входит в число известных кодов"),
                    EntryOutcome::UnknownDocument,
                    "Неизвестный документ.\nКод формы «606024» не входит в число известных кодов"},
        OutcomeCase{"UnknownWithoutAReason", section(false, 0, std::nullopt, ""), EntryOutcome::UnknownDocument,
                    "Неизвестный документ."},
        // A workbook that could not be read is unknown too; the reading is what failed.
        OutcomeCase{"Unreadable", section(false, 0, terv::workbookdb::WorkbookFault::Missing, "Файл не найден"),
                    EntryOutcome::Unreadable, "Файл не удалось прочитать.\nФайл не найден"},
        // Damage found only while Data_Adr was read is a refusal of the reader all the same.
        OutcomeCase{"DamagedInsideDataAdr",
                    section(false, 0, terv::workbookdb::WorkbookFault::Damaged, "Книга повреждена: строка листа обрывается"),
                    EntryOutcome::Unreadable, "Файл не удалось прочитать.\nКнига повреждена: строка листа обрывается"}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

}  // namespace
