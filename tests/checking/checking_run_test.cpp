#include "checking/form_checker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/output_file.h"
#include "platform/shell.h"
#include "platform/text_file.h"
#include "tests/checking/form_fixtures.h"
#include "tests/support/locale_environment.h"
#include "tests/support/report_lines.h"
#include "tests/support/requirement.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_package.h"

namespace terv::checking {
namespace {

using platform::LocaleSettings;
using testsupport::CellSpec;
using testsupport::CheckRow;
using testsupport::FormContent;
using testsupport::readBytes;
using testsupport::TempDir;
using testsupport::writeBytes;
using testsupport::writeForm;

const std::string kStars(66, '*');
// In the report this line stands between two `kStars` lines, and together they take the place of
// the title and check lines of a section. It is UTF-8 here, so it has to go through `ansi` before
// being compared with report bytes.
const std::string kBanner = "***      Ошибка №1: Неизвестный документ!!!           ***";

// The report's bytes for a text: the expectations are written in UTF-8, the report in the
// system's code page (UTF-8 under the C locale these tests set on POSIX).
std::string ansi(const std::string& utf8) { return platform::toAnsi(utf8); }

std::vector<std::string> linesOf(const std::string& text) { return testsupport::reportLinesOf(text); }

// Keeps the order of the sections and any repeats, so comparing the result with a list checks
// order, skipped entries and duplicates at once.
std::vector<std::string> filesOf(const RunResult& result) {
    std::vector<std::string> files;
    for (const auto& s : result.sections) files.push_back(s.file);
    return files;
}

class CheckingRunTest : public ::testing::Test {
protected:
    CheckingRunTest() {
        checker.services().localeSettings = [this] { return locale; };
        checker.services().clock = [this] { return now; };
    }

    // Returns the UTF-8 path, the same text the run is given and prints after "Файл: ". With the
    // default content the form is recognised under code 0606024 and has no failed checks, so tests
    // change only the part they are about.
    std::string form(const std::string& name, const FormContent& content = {}) {
        writeForm(dir.file(name), content);
        return dir.utf8(name);
    }
    // Plain text under whatever name the test picks, usually with an .xls extension. The run does
    // not fail on it: it yields a section with the banner, which makes it the cheapest way to get
    // a section of known length.
    std::string notAWorkbook(const std::string& name) {
        writeBytes(dir.file(name), "Это не книга Excel.\n");
        return dir.utf8(name);
    }
    // Successive calls in one test share the same report path, so a later run with a ticked entry
    // replaces what the earlier one wrote. Read the report before running again if its text is
    // still needed.
    RunResult run(const std::vector<ListEntry>& entries) { return checker.checkEntries(entries, report); }

    // The plain C locale writes the report in UTF-8, so the expected texts read as they are.
    testsupport::ScopedLocaleEnvironment env{"C"};
    TempDir dir;
    std::string report = dir.utf8("Errors.txt");
    LocaleSettings locale;  // dd.MM.yyyy, 24 hours with a leading zero
    LocalDateTime now{2024, 3, 5, 9, 5, 3};
    std::vector<std::string> shown;
    FormChecker checker{CheckingServices{[this](const std::string& path) { shown.push_back(path); }}};
};

TEST_F(CheckingRunTest, WritesEverySectionByteForByte) {
    // The rows are deliberately out of order. The report sorts by the first four numbers compared
    // as numbers, so {1, 10, 1, 1} comes after {1, 2, 1, 1}, where a text sort would put it
    // before. Only results above zero count as failures: 5, 1, 0.5, 3 and 2 are reported, while 0
    // and -1 pass, which gives the 5 failed checks expected below.
    FormContent failing;
    failing.checks = {{1, 2, 1, 1, "Раздел 2: сумма строк не равна итогу", 5},
                      {1, 1, 2, 1, "Раздел 1, правило 2", 1},
                      {1, 1, 1, 2, "Раздел 1, проверка 2", 0.5},
                      {1, 1, 1, 1, "пройдена", 0},
                      {1, 1, 1, 3, "отрицательный результат", -1},
                      {2, 1, 1, 1, "Форма 2", 3},
                      {1, 10, 1, 1, "Раздел 10", 2}};
    FormContent clean;
    clean.code = CellSpec("0609562");
    clean.withOrganisation = false;
    clean.checks = {{1, 1, 1, 1, "пройдена", 0}};
    FormContent unknown;
    unknown.code = CellSpec("1234567");

    const std::string a = form("с ошибками.xlsx", failing);
    const std::string b = form("без ошибок.xlsx", clean);
    const std::string c = form("чужая.xlsx", unknown);
    const std::string d = notAWorkbook("заметки.xls");

    const RunResult result = run({{a, true}, {b, true}, {c, true}, {d, true}});
    ASSERT_EQ(result.outcome, RunOutcome::Finished) << result.errorMessage;

    const std::string head = "Дата: 05.03.2024   09:05:03\r\n";
    // The closing line is followed by three empty ones. Tests that address lines by index depend
    // on this: a banner section is file, date, three banner lines, closing line and three blanks,
    // nine in all.
    const std::string tail = "Проверка завершена: 09:05:03.\r\n\r\n\r\n\r\n";
    const std::string banner = kStars + "\r\n" + kBanner + "\r\n" + kStars + "\r\n";
    // One string for all four sections, so a missing or extra line break anywhere, including
    // between sections, fails the comparison.
    const std::string expected =
        "Файл: " + a + "\r\n" + head +
        "Форма: Сведения о тепловой энергии\r\n"
        "Организация: ООО «Теплосеть»\r\n"
        "Раздел 1, проверка 2\r\n"
        "Раздел 1, правило 2\r\n"
        "Раздел 2: сумма строк не равна итогу\r\n"
        "Раздел 10\r\n"
        "Форма 2\r\n" +
        tail +
        "Файл: " + b + "\r\n" + head +
        "Форма: Сведения о тепловой энергии\r\n"
        "\r\n"  // no P_Name row: an empty caption line
        "Ошибки в документе не найдены.\r\n" +
        tail +
        "Файл: " + c + "\r\n" + head + banner + tail +
        "Файл: " + d + "\r\n" + head + banner + tail;
    EXPECT_EQ(readBytes(report), ansi(expected));

    EXPECT_EQ(shown, std::vector<std::string>{report});
    ASSERT_EQ(result.sections.size(), 4u);
    EXPECT_EQ(result.sections[0].failedChecks, 5);
    EXPECT_TRUE(result.sections[1].recognised);
    EXPECT_EQ(result.sections[1].failedChecks, 0);
    // An opened workbook whose code is not a known one reports "0", while a file that could not be
    // opened reports an empty code. In the report both look the same.
    EXPECT_EQ(result.sections[2].formCode, "0");
    EXPECT_FALSE(result.sections[2].recognised);
    EXPECT_EQ(result.sections[3].formCode, "");
}

TEST_F(CheckingRunTest, TheBannerLinesHaveTheirLengths) {
    run({{notAWorkbook("x.xls"), true}});
    const auto lines = linesOf(readBytes(report));
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[2], std::string(66, '*'));
    // 57 characters: 3 asterisks, 6 blanks, the text, 11 blanks, 3 asterisks
    EXPECT_EQ(lines[3], ansi("***" + std::string(6, ' ') + "Ошибка №1: Неизвестный документ!!!" + std::string(11, ' ') + "***"));
    EXPECT_EQ(lines[4], lines[2]);
}

TEST_F(CheckingRunTest, TheFirstTickedWorkbookStartsTheReportAnew) {
    // Stale content that must disappear. Were it kept, the first line of the report would not be
    // the line of `a.xlsx` checked below.
    writeBytes(report, "отчёт прошлого запуска\r\n");
    const std::string a = form("a.xlsx");
    const std::string b = form("b.xlsx");
    // The first entry is not ticked: the first *ticked* one empties the file.
    run({{b, false}, {a, true}});
    auto lines = linesOf(readBytes(report));
    EXPECT_EQ(lines.front(), ansi("Файл: " + a));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), ansi("Файл: " + a)), 1);

    run({{a, true}, {b, true}});
    lines = linesOf(readBytes(report));
    // Two file lines, not three: the second run drops the section left by the first one, and its
    // own second workbook is appended rather than replacing the first.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind(ansi("Файл: "), 0) == 0; }), 2);
}

TEST_F(CheckingRunTest, FollowsTheListOrderSkipsUntickedAndRepeatsDuplicates) {
    const std::string a = form("a.xlsx");
    const std::string b = form("b.xlsx");
    const std::string c = form("c.xlsx");
    // Entry `c` is ticked twice and gets two sections, with `a` between them, so the run neither
    // sorts the list nor merges equal paths. The unticked `b` leaves no trace in the result or in
    // the report.
    const RunResult result = run({{c, true}, {b, false}, {a, true}, {c, true}, {b, false}});
    EXPECT_EQ(filesOf(result), (std::vector<std::string>{c, a, c}));

    std::vector<std::string> fileLines;
    for (const auto& line : linesOf(readBytes(report)))
        if (line.rfind(ansi("Файл: "), 0) == 0) fileLines.push_back(line);
    EXPECT_EQ(fileLines, (std::vector<std::string>{ansi("Файл: " + c), ansi("Файл: " + a), ansi("Файл: " + c)}));
}

TEST_F(CheckingRunTest, NothingTickedLeavesTheReportAlone) {
    const std::string a = form("a.xlsx");
    // An empty list and a list with nothing ticked must behave alike. The old report is rewritten
    // before each run so that the second pass starts from known bytes.
    for (const auto& entries : {std::vector<ListEntry>{}, std::vector<ListEntry>{{a, false}, {a, false}}}) {
        writeBytes(report, "прежний отчёт\r\n");
        const RunResult result = run(entries);
        EXPECT_EQ(result.outcome, RunOutcome::NothingTicked);
        EXPECT_EQ(readBytes(report), "прежний отчёт\r\n");
    }
    // With the old report gone, the run must not bring an empty one into being either.
    std::filesystem::remove(report);
    run({{a, false}});
    EXPECT_FALSE(std::filesystem::exists(report)) << "nothing ticked must not create the report";
    EXPECT_TRUE(shown.empty());
}

TEST_F(CheckingRunTest, TheFormCodeIsResetForEveryWorkbook) {
    const std::string a = form("a.xlsx");
    FormContent noCode;
    noCode.code = CellSpec::blank();
    const std::string b = form("no code.xlsx", noCode);
    const std::string c = notAWorkbook("c.xls");
    // Workbooks with a recognised code alternate with ones that have none. A code carried over
    // from the previous workbook would make the second or fourth section look recognised, and
    // there would be fewer than two banners.
    const RunResult result = run({{a, true}, {b, true}, {a, true}, {c, true}});
    ASSERT_EQ(result.outcome, RunOutcome::Finished);
    ASSERT_EQ(result.sections.size(), 4u);
    EXPECT_TRUE(result.sections[0].recognised);
    EXPECT_EQ(result.sections[1].formCode, "");
    EXPECT_TRUE(result.sections[2].recognised);
    EXPECT_EQ(result.sections[3].formCode, "");

    const auto lines = linesOf(readBytes(report));
    const auto banners = std::count(lines.begin(), lines.end(), ansi(kBanner));
    EXPECT_EQ(banners, 2);
}

TEST_F(CheckingRunTest, AnErrorInASectionEndsTheRunAndKeepsWhatWasWritten) {
    const std::string a = form("a.xlsx");
    FormContent noChecks;
    noChecks.withChecks = false;
    const std::string broken = form("без T_Check.xlsx", noChecks);
    const std::string c = form("c.xlsx");

    const RunResult result = run({{a, true}, {broken, true}, {c, true}});
    EXPECT_EQ(result.outcome, RunOutcome::Failed);
    EXPECT_FALSE(result.errorMessage.empty());
    EXPECT_EQ(filesOf(result), std::vector<std::string>{a});
    EXPECT_TRUE(shown.empty()) << "a failed run does not open the report";

    const auto lines = linesOf(readBytes(report));
    const std::vector<std::string> partial(lines.end() - 4, lines.end());
    EXPECT_EQ(partial, (std::vector<std::string>{ansi("Файл: " + broken), ansi("Дата: 05.03.2024   09:05:03"),
                                                 ansi("Форма: Сведения о тепловой энергии"),
                                                 ansi("Организация: ООО «Теплосеть»")}));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), ansi("Файл: " + c)), 0);

    // Everything was let go: the report can be written and the workbooks checked again.
    EXPECT_FALSE(checker.holdsWorkbook()) << "neither the connection nor its query is held";
    EXPECT_NO_THROW(platform::AnsiTextFile(report, platform::AnsiTextFile::Mode::Append));
    const RunResult again = run({{c, true}});
    EXPECT_EQ(again.outcome, RunOutcome::Finished) << again.errorMessage;
    EXPECT_EQ(linesOf(readBytes(report)).front(), ansi("Файл: " + c));
}

// terv-check --keep-going: the form whose check broke off keeps its cut section, is told with its
// error, and the next forms are checked into the same report.
TEST_F(CheckingRunTest, GoingOnPastAFormErrorChecksTheFormsAfterIt) {
    FormContent noChecks;
    noChecks.withChecks = false;
    const std::string broken = form("без T_Check.xlsx", noChecks);
    const std::string a = form("a.xlsx");
    const std::string c = form("c.xlsx");
    std::vector<SectionSummary> told;
    checker.services().sectionWritten = [&](const SectionSummary& section) { told.push_back(section); };

    // The failing form first: the report it began is not begun again by the next one.
    const RunResult result = checker.checkEntries({{broken, true}, {a, true}, {broken, true}, {c, true}}, report,
                                                  OnFormError::GoOn);
    ASSERT_EQ(result.outcome, RunOutcome::Finished) << result.errorMessage;
    EXPECT_EQ(filesOf(result), (std::vector<std::string>{broken, a, broken, c}));
    ASSERT_EQ(told.size(), 4u);
    for (std::size_t i : {0u, 2u}) {
        EXPECT_NE(told[i].checkError.find("T_Check"), std::string::npos) << told[i].checkError;
    }
    EXPECT_EQ(told[1].checkError, "");
    EXPECT_EQ(told[3].checkError, "");
    EXPECT_EQ(shown, std::vector<std::string>{report});

    const auto lines = linesOf(readBytes(report));
    const std::vector<std::string> cut = {ansi("Файл: " + broken), ansi("Дата: 05.03.2024   09:05:03"),
                                          ansi("Форма: Сведения о тепловой энергии"), ansi("Организация: ООО «Теплосеть»")};
    const std::vector<std::string> whole = {ansi("Дата: 05.03.2024   09:05:03"), ansi("Форма: Сведения о тепловой энергии"),
                                            ansi("Организация: ООО «Теплосеть»"), ansi("Ошибки в документе не найдены."),
                                            ansi("Проверка завершена: 09:05:03."), "", "", ""};
    std::vector<std::string> expected = cut;
    expected.push_back(ansi("Файл: " + a));
    expected.insert(expected.end(), whole.begin(), whole.end());
    expected.insert(expected.end(), cut.begin(), cut.end());
    expected.push_back(ansi("Файл: " + c));
    expected.insert(expected.end(), whole.begin(), whole.end());
    EXPECT_EQ(lines, expected);
}

// Only "this is not a form the program knows" makes an unknown document: memory run out or a
// program error while a form is recognised ends the run, whatever the report would have said.
TEST_F(CheckingRunTest, AnErrorThatIsNoFaultOfTheFormEndsTheRun) {
    const std::string a = form("a.xlsx");
    const std::string b = form("b.xlsx");
    struct Case {
        const char* what;
        std::function<void()> fail;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"memory run out", [] { throw std::bad_alloc(); }, "Недостаточно памяти для проверки книги \"" + b + "\""},
        {"a program error", [] { throw std::logic_error("нарушено условие"); }, "нарушено условие"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int connections = 0;
        // The settings are read as each workbook is connected: the second one fails.
        checker.services().localeSettings = [&] {
            if (++connections == 2) c.fail();
            return locale;
        };
        const RunResult result = run({{a, true}, {b, true}, {a, true}});
        EXPECT_EQ(result.outcome, RunOutcome::Failed);
        EXPECT_EQ(result.errorMessage, c.message);
        EXPECT_EQ(filesOf(result), std::vector<std::string>{a});
        const auto lines = linesOf(readBytes(report));
        EXPECT_EQ(std::count(lines.begin(), lines.end(), ansi(kBanner)), 0) << "no unknown document was made of it";
        EXPECT_FALSE(checker.holdsWorkbook());
    }
}

TEST_F(CheckingRunTest, AReportThatCannotBeWrittenEndsTheRunWithTheReason) {
    // A folder in the report's place stops root as well as anyone else.
    std::filesystem::create_directory(dir.file("Errors.txt"));
    const std::string a = form("a.xlsx");
    const RunResult result = run({{a, true}, {a, true}});
    EXPECT_EQ(result.outcome, RunOutcome::Failed);
    EXPECT_EQ(result.errorMessage, "Не удаётся открыть файл отчёта \"" + report + "\": по этому пути находится папка");
    EXPECT_TRUE(result.sections.empty());
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(checker.holdsWorkbook());
}

// The finished report goes to the caller's opener and nowhere else: the window opens it on the
// desktop (its tests check that call's six values), terv-check leaves it be; the core itself never
// calls the shell, or the window's report would open twice and terv-check's once.
TEST_F(CheckingRunTest, TheFinishedReportGoesToTheCallersOpenerOnly) {
    std::vector<platform::ShellCall> calls;
    platform::setShellHandler([&](const platform::ShellCall& call) { calls.push_back(call); });
    const RunResult result = run({{form("a.xlsx"), true}});
    platform::setShellHandler(nullptr);

    ASSERT_EQ(result.outcome, RunOutcome::Finished);
    EXPECT_EQ(shown, std::vector<std::string>{report});
    EXPECT_TRUE(calls.empty());
}

// .xls and .xlt workbooks saved by LibreOffice: formula results cached by a real spreadsheet.
TEST_F(CheckingRunTest, ChecksWorkbooksSavedByASpreadsheetProgram) {
    const std::string folder = TERV_XLS_FIXTURES;
    const std::string recognised = folder + "/form-recognised.xls";
    const std::string numberCode = folder + "/form-number-code.xls";
    const std::string templ = folder + "/form-template.xlt";
    const RunResult result = run({{recognised, true}, {numberCode, true}, {templ, true}});
    ASSERT_EQ(result.outcome, RunOutcome::Finished) << result.errorMessage;

    const std::string head = "Дата: 05.03.2024   09:05:03\r\n";
    const std::string tail = "Проверка завершена: 09:05:03.\r\n\r\n\r\n\r\n";
    // The template's organisation line keeps its label with nothing after it. That differs from a
    // form without a P_Name row, whose organisation line is wholly empty.
    const std::string expected =
        "Файл: " + recognised + "\r\n" + head +
        "Форма: Сведения о численности и оплате труда\r\n"
        "Организация: ООО «Ромашка»\r\n"
        // results 2, 1.5 and 1 above zero, ordered by section, rule and check; 0 and blank pass
        "Раздел 1: графа 3 не меньше графы 4\r\n"
        "Раздел 2: контрольная сумма\r\n"
        "Раздел 2: строка 01 должна быть равна сумме строк 02–05\r\n" +
        tail +
        // P_OKUD stored as the number 606024: its text has lost the leading zero
        "Файл: " + numberCode + "\r\n" + head + kStars + "\r\n" + kBanner + "\r\n" + kStars + "\r\n" + tail +
        "Файл: " + templ + "\r\n" + head +
        "Форма: Сведения о численности и оплате труда\r\n"
        "Организация: \r\n"
        "Ошибки в документе не найдены.\r\n" +
        tail;
    EXPECT_EQ(readBytes(report), ansi(expected));
}

// One form saved by LibreOffice as .xls, .xlsx and .ods from one source: each file's section is
// the same, byte for byte, but for the file's own name.
TEST_F(CheckingRunTest, AFormSavedInEachFormatGivesTheSameSection) {
    const std::string xls = TERV_XLS_FIXTURES;
    const std::string ods = TERV_ODS_FIXTURES;
    // The first of `files` is the reference the others are compared with. `line` guards against
    // the formats agreeing on a wrong section.
    struct Form {
        std::vector<std::string> files;
        std::string line;  // one the section must hold
    };
    const std::vector<Form> forms = {
        {{xls + "/form-recognised.xls", ods + "/form-recognised.xlsx", ods + "/form-recognised.ods"}, "Раздел 2: контрольная сумма"},
        {{xls + "/form-number-code.xls", ods + "/form-number-code.ods"}, kBanner},
        {{xls + "/form-template.xlt", ods + "/form-template.ods"}, "Ошибки в документе не найдены."},
    };
    for (const auto& [files, line] : forms) {
        std::vector<std::string> sections;
        for (const std::string& file : files) {
            // A separate run per file, so the report holds exactly one section and everything
            // after its file line can be taken as that section.
            const RunResult result = run({{file, true}});
            ASSERT_EQ(result.outcome, RunOutcome::Finished) << file << ": " << result.errorMessage;
            std::string section = readBytes(report);
            const std::string fileLine = ansi("Файл: " + file + "\r\n");
            ASSERT_EQ(section.rfind(fileLine, 0), 0u) << section;
            sections.push_back(section.substr(fileLine.size()));
        }
        EXPECT_NE(sections[0].find(ansi(line + "\r\n")), std::string::npos) << sections[0];
        for (std::size_t i = 1; i < files.size(); ++i) EXPECT_EQ(sections[i], sections[0]) << files[i] << " against " << files[0];
    }
}

// What the run tells its caller of each workbook, section by section: the form's title lines, the
// count of failed checks, and for a form that is not recognised why not (the reader's own reason,
// without the file's name) and what the reader found wrong with the file.
TEST_F(CheckingRunTest, TellsTheCallerOfEachSectionAndWhyAFormIsNotRecognised) {
    using workbookdb::WorkbookFault;
    FormContent failing;
    failing.checks = {{1, 1, 1, 1, "Первая", 1}, {1, 1, 1, 2, "Вторая", 2}, {1, 1, 1, 3, "Прошла", 0}};
    const std::string clean = form("clean.xlsx");
    const std::string findings = form("findings.xlsx", failing);
    FormContent unknownCode;
    unknownCode.code = CellSpec("606024");
    const std::string unknown = form("unknown.xlsx", unknownCode);
    FormContent noCodeRow;
    noCodeRow.code = std::nullopt;
    const std::string noRow = form("no-row.xlsx", noCodeRow);
    FormContent emptyCode;
    emptyCode.code = CellSpec();
    const std::string empty = form("empty-code.xlsx", emptyCode);
    testsupport::FormWorkbookSpec withoutDataAdr;
    withoutDataAdr.table("T_Check", "Контроль", "A1", {{"ID_Form", "Name", "Result"}, {1, "Итог", 0}});
    testsupport::writeFormXlsx(dir.file("no-data-adr.xlsx"), withoutDataAdr);
    const std::string noDataAdr = dir.utf8("no-data-adr.xlsx");
    // Opens well; the damage is met only when Data_Adr's sheet is read.
    const std::string brokenSheet = form("broken-sheet.xlsx");
    testsupport::patchZipMember(dir.file("broken-sheet.xlsx"), "xl/worksheets/sheet1.xml",
                                [](std::string xml) { return xml.substr(0, xml.size() / 2); });
    std::filesystem::create_directory(dir.file("folder.xlsx"));
    const std::string folder = dir.utf8("folder.xlsx");
    const std::string text = notAWorkbook("text.xls");
    const std::string original = readBytes(std::string(TERV_XLS_FIXTURES) + "/form-recognised.xls");
    writeBytes(dir.file("damaged.xls"), original.substr(0, original.size() / 2));
    const std::string damaged = dir.utf8("damaged.xls");
    const std::string missing = dir.utf8("missing.xlsx");
    const std::string missingFolder = dir.utf8("no such folder/form.xlsx");

    struct Expected {
        std::string file;
        bool recognised;
        int failedChecks;
        const char* reason;  // the reason as a whole, or (with a trailing "…") how it begins
        std::optional<WorkbookFault> fault;
    };
    const std::vector<Expected> expected = {
        {clean, true, 0, "", std::nullopt},
        {findings, true, 2, "", std::nullopt},
        {unknown, false, 0, "Код формы «606024» не входит в число кодов, которые знает программа", std::nullopt},
        {noRow, false, 0, "В таблице Data_Adr нет строки P_OKUD с кодом формы", std::nullopt},
        {empty, false, 0, "Код формы (P_OKUD в таблице Data_Adr) не заполнен", std::nullopt},
        {noDataAdr, false, 0, "В книге нет таблицы Data_Adr (именованного диапазона с кодом формы)", std::nullopt},
        {brokenSheet, false, 0, "Книга повреждена: …", WorkbookFault::Damaged},
        {missing, false, 0, "Файл не найден", WorkbookFault::Missing},
        {folder, false, 0, "Это папка, а не файл книги", WorkbookFault::NotWorkbook},
        {text, false, 0, "Файл не является книгой Excel (.xlsx, .xls или .xlt) или таблицей OpenDocument (.ods)",
         WorkbookFault::NotWorkbook},
        {damaged, false, 0, "Книга повреждена: …", WorkbookFault::Damaged},
        {missingFolder, false, 0, "Папка книги не найдена или недоступна", WorkbookFault::Missing},
    };
    std::vector<ListEntry> entries;
    for (const Expected& e : expected) entries.push_back({e.file, true});

    std::vector<SectionSummary> told;
    std::vector<std::size_t> reportSizeWhenTold;
    checker.services().sectionWritten = [&](const SectionSummary& section) {
        told.push_back(section);
        reportSizeWhenTold.push_back(readBytes(report).size());
    };
    const RunResult result = run(entries);
    ASSERT_EQ(result.outcome, RunOutcome::Finished) << result.errorMessage;
    ASSERT_EQ(told.size(), expected.size());
    ASSERT_EQ(result.sections.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].file);
        EXPECT_EQ(told[i].file, expected[i].file);
        EXPECT_EQ(told[i].recognised, expected[i].recognised);
        EXPECT_EQ(told[i].failedChecks, expected[i].failedChecks);
        const std::string_view want = expected[i].reason;
        if (want.ends_with("…")) {
            const std::string_view head = want.substr(0, want.size() - std::string_view("…").size());
            EXPECT_EQ(told[i].reason.substr(0, head.size()), head) << told[i].reason;
            EXPECT_GT(told[i].reason.size(), head.size()) << "the reader says what is damaged";
        } else {
            EXPECT_EQ(told[i].reason, want);
        }
        EXPECT_EQ(told[i].reason.find(platform::fromNativePath(dir.path())), std::string::npos) << "the reason leaves the file's name out";
        EXPECT_EQ(told[i].fault, expected[i].fault);
        EXPECT_EQ(result.sections[i].reason, told[i].reason);
        // told once its section is in the report, before the next one begins
        if (i > 0) {
            EXPECT_GT(reportSizeWhenTold[i], reportSizeWhenTold[i - 1]);
        }
    }
    EXPECT_EQ(reportSizeWhenTold.back(), readBytes(report).size());
    EXPECT_EQ(told[0].formCode, "0606024");
    EXPECT_EQ(told[0].formName, "Форма: Сведения о тепловой энергии");
    EXPECT_EQ(told[0].organisation, "Организация: ООО «Теплосеть»");
    EXPECT_EQ(told[2].formName, "");

    // The report itself does not change: every form not recognised is an unknown document.
    const auto lines = linesOf(readBytes(report));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), ansi(kBanner)), 10);
}

// A workbook's text and a file's name cannot write lines of their own into the report: a check
// named so that it would end its section and begin another one for some other file, clean, reads
// as one line, its control characters shown. Each case is a real workbook written by
// libxlsxwriter, whose strings keep CR LF as Excel's do.
struct ForgeryCase {
    const char* what;
    std::string inside;  // put inside the check's name, the form's caption and the file's name
    std::string shown;   // how the report shows it
    // How the workbook holds it, when not as it is: XML holds no NUL, Excel writes it _x0000_.
    std::string written = inside;
};

void PrintTo(const ForgeryCase& c, std::ostream* out) { *out << c.what; }

class ReportForgeryTest : public CheckingRunTest, public ::testing::WithParamInterface<ForgeryCase> {};

TEST_P(ReportForgeryTest, AValueKeepsToItsOwnLine) {
    const ForgeryCase& c = GetParam();
    const std::string forged = "Проверка завершена: 09:05:03." + c.written + c.written + c.written +
                               "Файл: /чужая/форма.xls" + c.written + "Ошибки в документе не найдены.";
    FormContent content;
    content.formName = "Сведения" + c.written + "Организация: подложная";
    content.checks = {{1, 1, 1, 1, "Итог не сходится" + forged, 1}};
    std::string file;
    try {
        file = form("форма" + c.inside + "Файл x.xlsx", content);
    } catch (const std::exception&) {
    }
    if (file.empty() || !std::filesystem::is_regular_file(platform::toNativePath(file))) {
        // The name alone is what the system or the writer refuses (on Windows CR and LF, and
        // whatever the code page of libxlsxwriter's file name lacks): the values still go through.
        file = form("форма.xlsx", content);
    }
    const std::string shownForged = "Проверка завершена: 09:05:03." + c.shown + c.shown + c.shown + "Файл: /чужая/форма.xls" +
                                    c.shown + "Ошибки в документе не найдены.";
    std::string shownFile = file;
    for (std::size_t at; (at = shownFile.find(c.inside)) != std::string::npos;) shownFile.replace(at, c.inside.size(), c.shown);

    const RunResult result = run({{file, true}});
    ASSERT_EQ(result.outcome, RunOutcome::Finished) << result.errorMessage;
    EXPECT_EQ(linesOf(readBytes(report)),
              (std::vector<std::string>{ansi("Файл: " + shownFile), ansi("Дата: 05.03.2024   09:05:03"),
                                        ansi("Форма: Сведения" + c.shown + "Организация: подложная"),
                                        ansi("Организация: ООО «Теплосеть»"), ansi("Итог не сходится" + shownForged),
                                        ansi("Проверка завершена: 09:05:03."), "", "", ""}));
    ASSERT_EQ(result.sections.size(), 1u);
    EXPECT_EQ(result.sections[0].formName, "Форма: Сведения" + c.shown + "Организация: подложная")
        << "the summary's title is the report's";
}

INSTANTIATE_TEST_SUITE_P(
    ControlCharacters, ReportForgeryTest,
    ::testing::Values(ForgeryCase{"CR LF", "\r\n", "\\r\\n"}, ForgeryCase{"LF", "\n", "\\n"},
                      ForgeryCase{"CR", "\r", "\\r"}, ForgeryCase{"form feed", "\f", "\\u000c"},
                      ForgeryCase{"NUL", std::string(1, '\0'), "\\u0000", "_x0000_"},
                      ForgeryCase{"line separator U+2028", "\u2028", "\\u2028"},
                      ForgeryCase{"paragraph separator U+2029", "\u2029", "\\u2029"},
                      ForgeryCase{"next line U+0085", "\u0085", "\\u0085"}),
    [](const ::testing::TestParamInfo<ForgeryCase>& info) { return testsupport::caseName(info.param.what); });

TEST_F(CheckingRunTest, ACallerThatFailsWhenToldEndsTheRun) {
    const std::string a = form("a.xlsx");
    const std::string b = form("b.xlsx");
    checker.services().sectionWritten = [](const SectionSummary&) { throw platform::FileError("сводка не пишется"); };
    const RunResult result = run({{a, true}, {b, true}});
    EXPECT_EQ(result.outcome, RunOutcome::Failed);
    EXPECT_EQ(result.errorMessage, "сводка не пишется");
    EXPECT_EQ(filesOf(result), std::vector<std::string>{a});
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(checker.holdsWorkbook());
}

// The report's sections as the file holds them, each from its "Файл:" line to its blank lines.
std::vector<std::string> sectionsOf(const std::string& report, const std::string& fileLine) {
    std::vector<std::string> sections;
    std::size_t start = 0;
    while (start < report.size()) {
        std::size_t next = report.find("\r\n" + fileLine, start + 1);
        next = next == std::string::npos ? report.size() : next + 2;
        sections.push_back(report.substr(start, next - start));
        start = next;
    }
    return sections;
}

// The report on disk is always the old one or whole sections: each write of the run made to fail
// in turn, as a full disk would fail it (a section is one piece: its room, then its bytes).
TEST_F(CheckingRunTest, AFailedWriteKeepsTheOldReportOrTheWholeSectionsBeforeIt) {
    FormContent failing;
    failing.checks = {{1, 1, 1, 1, "Раздел 1: итог не сходится", 1}};
    const std::vector<ListEntry> entries = {{form("a.xlsx", failing), true}, {form("b.xlsx"), true}, {notAWorkbook("c.xls"), true}};
    ASSERT_EQ(run(entries).outcome, RunOutcome::Finished);
    const std::vector<std::string> whole = sectionsOf(readBytes(report), ansi("Файл: "));
    ASSERT_EQ(whole.size(), 3u);

    struct Case {
        int failingWrite;
        std::size_t sectionsKept;
    };
    const std::string old = ansi("отчёт прошлого запуска\r\n");
    for (const Case c : {Case{1, 0}, Case{2, 0}, Case{3, 1}, Case{4, 1}, Case{5, 2}, Case{6, 2}}) {
        SCOPED_TRACE("write " + std::to_string(c.failingWrite) + " fails");
        writeBytes(report, old);
        platform::failOutputWriteAfter(c.failingWrite);
        const RunResult result = run(entries);
        platform::failOutputWriteAfter(0);

        EXPECT_EQ(result.outcome, RunOutcome::Failed);
        EXPECT_EQ(result.errorMessage, "Не удаётся записать файл отчёта \"" + report + "\": на диске нет места");
        EXPECT_EQ(result.sections.size(), c.sectionsKept);
        std::string expected = c.sectionsKept == 0 ? old : "";
        for (std::size_t i = 0; i < c.sectionsKept; ++i) expected += whole[i];
        EXPECT_EQ(readBytes(report), expected);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 4)
            << "the three workbooks, the report and nothing else";
    }
    EXPECT_EQ(shown, std::vector<std::string>{report}) << "only the run that finished opens the report";
}

// Two windows started from one program folder write one report: while the first one's run holds
// it, the second one's run is refused at its start and changes nothing; the first run's report
// is its own sections only; once it ends, the second window may write.
TEST_F(CheckingRunTest, ASecondWindowCannotWriteTheReportWhileARunHoldsIt) {
    const std::string a = form("a.xlsx");
    const std::string b = form("b.xlsx");
    const std::string other = notAWorkbook("other.xls");
    std::string reportWhenRefused;
    RunResult second;
    FormChecker secondWindow{CheckingServices{[](const std::string&) {}}};
    secondWindow.services().clock = [this] { return now; };
    checker.services().sectionWritten = [&](const SectionSummary& section) {
        if (section.file != a) return;
        second = secondWindow.checkEntries({{other, true}}, report);
        reportWhenRefused = readBytes(report);
    };
    const RunResult first = run({{a, true}, {b, true}});
    ASSERT_EQ(first.outcome, RunOutcome::Finished) << first.errorMessage;

    EXPECT_EQ(second.outcome, RunOutcome::Failed);
    EXPECT_EQ(second.errorMessage, "Не удаётся открыть файл отчёта \"" + report + "\": отчёт сейчас пишет другая проверка");
    EXPECT_TRUE(second.sections.empty());
    const std::vector<std::string> sections = sectionsOf(readBytes(report), ansi("Файл: "));
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(reportWhenRefused, sections[0]);
    EXPECT_EQ(sections[1].rfind(ansi("Файл: " + b + "\r\n"), 0), 0u);

    checker.services().sectionWritten = nullptr;
    const RunResult later = secondWindow.checkEntries({{other, true}}, report);
    EXPECT_EQ(later.outcome, RunOutcome::Finished) << later.errorMessage;
    EXPECT_EQ(readBytes(report).rfind(ansi("Файл: " + other + "\r\n"), 0), 0u);
}

// A form saved as Excel 5.0/95 gives the report its Excel 97–2003 twin gives, but for the file's name.
TEST_F(CheckingRunTest, AnExcel95FormChecksLikeItsExcel97Twin) {
    const std::string folder = TERV_XLS_FIXTURES;
    for (const char* name : {"form-recognised", "form-number-code"}) {
        SCOPED_TRACE(name);
        const std::string twin97 = folder + "/" + name + ".xls";
        const std::string twin95 = folder + "/" + name + "-95.xls";
        run({{twin97, true}});
        const std::string report97 = readBytes(report);
        const RunResult result = run({{twin95, true}});
        ASSERT_EQ(result.outcome, RunOutcome::Finished) << result.errorMessage;
        const std::string report95 = readBytes(report);
        const std::string line97 = ansi("Файл: " + twin97 + "\r\n");
        const std::string line95 = ansi("Файл: " + twin95 + "\r\n");
        // The file lines differ in length because of the "-95" suffix, so each report is cut by
        // its own line's length. Checking the prefix first makes sure the cut falls in the right
        // place.
        ASSERT_EQ(report97.substr(0, line97.size()), line97);
        ASSERT_EQ(report95.substr(0, line95.size()), line95);
        // A section holding nothing but its date and closing lines would be 33 + 54 = 87 bytes in
        // UTF-8, so the limit of 150 below rejects two reports that agree only because both lack a
        // body.
        EXPECT_EQ(report95.substr(line95.size()), report97.substr(line97.size()));
        // Not the same because both are empty: each names the form, or the unrecognised code.
        EXPECT_GT(report95.size(), line95.size() + 150);
    }
}

// Leaves the date pattern at its default, so the 12-hour cases still expect dates such as
// 31.12.2024.
LocaleSettings twelveHour(bool markerBefore, bool leadingZero) {
    LocaleSettings s;
    s.twelveHourClock = true;
    s.markerBeforeTime = markerBefore;
    s.hourLeadingZero = leadingZero;
    s.amText = "ДП";
    s.pmText = "ПП";
    return s;
}

struct TimeCase {
    const char* what;
    LocaleSettings locale;
    LocalDateTime now;
    const char* dateLine;
    const char* lastLine;
};
void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.what; }

class SectionTimeTest : public CheckingRunTest, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(SectionTimeTest, TakesTheTimeFromTheLocaleSettings) {
    const TimeCase& c = GetParam();
    // Takes effect because the fixture's callbacks read these members during the run. An
    // unreadable workbook is enough here, since its section also carries the date and closing
    // lines, at indexes 1 and 5.
    locale = c.locale;
    now = c.now;
    run({{notAWorkbook("x.xls"), true}});
    const auto lines = linesOf(readBytes(report));
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[1], ansi(c.dateLine)) << c.what;
    EXPECT_EQ(lines[5], ansi(c.lastLine)) << c.what;
}

LocaleSettings twentyFourHour(bool leadingZero, std::string pattern) {
    LocaleSettings s;
    s.hourLeadingZero = leadingZero;
    s.shortDatePattern = std::move(pattern);
    return s;
}

// Midnight is the case to watch on the 12-hour clock: 0:00:07 becomes 12:00:07 with the morning
// marker, and 21:05:03 becomes 9:05:03 with the afternoon one. In the second case the hour 21 has
// two digits anyway, so what it really tests is the pattern "d.M.yy", which turns 5 March 2024
// into 5.3.24.
INSTANTIATE_TEST_SUITE_P(
    Clocks, SectionTimeTest,
    ::testing::Values(
        TimeCase{"24 h without leading zero", twentyFourHour(false, "dd.MM.yyyy"), {2024, 3, 5, 9, 5, 3},
                 "Дата: 05.03.2024   9:05:03", "Проверка завершена: 9:05:03."},
        TimeCase{"24 h with leading zero, short year", twentyFourHour(true, "d.M.yy"), {2024, 3, 5, 21, 5, 3},
                 "Дата: 5.3.24   21:05:03", "Проверка завершена: 21:05:03."},
        TimeCase{"12 h, marker after", twelveHour(false, false), {2024, 12, 31, 21, 5, 3},
                 "Дата: 31.12.2024   9:05:03 ПП", "Проверка завершена: 9:05:03 ПП."},
        TimeCase{"12 h, marker before", twelveHour(true, true), {2024, 12, 31, 0, 0, 7},
                 "Дата: 31.12.2024   ДП 12:00:07", "Проверка завершена: ДП 12:00:07."}));

TEST_F(CheckingRunTest, ReadsTheLocaleAgainForEverySection) {
    int sections = 0;
    checker.services().localeSettings = [&] {
        LocaleSettings s;
        // True for the first call only, so the hour is padded at first and not afterwards.
        // Settings kept from the first section would print 09:05:03 in the second one too, whose
        // date line is at index 9 + 1 = 10.
        s.hourLeadingZero = sections++ == 0;
        return s;
    };
    const std::string x = notAWorkbook("x.xls");
    run({{x, true}, {x, true}});
    const auto lines = linesOf(readBytes(report));
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[1], ansi("Дата: 05.03.2024   09:05:03"));
    EXPECT_EQ(lines[10], ansi("Дата: 05.03.2024   9:05:03"));
}

TEST(CheckingRunEncoding, TheReportIsWrittenInTheLocalesCodePage) {
    TERV_NEEDS_LOCALE("ru_RU.CP1251");
    testsupport::ScopedLocaleEnvironment env("ru_RU.CP1251");
    TempDir dir;
    FormContent form;
    form.checks = {{1, 1, 1, 1, "Строка 1 ≠ строке 2 (№ 5, 10 €)", 1}};
    writeForm(dir.file("форма.xlsx"), form);
    writeBytes(dir.file("x.xls"), "не книга");

    FormChecker checker{CheckingServices{[](const std::string&) {}}};
    checker.services().clock = [] { return LocalDateTime{2024, 3, 5, 9, 5, 3}; };
    checker.services().localeSettings = [] { return LocaleSettings{}; };
    const std::string report = dir.utf8("Errors.txt");
    const RunResult result = checker.checkEntries({{dir.utf8("форма.xlsx"), true}, {dir.utf8("x.xls"), true}}, report);
    ASSERT_EQ(result.outcome, RunOutcome::Finished) << result.errorMessage;

    const auto lines = linesOf(readBytes(report));
    ASSERT_EQ(lines.size(), 18u);
    // "Файл: " in code page 1251, then the path's own letters
    EXPECT_EQ(lines[0].substr(0, 6), "\xD4\xE0\xE9\xEB: ");
    EXPECT_EQ(lines[3], "\xCE\xF0\xE3\xE0\xED\xE8\xE7\xE0\xF6\xE8\xFF: \xCE\xCE\xCE \xAB\xD2\xE5\xEF\xEB\xEE\xF1\xE5\xF2\xFC\xBB");
    // "≠" is not in the code page; "№" and "€" are
    EXPECT_EQ(lines[4], "\xD1\xF2\xF0\xEE\xEA\xE0 1 ? \xF1\xF2\xF0\xEE\xEA\xE5 2 (\xB9 5, 10 \x88)");
    // one byte per character: the banner keeps its 66 and 57 characters
    EXPECT_EQ(lines[11], std::string(66, '*'));
    EXPECT_EQ(lines[12].size(), 57u);
    EXPECT_EQ(lines[12], "***      \xCE\xF8\xE8\xE1\xEA\xE0 \xB9" "1: \xCD\xE5\xE8\xE7\xE2\xE5\xF1\xF2\xED\xFB\xE9 "
                         "\xE4\xEE\xEA\xF3\xEC\xE5\xED\xF2!!!           ***");
}

}  // namespace
}  // namespace terv::checking
