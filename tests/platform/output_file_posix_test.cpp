// An output file on a really full disk, and the links and permissions a POSIX system adds.

#include "platform/output_file.h"
#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/platform/text_file_cases.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_dir.h"

namespace terv::platform::texttest {
namespace {

using testsupport::readBytes;
using testsupport::SmallDisk;
using testsupport::writeBytes;

std::string letters(std::size_t count) {
    std::string text;
    while (text.size() < count) text += "Проверка ";
    return text;
}

std::size_t entriesIn(const std::filesystem::path& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

TEST(OutputFileOnAFullDisk, KeepsTheOldFileThenTheLastWholePiece) {
    SmallDisk disk(256 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const std::string path = disk.utf8("Errors.txt");
    const std::string old = "Файл: прошлый запуск\r\n" + letters(20000) + "\r\n";
    writeBytes(path, old);
    disk.fill();

    // The first piece finds no room: the old report stays, whole.
    const std::string first = "Файл: а.xlsx\r\n" + letters(30000) + "\r\n";
    const std::string expectedError = "Не удаётся записать файл отчёта \"" + path + "\": на диске нет места";
    {
        AnsiTextFile report(path, AnsiTextFile::Mode::Create);
        EXPECT_EQ(messageOf([&] { report.writeLines({"Файл: а.xlsx", letters(30000)}); }), expectedError);
    }
    EXPECT_EQ(readBytes(path), old);
    EXPECT_EQ(entriesIn(disk.file("")), 2u) << "the report and the filler, nothing else";

    // Room for the first piece, then none for the second: the report ends after the first.
    disk.release();
    {
        AnsiTextFile report(path, AnsiTextFile::Mode::Create);
        report.writeLines({"Файл: а.xlsx", letters(30000)});
        disk.fill();
        EXPECT_EQ(messageOf([&] { report.writeLines({"Файл: б.xlsx", letters(60000)}); }), expectedError);
        EXPECT_EQ(readBytes(path), first);
        // A later piece that fits once room is made again goes in after the whole first one.
        disk.release();
        report.writeLines({"Файл: в.xlsx"});
    }
    EXPECT_EQ(readBytes(path), first + "Файл: в.xlsx\r\n");
}

TEST(OutputFileOnAFullDisk, AReplacedEndComesBackWhole) {
    SmallDisk disk(128 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const std::string path = disk.utf8("сводка.json");
    OutputFile file(path, OutputFile::Mode::Create, "файл сводки", "занят");
    file.write("[\n]\n");
    disk.fill();
    EXPECT_EQ(messageOf([&] { file.replaceEnd(2, "  \"" + letters(40000) + "\"\n]\n"); }),
              "Не удаётся записать файл сводки \"" + path + "\": на диске нет места");
    EXPECT_EQ(readBytes(path), "[\n]\n");
}

// A link someone left in the report's place is replaced, and what it leads to is not touched.
TEST(OutputFile, ASymbolicLinkInItsPlaceIsReplacedNotWrittenThrough) {
    TempDir dir;
    writeBytes(dir.file("workbook.xlsx"), "the user's workbook");
    std::filesystem::create_symlink(dir.file("workbook.xlsx"), dir.file("Errors.txt"));
    const std::string path = dir.utf8("Errors.txt");
    EXPECT_EQ(messageOf([&] { AnsiTextFile report(path, AnsiTextFile::Mode::Append); }),
              "Не удаётся открыть файл отчёта \"" + path + "\": это не обычный файл");
    writeLines(path, AnsiTextFile::Mode::Create, {"Файл: а.xlsx"});
    EXPECT_EQ(readBytes(dir.file("workbook.xlsx")), "the user's workbook");
    EXPECT_FALSE(std::filesystem::is_symlink(dir.file("Errors.txt")));
    EXPECT_EQ(readBytes(dir.file("Errors.txt")), "Файл: а.xlsx\r\n");
}

// The report that replaces the old one keeps the permissions the user gave it.
TEST(OutputFile, TheNewFileKeepsTheOldOnesPermissions) {
    TempDir dir;
    const std::string path = dir.utf8("Errors.txt");
    writeBytes(path, "old");
    ::chmod(path.c_str(), 0640);
    writeLines(path, AnsiTextFile::Mode::Create, {"new"});
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

}  // namespace
}  // namespace terv::platform::texttest
