#include "platform/shell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#endif

namespace {

using terv::platform::ShellCall;
using terv::platform::setShellHandler;
using terv::platform::shellExecute;

bool sameCall(const ShellCall& a, const ShellCall& b) {
    return a.owner == b.owner && a.operation == b.operation && a.file == b.file && a.parameters == b.parameters &&
           a.directory == b.directory && a.showCommand == b.showCommand;
}

TEST(ShellHandler, ReceivesTheSixValuesInPlaceOfTheSystem) {
    int windowStandIn = 0;
    const std::vector<ShellCall> calls{
        {&windowStandIn, "open", "/data/Отчёт 1.xls", std::nullopt, std::nullopt, terv::platform::kShowNormal},
        {nullptr, "open", "/opt/terv/Руководство пользователя.doc", std::nullopt, std::nullopt,
         terv::platform::kShowRestore},
        // Parameters and folder are never passed by the program; they must still not trade places.
        {&windowStandIn, "print", "C:\\a b\\c.xlsx", std::string("-p"), std::string("C:\\work"), 3},
    };
    std::vector<ShellCall> received;
    setShellHandler([&](const ShellCall& call) { received.push_back(call); });
    for (const ShellCall& c : calls) shellExecute(c.owner, c.operation, c.file, c.parameters, c.directory, c.showCommand);
    setShellHandler(nullptr);

    ASSERT_EQ(received.size(), calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_TRUE(sameCall(received[i], calls[i])) << "call " << i;
}

#ifndef _WIN32

namespace fs = std::filesystem;

// Puts a stand-in for xdg-open first (and alone) on PATH. The stand-in waits until the test
// creates "release", then writes its arguments, NUL-separated, to "args".
class DesktopOpener : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "terv-shell-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::create_directory(dir_ / "bin");
        fs::create_directory(dir_ / "empty");
        const fs::path opener = dir_ / "bin" / "xdg-open";
        std::ofstream(opener) << "#!/bin/sh\n"
                              << "dir='" << dir_.string() << "'\n"
                              << "i=0\n"
                              << "while [ ! -e \"$dir/release\" ] && [ $i -lt 400 ]; do /bin/sleep 0.05; i=$((i+1)); done\n"
                              << "printf '%s\\0' \"$@\" > \"$dir/args.part\" && /bin/mv \"$dir/args.part\" \"$dir/args\"\n";
        fs::permissions(opener, fs::perms::owner_all);
        if (const char* path = std::getenv("PATH")) savedPath_ = path;
        usePath(dir_ / "bin");
        setShellHandler(nullptr);
    }

    void TearDown() override {
        ::setenv("PATH", savedPath_.c_str(), 1);
        release();  // lets a stand-in still waiting finish at once
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    void usePath(const fs::path& folder) { ::setenv("PATH", folder.c_str(), 1); }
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
        fs::remove(args);
        return result;
    }

    static bool noChildLeft() {
        int status = 0;
        return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
    }

    fs::path dir_;
    std::string savedPath_;
};

TEST_F(DesktopOpener, HandsThePathOverAsOneArgumentUntouchedByAShell) {
    release();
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
    shellExecute(nullptr, "open", file, std::nullopt, std::nullopt, terv::platform::kShowRestore);
    // The stand-in cannot have written anything yet: it is still waiting for the release.
    EXPECT_FALSE(fs::exists(dir_ / "args"));
    EXPECT_TRUE(noChildLeft());
    release();
    EXPECT_EQ(waitForArguments(), std::vector<std::string>{file});
}

TEST_F(DesktopOpener, WithoutAnOpenerOnThePathNothingHappens) {
    release();
    usePath(dir_ / "empty");
    shellExecute(nullptr, "open", "/data/a.xls", std::nullopt, std::nullopt, terv::platform::kShowNormal);
    EXPECT_TRUE(noChildLeft());
    usePath(dir_ / "bin");
    shellExecute(nullptr, "open", "/data/b.xls", std::nullopt, std::nullopt, terv::platform::kShowNormal);
    // Only the second call reached the stand-in.
    EXPECT_EQ(waitForArguments(), std::vector<std::string>{"/data/b.xls"});
}

#endif

}  // namespace
