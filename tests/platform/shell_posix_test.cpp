// Opening a document on a POSIX desktop: xdg-open, found on PATH, started without a shell and
// waited for in the background.

#include "platform/shell.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/result_catcher.h"

namespace {

using terv::platform::setShellHandler;
using terv::platform::shellExecute;
using terv::platform::ShellResult;
using terv::platform::ShellStatus;
using terv::platform::shelltest::ResultCatcher;

namespace fs = std::filesystem;

// Puts a stand-in for xdg-open first (and alone) on PATH. The stand-in waits until the test
// creates "release", then writes its arguments, NUL-separated, to "args".
class DesktopOpener : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's inside the string itself, so the string is copied to dir_ only
        // afterwards.
        std::string pattern = (fs::temp_directory_path() / "terv-shell-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::create_directory(dir_ / "bin");
        fs::create_directory(dir_ / "empty");
        const fs::path opener = dir_ / "bin" / "xdg-open";
        // The script and the tests talk through files in dir_. It records its parent's process id
        // and its own open descriptors, then waits up to 400 x 0.05 s = 20 s for "release".
        // Arguments go to "args.part" and are moved into place, so "args" is never seen half
        // written. A "killed" file makes it end itself by a signal; otherwise "status" gives the
        // exit code, or 0 when absent. External tools carry full paths because PATH holds only the
        // test's folder.
        std::ofstream(opener) << "#!/bin/sh\n"
                              << "dir='" << dir_.string() << "'\n"
                              << "echo $PPID > \"$dir/parent\"\n"
                              << "/bin/ls -l /proc/$$/fd > \"$dir/descriptors\"\n"
                              << "i=0\n"
                              << "while [ ! -e \"$dir/release\" ] && [ $i -lt 400 ]; do /bin/sleep 0.05; i=$((i+1)); done\n"
                              << "printf '%s\\0' \"$@\" > \"$dir/args.part\" && /bin/mv \"$dir/args.part\" \"$dir/args\"\n"
                              << "[ -e \"$dir/killed\" ] && kill -9 $$\n"
                              << "exit $(/bin/cat \"$dir/status\" 2>/dev/null || echo 0)\n";
        fs::permissions(opener, fs::perms::owner_all);
        // The value is copied before usePath replaces PATH, as the pointer from getenv may not
        // outlive setenv.
        if (const char* path = std::getenv("PATH")) savedPath_ = path;
        usePath(dir_ / "bin");
        // A handler would take the call in place of the system, so it is cleared to let calls
        // reach the opener.
        setShellHandler(nullptr);
    }

    void TearDown() override {
        ::setenv("PATH", savedPath_.c_str(), 1);
        release();  // lets a stand-in still waiting finish at once
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    void usePath(const fs::path& folder) { ::setenv("PATH", folder.c_str(), 1); }
    void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }
    std::string read(const std::string& name) {
        std::ifstream in(dir_ / name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Polls every 20 ms for at most 1000 rounds, about 20 s; the last look decides, so a timeout
    // gives false instead of blocking.
    bool waitFor(const std::string& name) {
        for (int attempt = 0; attempt < 1000 && !fs::exists(dir_ / name); ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return fs::exists(dir_ / name);
    }
    void release() { std::ofstream(dir_ / "release").put('\n'); }

    // The arguments the stand-in received; empty when it did not finish within the grace period.
    std::vector<std::string> waitForArguments() {
        const fs::path args = dir_ / "args";
        for (int attempt = 0; attempt < 1000 && !fs::exists(args); ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream in(args, std::ios::binary);
        std::vector<std::string> result;
        std::string argument;
        while (std::getline(in, argument, '\0')) result.push_back(argument);
        // Removing the file makes the next call wait for the next launch instead of reading the
        // old arguments.
        fs::remove(args);
        return result;
    }

    static bool noChildLeft() {
        int status = 0;
        // waitpid gives 0 for a running child and its id for an ended one; only -1 with ECHILD
        // means that this process has no child at all, running or zombie.
        return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
    }

    fs::path dir_;
    std::string savedPath_;
};

TEST_F(DesktopOpener, HandsThePathOverAsOneArgumentUntouchedByAShell) {
    release();
    // Were a path to pass through a shell, the touch commands in the third file name would create
    // this file.
    const std::string canary = (dir_ / "pwned").string();
    const std::vector<std::string> files{
        "/home/user/Формы/Отчёт за 2024 год.xlsx",
        "/data/it's a \"quoted\" name.xls",
        "/data/$(touch " + canary + ") `touch " + canary + "` ; touch " + canary + " & | > < .xlt",
        "/data/*.xls",
        "/data/two\nlines.xls",
    };
    for (const std::string& file : files) {
        shellExecute(nullptr, "open", file, std::nullopt, std::nullopt, terv::platform::kShowNormal);
        const std::vector<std::string> args = waitForArguments();
        ASSERT_EQ(args.size(), 1u) << file;
        EXPECT_EQ(args[0], file);
    }
    EXPECT_FALSE(fs::exists(canary));
}

TEST_F(DesktopOpener, ReturnsBeforeTheOpenerFinishesAndLeavesNoChild) {
    const std::string file = "/data/Руководство пользователя.doc";
    ResultCatcher result;
    shellExecute(nullptr, "open", file, std::nullopt, std::nullopt, terv::platform::kShowRestore, result.done());
    // The stand-in cannot have written anything yet: it is still waiting for the release.
    EXPECT_FALSE(fs::exists(dir_ / "args"));
    EXPECT_TRUE(noChildLeft());
    ASSERT_TRUE(waitFor("parent"));
    EXPECT_FALSE(result.arrived()) << "the result cannot be known while the launcher runs";
    release();
    EXPECT_EQ(waitForArguments(), std::vector<std::string>{file});
    // wait() takes the result out of its future, so it is called once and the outcome is kept.
    const std::optional<ShellResult> outcome = result.wait();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->status, ShellStatus::Opened);
    EXPECT_EQ(result.calls(), 1);
    EXPECT_TRUE(noChildLeft());
}

TEST_F(DesktopOpener, TheLaunchersExitStatusBecomesTheResult) {
    release();
    const struct {
        const char* status;  // what the stand-in exits with; "killed": ended by SIGKILL
        ShellStatus expected;
        long long code;
    } cases[] = {
        {"0", ShellStatus::Opened, 0},        {"2", ShellStatus::FileNotFound, 2}, {"3", ShellStatus::NoApplication, 3},
        {"4", ShellStatus::Failed, 4},        {"1", ShellStatus::Failed, 1},       {"killed", ShellStatus::Failed, -9},
    };
    for (const auto& c : cases) {
        // The marker is dropped before each round because the script checks it before "status",
        // which stays from the round before.
        fs::remove(dir_ / "killed");
        if (std::string(c.status) == "killed")
            write("killed", "");
        else
            write("status", c.status);
        ResultCatcher result;
        shellExecute(nullptr, "open", "/data/a.xls", std::nullopt, std::nullopt, terv::platform::kShowNormal,
                     result.done());
        const std::optional<ShellResult> outcome = result.wait();
        ASSERT_TRUE(outcome.has_value()) << c.status;
        EXPECT_EQ(outcome->status, c.expected) << c.status;
        // After a normal exit the code is the exit status; after a signal it is the negated signal
        // number, so SIGKILL, 9, gives -9.
        EXPECT_EQ(outcome->code, c.code) << c.status;
        // The script moves "args" into place before it ends, so this returns at once and clears
        // the file for the next round.
        waitForArguments();
    }
}

// The process that waits for the launcher may live as long as the document's application: it must
// not keep the program's files open, nor hand them, or its report pipe, to the launcher.
TEST_F(DesktopOpener, TheWaitingProcessKeepsNoneOfTheProgramsFiles) {
    // The first descriptor would pass through exec, so it tests the launcher. The second is closed
    // by exec yet survives a plain fork, so it tests a waiting process that runs no new program.
    const int inherited = ::open((dir_ / "inherited").c_str(), O_WRONLY | O_CREAT, 0600);
    const int closedOnExec = ::open((dir_ / "closed-on-exec").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(inherited, 0);
    ASSERT_GE(closedOnExec, 0);
    ResultCatcher result;
    shellExecute(nullptr, "open", "/data/a.xls", std::nullopt, std::nullopt, terv::platform::kShowNormal, result.done());
    ASSERT_TRUE(waitFor("parent"));
    // "descriptors" is created after "parent" has been written, so the process id is complete
    // here. The listing itself may still be growing and is read only after the launcher has ended.
    ASSERT_TRUE(waitFor("descriptors"));
    const std::string watcher = read("parent");
    std::vector<std::string> watcherFiles;
    // The waiting process has to be alive for its /proc entry to be read, so this comes before
    // release(). The id is cut at the newline that echo adds.
    for (const auto& entry : fs::directory_iterator("/proc/" + watcher.substr(0, watcher.find('\n')) + "/fd"))
        watcherFiles.push_back(entry.path().filename().string() + " -> " + fs::read_symlink(entry.path()).string());
    release();
    ASSERT_TRUE(result.wait().has_value());
    ::close(inherited);
    ::close(closedOnExec);

    // The standard streams and the report pipe, nothing else.
    std::string pipe;
    for (const std::string& file : watcherFiles) {
        EXPECT_EQ(file.find((dir_ / "inherited").string()), std::string::npos) << file;
        EXPECT_EQ(file.find((dir_ / "closed-on-exec").string()), std::string::npos) << file;
        // An entry such as "3 -> pipe:[4711]" leaves "pipe:[4711]", which names the pipe the same
        // way in the launcher's list.
        if (file.rfind("3 -> ", 0) == 0) pipe = file.substr(5);
    }
    EXPECT_LE(watcherFiles.size(), 4u);
    EXPECT_EQ(pipe.rfind("pipe:", 0), 0u) << pipe;
    const std::string launcherFiles = read("descriptors");
    EXPECT_EQ(launcherFiles.find("inherited"), std::string::npos) << launcherFiles;
    EXPECT_EQ(launcherFiles.find("closed-on-exec"), std::string::npos) << launcherFiles;
    EXPECT_EQ(launcherFiles.find(pipe), std::string::npos) << launcherFiles;
}

TEST_F(DesktopOpener, WithoutAnOpenerOnThePathNothingHappens) {
    release();
    usePath(dir_ / "empty");
    ResultCatcher result;
    shellExecute(nullptr, "open", "/data/a.xls", std::nullopt, std::nullopt, terv::platform::kShowNormal, result.done());
    // With no opener found there is nothing to wait for, so done must have been called before
    // shellExecute returned.
    ASSERT_TRUE(result.arrived()) << "told at once";
    EXPECT_EQ(result.wait()->status, ShellStatus::NoOpener);
    EXPECT_TRUE(noChildLeft());
    usePath(dir_ / "bin");
    shellExecute(nullptr, "open", "/data/b.xls", std::nullopt, std::nullopt, terv::platform::kShowNormal);
    // Only the second call reached the stand-in.
    EXPECT_EQ(waitForArguments(), std::vector<std::string>{"/data/b.xls"});
}

}  // namespace
