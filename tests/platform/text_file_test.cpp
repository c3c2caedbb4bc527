/*
 * Checks the report file by writing real files in a temp dir of each test's own and comparing
 * their raw bytes, so that line ends count too. Failures are compared by message: `messageOf`
 * turns a thrown `FileError` into its text and gives "(no error)" when nothing was thrown. The
 * tests follow the file's life from opening through writing to release, by `close()` or by the
 * destructor. The last part is a table of paths that cannot be opened, whose test body also serves
 * the cases other files add to `OpenFailureTest`.
 */
#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/platform/text_file_cases.h"
#include "tests/support/temp_dir.h"

namespace terv::platform::texttest {
namespace {

using testsupport::readBytes;
using testsupport::writeBytes;

TEST(AnsiTextFile, EndsEveryLineWithCrLf) {
    TempDir dir;
    const std::string path = dir.utf8("report.txt");
    writeLines(path, AnsiTextFile::Mode::Create, {"one", "", "three"});
    EXPECT_EQ(readBytes(path), "one\r\n\r\nthree\r\n");
}

// The old content is 26 bytes and the two new lines together 15, so a Create that only wrote over
// the start would leave a tail and fail the comparison.
TEST(AnsiTextFile, CreateEmptiesAnExistingFileAndAppendAddsToIt) {
    TempDir dir;
    const std::string path = dir.utf8("report.txt");
    writeBytes(path, "old content that must go\r\n");
    writeLines(path, AnsiTextFile::Mode::Create, {"first"});
    writeLines(path, AnsiTextFile::Mode::Append, {"second"});
    EXPECT_EQ(readBytes(path), "first\r\nsecond\r\n");
}

TEST(AnsiTextFile, LinesWrittenBeforeAFailureStayInTheFile) {
    TempDir dir;
    const std::string path = dir.utf8("report.txt");
    {
        AnsiTextFile file(path, AnsiTextFile::Mode::Create);
        file.writeLine("kept");
        // the object goes away without close(), as when an exception leaves the section
    }
    // Read only after the block has ended, since it is the destructor that lets the file go.
    EXPECT_EQ(readBytes(path), "kept\r\n");
}

TEST(AnsiTextFile, WritingAfterCloseFails) {
    TempDir dir;
    const std::string path = dir.utf8("report.txt");
    AnsiTextFile file(path, AnsiTextFile::Mode::Create);
    file.close();
    // Without an exception the message would be "(no error)", the search would find nothing and
    // the check would fail.
    EXPECT_NE(messageOf([&] { file.writeLine("late"); }).find("файл уже закрыт"), std::string::npos);
}

// A second writer is refused while the first holds the file, and admitted once it is released.
TEST(AnsiTextFile, OnlyOneWriterAtATime) {
    TempDir dir;
    const std::string path = dir.utf8("report.txt");
    {
        AnsiTextFile first(path, AnsiTextFile::Mode::Create);
        first.writeLine("first");
        // Both modes are tried while `first` is still open; each must fail in the constructor with
        // the same reason.
        for (auto mode : {AnsiTextFile::Mode::Create, AnsiTextFile::Mode::Append}) {
            EXPECT_EQ(messageOf([&] { AnsiTextFile second(path, mode); }),
                      "Не удаётся открыть файл отчёта \"" + path + "\": отчёт сейчас пишет другая проверка");
        }
        // The refused Create must not have emptied what the first writer wrote.
        first.writeLine("still first");
    }
    EXPECT_EQ(readBytes(path), "first\r\nstill first\r\n");
    // `first` was never closed explicitly, so this append succeeds only if its destructor gave up
    // the claim.
    writeLines(path, AnsiTextFile::Mode::Append, {"after"});
    EXPECT_EQ(readBytes(path), "first\r\nstill first\r\nafter\r\n");
}

// `prepare` sets up the obstacle and returns the path, which the message must repeat exactly as
// given; for the empty path that leaves just the two quotes.
TEST_P(OpenFailureTest, NamesTheFileAndTheReason) {
    const OpenFailureCase& c = GetParam();
    TempDir dir;
    const std::string path = c.prepare(dir);
    EXPECT_EQ(messageOf([&] { AnsiTextFile file(path, c.mode); }),
              "Не удаётся открыть файл отчёта \"" + path + "\": " + c.reason)
        << c.what;
}

// A missing parent and a parent that is a regular file share one reason. Only Append needs the
// file to be there already; the same path with Create would simply make it.
const std::vector<OpenFailureCase> kOpenFailures = {
    OpenFailureCase{"append to a missing file", [](const TempDir& d) { return d.utf8("missing.txt"); },
                    AnsiTextFile::Mode::Append, "файл не существует"},
    OpenFailureCase{"folder missing",
                    [](const TempDir& d) { return d.utf8("no such folder") + "/Errors.txt"; },
                    AnsiTextFile::Mode::Create, "папка не существует"},
    OpenFailureCase{"parent is a regular file",
                    [](const TempDir& d) {
                        // "plain" exists but is no folder, so nothing can be opened beneath it.
                        writeBytes(d.file("plain"), "x");
                        return d.utf8("plain") + "/Errors.txt";
                    },
                    AnsiTextFile::Mode::Create, "папка не существует"},
    OpenFailureCase{"a folder in the file's place",
                    [](const TempDir& d) {
                        std::filesystem::create_directory(d.file("Errors.txt"));
                        return d.utf8("Errors.txt");
                    },
                    AnsiTextFile::Mode::Create, "по этому пути находится папка"},
    OpenFailureCase{"empty path", [](const TempDir&) { return std::string(); }, AnsiTextFile::Mode::Create,
                    "не указано имя файла"},
};

INSTANTIATE_TEST_SUITE_P(Paths, OpenFailureTest, ::testing::ValuesIn(kOpenFailures));

}  // namespace
}  // namespace terv::platform::texttest
