// Small workbooks and statements built to cost much (hostile_workbooks.h), run through the
// built terv-check as a user runs it: each is refused with a message that says which bound it
// met, and the report stays small.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "tests/support/hostile_workbooks.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace terv::cli {
namespace {

using testsupport::TempDir;

std::string testName(const std::string& label) {
    std::string name;
    for (const char c : label) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// Far below what each of them wrote or held before it was bounded (hundreds of MiB to a GiB).
constexpr std::size_t kMostReportBytes = 64 * 1024;

class HostileWorkbook : public ::testing::TestWithParam<testsupport::HostileWorkbook> {};

TEST_P(HostileWorkbook, IsRefusedSayingWhichBoundItMet) {
    const auto& workbook = GetParam();
    TempDir dir;
    testsupport::writeHostileWorkbook(dir.path(), workbook);
    const auto run = testsupport::runProgram(TERV_CHECK_EXECUTABLE, {dir.utf8(workbook.fileName)});
    EXPECT_NE(run.status, -1) << run.err;
    EXPECT_NE(run.status, 0);
    for (const std::string& part : workbook.messageParts) EXPECT_NE(run.err.find(part), std::string::npos) << part << "\n" << run.err;
    EXPECT_LT(run.out.size(), kMostReportBytes);
}

INSTANTIATE_TEST_SUITE_P(Shapes, HostileWorkbook, ::testing::ValuesIn(testsupport::hostileWorkbooks()),
                         [](const auto& info) { return testName(info.param.fileName); });

std::string formWithChecks(const TempDir& dir) {
    testsupport::writeStatementForm(dir.file("form.xlsx"));
    return dir.utf8("form.xlsx");
}

class HostileStatement : public ::testing::TestWithParam<testsupport::HostileStatement> {};

TEST_P(HostileStatement, IsRefusedSayingWhatItAskedTooMuchOf) {
    TempDir dir;
    const auto run = testsupport::runProgram(TERV_CHECK_EXECUTABLE, {"--sql", GetParam().sql, formWithChecks(dir)});
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(GetParam().messagePart), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Shapes, HostileStatement, ::testing::ValuesIn(testsupport::hostileStatements()),
                         [](const auto& info) { return testName(info.param.label); });

// The bounds leave what a form asks alone: the checking's own statements over the same form.
TEST(HostileStatementBounds, LeaveTheCheckingsStatementsAndTheDialectsFunctionsAlone) {
    TempDir dir;
    const std::string form = formWithChecks(dir);
    struct Case {
        std::string sql;
        std::string out;
    };
    const std::vector<Case> cases{
        {"Select Val from Data_Adr Where ID_Element = 'P_OKUD'", "Val\n0606024\n"},
        {"Select (Name &  Val) as CaptionInForm, ID_Element from Data_Adr", "CaptionInForm\tID_Element\nКод формы по ОКУД: 0606024\tP_OKUD\n"},
        {"SELECT COUNT(*), SUM(Result), MIN(ID_Check), MAX(ID_Check), AVG(Result) FROM T_Check",
         "COUNT(*)\tSUM(Result)\tMIN(ID_Check)\tMAX(ID_Check)\tAVG(Result)\n30\t15\t1\t30\t0,5\n"},
        {"SELECT COUNT(*) FROM T_Check a, T_Check b, T_Check c", "COUNT(*)\n27000\n"},
        {"SELECT upper(substr(ID_Element, 3, 2)), length(T_Check.Name), abs(-ID_Check), round(2.5), trim(' x '), coalesce(NULL, 1) "
         "FROM T_Check, Data_Adr WHERE ID_Check = 1",
         "upper(substr(ID_Element, 3, 2))\tlength(T_Check.Name)\tabs(-ID_Check)\tround(2.5)\ttrim(' x ')\tcoalesce(NULL, 1)\nOK\t20\t1\t3\tx\t1\n"},
    };
    for (const Case& c : cases) {
        const auto run = testsupport::runProgram(TERV_CHECK_EXECUTABLE, {"--sql", c.sql, form});
        EXPECT_EQ(run.status, 0) << c.sql << "\n" << run.err;
        EXPECT_EQ(run.out, c.out) << c.sql;
    }
}

}  // namespace
}  // namespace terv::cli
