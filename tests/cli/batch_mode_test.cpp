#include "cli/batch_mode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "tests/checking/form_fixtures.h"
#include "tests/support/locale_environment.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "terv_version.h"

namespace terv::cli {
namespace {

namespace fs = std::filesystem;
using testsupport::CellSpec;
using testsupport::FormContent;
using testsupport::TempDir;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        result.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
    return result;
}

// A report file as UTF-8 text. Windows writes it in the ANSI code page.
std::string reportText(const std::string& path) { return testsupport::fromAnsiCodePage(testsupport::readBytes(path)); }

std::vector<std::string> fileLines(const std::string& report) {
    std::vector<std::string> result;
    for (const auto& line : lines(report))
        if (line.rfind("Файл: ", 0) == 0) result.push_back(line.substr(std::string("Файл: ").size()));
    return result;
}

class BatchModeTest : public ::testing::Test {
protected:
    BatchModeTest() {
        fs::create_directories(dir.file("forms/вложенная"));
        FormContent failing;
        failing.checks = {{1, 1, 1, 1, "Итог не сходится", 1}};
        writeForm("forms/b-failing.xlsx", failing);
        writeForm("forms/a-clean.xlsx", FormContent{});
        writeForm("forms/вложенная/C-CLEAN.XLSX", FormContent{});
        testsupport::writeBytes(dir.file("forms/readme.txt"), "не книга");
        testsupport::writeBytes(dir.file("forms/lock.xlsx.bak"), "не книга");
        fs::create_directories(dir.file("clean"));
        writeForm("clean/one.xls", FormContent{});  // the name says .xls, the content is .xlsx
        writeForm("clean/two.XLT", FormContent{});
        FormContent unknown;
        unknown.code = CellSpec("1234567");
        writeForm("unknown.xlsx", unknown);
        FormContent noChecks;
        noChecks.withChecks = false;
        writeForm("no-checks.xlsx", noChecks);
    }

    void writeForm(const std::string& relative, const FormContent& form) { testsupport::writeForm(dir.file(relative), form); }
    // With the system's own separators, as the program reports paths.
    std::string path(const std::string& relative) const {
        return platform::fromNativePath(dir.file(relative).make_preferred());
    }

    Outcome run(const std::vector<std::string>& args) {
        std::ostringstream out, err;
        Outcome o;
        o.status = runBatchMode(args, out, err);
        o.out = out.str();
        o.err = err.str();
        return o;
    }

    testsupport::ScopedLocaleEnvironment env{"C"};
    TempDir dir;
};

TEST_F(BatchModeTest, AFolderIsCheckedRecursivelyInPathOrder) {
    const Outcome o = run({path("forms")});
    EXPECT_EQ(o.status, kBatchFindings) << o.err;
    EXPECT_EQ(fileLines(o.out), (std::vector<std::string>{path("forms/a-clean.xlsx"), path("forms/b-failing.xlsx"),
                                                          path("forms/вложенная/C-CLEAN.XLSX")}));
    const auto all = lines(o.out);
    EXPECT_NE(std::find(all.begin(), all.end(), "Итог не сходится"), all.end());
    EXPECT_EQ(o.err, "");
}

struct StatusCase {
    const char* what;
    std::vector<std::string> relativePaths;
    int status;
    std::size_t sections;
};

class BatchStatusTest : public BatchModeTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(BatchStatusTest, TellsWhatTheRunFound) {
    std::vector<std::string> args;
    for (const auto& p : GetParam().relativePaths) args.push_back(path(p));
    const Outcome o = run(args);
    EXPECT_EQ(o.status, GetParam().status) << GetParam().what << "\n" << o.err;
    EXPECT_EQ(fileLines(o.out).size(), GetParam().sections);
}

INSTANTIATE_TEST_SUITE_P(
    Findings, BatchStatusTest,
    ::testing::Values(StatusCase{"every workbook clean", {"clean", "forms/a-clean.xlsx"}, kBatchClean, 3},
                      StatusCase{"a failed check", {"clean", "forms/b-failing.xlsx"}, kBatchFindings, 3},
                      StatusCase{"an unknown document", {"unknown.xlsx", "clean"}, kBatchFindings, 3},
                      StatusCase{"a missing file is an unknown document", {"clean", "missing.xlsx"}, kBatchFindings, 3}));

TEST_F(BatchModeTest, WorkbooksAreCheckedInTheOrderGiven) {
    const Outcome o = run({path("forms/b-failing.xlsx"), path("clean"), path("forms/a-clean.xlsx")});
    EXPECT_EQ(fileLines(o.out), (std::vector<std::string>{path("forms/b-failing.xlsx"), path("clean/one.xls"),
                                                          path("clean/two.XLT"), path("forms/a-clean.xlsx")}));
}

TEST_F(BatchModeTest, ARelativePathIsReportedAbsolute) {
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    const Outcome o = run({"clean/one.xls"});
    fs::current_path(previous);
    EXPECT_EQ(o.status, kBatchClean) << o.err;
    EXPECT_EQ(fileLines(o.out), std::vector<std::string>{platform::fromNativePath(fs::absolute(dir.path() / "clean/one.xls").make_preferred())});
}

struct UsageCase {
    const char* what;
    std::vector<std::string> args;
    const char* messagePart;
};

class BatchUsageTest : public BatchModeTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(BatchUsageTest, RefusesWithAMessage) {
    const Outcome o = run(GetParam().args);
    EXPECT_EQ(o.status, kBatchError) << GetParam().what;
    EXPECT_NE(o.err.find(GetParam().messagePart), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, BatchUsageTest,
    ::testing::Values(UsageCase{"no path", {}, "не указано ни одной книги"},
                      UsageCase{"-o without a file", {"-o"}, "после -o нужно указать файл отчёта"},
                      UsageCase{"unknown option", {"-x", "a.xlsx"}, "неизвестный параметр \"-x\""},
                      UsageCase{"only an -o", {"-o", "report.txt"}, "не указано ни одной книги"}));

TEST_F(BatchModeTest, AFolderWithoutWorkbooksIsAUsageError) {
    fs::create_directories(dir.file("empty/sub"));
    testsupport::writeBytes(dir.file("empty/sub/notes.txt"), "x");
    const Outcome o = run({path("empty")});
    EXPECT_EQ(o.status, kBatchError);
    EXPECT_NE(o.err.find("нет книг"), std::string::npos) << o.err;
}

TEST_F(BatchModeTest, AnErrorEndsTheRunKeepingTheSectionsBefore) {
    const Outcome o = run({path("clean/one.xls"), path("no-checks.xlsx"), path("clean/two.XLT")});
    EXPECT_EQ(o.status, kBatchError);
    EXPECT_EQ(fileLines(o.out), (std::vector<std::string>{path("clean/one.xls"), path("no-checks.xlsx")}));
    EXPECT_EQ(o.err.rfind("terv-check: ", 0), 0u) << o.err;
    EXPECT_GT(o.err.size(), std::string("terv-check: \n").size());
}

TEST_F(BatchModeTest, AReportFileIsWrittenAnewAndNothingGoesToTheOutput) {
    const std::string report = path("report.txt");
    testsupport::writeBytes(report, "старый отчёт\r\n");
    const Outcome o = run({"-o", report, path("clean")});
    EXPECT_EQ(o.status, kBatchClean) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(fileLines(reportText(report)), (std::vector<std::string>{path("clean/one.xls"), path("clean/two.XLT")}));

    // "--" lets a path begin with a minus
    testsupport::writeForm(dir.file("-dash.xlsx"), FormContent{});
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    const Outcome dashed = run({"-o", report, "--", "-dash.xlsx"});
    fs::current_path(previous);
    EXPECT_EQ(dashed.status, kBatchClean) << dashed.err;
    EXPECT_EQ(fileLines(reportText(report)),
              std::vector<std::string>{platform::fromNativePath(fs::absolute(dir.path() / "-dash.xlsx"))});
}

TEST_F(BatchModeTest, AReportThatCannotBeWrittenEndsTheRun) {
    fs::create_directories(dir.file("report-folder"));
    const Outcome o = run({"-o", path("report-folder"), path("clean")});
    EXPECT_EQ(o.status, kBatchError);
    EXPECT_EQ(o.err, "terv-check: Не удаётся открыть файл отчёта \"" + path("report-folder") +
                         "\": по этому пути находится папка.\n");
}

// The built executable as a user runs it: the folder argument, the exit status, the help.
using ToolRun = testsupport::ProgramRun;

ToolRun runTool(const std::vector<std::string>& args) { return testsupport::runProgram(TERV_CHECK_EXECUTABLE, args); }

TEST_F(BatchModeTest, TheExecutableChecksAFolderAndSaysWhatItFound) {
    const ToolRun findings = runTool({path("forms")});
    EXPECT_EQ(findings.status, kBatchFindings) << findings.err;
    EXPECT_EQ(fileLines(findings.out).size(), 3u);
    EXPECT_EQ(findings.out.substr(0, findings.out.find("\r\n")), "Файл: " + path("forms/a-clean.xlsx"));

    const ToolRun clean = runTool({path("clean")});
    EXPECT_EQ(clean.status, kBatchClean) << clean.err;
    EXPECT_EQ(fileLines(clean.out).size(), 2u);

    const ToolRun broken = runTool({path("clean"), path("no-checks.xlsx")});
    EXPECT_EQ(broken.status, kBatchError);
    EXPECT_EQ(fileLines(broken.out).size(), 3u) << "the sections written before the error stay";
    EXPECT_NE(broken.err, "");
}

// A folder holding the same forms saved by LibreOffice as .xls, .xlsx and .ods: every file is
// listed, and the sections of one form differ only in the lines that name the file and the time.
TEST_F(BatchModeTest, TheExecutableChecksEveryFormatOfAFolderAlike) {
    const fs::path fixtures = fs::u8path(TERV_FIXTURES);
    fs::create_directories(dir.file("saved"));
    for (const char* file : {"xls/form-recognised.xls", "ods/form-recognised.xlsx", "ods/form-recognised.ods",
                             "xls/form-number-code.xls", "ods/form-number-code.ods"})
        fs::copy_file(fixtures / fs::u8path(file), dir.file("saved") / fs::u8path(file).filename(),
                      fs::copy_options::none);
    const ToolRun run = runTool({path("saved")});
    EXPECT_EQ(run.status, kBatchFindings) << run.err;
    const std::vector<std::string> files{path("saved/form-number-code.ods"), path("saved/form-number-code.xls"),
                                         path("saved/form-recognised.ods"), path("saved/form-recognised.xls"),
                                         path("saved/form-recognised.xlsx")};
    ASSERT_EQ(fileLines(run.out), files);

    std::vector<std::string> sections(files.size());
    std::size_t section = 0;
    for (const std::string& line : lines(run.out)) {
        if (line.rfind("Файл: ", 0) == 0 && line != "Файл: " + files[0]) ++section;
        if (line.rfind("Файл: ", 0) == 0 || line.rfind("Дата: ", 0) == 0 || line.rfind("Проверка завершена: ", 0) == 0)
            continue;
        sections[section] += line + "\n";
    }
    EXPECT_EQ(sections[1], sections[0]);
    EXPECT_EQ(sections[3], sections[2]);
    EXPECT_EQ(sections[4], sections[2]);
    EXPECT_NE(sections[2].find("Раздел 2: контрольная сумма\n"), std::string::npos) << sections[2];
}

TEST(BatchModeHelp, ExplainsBothModes) {
    const ToolRun run = runTool({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("terv-check [-o ОТЧЁТ] ПУТЬ..."), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("terv-check --sql"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.rfind("terv-check " TERV_VERSION_TEXT " — ", 0), 0u) << "the version comes first: " << run.out;
}

}  // namespace
}  // namespace terv::cli
