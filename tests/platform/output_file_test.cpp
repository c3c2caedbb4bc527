// What a failed write leaves of an output file, on every system: the n-th write made to fail
// as on a full disk, at each point of a short life of the file.

#include "platform/output_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/platform/text_file_cases.h"
#include "tests/support/temp_dir.h"

namespace terv::platform::texttest {
namespace {

using testsupport::readBytes;
using testsupport::writeBytes;

// Turns the fault off however the test ends.
struct FaultAt {
    explicit FaultAt(int write) { failOutputWriteAfter(write); }
    ~FaultAt() { failOutputWriteAfter(0); }
    FaultAt(const FaultAt&) = delete;
    FaultAt& operator=(const FaultAt&) = delete;
};

// A piece long enough to pass a page, of two-byte letters, so that a cut one would end inside
// a letter.
const std::string kFirst = "Файл: первая форма\r\n" + std::string(3000, 'x') + "\r\n";
const std::string kSecond = [] {
    std::string text;
    for (int i = 0; i < 1200; ++i) text += "Ошибка";
    return text + "\r\n";
}();
const std::string kOpen = "[\n]\n";
const std::string kObject = "  {\"file\": \"форма.xlsx\"}\n]\n";

struct FaultCase {
    const char* name;
    bool oldFile;       // the path held "OLD" before
    int failingWrite;   // 0: none fails
    std::optional<std::string> left;  // what the path holds after the failure; nothing: no file
    bool fails;
};

// The life: the first piece (reserve, write), a second piece (reserve, write), and a piece that
// replaces the end of the last one (reserve, write), as the JSON summary does.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FailedWrite : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FailedWrite, LeavesTheLastWholeState) {
    const FaultCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.utf8("файл.txt");
    const std::filesystem::path native = dir.file("файл.txt");
    if (c.oldFile) writeBytes(native, "OLD\r\n");
    std::string message;
    {
        const FaultAt fault(c.failingWrite);
        OutputFile file(path, OutputFile::Mode::Create, "файл отчёта", "занят");
        message = messageOf([&] {
            file.write(kFirst);
            file.write(kSecond + kOpen);
            file.replaceEnd(2, kObject);
        });
    }
    if (c.fails) {
        EXPECT_EQ(message, "Не удаётся записать файл отчёта \"" + path + "\": на диске нет места");
    } else {
        EXPECT_EQ(message, "(no error)");
    }
    if (c.left) {
        EXPECT_EQ(readBytes(native), *c.left);
    } else {
        EXPECT_FALSE(std::filesystem::exists(native)) << "a file that never got a piece must not be left";
    }
    // Nothing of the attempt is left beside it.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names.size(), c.left ? 1u : 0u);
}

const std::string kTwo = kFirst + kSecond + kOpen;
const std::string kReplaced = kFirst + kSecond + "[\n" + kObject;

INSTANTIATE_TEST_SUITE_P(
    EachWrite, FailedWrite,
    ::testing::Values(FaultCase{"FirstReservationKeepsTheOldFile", true, 1, "OLD\r\n", true},
                      FaultCase{"FirstWriteKeepsTheOldFile", true, 2, "OLD\r\n", true},
                      FaultCase{"FirstReservationLeavesNoFileWhereNoneWas", false, 1, std::nullopt, true},
                      FaultCase{"FirstWriteLeavesNoFileWhereNoneWas", false, 2, std::nullopt, true},
                      FaultCase{"SecondReservationKeepsTheFirstPiece", true, 3, kFirst, true},
                      FaultCase{"SecondWriteKeepsTheFirstPiece", true, 4, kFirst, true},
                      FaultCase{"ReplacingTheEndKeepsTheWholeEnd", true, 5, kTwo, true},
                      FaultCase{"ReplacingWriteKeepsTheWholeEnd", true, 6, kTwo, true},
                      FaultCase{"NoFault", true, 0, kReplaced, false}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// Opened and let go without a piece: the file is as it was, and no other run was let in meanwhile.
TEST(OutputFile, AClaimWithoutAPieceChangesNothingAndHoldsTheFile) {
    for (const bool oldFile : {true, false}) {
        SCOPED_TRACE(oldFile ? "an old file" : "no file");
        TempDir dir;
        const std::string path = dir.utf8("r.txt");
        if (oldFile) writeBytes(dir.file("r.txt"), "OLD");
        {
            OutputFile first(path, OutputFile::Mode::Create, "файл", "его пишет другая проверка");
            for (const auto mode : {OutputFile::Mode::Create, OutputFile::Mode::Append})
                EXPECT_EQ(messageOf([&] { OutputFile second(path, mode, "файл", "его пишет другая проверка"); }),
                          "Не удаётся открыть файл \"" + path + "\": его пишет другая проверка");
            first.close();
        }
        EXPECT_EQ(std::filesystem::exists(path), oldFile);
        if (oldFile) {
            EXPECT_EQ(readBytes(path), "OLD");
        }
        OutputFile again(path, OutputFile::Mode::Create, "файл", "занят");
        again.write("new");
        again.close();
        EXPECT_EQ(readBytes(path), "new");
    }
}

}  // namespace
}  // namespace terv::platform::texttest
