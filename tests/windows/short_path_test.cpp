// Short (8.3) folder names from GetShortPathNameW: the connection string names the workbook's
// folder this way, so the short name must lead to the very same folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/paths.h"
#include "tests/support/temp_dir.h"
#include "tests/windows/win32_helpers.h"

namespace terv {
namespace {

using platform::shortPathName;
using testsupport::TempDir;
using wintest::fileIdentity;
using wintest::utf8;
using wintest::wide;

// Without a backslash, find_last_of gives npos, and adding 1 wraps it to 0, so the whole string
// comes back.
std::string lastComponent(const std::string& path) { return path.substr(path.find_last_of('\\') + 1); }

// What a name must look like to stand in an 8.3 directory entry.
bool isShortName(const std::string& name) {
    // Splitting at the first dot leaves a second one in the extension, where the last check
    // rejects it: "a.b.c" gives base "a" and extension "b.c".
    const auto dot = name.find('.');
    const std::string base = name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    // Spaces fail the lower bound, and the UTF-8 bytes of Cyrillic letters, 0x80 and above, fail
    // the upper one.
    const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F;
    });
    return plain && !base.empty() && base.size() <= 8 && ext.size() <= 3 && ext.find('.') == std::string::npos;
}

std::string longName(const std::string& path) {
    wchar_t buffer[MAX_PATH * 2] = {};
    const DWORD n = GetLongPathNameW(wide(path).c_str(), buffer, MAX_PATH * 2);
    return n == 0 ? std::string("(failed)") : utf8(std::wstring(buffer, n));
}

class ShortFolderName : public ::testing::TestWithParam<const char*> {};

TEST_P(ShortFolderName, LeadsToTheSameFolder) {
    TempDir dir;
    const std::filesystem::path folder = dir.file(GetParam());
    // One parameter names a folder inside another, so the parents have to be created too.
    std::filesystem::create_directories(folder);
    const std::string longPath = utf8(folder);

    const std::string shortPath = shortPathName(longPath);
    ASSERT_FALSE(shortPath.empty());
    EXPECT_NE(shortPath, longPath);
    EXPECT_TRUE(isShortName(lastComponent(shortPath))) << shortPath;
    // This searches the whole path, so the outer folder of the nested case must have been
    // shortened as well.
    EXPECT_EQ(shortPath.find(' '), std::string::npos) << shortPath;

    const auto identity = fileIdentity(shortPath);
    // Two empty optionals compare equal, so without this stop a pair of failed lookups would pass
    // the next check.
    ASSERT_TRUE(identity.has_value()) << shortPath << " does not open";
    EXPECT_EQ(identity, fileIdentity(longPath));
    // Both sides are expanded, so a short component already present in the temporary folder's path
    // cannot make them differ.
    EXPECT_EQ(longName(shortPath), longName(longPath));

    // A workbook written through the long name is found through the short one.
    std::filesystem::path workbook = folder / L"Форма 0606024.xlsx";
    // Only the file's existence is checked, so its content need not be a real workbook.
    testsupport::writeBytes(workbook, "PK");
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(wide(shortPath + "\\Форма 0606024.xlsx"))));
}

INSTANTIATE_TEST_SUITE_P(Names, ShortFolderName,
                         ::testing::Values("Формы с пробелами", "Отчёт (копия) 2024", "Reports of the year",
                                           "Папка 1\\Вложенная папка 2"));

TEST(ShortFolderName, OfAnEightDotThreeFolderIsTheFolderItself) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("FORMS"));
    const std::string longPath = utf8(dir.file("FORMS"));
    // "FORMS" already fits 8.3 and stays as it is; the folders above it may still be shortened,
    // hence the comparison of the last component alone.
    EXPECT_EQ(lastComponent(shortPathName(longPath)), "FORMS");
    EXPECT_EQ(fileIdentity(shortPathName(longPath)), fileIdentity(longPath));
}

TEST(ShortFolderName, OfAMissingFolderIsEmpty) {
    TempDir dir;
    EXPECT_EQ(shortPathName(utf8(dir.file("Нет такой папки"))), "");
    EXPECT_EQ(shortPathName(""), "");
}

// A root has no component to shorten, and "C:" without the backslash would mean the drive's
// current folder.
TEST(ShortFolderName, OfADriveRootKeepsItsBackslash) { EXPECT_EQ(shortPathName("C:\\"), "C:\\"); }

}  // namespace
}  // namespace terv
