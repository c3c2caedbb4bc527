// terv-check --sql, run as the user runs it: the built executable, its output and exit status.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/form_workbook.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "tests/workbookdb/workbook_fixture.h"

namespace terv::cli {
namespace {

using testsupport::TempDir;

using ToolRun = testsupport::ProgramRun;

// Goes through a separate process, so a test sees only what a user would: the exit status and the
// text of the two streams.
ToolRun runTool(const std::vector<std::string>& args) { return testsupport::runProgram(TERV_CHECK_EXECUTABLE, args); }

// The static is initialised on the first call, so the tests of one process share one path. They
// only query the workbook; a test that changed it would affect those that run after it.
const std::string& workbook() {
    static const std::string path = workbookdb::testing::dialectWorkbookPath(workbookdb::testing::Format::Xlsx);
    return path;
}

TEST(SqlMode, PrintsNamesThenRowsSeparatedByTabs) {
    // ORDER BY fixes the order of the three matching rows (1, 2 and 20), so the output can be
    // compared whole. The code 0606024 has to keep its leading zero.
    const ToolRun run = runTool({"--sql", "SELECT Слово, Число, Код FROM Слова WHERE Число < 3 OR Число = 20 ORDER BY Число", workbook()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Слово\tЧисло\tКод\nЁлка\t1\t0606024\nёлка\t2\t0606021\nBanana\t20\tx\n");
    EXPECT_EQ(run.err, "");
}

TEST(SqlMode, RunsTheCheckingRunsStatementsUnchanged) {
    const ToolRun run = runTool({"--sql", "Select Val from Data_Adr Where ID_Element = 'P_OKUD'", workbook()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Val\n0606024\n");
}

TEST(SqlMode, NullIsEmptyAndAnEmptyResultIsTheHeaderAlone) {
    // Val is selected twice so that one empty field falls in the middle of a row and one at its
    // end: "P_Name\t\t" is still three fields, and the trailing tab must not be dropped.
    ToolRun run = runTool({"--sql", "SELECT ID_Element, Val, Val FROM Data_Adr WHERE ID_Element IN ('P_Name', 'P_Error')", workbook()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "ID_Element\tVal\tVal\nP_Name\t\t\nP_Error\t\t\n");

    // No row passes the condition, which is a successful run and not an error: the status stays 0
    // and the column names are still printed.
    run = runTool({"--sql", "SELECT Name FROM T_Check WHERE Result > 100", workbook()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Name\n");
}

// Tabs separate fields and line feeds end rows, so a raw "первая\nвторая\r\nтретья" would spread
// one row over three lines. Column names come from cells too, hence the tab inside the first
// heading.
TEST(SqlMode, KeepsEveryRowOnOneLine) {
    TempDir dir;
    testsupport::FormWorkbookSpec book;
    book.table("Заметки", "Лист1", "A1",
               {{"Текст\tс табуляцией", "Номер"},
                {"первая\nвторая\r\nтретья", 1},
                {"a\\tb", 2},
                {"лист\fстрока\u2028абзац\u2029_x0000_конец", 3}});
    testsupport::writeFormXlsx(dir.file("notes.xlsx"), book);
    const ToolRun run = runTool({"--sql", "SELECT * FROM Заметки", dir.utf8("notes.xlsx")});
    EXPECT_EQ(run.status, 0);
    // A backslash of the cell is doubled: "a\\tb" is the cell's two characters, not a tab. Form
    // feed, the line and paragraph separators and NUL (_x0000_ in the workbook) show as the
    // report shows them.
    EXPECT_EQ(run.out,
              "Текст\\tс табуляцией\tНомер\nпервая\\nвторая\\r\\nтретья\t1\na\\\\tb\t2\n"
              "лист\\u000cстрока\\u2028абзац\\u2029\\u0000конец\t3\n");
}

TEST(SqlMode, AFailingStatementOrWorkbookPrintsTheMessageAndExitsWithTwo) {
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--sql", "Select Val from Nope", workbook()}, "terv-check: Таблица \"Nope\" не найдена в книге\n"},
        {{"--sql", "Select Result from Data_Adr", workbook()}, "terv-check: Столбец \"Result\" не найден\n"},
        {{"--sql", "Select Val from", workbook()},
         "terv-check: Синтаксическая ошибка в запросе: ожидалось имя таблицы (в конце запроса)\n"},
    };
    // args[1] is the statement and labels a failed expectation, so each case needs at least two
    // arguments. Nothing may reach standard output when the statement fails.
    for (const auto& c : cases) {
        const ToolRun run = runTool(c.args);
        EXPECT_EQ(run.status, 2) << c.args[1];
        EXPECT_EQ(run.out, "") << c.args[1];
        EXPECT_EQ(run.err, c.err);
    }
    TempDir dir;
    // Nothing was written to the new folder, so the name leads to no file. Only the file name is
    // looked for, because the folder's path is known only at run time.
    const ToolRun missing = runTool({"--sql", "Select Val from Data_Adr", dir.utf8("нет такой книги.xlsx")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("нет такой книги.xlsx"), std::string::npos) << missing.err;
}

TEST(SqlMode, WrongUsageExitsWithTwoAndPointsToHelp) {
    // In order: no arguments, no statement, no workbook, one argument too many, and an option that
    // does not exist.
    const std::vector<std::vector<std::string>> cases = {
        {}, {"--sql"}, {"--sql", "Select 1"}, {"--sql", "Select 1", workbook(), "лишний"}, {"--unknown"}};
    for (const auto& args : cases) {
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("terv-check --help"), std::string::npos) << run.err;
    }
}

TEST(SqlMode, HelpIsRussianAndSucceeds) {
    const ToolRun run = runTool({"--help"});
    EXPECT_EQ(run.status, 0);
    // Only the usage line of --sql is required, so the rest of the help can be reworded without
    // touching this test.
    EXPECT_NE(run.out.find("terv-check --sql \"ЗАПРОС\" КНИГА"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace terv::cli
