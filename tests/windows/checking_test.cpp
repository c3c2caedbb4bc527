// The checking run on Windows: connecting through the short form of the workbook's folder, and
// a report that another program holds open for writing.

#include <gtest/gtest.h>

#include <filesystem>
#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "checking/form_checker.h"
#include "platform/text_file.h"
#include "tests/checking/form_checker_probe.h"
#include "tests/checking/form_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/windows/win32_helpers.h"

namespace terv {
namespace {

namespace fs = std::filesystem;
using checking::FormChecker;
using checking::FormCheckerProbe;
using checking::ListEntry;
using checking::LocalDateTime;
using checking::RunOutcome;
using checking::RunResult;
using checking::SectionSummary;
using testsupport::CheckRow;
using testsupport::FormContent;
using testsupport::readBytes;
using testsupport::TempDir;
using testsupport::writeBytes;
using wintest::fileIdentity;
using wintest::utf8;

// A path CMake gave us: a POSIX path when the tests run under Wine, which shows the host's
// root as drive Z:.
fs::path hostPath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return fs::path(wintest::wide("Z:" + path)).make_preferred();
    return fs::path(wintest::wide(path)).make_preferred();
}

struct WorkbookCase {
    const char* name;
    // Writes the workbook into the folder under the given name.
    void (*make)(const fs::path& target);
    const char* formCode;
};
void PrintTo(const WorkbookCase& c, std::ostream* os) { *os << c.name; }

class ConnectThroughShortFolder : public ::testing::TestWithParam<WorkbookCase> {};

TEST_P(ConnectThroughShortFolder, OpensTheWorkbookItself) {
    const WorkbookCase& c = GetParam();
    TempDir dir;
    const fs::path folder = dir.file("Формы отчётности за 2024 год");
    fs::create_directories(folder);
    const std::string fileName = std::string("Форма ") + c.formCode + " (итог)." + c.name;
    c.make(folder / fs::path(wintest::wide(fileName)));

    FormCheckerProbe checker;
    ASSERT_TRUE(checker.ConnectToForm(utf8(folder) + "\\" + fileName));

    EXPECT_EQ(checker.strFileName(), fileName) << "the file name keeps its long form";
    EXPECT_NE(checker.strPathName(), utf8(folder));
    EXPECT_EQ(checker.strPathName().find(' '), std::string::npos) << checker.strPathName();
    for (unsigned char ch : checker.strPathName()) EXPECT_LT(ch, 0x80) << checker.strPathName();
    const auto identity = fileIdentity(checker.strPathName());
    ASSERT_TRUE(identity.has_value()) << checker.strPathName();
    EXPECT_EQ(identity, fileIdentity(utf8(folder))) << "the short name leads to the same folder";
    EXPECT_EQ(checker.strConnection(), "DSN=Excel Files;DBQ=" + checker.strPathName() + "\\" + fileName);

    EXPECT_EQ(checker.IdentifyForm(), c.formCode) << "the workbook read is the one in that folder";
}

void writeXlsxForm(const fs::path& target) { testsupport::writeForm(target, FormContent{}); }

void copyXlsFixture(const fs::path& target) {
    fs::copy_file(hostPath(TERV_XLS_FIXTURES) / L"form-recognised.xls", target);
}

INSTANTIATE_TEST_SUITE_P(Formats, ConnectThroughShortFolder,
                         ::testing::Values(WorkbookCase{"xlsx", writeXlsxForm, "0606024"},
                                           WorkbookCase{"xls", copyXlsFixture, "0606024"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A drive root keeps its backslash, and the file name follows after one more: the doubled
// backslash is what the connection string has always held there, and it still opens the file.
TEST(ConnectThroughShortFolder, AWorkbookAtTheRootOfADrive) {
    const fs::path workbook = L"C:\\Форма в корне диска.xlsx";
    try {
        testsupport::writeForm(workbook, FormContent{});
    } catch (const std::exception& e) {
        GTEST_SKIP() << "cannot write to the root of drive C: " << e.what();
    }
    struct Remove {
        fs::path path;
        ~Remove() {
            std::error_code ec;
            fs::remove(path, ec);
        }
    } cleanUp{workbook};

    FormCheckerProbe checker;
    ASSERT_TRUE(checker.ConnectToForm(utf8(workbook)));
    EXPECT_EQ(checker.strPathName(), "C:\\");
    EXPECT_EQ(checker.strFileName(), "Форма в корне диска.xlsx");
    EXPECT_EQ(checker.strConnection(), "DSN=Excel Files;DBQ=C:\\\\Форма в корне диска.xlsx");
    EXPECT_EQ(checker.IdentifyForm(), "0606024");
}

TEST(ConnectThroughShortFolder, FailsQuietlyForAFolderThatDoesNotExist) {
    TempDir dir;
    FormCheckerProbe checker;
    EXPECT_FALSE(checker.ConnectToForm(utf8(dir.file("Нет такой папки")) + "\\Форма.xlsx"));
    EXPECT_EQ(checker.strPathName(), "");
    EXPECT_EQ(checker.strFileName(), "");
    EXPECT_EQ(checker.strConnection(), "");
}

// The program folder takes the report where the user may make files there; otherwise (here: the
// folder is gone) the report goes to %LOCALAPPDATA%\ТЕРВ, made when missing.
TEST(ReportFolder, IsTheProgramFolderOrTheUsersLocalAppData) {
    TempDir dir;
    EXPECT_EQ(checking::reportFolderFor(utf8(dir.path())), utf8(dir.path()));
    EXPECT_TRUE(fs::is_empty(dir.path())) << "the probe leaves no file behind";

    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    ASSERT_NE(local, nullptr);
    const std::string expected = utf8(std::wstring(local)) + "\\ТЕРВ";
    EXPECT_EQ(checking::reportFolderFor(utf8(dir.file("Нет такой папки"))), expected);
    EXPECT_TRUE(fs::is_directory(wintest::wide(expected)));
}

// Another program takes the report for writing at a chosen moment of the run.
class ReportHeldElsewhere : public ::testing::Test {
protected:
    ReportHeldElsewhere() {
        a = form("Первая форма.xlsx", {{1, 1, 1, 1, "Раздел 1: итог не сходится", 1}});
        b = form("Вторая форма.xlsx", {});
        report = dir.utf8("Errors.txt");
        checker.services().clock = [] { return LocalDateTime{2024, 3, 5, 9, 5, 3}; };
        checker.services().showReport = [this](const std::string& path) { shown.push_back(path); };
        // The report is opened once for the run; before the open numbered `holdBefore`, the
        // other program opens the file for writing.
        checker.services().openReport = [this](const std::string& path, bool startAnew) {
            if (++sectionsOpened == holdBefore)
                other = wintest::openExisting(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE).handle;
            return checking::openReportFile(path, startAnew);
        };
    }

    std::string form(const std::string& name, std::vector<CheckRow> checks) {
        FormContent content;
        content.checks = std::move(checks);
        testsupport::writeForm(dir.file(name), content);
        return dir.utf8(name);
    }

    std::string busyMessage() const {
        return "Не удаётся открыть файл отчёта \"" + report + "\": файл занят другой программой";
    }

    TempDir dir;
    FormChecker checker{checking::CheckingServices{[](const std::string&) {}}};
    std::string a, b, report;
    std::vector<std::string> shown;
    int sectionsOpened = 0;
    int holdBefore = 0;
    wintest::Handle other;
};

// The run holds the report from its first section to its last: between two sections another
// program may read it but not take it for writing, and a second window is refused; the run goes
// on and the report holds its own two sections only.
TEST_F(ReportHeldElsewhere, BetweenSectionsNoOneElseMayWriteIt) {
    DWORD writerError = ERROR_SUCCESS;
    bool readerAdmitted = false;
    RunResult second;
    checker.services().sectionWritten = [&](const SectionSummary& section) {
        if (section.file != a) return;
        const auto writer = wintest::openExisting(report, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
        writerError = writer.handle.valid() ? ERROR_SUCCESS : writer.error;
        readerAdmitted = wintest::openExisting(report, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE).handle.valid();
        FormChecker otherWindow{checking::CheckingServices{[](const std::string&) {}}};
        second = otherWindow.checkEntries({{b, true}}, report);
    };
    const auto result = checker.checkEntries({{a, true}, {b, true}}, report);

    ASSERT_EQ(result.outcome, RunOutcome::Finished) << result.errorMessage;
    EXPECT_EQ(writerError, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(readerAdmitted);
    EXPECT_EQ(second.outcome, RunOutcome::Failed);
    EXPECT_EQ(second.errorMessage,
              "Не удаётся открыть файл отчёта \"" + report + "\": отчёт сейчас пишет другая проверка");
    EXPECT_EQ(shown, std::vector<std::string>{report});

    const std::string tail = "Проверка завершена: 09:05:03.\r\n\r\n\r\n\r\n";
    const std::string expected = platform::toAnsi(
        "Файл: " + a + "\r\n"
        "Дата: 05.03.2024   09:05:03\r\n"
        "Форма: Сведения о тепловой энергии\r\n"
        "Организация: ООО «Теплосеть»\r\n"
        "Раздел 1: итог не сходится\r\n" + tail +
        "Файл: " + b + "\r\n"
        "Дата: 05.03.2024   09:05:03\r\n"
        "Форма: Сведения о тепловой энергии\r\n"
        "Организация: ООО «Теплосеть»\r\n"
        "Ошибки в документе не найдены.\r\n" + tail);
    EXPECT_EQ(readBytes(dir.file("Errors.txt")), expected);

    // The file is free again: the next run writes it anew.
    EXPECT_EQ(checker.checkEntries({{b, true}}, report).outcome, RunOutcome::Finished);
    EXPECT_EQ(readBytes(dir.file("Errors.txt")).rfind(platform::toAnsi("Файл: " + b + "\r\n"), 0), 0u);
}

TEST_F(ReportHeldElsewhere, FromTheStartEndsTheRunAndLeavesTheOldReport) {
    const std::string old = "\xF1\xF2\xE0\xF0\xFB\xE9 \xEE\xF2\xF7\xB8\xF2\r\n";  // "старый отчёт"
    writeBytes(dir.file("Errors.txt"), old);
    holdBefore = 1;
    const auto result = checker.checkEntries({{a, true}, {b, true}}, report);

    EXPECT_EQ(result.outcome, RunOutcome::Failed);
    EXPECT_EQ(result.errorMessage, busyMessage());
    EXPECT_TRUE(result.sections.empty());
    other.reset();
    EXPECT_EQ(readBytes(dir.file("Errors.txt")), old) << "a refused start must not empty the report";
}

}  // namespace
}  // namespace terv
