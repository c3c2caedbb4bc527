#include "platform/file_identity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/paths.h"
#include "tests/support/temp_dir.h"

namespace terv::platform {
namespace {

using testsupport::TempDir;

// Names of one file have one identity, whatever their spelling; two files never share one, even
// with the same bytes; where nothing is, there is none. On Windows this is the file index the
// system keeps, under Wine as on Windows itself.
TEST(FileIdentity, TellsWhetherTwoNamesLeadToOneFile) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("папка/вложенная"));
    testsupport::writeBytes(dir.file("папка/книга.xlsx"), "одно и то же");
    testsupport::writeBytes(dir.file("папка/копия.xlsx"), "одно и то же");

    const auto book = fileIdentity(dir.utf8("папка/книга.xlsx"));
    ASSERT_TRUE(book.has_value());
    const std::string separator(1, pathSeparator());
    for (const std::string& spelling :
         {dir.utf8("папка") + separator + "." + separator + "книга.xlsx",
          dir.utf8("папка") + separator + "вложенная" + separator + ".." + separator + "книга.xlsx"}) {
        EXPECT_EQ(fileIdentity(spelling), book) << spelling;
    }
    EXPECT_NE(fileIdentity(dir.utf8("папка/копия.xlsx")), book);

    const auto folder = fileIdentity(dir.utf8("папка"));
    ASSERT_TRUE(folder.has_value()) << "a folder has an identity too";
    EXPECT_NE(folder, book);
    EXPECT_EQ(fileIdentity(dir.utf8("папка/вложенная") + separator + ".."), folder);

    EXPECT_FALSE(fileIdentity(dir.utf8("папка/нет такой.xlsx")).has_value());
    EXPECT_FALSE(fileIdentity("").has_value());
}

TEST(FileIdentity, AHardLinkIsTheSameFile) {
    TempDir dir;
    testsupport::writeBytes(dir.file("книга.xlsx"), "x");
    std::error_code ec;
    std::filesystem::create_hard_link(dir.file("книга.xlsx"), dir.file("ссылка.txt"), ec);
    ASSERT_FALSE(ec) << "hard links are made on every file system these tests use: " << ec.message();
    EXPECT_EQ(fileIdentity(dir.utf8("ссылка.txt")), fileIdentity(dir.utf8("книга.xlsx")));
    ASSERT_TRUE(fileIdentity(dir.utf8("ссылка.txt")).has_value());
}

}  // namespace
}  // namespace terv::platform
