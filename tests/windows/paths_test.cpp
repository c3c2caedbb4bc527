// Paths as Windows writes and reads them: backslashes, with slashes and a drive's colon accepted.

#include <gtest/gtest.h>

#include <string>

#include "platform/paths.h"

namespace terv {
namespace {

using platform::joinPath;
using platform::workbookPathIn;

TEST(WindowsPaths, SlashesAndADrivesColonEndAFolder) {
    EXPECT_EQ(platform::pathSeparator(), '\\');
    EXPECT_EQ(platform::folderBoundaries(), "\\/:");
}

TEST(WindowsPaths, JoiningAddsABackslashUnlessTheFolderEndsInOne) {
    const struct {
        const char* folder;
        const char* joined;
    } cases[] = {
        {"C:\\Формы", "C:\\Формы\\a.xlsx"},
        {"C:\\", "C:\\a.xlsx"},
        {"C:\\Формы/", "C:\\Формы/a.xlsx"},
        {"C:", "C:\\a.xlsx"},  // "C:a.xlsx" would be relative to the drive's current folder
        {"\\\\server\\share", "\\\\server\\share\\a.xlsx"},
    };
    for (const auto& c : cases) EXPECT_EQ(joinPath(c.folder, "a.xlsx"), c.joined) << c.folder;
}

// The database driver was always given folder + "\" + name, a root's backslash doubled.
TEST(WindowsPaths, TheWorkbookPathAlwaysTakesABackslash) {
    EXPECT_EQ(workbookPathIn("C:\\", "a.xlsx"), "C:\\\\a.xlsx");
    EXPECT_EQ(workbookPathIn("C:\\Формы", "a.xlsx"), "C:\\Формы\\a.xlsx");
}

}  // namespace
}  // namespace terv
