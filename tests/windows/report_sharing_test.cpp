// The report and other programs: while the program writes it, others may read it but not write
// it; while another program holds it for writing, the program cannot open it (sharing violation)
// and what is in the file stays as it was.

#include <gtest/gtest.h>

#include <string>

#include "platform/text_file.h"
#include "tests/support/temp_dir.h"
#include "tests/windows/win32_helpers.h"

namespace terv {
namespace platform {
// Beside the mode's type, where the test's name and its failures find it.
static void PrintTo(AnsiTextFile::Mode mode, std::ostream* os) { *os << (mode == AnsiTextFile::Mode::Create ? "Create" : "Append"); }
}  // namespace platform

namespace {

using platform::AnsiTextFile;
using platform::FileError;
using testsupport::readBytes;
using testsupport::TempDir;
using testsupport::writeBytes;
using wintest::openExisting;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

TEST(ReportSharing, OthersMayReadButNotWriteWhileTheReportIsOpen) {
    TempDir dir;
    const std::string path = dir.utf8("Errors.txt");
    AnsiTextFile report(path, AnsiTextFile::Mode::Create);
    report.writeLine("Файл: a.xlsx");

    const auto reader = openExisting(path, GENERIC_READ, kShareAll);
    EXPECT_TRUE(reader.handle.valid()) << "error " << reader.error;

    const auto writer = openExisting(path, GENERIC_WRITE, kShareAll);
    EXPECT_FALSE(writer.handle.valid());
    EXPECT_EQ(writer.error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));

    report.close();
    EXPECT_TRUE(openExisting(path, GENERIC_WRITE, kShareAll).handle.valid()) << "released by close()";
}

class HeldForWriting : public ::testing::TestWithParam<AnsiTextFile::Mode> {};

TEST_P(HeldForWriting, ReportCannotBeOpenedAndKeepsItsContent) {
    TempDir dir;
    const std::string path = dir.utf8("Ошибки.txt");
    const std::string before = "\xD4\xE0\xE9\xEB: first.xlsx\r\n\r\n\r\n\r\n";
    writeBytes(dir.file("Ошибки.txt"), before);

    // Another program that lets everyone read and write alongside it: the refusal comes from
    // the report asking to be the only writer.
    auto other = openExisting(path, GENERIC_WRITE, kShareAll);
    ASSERT_TRUE(other.handle.valid()) << "error " << other.error;

    std::string message;
    try {
        AnsiTextFile report(path, GetParam());
        report.writeLine("must not arrive");
    } catch (const FileError& e) {
        message = e.what();
    }
    EXPECT_EQ(message, "Не удаётся открыть файл отчёта \"" + path + "\": файл занят другой программой");

    other.handle.reset();
    EXPECT_EQ(readBytes(dir.file("Ошибки.txt")), before) << "a refused Create must not empty the file";

    // Once the other program lets go, the report opens again.
    AnsiTextFile(path, AnsiTextFile::Mode::Append).writeLine("next");
    EXPECT_EQ(readBytes(dir.file("Ошибки.txt")), before + "next\r\n");
}

INSTANTIATE_TEST_SUITE_P(Modes, HeldForWriting,
                         ::testing::Values(AnsiTextFile::Mode::Create, AnsiTextFile::Mode::Append),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

}  // namespace
}  // namespace terv
