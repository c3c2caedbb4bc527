// Connection: the connection string, the workbook's own problems, reconnecting, and tables
// read only when a statement names them.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "checking/form_statements.h"
#include "tests/support/form_workbook.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_package.h"
#include "tests/workbookdb/workbook_fixture.h"
#include "workbookdb/connection.h"
#include "workbookdb/connection_string.h"
#include "workbookdb/errors.h"
#include "workbookdb/formats/format_error.h"
#include "workbookdb/formats/workbook.h"
#include "workbookdb/query.h"

namespace terv::workbookdb::testing {
namespace {

using testsupport::FormWorkbookSpec;
using testsupport::TempDir;

// Gives the message of a failed connect, or a marker that equals none of the expected messages, so
// an unexpected success shows up as a readable mismatch. It also checks that a failed connect
// leaves the connection closed. Exceptions other than DatabaseError pass through and fail the
// test.
std::string connectError(const std::string& connectionString) {
    Connection connection;
    connection.setConnectionString(connectionString);
    try {
        connection.connect();
    } catch (const DatabaseError& e) {
        EXPECT_FALSE(connection.connected());
        return e.what();
    }
    return "(connected)";
}

// Opens the workbook without a Connection, to get the format reader's own message for comparison
// with what connect() reports.
std::string formatErrorOf(const std::string& path) {
    try {
        formats::openWorkbook(path);
    } catch (const formats::FormatError& e) {
        return e.what();
    }
    return "(opened)";
}

// Needs a connected Connection. The Query is local, so each call runs the statement afresh and
// sees the workbook that is open now.
std::string firstValue(Connection& connection, const std::string& sql) {
    Query query(connection);
    query.setSql(sql);
    query.open();
    return query.firstFieldAsText();
}

// The smallest form that kFormCodeSql can answer: a header and one P_OKUD row. The code is passed
// as a string, which keeps its leading zero.
FormWorkbookSpec smallForm(const std::string& code) {
    FormWorkbookSpec book;
    book.table("Data_Adr", "Лист 1", "A1", {{"ID_Element", "Name", "Val"}, {"P_OKUD", "Код", code}});
    return book;
}

TEST(Connection, RefusesWhatIsNotAnExcelFilesConnection) {
    // The path leads to a real workbook, so each refusal comes from the connection string and not
    // from the file. A DBQ that is absent and one that is empty must give the same message.
    const std::string path = dialectWorkbookPath(Format::Xlsx);
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"", "Строка подключения пуста"},
        {"DSN=dBASE Files;DBQ=" + path, "Источник данных \"dBASE Files\" не найден: книги открываются только через \"Excel Files\""},
        {"DBQ=" + path, "В строке подключения не указан источник данных (DSN)"},
        {"DSN=Excel Files", "В строке подключения не указана книга (DBQ)"},
        {"DSN=Excel Files;DBQ=", "В строке подключения не указана книга (DBQ)"},
        {"DSN=Excel Files;DBQ={" + path, "Ошибка в строке подключения: значение «DBQ» начинается с «{», но не закрыто «}»"},
    };
    for (const auto& c : cases) EXPECT_EQ(connectError(c.text), c.message) << c.text;
}

TEST(Connection, AcceptsTheDataSourceInAnyLetterCaseAndAProvider) {
    Connection connection;
    connection.setProvider("MSDASQL.1");
    connection.setConnectionString("dsn=EXCEL FILES;dbq=" + dialectWorkbookPath(Format::Xlsx));
    connection.connect();
    EXPECT_TRUE(connection.connected());
    EXPECT_EQ(firstValue(connection, checking::kFormCodeSql), "0606024");
}

TEST(Connection, TellsTheWorkbooksOwnProblem) {
    TempDir dir;
    // A folder with a workbook's name: the path exists, so a check for existence alone would not
    // catch it.
    std::filesystem::create_directories(dir.file("папка.xlsx"));
    testsupport::writeBytes(dir.file("текст.xls"), "это не книга");
    testsupport::writeBytes(dir.file("пустой.xlsx"), "");
    for (const std::string name : {"нет такого.xlsx", "папка.xlsx", "текст.xls", "пустой.xlsx"}) {
        const std::string path = dir.utf8(name);
        const std::string expected = formatErrorOf(path);
        // The expected text is taken from a live call, so it must first be shown to be an error at
        // all; otherwise the comparison below would have nothing to prove.
        EXPECT_NE(expected, "(opened)");
        // The reader's message has to arrive unchanged, though it is thrown as FormatError and
        // caught here as DatabaseError.
        EXPECT_EQ(connectError(buildConnectionString(path)), expected);
    }
}

TEST(Connection, ConnectingAgainFirstDisconnects) {
    TempDir dir;
    testsupport::writeFormXlsx(dir.file("a.xlsx"), smallForm("0606024"));
    testsupport::writeFormXlsx(dir.file("b.xlsx"), smallForm("0609552"));
    const std::string sql = checking::kFormCodeSql;

    Connection connection;
    connection.setConnectionString(buildConnectionString(dir.utf8("a.xlsx")));
    connection.connect();
    // Opened on a.xlsx and read again only after the switch to b.xlsx. The two codes differ, so a
    // query that looked into the new workbook would answer 0609552.
    Query fromA(connection);
    fromA.setSql(sql);
    fromA.open();

    connection.setConnectionString(buildConnectionString(dir.utf8("b.xlsx")));
    EXPECT_EQ(connection.connectionString(), buildConnectionString(dir.utf8("b.xlsx")));
    // No disconnect() comes before this: connect() itself has to let go of a.xlsx.
    connection.connect();
    EXPECT_EQ(firstValue(connection, sql), "0609552");
    EXPECT_EQ(fromA.firstFieldAsText(), "0606024");  // an open query keeps its rows

    connection.setConnectionString(buildConnectionString(dir.utf8("нет.xlsx")));
    EXPECT_THROW(connection.connect(), DatabaseError);
    EXPECT_FALSE(connection.connected());  // the previous workbook is closed as well
    connection.disconnect();               // and disconnecting again is harmless
    EXPECT_FALSE(connection.connected());
}

TEST(Connection, FindsWorkbooksInFoldersWithSpacesSemicolonsAndCyrillic) {
    TempDir dir;
    // The semicolon and the braces have a meaning in a connection string. If buildConnectionString
    // did not quote the path, the DBQ value would end at "Отчёты 2024", and the closing brace
    // inside the name must not end the quoting early.
    std::filesystem::create_directories(dir.file("Отчёты 2024; итог {копия}"));
    const std::string path = dir.utf8("Отчёты 2024; итог {копия}/форма П-4.xlsx");
    // The path is a UTF-8 std::string. Built from it directly, a filesystem path on Windows would
    // read the bytes in the system code page and miss the Cyrillic folder.
    testsupport::writeFormXlsx(std::filesystem::u8path(path), smallForm("0606021"));
    Connection connection;
    connection.setConnectionString(buildConnectionString(path));
    connection.connect();
    EXPECT_EQ(firstValue(connection, checking::kFormCodeSql), "0606021");
}

TEST(Connection, ReadsOnlyTheTablesAStatementNames) {
    TempDir dir;
    const auto path = dir.file("form.xlsx");
    FormWorkbookSpec book = smallForm("0606024");
    // Added second, so its cells are stored in sheet2.xml, the member replaced below.
    book.table("T_Check", "Контроль", "A1", {{"Name", "Result"}, {"Итог", 1}});
    testsupport::writeFormXlsx(path, book);
    // The second sheet (T_Check) is damaged; a statement that does not name it never notices.
    testsupport::replaceZipMember(path, "xl/worksheets/sheet2.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"");

    Connection connection;
    connection.setConnectionString(buildConnectionString(dir.utf8("form.xlsx")));
    // Must succeed although one sheet is broken: connecting may not parse the cells of every
    // sheet.
    connection.connect();
    EXPECT_EQ(firstValue(connection, checking::kFormCodeSql), "0606024");

    Query checks(connection);
    checks.setSql("Select Name from T_Check where Result>0");
    try {
        checks.open();
        ADD_FAILURE() << "the damaged sheet was read without an error";
    } catch (const DatabaseError& e) {
        // The message has to name the broken part, so that the user learns which sheet failed.
        EXPECT_NE(std::string(e.what()).find("sheet2.xml"), std::string::npos) << e.what();
    }
}

TEST(Connection, RefusesATableTooWideToQueryAndSuggestsARange) {
    TempDir dir;
    FormWorkbookSpec book = smallForm("0606024");
    // set() with numbers counts rows and columns from zero, so column 1500 is the 1501st. One far
    // cell is enough to stretch the whole sheet's table past the limit of 1000 columns.
    book.sheet("Широкий").set("A1", "Код").set("A2", 1).set(0, 1500, "далеко справа");
    testsupport::writeFormXlsx(dir.file("wide.xlsx"), book);
    Connection connection;
    connection.setConnectionString(buildConnectionString(dir.utf8("wide.xlsx")));
    connection.connect();
    Query query(connection);
    query.setSql("SELECT * FROM [Широкий$]");
    try {
        query.open();
        ADD_FAILURE() << "a table of 1501 columns was opened";
    } catch (const DatabaseError& e) {
        EXPECT_STREQ(e.what(),
                     "В таблице \"Широкий$\" 1501 столбцов, а прочитать можно не больше 1000; укажите диапазон, например [Лист1$A1:K100]");
    }
    // The same Query and connection must work on after the refusal. A1:B2 cuts the sheet to two
    // columns, a header and one row.
    query.setSql("SELECT Код FROM [Широкий$A1:B2]");
    query.open();
    EXPECT_EQ(query.firstFieldAsText(), "1");
}

// A table read straight from its sheet lends the formulas its cells; refused afterwards (too
// wide), it must leave them what they read: the next tables on that sheet, and a formula of
// another sheet reaching into it, read the same cells (under the sanitizers: no freed memory).
TEST(Connection, ATableRefusedAfterItsSheetWasReadForItLeavesTheCellsToTheFormulas) {
    TempDir dir;
    FormWorkbookSpec book = smallForm("0606024");
    // Both formulas are given an empty CellSpec for their saved value, so the answers have to be
    // computed: B2 is 4 × 10 = 40, and A2 on the other sheet is 40 + 1 = 41.
    book.sheet("Данные").set("A1", "Код").set("B1", "Десять").set("A2", 4).set("B2", testsupport::CellSpec::formula("=A2*10", testsupport::CellSpec()));
    book.sheet("Итог").set("A1", "Сумма").set("A2", testsupport::CellSpec::formula("=Данные!B2+1", testsupport::CellSpec()));
    testsupport::writeFormXlsx(dir.file("lent.xlsx"), book);
    Connection connection;
    connection.setConnectionString(buildConnectionString(dir.utf8("lent.xlsx")));
    connection.connect();
    Query query(connection);
    // ALM is 1 × 676 + 12 × 26 + 13 = 1001, one column over the limit.
    query.setSql("SELECT * FROM [Данные$A1:ALM3]");  // 1,001 columns
    EXPECT_THROW(query.open(), DatabaseError);
    // Run after the refusal on purpose: B2 needs A2 from the sheet whose table has just been given
    // up.
    query.setSql("SELECT Десять FROM [Данные$A1:B2]");
    query.open();
    EXPECT_EQ(query.firstFieldAsText(), "40");
    // Reaches the same cells from another sheet, through the formula in B2.
    query.setSql("SELECT Сумма FROM [Итог$A1:A2]");
    query.open();
    EXPECT_EQ(query.firstFieldAsText(), "41");
}

}  // namespace
}  // namespace terv::workbookdb::testing
