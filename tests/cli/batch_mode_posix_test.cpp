// What only a POSIX system lets a test make: symbolic and hard links, a shell's *, a folder its
// user may not read, a really full disk, and two terv-check processes onto one report.

#include "cli/batch_mode.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/checking/form_fixtures.h"
#include "tests/cli/batch_run.h"
#include "tests/cli/summary_reader.h"
#include "tests/support/case_name.h"
#include "tests/support/program_run.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace terv::cli {
namespace {

namespace fs = std::filesystem;
using testsupport::FormContent;
using testsupport::readBytes;
using testsupport::runProgram;
using testsupport::TempDir;
using testsupport::writeBytes;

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
    EXPECT_EQ(rows[1], (summarytest::CsvRow{dir.utf8("forms/закрытая"), "ошибка проверки", message, "", "", "", "", "", "", ""}));
    EXPECT_EQ(rows[2][1], "чисто");
    EXPECT_EQ(rows[3][1], "чисто");
}



// The report on a disk with no room left: the old report stays whole, the summary (elsewhere)
// says where the run stopped and why, and the exit status says the run failed.
TEST(BatchOnAFullDisk, KeepsTheOldReportAndSaysWhyInTheSummary) {
    testsupport::SmallDisk disk(128 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    TempDir dir;
    testsupport::writeForm(dir.file("форма.xlsx"), {});
    const std::string form = dir.utf8("форма.xlsx");
    const std::string report = disk.utf8("отчёт.txt");
    const std::string old = "Файл: прошлый запуск\r\nПроверка завершена: 09:00:00.\r\n\r\n\r\n\r\n";
    writeBytes(report, old);
    disk.fill();

    const std::string summary = dir.utf8("сводка.json");
    const auto run = runProgram(TERV_CHECK_EXECUTABLE, {"-o", report, "--summary", summary, form});
    EXPECT_EQ(run.status, 2);
    const std::string why = "Не удаётся записать файл отчёта \"" + report + "\": на диске нет места.";
    EXPECT_EQ(run.err, "terv-check: " + why + "\n");
    EXPECT_EQ(readBytes(report), old);
    const auto objects = summarytest::JsonArrayReader(readBytes(summary)).read();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].at("status"), "проверка прервана");
    EXPECT_EQ(objects[0].at("message"), why);

    // A summary that finds no room keeps the old one, and nothing is checked.
    disk.release();
    const std::string oldSummary = "[\n]\n";
    writeBytes(disk.file("сводка.json"), oldSummary);
    disk.fill();
    const auto full = runProgram(TERV_CHECK_EXECUTABLE, {"--summary", disk.utf8("сводка.json"), form});
    EXPECT_EQ(full.status, 2);
    EXPECT_EQ(full.err, "terv-check: Не удаётся записать файл сводки \"" + disk.utf8("сводка.json") +
                            "\": на диске нет места.\n");
    EXPECT_EQ(full.out, "");
    EXPECT_EQ(readBytes(disk.file("сводка.json")), oldSummary);
}

// A terv-check started with its standard error a pipe already full: it stops at its first line
// there, which it writes once its first section is in the report, and goes on when the pipe is
// read. So it holds the report mid-run for as long as the test wants.
class HeldRun {
public:
    HeldRun(const std::vector<std::string>& args) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        readEnd_ = fds[0];
        ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
        ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
        const std::string block(4096, 'x');
        while (::write(fds[1], block.data(), block.size()) > 0 || ::write(fds[1], block.data(), 1) > 0) {
        }
        ::fcntl(fds[1], F_SETFL, 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> argv = {TERV_CHECK_EXECUTABLE};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        const int rc = ::posix_spawn(&pid_, raw[0], &actions, nullptr, raw.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) throw std::runtime_error("cannot start terv-check");
    }
    ~HeldRun() {
        if (pid_ > 0) finish();
        if (readEnd_ >= 0) ::close(readEnd_);
    }
    HeldRun(const HeldRun&) = delete;
    HeldRun& operator=(const HeldRun&) = delete;

    // Reads its standard error to the end and waits for it: its exit status, and what it wrote
    // after the filler.
    std::pair<int, std::string> finish() {
        std::string err;
        char buffer[4096];
        for (ssize_t n; (n = ::read(readEnd_, buffer, sizeof buffer)) > 0;) err.append(buffer, static_cast<std::size_t>(n));
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        const std::size_t own = err.find_first_not_of('x');
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, own == std::string::npos ? "" : err.substr(own)};
    }

private:
    pid_t pid_ = -1;
    int readEnd_ = -1;
};

// Waits for the event the test needs, the report holding the text, for as long as it takes up
// to a minute (a loaded machine), never deciding by the time alone.
bool waitForText(const fs::path& file, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        if (fs::exists(file, ec) && readBytes(file).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(TwoRuns, ASecondRunOntoAReportAnotherRunHoldsIsRefusedAtItsStart) {
    TempDir dir;
    testsupport::writeForm(dir.file("a.xlsx"), {});
    testsupport::writeForm(dir.file("b.xlsx"), {});
    writeBytes(dir.file("заметки.xls"), "не книга");
    const std::string report = dir.utf8("Errors.txt");
    writeBytes(report, "прошлый отчёт\r\n");

    HeldRun first({"-o", report, dir.utf8("заметки.xls"), dir.utf8("a.xlsx")});
    ASSERT_TRUE(waitForText(report, "Файл: " + dir.utf8("заметки.xls"))) << "the first run never wrote its first section";
    const std::string held = readBytes(report);

    const auto second = runProgram(TERV_CHECK_EXECUTABLE, {"-o", report, dir.utf8("b.xlsx")});
    EXPECT_EQ(second.status, 2);
    EXPECT_EQ(second.err, "terv-check: Не удаётся открыть файл отчёта \"" + report + "\": отчёт сейчас пишет другая проверка.\n");
    EXPECT_EQ(readBytes(report), held) << "the refused run changed the report";

    const auto [status, err] = first.finish();
    EXPECT_EQ(status, 1) << err;
    const std::string done = readBytes(report);
    EXPECT_EQ(done.rfind(held, 0), 0u);
    EXPECT_NE(done.find("Файл: " + dir.utf8("a.xlsx") + "\r\n"), std::string::npos);
    EXPECT_EQ(done.find("b.xlsx"), std::string::npos);

    // Free again once the first run is over; a run that stopped leaves nothing behind that
    // would hold the next one back.
    const auto later = runProgram(TERV_CHECK_EXECUTABLE, {"-o", report, dir.utf8("b.xlsx")});
    EXPECT_EQ(later.status, 0) << later.err;
    EXPECT_EQ(readBytes(report).rfind("Файл: " + dir.utf8("b.xlsx") + "\r\n", 0), 0u);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 4u) << "the three workbooks and the report";
}

}  // namespace
}  // namespace terv::cli
