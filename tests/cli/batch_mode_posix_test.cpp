// What only a POSIX system lets a test make: symbolic and hard links, a shell's *, a folder its
// user may not read.

#include "cli/batch_mode.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/checking/form_fixtures.h"
#include "tests/cli/batch_run.h"
#include "tests/cli/summary_reader.h"
#include "tests/support/program_run.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_dir.h"

namespace terv::cli {
namespace {

namespace fs = std::filesystem;
using testsupport::FormContent;
using testsupport::readBytes;
using testsupport::TempDir;

using batchtest::Outcome;
using batchtest::run;

// The folder every case starts from: forms/a.xlsx, forms/b.xlsx, forms/вложенная/c.xlsx, and
// other.xlsx, a workbook that is not given to be checked.
class OutputPlacesTest : public ::testing::Test {
protected:
    OutputPlacesTest() {
        fs::create_directories(dir.file("forms/вложенная"));
        for (const char* name : {"forms/a.xlsx", "forms/b.xlsx", "forms/вложенная/c.xlsx", "other.xlsx"})
            testsupport::writeForm(dir.file(name), FormContent{});
        for (const char* name : {"forms/a.xlsx", "forms/b.xlsx", "forms/вложенная/c.xlsx", "other.xlsx"})
            before.emplace_back(name, readBytes(dir.file(name)));
    }
    std::string path(const std::string& relative) const { return dir.utf8(relative); }
    void expectEveryWorkbookAsItWas() const {
        for (const auto& [name, bytes] : before) EXPECT_EQ(readBytes(dir.file(name)), bytes) << name << " was written over";
    }

    TempDir dir;
    std::vector<std::pair<std::string, std::string>> before;
};

struct PlaceCase {
    const char* what;
    std::function<void(const TempDir&)> make;  // links and such, before the run
    std::vector<std::string> args;             // relative to the folder; "@" marks a path
    std::vector<std::string> named;            // every name the message must hold
    const char* messagePart;
};

void PrintTo(const PlaceCase& c, std::ostream* out) { *out << c.what; }

class OutputPlaceTest : public OutputPlacesTest, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(OutputPlaceTest, IsRefusedBeforeAnythingIsWritten) {
    const PlaceCase& c = GetParam();
    if (c.make) c.make(dir);
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(arg.rfind("@", 0) == 0 ? path(arg.substr(1)) : arg);
    const Outcome o = run(args);
    EXPECT_EQ(o.status, kBatchError) << o.err;
    EXPECT_EQ(o.out, "") << "nothing was checked";
    EXPECT_EQ(o.err.rfind("terv-check: ", 0), 0u) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_NE(o.err.find(c.messagePart), std::string::npos) << o.err;
    for (const std::string& name : c.named) EXPECT_NE(o.err.find("\"" + path(name) + "\""), std::string::npos) << name << ": " << o.err;
    expectEveryWorkbookAsItWas();
    for (const char* made : {"report.txt", "summary.csv", "forms/report.txt"})
        EXPECT_FALSE(fs::exists(dir.file(made))) << made;
}

const auto symlinkTo = [](std::string target, std::string link) {
    return [target, link](const TempDir& d) { fs::create_symlink(d.file(target), d.file(link)); };
};

INSTANTIATE_TEST_SUITE_P(
    Outputs, OutputPlaceTest,
    ::testing::Values(
        PlaceCase{"the report is the workbook", nullptr, {"-o", "@forms/a.xlsx", "@forms/a.xlsx"}, {"forms/a.xlsx"},
                  "— это проверяемый файл"},
        PlaceCase{"the report is the second workbook", nullptr, {"-o", "@forms/b.xlsx", "@forms/a.xlsx", "@forms/b.xlsx"},
                  {"forms/b.xlsx"}, "— это проверяемый файл"},
        PlaceCase{"another spelling with a dot", nullptr, {"-o", "@forms/./a.xlsx", "@forms/a.xlsx"},
                  {"forms/./a.xlsx", "forms/a.xlsx"}, "— это проверяемый файл"},
        PlaceCase{"another spelling with two dots", nullptr, {"-o", "@forms/вложенная/../a.xlsx", "@forms/a.xlsx"},
                  {"forms/вложенная/../a.xlsx", "forms/a.xlsx"}, "— это проверяемый файл"},
        PlaceCase{"a symbolic link to the workbook", symlinkTo("forms/a.xlsx", "link.txt"), {"-o", "@link.txt", "@forms/a.xlsx"},
                  {"link.txt", "forms/a.xlsx"}, "— это проверяемый файл"},
        PlaceCase{"a hard link to the workbook",
                  [](const TempDir& d) { fs::create_hard_link(d.file("forms/a.xlsx"), d.file("hard.txt")); },
                  {"-o", "@hard.txt", "@forms/a.xlsx"}, {"hard.txt", "forms/a.xlsx"}, "— это проверяемый файл"},
        PlaceCase{"a new report inside a folder given", nullptr, {"-o", "@forms/report.txt", "@forms"},
                  {"forms/report.txt", "forms"}, "находится в проверяемой папке"},
        PlaceCase{"a workbook of a subfolder of a folder given", nullptr, {"-o", "@forms/вложенная/c.xlsx", "@forms"},
                  {"forms/вложенная/c.xlsx", "forms"}, "находится в проверяемой папке"},
        PlaceCase{"a report through a link to a folder given", symlinkTo("forms", "linked"), {"-o", "@linked/report.txt", "@forms"},
                  {"linked/report.txt", "forms"}, "находится в проверяемой папке"},
        PlaceCase{"the summary is a link to a workbook given", symlinkTo("forms/a.xlsx", "s.csv"),
                  {"--summary", "@s.csv", "@forms/a.xlsx"}, {"s.csv", "forms/a.xlsx"}, "— это проверяемый файл"},
        PlaceCase{"the summary is a link to a workbook not given", symlinkTo("other.xlsx", "s.csv"),
                  {"--summary", "@s.csv", "@forms/a.xlsx"}, {"s.csv"}, "— это книга или архив"},
        PlaceCase{"the report is a workbook not given", nullptr, {"-o", "@other.xlsx", "@forms/a.xlsx"}, {"other.xlsx"},
                  "— это книга или архив"},
        PlaceCase{"the summary is a link to a report not made yet", symlinkTo("report.txt", "s.json"),
                  {"-o", "@report.txt", "--summary", "@s.json", "@forms/a.xlsx"}, {"s.json", "report.txt"},
                  "сводка и отчёт не могут быть одним файлом"}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return testsupport::caseName(info.param.what); });

// A folder of received files that holds one named "-o", checked as `terv-check *`: the shell
// hands over "-o a.xlsx b.xlsx", which would make the first workbook the report.
TEST_F(OutputPlacesTest, AFileNamedAsAnOptionCannotTurnAWorkbookIntoTheReport) {
    testsupport::writeBytes(dir.file("forms/-o"), "прислано по почте");
    const std::string shell = "cd \"$1\" && exec \"$2\" \"$@\" *";
    const auto inForms = [&](std::vector<std::string> options) {
        std::vector<std::string> args{"-c", shell + "", "sh", path("forms"), TERV_CHECK_EXECUTABLE};
        // "$@" after the two positional names: shift them off first.
        args[1] = "cd \"$1\" && p=\"$2\" && shift 2 && exec \"$p\" \"$@\" *";
        args.insert(args.end(), options.begin(), options.end());
        return testsupport::runProgram("/bin/sh", args);
    };
    const testsupport::ProgramRun bare = inForms({});
    EXPECT_EQ(bare.status, kBatchError) << bare.err;
    EXPECT_EQ(bare.out, "");
    EXPECT_NE(bare.err.find("\"a.xlsx\" — это книга или архив"), std::string::npos) << bare.err;
    EXPECT_NE(bare.err.find("terv-check -o ОТЧЁТ -- *"), std::string::npos) << "the message says how to do it: " << bare.err;
    expectEveryWorkbookAsItWas();

    // After "--" the file is checked as any other: it is no workbook.
    const testsupport::ProgramRun ended = inForms({"--"});
    EXPECT_EQ(ended.status, kBatchFindings) << ended.err;
    EXPECT_NE(ended.out.find("Файл: " + path("forms/-o") + "\r\n"), std::string::npos) << ended.out;
    EXPECT_NE(ended.out.find("Файл: " + path("forms/a.xlsx") + "\r\n"), std::string::npos) << ended.out;
    EXPECT_EQ(ended.err, "terv-check: " + path("forms/-o") +
                             ": Файл не является книгой Excel (.xlsx, .xls или .xlt) или таблицей OpenDocument (.ods)\n");
    expectEveryWorkbookAsItWas();
}

// A subfolder its user may not read. As root every folder can be read, so the program is then
// run as the unprivileged user "nobody".
class UnreadableFolderTest : public ::testing::Test {
protected:
    UnreadableFolderTest() {
        fs::create_directories(dir.file("forms/закрытая"));
        fs::create_directories(dir.file("out"));
        testsupport::writeForm(dir.file("forms/a.xlsx"), FormContent{});
        testsupport::writeForm(dir.file("forms/закрытая/b.xlsx"), FormContent{});
        testsupport::writeForm(dir.file("forms/z.xlsx"), FormContent{});
        fs::permissions(dir.path(), fs::perms::all, fs::perm_options::add);
        fs::permissions(dir.file("out"), fs::perms::all, fs::perm_options::add);
        fs::permissions(dir.file("forms/закрытая"), fs::perms::none);
    }
    testsupport::ProgramRun runTool(const std::vector<std::string>& args) const {
        if (::geteuid() != 0) return testsupport::runProgram(TERV_CHECK_EXECUTABLE, args);
        std::vector<std::string> asNobody{"--reuid=65534", "--regid=65534", "--clear-groups", TERV_CHECK_EXECUTABLE};
        asNobody.insert(asNobody.end(), args.begin(), args.end());
        return testsupport::runProgram("/usr/bin/setpriv", asNobody);
    }

    TempDir dir;
};

TEST_F(UnreadableFolderTest, StopsTheRunWithoutKeepGoing) {
    const testsupport::ProgramRun o = runTool({dir.utf8("forms")});
    EXPECT_EQ(o.status, kBatchError) << o.err;
    EXPECT_EQ(o.out, "") << "nothing is checked from a folder not read through";
    EXPECT_EQ(o.err, "terv-check: Не удаётся прочитать папку \"" + dir.utf8("forms/закрытая") +
                         "\": доступ запрещён; ничего не проверено (с -k проверяется всё, что удаётся прочитать)\n");
}

TEST_F(UnreadableFolderTest, IsOneErrorOfTheRunWithKeepGoing) {
    const std::string summary = dir.utf8("out/сводка.csv");
    const testsupport::ProgramRun o = runTool({"-k", "--summary", summary, dir.utf8("forms")});
    EXPECT_EQ(o.status, kBatchError) << "a folder was not seen: " << o.err;
    EXPECT_NE(o.out.find("Файл: " + dir.utf8("forms/a.xlsx") + "\r\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Файл: " + dir.utf8("forms/z.xlsx") + "\r\n"), std::string::npos) << o.out;
    const std::string message = "Не удаётся прочитать папку \"" + dir.utf8("forms/закрытая") + "\": доступ запрещён";
    EXPECT_EQ(o.err, "terv-check: " + message + "\n");
    const auto rows = summarytest::readCsv(readBytes(dir.file("out/сводка.csv")).substr(3));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1], (summarytest::CsvRow{dir.utf8("forms/закрытая"), "ошибка проверки", message, "", "", "", ""}));
    EXPECT_EQ(rows[2][1], "чисто");
    EXPECT_EQ(rows[3][1], "чисто");
}

}  // namespace
}  // namespace terv::cli
