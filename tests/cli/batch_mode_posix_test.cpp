// terv-check on a really full disk, and two terv-check processes onto one report.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/checking/form_fixtures.h"
#include "tests/cli/summary_reader.h"
#include "tests/support/program_run.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace terv::cli {
namespace {

namespace fs = std::filesystem;
using testsupport::readBytes;
using testsupport::runProgram;
using testsupport::TempDir;
using testsupport::writeBytes;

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
