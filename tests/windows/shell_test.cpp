// ShellExecuteW for real: the program hands a file to the shell, which starts it. A small
// probe program stands in for the application and records how it was started.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell.h"
#include "tests/support/temp_dir.h"
#include "tests/windows/win32_helpers.h"

namespace terv {
namespace {

using testsupport::readBytes;
using testsupport::TempDir;
namespace fs = std::filesystem;

// The probe program is built beside this test.
fs::path probeProgram() {
    wchar_t module[4096] = {};
    const DWORD n = GetModuleFileNameW(nullptr, module, 4096);
    return fs::path(std::wstring(module, n)).parent_path() / L"terv_shell_probe.exe";
}

// The shell returns at once; the probe's record appears when the probe has run. The wait is
// bounded so that a probe that never starts fails the test instead of hanging it.
std::optional<std::vector<std::string>> waitForRecord(const fs::path& record) {
    for (int i = 0; i < 600; ++i) {
        if (fs::exists(record)) {
            // MoveFileExW renames through a handle opened with DELETE access, and closes it only
            // after the new name is in place: until then an open for reading that does not
            // share deletion (as an ifstream's) is refused, and the record is not ours yet.
            std::string bytes;
            try {
                bytes = readBytes(record);
            } catch (const std::runtime_error&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            std::vector<std::string> lines;
            std::istringstream in(bytes);
            for (std::string line; std::getline(in, line);) lines.push_back(line);
            return lines;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

struct ShellCase {
    const char* name;
    std::optional<std::string> parameters;
    bool withDirectory;
    int showCommand;
};
void PrintTo(const ShellCase& c, std::ostream* os) { *os << c.name; }

class ShellOpen : public ::testing::TestWithParam<ShellCase> {
protected:
    void SetUp() override { platform::setShellHandler(nullptr); }
};

TEST_P(ShellOpen, StartsTheDocumentWithTheGivenValues) {
    const ShellCase& c = GetParam();
    TempDir dir;
    const fs::path folder = dir.file("Шаблоны форм");
    const fs::path workFolder = dir.file("Рабочая папка");
    fs::create_directories(folder);
    fs::create_directories(workFolder);
    const fs::path program = folder / L"Открыть форму.exe";
    fs::copy_file(probeProgram(), program);

    const std::optional<std::string> directory =
        c.withDirectory ? std::optional<std::string>(wintest::utf8(workFolder)) : std::nullopt;
    platform::shellExecute(nullptr, "open", wintest::utf8(program), c.parameters, directory, c.showCommand);

    const auto record = waitForRecord(folder / L"probe-ran.txt");
    ASSERT_TRUE(record.has_value()) << "the shell did not start " << wintest::utf8(program);
    ASSERT_EQ(record->size(), 5u);
    EXPECT_EQ(fs::path(wintest::wide((*record)[0])), program);
    EXPECT_EQ((*record)[1], c.parameters.value_or(""));
    if (c.withDirectory) {
        EXPECT_EQ(fs::path(wintest::wide((*record)[2])), workFolder);
    }
    EXPECT_EQ((*record)[3], std::to_string(c.showCommand));
    // Where a program in that folder would put its report.
    EXPECT_EQ((*record)[4], wintest::utf8(folder));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ShellOpen,
    ::testing::Values(
        // As the program calls it: no parameters, no working folder, shown normally.
        ShellCase{"AsTheProgramCallsIt", std::nullopt, false, platform::kShowNormal},
        // The manual opens with "restore".
        ShellCase{"Restore", std::nullopt, false, platform::kShowRestore},
        ShellCase{"ParametersAndFolder", std::string("--форма \"0606024\""), true, platform::kShowNormal}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace terv
