// Where a POSIX system puts the report when the program's folder takes none: the user's data
// folder of the XDG convention.

#include "checking/form_checker.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/requirement.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged_posix.h"

namespace terv::checking {
namespace {

using testsupport::TempDir;

// Where the program folder takes no files (here: it is gone, or write access is off), the report
// goes to the user's own data folder, which is made when missing.
struct UserFolderCase {
    const char* name;
    std::optional<std::string> dataHome;  // "+name": that name in the test's folder; else as it stands
    std::optional<std::string> home;
    std::string expected;                 // relative to the test's folder; "" = the program folder
};
void PrintTo(const UserFolderCase& c, std::ostream* os) { *os << c.name; }

class ReportFolderFallbackTest : public ::testing::TestWithParam<UserFolderCase> {};

TEST_P(ReportFolderFallbackTest, GoesToTheUsersDataFolder) {
    const UserFolderCase& c = GetParam();
    TempDir dir;
    auto inDir = [&](const std::optional<std::string>& v) -> std::optional<std::string> {
        if (!v || v->empty() || (*v)[0] != '+') return v;
        return dir.utf8(v->substr(1));
    };
    const testsupport::ScopedVariable dataHome("XDG_DATA_HOME", inDir(c.dataHome));
    const testsupport::ScopedVariable home("HOME", inDir(c.home));
    const std::string program = dir.utf8("missing program folder");
    testsupport::writeBytes(dir.file("plain.txt"), "a file, not a folder");

    const std::string folder = reportFolderFor(program);

    const std::string expected = c.expected.empty() ? program : dir.utf8(c.expected);
    EXPECT_EQ(folder, expected);
    if (!c.expected.empty()) {
        EXPECT_TRUE(std::filesystem::is_directory(dir.file(c.expected)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Environment, ReportFolderFallbackTest,
    ::testing::Values(UserFolderCase{"DataHome", "+data", "+home", "data/terv"},
                      UserFolderCase{"HomeWithoutDataHome", std::nullopt, "+home", "home/.local/share/terv"},
                      UserFolderCase{"EmptyDataHomeCountsAsUnset", "", "+home", "home/.local/share/terv"},
                      UserFolderCase{"RelativeDataHomeIsIgnored", "data", "+home", "home/.local/share/terv"},
                      // A data folder that cannot be made: the program folder stays, and the run
                      // then says why the report cannot be written.
                      UserFolderCase{"UnmakeableDataHome", "+plain.txt/data", "+home", ""}),
    [](const ::testing::TestParamInfo<UserFolderCase>& info) { return std::string(info.param.name); });

TEST(ReportFolder, AFolderWithoutWriteAccessSendsTheReportToTheUsersFolder) {
    TempDir dir;
    // Open to the account the check runs under, which makes the user's folder here.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all, std::filesystem::perm_options::add);
    const testsupport::ScopedVariable dataHome("XDG_DATA_HOME", dir.utf8("data"));
    std::filesystem::create_directory(dir.file("program"));
    ::chmod(dir.file("program").c_str(), 0555);
    const auto folder = testsupport::runWithoutRoot([&] { return reportFolderFor(dir.utf8("program")); });
    TERV_NEEDS(folder, "cannot run a child process without root's rights here");
    EXPECT_EQ(*folder, dir.utf8("data/terv"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("data/terv")));
    ::chmod(dir.file("program").c_str(), 0755);
}

}  // namespace
}  // namespace terv::checking
