// Paths where the only separator is the slash and volumes keep no short names.

#include "platform/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace terv::platform {
namespace {

TEST(PosixPaths, BackslashesAndColonsAreOrdinaryCharactersOfAName) {
    EXPECT_EQ(pathSeparator(), '/');
    EXPECT_EQ(folderBoundaries(), "/");
    // A drive-like "C:" gets a slash as other folder names do, and a backslash inside a name is
    // kept as it stands.
    EXPECT_EQ(joinPath("C:", "a.xlsx"), "C:/a.xlsx");
    EXPECT_EQ(joinPath("отчёты\\2024", "a.xlsx"), "отчёты\\2024/a.xlsx");
}

TEST(PosixPaths, TheWorkbookPathIsARealOne) {
    // The root already ends with the separator, so nothing is inserted: "/" and "a.xlsx" give
    // "/a.xlsx", not "//a.xlsx".
    EXPECT_EQ(workbookPathIn("/", "a.xlsx"), "/a.xlsx");
    EXPECT_EQ(workbookPathIn("/data/формы", "a.xlsx"), "/data/формы/a.xlsx");
}

TEST(ShortFolderName, OfAnExistingPosixFolderIsTheFolderItself) {
    testsupport::TempDir dir;
    // The semicolon, space and braces must come back unchanged.
    std::filesystem::create_directory(dir.file("отчёты;2024 {копия}"));
    EXPECT_EQ(shortPathName(dir.utf8("отчёты;2024 {копия}")), dir.utf8("отчёты;2024 {копия}"));
    // A missing folder and an empty path both yield an empty string.
    EXPECT_EQ(shortPathName(dir.utf8("нет такой папки")), "");
    EXPECT_EQ(shortPathName(""), "");
}

}  // namespace
}  // namespace terv::platform
