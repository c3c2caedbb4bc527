// Statements of the workbook dialect against the same workbook read from .xlsx and from .xls:
// statement → rows, each value shown with its kind.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "checking/form_statements.h"
#include "tests/support/temp_dir.h"
#include "tests/workbookdb/dialect_workbook.h"
#include "tests/workbookdb/fods_writer.h"
#include "tests/workbookdb/workbook_fixture.h"
#include "workbookdb/connection.h"
#include "workbookdb/connection_string.h"
#include "workbookdb/errors.h"
#include "workbookdb/query.h"
#include "workbookdb/sql/dialect_functions.h"

namespace terv::workbookdb::testing {
namespace {

// Runs SQL statements of the workbook dialect through a Connection and a Query and compares what
// comes back with expected rows written out as text. A table of statements is crossed with three
// workbook formats, so one expectation has to hold for each reader. A second suite replays a
// longer sequence on a single Query: open, filter, close, reopen with other SQL, then read on
// after the connection is gone. Two plain tests stand apart: one ties the committed fixture source
// to the description it is generated from, the other prepares statements directly on the SQLite
// handle to check which functions are refused.
struct StatementCase {
    // Becomes the first part of the generated test name, so it has to be unique in the table and
    // hold nothing but ASCII letters, digits and underscores.
    const char* name;
    const char* sql;
    // One string per row, in the order the query returns them, with the values joined by " | ".
    // Texts stand in single quotes with inner quotes left as they are, so д'Артаньян shows as
    // 'д'Артаньян'. Dates are D plus the serial: 15.03.2024 10:30 is D45366.4375, because 10.5 /
    // 24 = 0.4375. An empty list means the statement must open and return no rows.
    std::vector<std::string> rows;
    // Example: 3.5 joined to a text with "&" gives 'apple3,5' under this setting.
    bool russianLocale = false;  // numbers and dates printed into texts, in a Russian regional format
};

const StatementCase kStatements[] = {
    // The statements the checking run sends, unchanged.
    {"form_code", checking::kFormCodeSql, {"'0606024'"}},
    {"captions", checking::kCaptionSql,
     {"'Код формы по ОКУД: 0606024' | 'P_OKUD'", "'Форма: П-4' | 'P_FormName'", "'Организация: ' | 'P_Name'",
      "'Число: 606024' | 'P_Number'", "'Доля: 2,5' | 'P_Fraction'", "'Дата: 15.03.2024' | 'P_Date'",
      "'Момент: 15.03.2024 10:30:00' | 'P_DateTime'", "'Флаг: ИСТИНА' | 'P_Bool'", "'Формула: 6' | 'P_Formula'",
      "'Ошибка: ' | 'P_Error'", "NULL | NULL", "'Ёлка' | 'p_lower'"},
     true},
    {"failed_checks", checking::kFailedChecksSql,
     {"1 | 1 | 1 | 1 | 'Число текстом' | '5'", "1 | 1 | 3 | 2 | 'Логическое' | TRUE", "1 | 1 | 10 | 1 | 'Дробь' | 0.5",
      "1 | 2 | 1 | 1 | 'Раздел 2: итог не равен сумме' | 3", "1 | 3 | 1 | 1 | 'Формула' | 3", "2 | 1 | 1 | 1 | 'Пробелы вокруг числа' | ' 7 '"}},

    // Letter case of keywords, names and texts, Cyrillic included.
    {"keywords_and_names_in_any_case", "sElEcT val FrOm data_adr wHeRe id_element = 'p_okud'", {"'0606024'"}},
    {"cyrillic_names_in_any_case", "SELECT ЧИСЛО FROM СЛОВА WHERE слово = 'ЁЛКА' ORDER BY число", {"1", "2"}},
    {"order_by_text_ignores_case", "SELECT Слово FROM Слова ORDER BY Слово, Число",
     {"'apple'", "'Banana'", "'абрикос'", "'ЯБЛОКО'", "'Ёлка'", "'ёлка'"}},
    {"order_by_position_and_descending", "SELECT Число, Слово FROM Слова WHERE Число <= 3 ORDER BY 2 DESC, 1",
     {"1 | 'Ёлка'", "2 | 'ёлка'", "3 | 'ЯБЛОКО'"}},
    {"order_by_alias", "SELECT Число, Слово AS w FROM Слова WHERE Число <= 3 ORDER BY W DESC, Число",
     {"1 | 'Ёлка'", "2 | 'ёлка'", "3 | 'ЯБЛОКО'"}},
    {"group_by_ignores_case", "SELECT COUNT(*) FROM Слова GROUP BY Слово HAVING COUNT(*) > 1", {"2"}},
    {"distinct_ignores_case", "SELECT COUNT(*) FROM (SELECT DISTINCT Слово FROM Слова)", {"5"}},

    {"quoting", "SELECT `Слово`, 'д''Артаньян', \"двойные\"\"кавычки\" FROM [Слова] WHERE [Число] = 1",
     {"'Ёлка' | 'д'Артаньян' | 'двойные\"кавычки'"}},

    // LIKE: % and _, letter case ignored, ESCAPE, numbers matched as they print.
    {"like_prefix", "SELECT Число FROM Слова WHERE Слово LIKE 'я%'", {"3"}},
    {"like_one_character", "SELECT Число FROM Слова WHERE Слово LIKE '%ЛК_' ORDER BY Число", {"1", "2"}},
    {"like_latin_is_not_cyrillic", "SELECT Число FROM Слова WHERE Слово NOT LIKE '%a%' ORDER BY Число", {"1", "2", "3", "10"}},
    {"like_escape", "SELECT ID_Element FROM Data_Adr WHERE ID_Element LIKE '%!_L%' ESCAPE '!'", {"'p_lower'"}},
    {"like_number", "SELECT Число FROM Слова WHERE Код LIKE '60%'", {"3"}},

    // Text against number: a text that reads as a number is that number; any other text has no order.
    {"text_code_equals_number", "SELECT Число FROM Слова WHERE Код = 606024 ORDER BY Число", {"1", "3"}},
    {"number_equals_text_code", "SELECT Число FROM Слова WHERE Код = '0606024' ORDER BY Число", {"1", "3"}},
    {"greater_reads_spaced_text", "SELECT Число FROM Слова WHERE Код > 10 ORDER BY Число", {"1", "2", "3", "10"}},
    {"negation_of_no_order_is_not_true", "SELECT Число FROM Слова WHERE NOT (Код > 10)", {}},
    {"not_equal_text", "SELECT Число FROM Слова WHERE Код <> 'x' ORDER BY Число", {"1", "2", "10"}},
    {"between", "SELECT Число FROM Слова WHERE Число BETWEEN 2 AND 10 ORDER BY Число", {"2", "3", "3.5", "10"}},
    {"not_between", "SELECT Число FROM Слова WHERE Число NOT BETWEEN 2 AND 10 ORDER BY Число", {"1", "20"}},
    {"in_list_mixed", "SELECT Число FROM Слова WHERE Число IN (1, '3', 20) ORDER BY Число", {"1", "3", "20"}},
    {"in_list_texts", "SELECT Число FROM Слова WHERE Слово IN ('ЁЛКА', 'apple') ORDER BY Число", {"1", "2", "3.5"}},
    {"empty_text_literal_is_a_text", "SELECT ID_Element FROM Data_Adr WHERE Val <> ''", {"'P_OKUD'", "'P_FormName'", "'p_lower'"}},
    {"is_null", "SELECT Слово FROM Слова WHERE Код IS NULL", {"'apple'"}},
    {"is_not_null", "SELECT COUNT(*) FROM Слова WHERE Код IS NOT NULL", {"5"}},
    {"searched_case", "SELECT CASE WHEN Код > 10 THEN 'больше' WHEN Код IS NULL THEN 'пусто' ELSE 'иное' END AS Вид FROM Слова ORDER BY Число",
     {"'больше'", "'больше'", "'больше'", "'пусто'", "'больше'", "'иное'"}},
    {"simple_case_ignores_case", "SELECT CASE Слово WHEN 'ЁЛКА' THEN 1 ELSE 0 END FROM Слова ORDER BY Число", {"1", "1", "0", "0", "0", "0"}},
    {"and_or_not", "SELECT Число FROM Слова WHERE (Число < 2 OR Число > 10) AND NOT Слово = 'banana'", {"1"}},

    // "&" and arithmetic.
    {"concat_chain", "SELECT Слово & '-' & Число AS Метка FROM Слова WHERE Число < 3 ORDER BY Число", {"'Ёлка-1'", "'ёлка-2'"}},
    {"concat_both_null", "SELECT Код & Код FROM Слова WHERE Слово = 'apple'", {"NULL"}},
    {"concat_binds_looser_than_plus", "SELECT 'n' & Число + 1 FROM Слова WHERE Число = 1", {"'n2'"}},
    {"concat_fraction", "SELECT Слово & Число FROM Слова WHERE Слово = 'apple'", {"'apple3,5'"}, true},
    {"arithmetic", "SELECT Число * 2, 7 / 2, 7 MOD 3, -Число FROM Слова WHERE Слово = 'apple'", {"7 | 3.5 | 1 | -3.5"}},
    // MOD cuts both sides to whole numbers; past the 64-bit range there is no remainder to tell.
    {"mod_whole_numbers", "SELECT -7 MOD 3, 7.9 MOD 2, '9' MOD Число, 5 MOD 0, 1E19 MOD 3, 3333333333333333 MOD 1E31 FROM Слова WHERE Слово = 'apple'",
     {"-1 | 1 | 0 | NULL | NULL | NULL"}},
    // A value read as a condition: a text counts only if all of it is a number; a comparison
    // gives 1 or 0.
    {"text_as_condition", "SELECT CASE WHEN ' 6 шт.' THEN 'да' ELSE 'нет' END, CASE WHEN ' 6 ' THEN 'да' END, (1 < 2) & '' FROM Слова WHERE Слово = 'apple'",
     {"'нет' | 'да' | '1'"}},
    {"text_column_as_condition", "SELECT Число FROM Слова WHERE Код ORDER BY Число", {"1", "2", "3", "10"}},
    {"arithmetic_on_text_number", "SELECT Код + 1 FROM Слова WHERE Слово = 'абрикос'", {"13"}},
    {"arithmetic_on_other_text_is_null", "SELECT Код + 1 FROM Слова WHERE Слово = 'Banana'", {"NULL"}},

    // Other shapes of SELECT.
    {"top", "SELECT TOP 2 Слово FROM Слова ORDER BY Число DESC", {"'Banana'", "'абрикос'"}},
    {"union_all", "SELECT Слово FROM Слова WHERE Число = 1 UNION ALL SELECT ID_Element FROM Data_Adr WHERE ID_Element = 'P_OKUD'",
     {"'Ёлка'", "'P_OKUD'"}},
    {"scalar_subquery", "SELECT Слово FROM Слова WHERE Число = (SELECT MAX(Число) FROM Слова)", {"'Banana'"}},
    {"correlated_exists", "SELECT Число FROM Слова WHERE EXISTS (SELECT * FROM Data_Adr WHERE Data_Adr.Val = Слова.Слово)", {"1", "2"}},
    {"join_compares_text_and_number",
     "SELECT s.Число, d.ID_Element FROM Слова AS s INNER JOIN Data_Adr AS d ON s.Код = d.Val ORDER BY s.Число, d.ID_Element",
     {"1 | 'P_Number'", "1 | 'P_OKUD'", "3 | 'P_Number'", "3 | 'P_OKUD'"}},

    {"left_join", "SELECT s.Слово, d.ID_Element FROM Слова s LEFT JOIN Data_Adr d ON d.Val = s.Слово ORDER BY s.Число",
     {"'Ёлка' | 'p_lower'", "'ёлка' | 'p_lower'", "'ЯБЛОКО' | NULL", "'apple' | NULL", "'абрикос' | NULL", "'Banana' | NULL"}},

    // Each cell keeps its kind through a column reference, sorting and subqueries.
    {"date_cell", "SELECT Val FROM Data_Adr WHERE ID_Element = 'P_Date'", {"D45366"}},
    {"kinds_through_sorting",
     "SELECT Val FROM Data_Adr WHERE ID_Element IN ('P_Date', 'P_Bool', 'P_DateTime', 'P_Number', 'P_Error', 'P_Formula') ORDER BY ID_Element",
     {"TRUE", "D45366", "D45366.4375", "NULL", "6", "606024"}},
    {"kinds_through_star", "SELECT * FROM Data_Adr WHERE ID_Element = 'P_Bool'", {"'P_Bool' | 'Флаг: ' | TRUE"}},
    {"kinds_through_subquery", "SELECT v FROM (SELECT Val AS v, ID_Element AS e FROM Data_Adr) AS t WHERE e = 'P_DateTime'",
     {"D45366.4375"}},
    {"kinds_through_max", "SELECT MAX(Val) FROM Data_Adr WHERE ID_Element = 'P_Date'", {"D45366"}},
    {"arithmetic_on_date_gives_number", "SELECT Val + 1 FROM Data_Adr WHERE ID_Element = 'P_Date'", {"45367"}},
    {"date_compares_as_number", "SELECT ID_Element FROM Data_Adr WHERE Val > 45366 AND Val < 45367", {"'P_DateTime'"}},
    {"blank_row_is_a_row_of_nulls", "SELECT COUNT(*), COUNT(ID_Element) FROM Data_Adr", {"12 | 11"}},

    // Sheets and ranges as tables.
    {"used_area_of_a_sheet", "SELECT COUNT(*) FROM [Контроль данных$]", {"13"}},
    {"used_area_blank_header", "SELECT F6 FROM [контроль ДАННЫХ$] WHERE F4 = 1 AND F5 = 3", {"'Ноль'"}},
    {"range_of_a_sheet", "SELECT Name FROM [Контроль данных$B2:G14] WHERE ID_Check = 4", {"'Ошибка'"}},
    {"range_quoted_and_reversed", "SELECT Name FROM ['Контроль данных'$G14:B2] WHERE ID_Rule = 10", {"'Дробь'"}},
    {"range_reads_only_its_rows", "SELECT Name FROM [Контроль данных$B2:G3]", {"'Раздел 2: итог не равен сумме'"}},
    {"header_names", "SELECT [a#b], f2, NAME2, [2024], Name1, name FROM [Заголовки$]", {"4 | 2 | 3 | 5 | 6 | 1"}},
};

// GoogleTest finds this overload by argument-dependent lookup, also for a case held inside the
// parameter tuple, so it must stay in the namespace of StatementCase. Without it a failure would
// show the raw bytes of the struct instead of the statement.
void PrintTo(const StatementCase& c, std::ostream* os) { *os << c.sql; }

using StatementParam = std::tuple<Format, StatementCase>;

// The fixture holds no state: each test builds its own connection and query, so cases cannot
// influence one another and may run in any order.
class StatementTest : public ::testing::TestWithParam<StatementParam> {};

TEST_P(StatementTest, GivesTheRows) {
    // Binds by reference to the tuple GoogleTest keeps for the running test; the names follow the
    // tuple's order, format first.
    const auto& [format, c] = GetParam();
    Connection connection;
    // Applied before connect(), so the connection already has these settings when it opens the
    // workbook.
    if (c.russianLocale) connection.setLocaleSettings(platform::LocaleSettings{});  // the defaults are a Russian regional format
    connection.setConnectionString(buildConnectionString(dialectWorkbookPath(format)));
    connection.connect();
    // Declared after the connection and therefore destroyed before it, which keeps the connection
    // alive for as long as the query refers to it.
    Query query(connection);
    query.setSql(c.sql);
    query.open();
    // The comparison is of whole vectors, so row order counts even for statements without ORDER
    // BY, and a missing or extra row fails as well.
    EXPECT_EQ(remainingRows(query), c.rows) << c.sql;
}

// Combine builds the full cross product: a statement added to the table gets three tests, one per
// format, and has to give identical rows in all of them.
INSTANTIATE_TEST_SUITE_P(Dialect, StatementTest, ::testing::Combine(::testing::Values(Format::Xlsx, Format::Xls, Format::Ods), ::testing::ValuesIn(kStatements)),
                         [](const ::testing::TestParamInfo<StatementParam>& info) {
                             // Index 1 of the tuple is the statement and index 0 the format. The
                             // format suffix keeps the names distinct, since each statement
                             // appears once per format and GoogleTest rejects duplicate names.
                             return std::string(std::get<1>(info.param).name) + "_" + formatName(std::get<0>(info.param));
                         });

// The checking run's own sequence of operations, on every format.
class CheckingSequenceTest : public ::testing::TestWithParam<Format> {};

// One Query serves all three statements, closed before each change of SQL. That makes this a test
// of reuse: a row position, filter or field list left over from an earlier statement would show up
// in the later expectations.
TEST_P(CheckingSequenceTest, ReadsCodeCaptionsAndFailedChecks) {
    Connection connection;
    // MSDASQL is the OLE DB provider for ODBC drivers; the workbook must still open and read
    // normally with that provider name set.
    connection.setProvider("MSDASQL.1");
    connection.setConnectionString(buildConnectionString(dialectWorkbookPath(GetParam())));
    connection.connect();
    Query query(connection);

    query.setSql(checking::kFormCodeSql);
    query.open();
    // The leading zero matters: the code is a text cell, and passing it through a number on the
    // way would give 606024.
    EXPECT_EQ(query.fieldValue("Val").toText(connection.localeSettings()), "0606024");
    // No next() lies between the two reads, so both look at the same current row, once by field
    // name and once by position.
    EXPECT_EQ(query.firstFieldAsText(), "0606024");

    query.close();
    query.setSql(checking::kCaptionSql);
    query.open();
    // Filtering is switched off while the filter text changes and on again afterwards, so each new
    // condition is applied to the full set of captions and not to the row left by the previous
    // one.
    query.setFiltered(false);
    // The condition begins with a space, which the filter has to accept.
    query.setFilter(" ID_Element = 'P_FormName'");
    query.setFiltered(true);
    // Read without any positioning call: switching the filter on must leave the query on the first
    // matching row.
    EXPECT_EQ(query.fieldAsText("CaptionInForm"), "Форма: П-4");
    query.setFiltered(false);
    query.setFilter(" ID_Element = 'P_Name'");
    query.setFiltered(true);
    // This element adds no value of its own, so the caption ends right after the colon and its
    // trailing space must survive.
    EXPECT_EQ(query.fieldAsText("CaptionInForm"), "Организация: ");
    query.setFiltered(false);
    // Emptied before the query is reused, so that no element condition carries over to the rows of
    // the next statement.
    query.setFilter("");

    query.close();
    query.setSql(checking::kFailedChecksSql);
    query.open();
    connection.disconnect();  // the rows are the query's own by now
    std::vector<std::string> names;
    // ASSERT ends the test here on an empty result, so the loop below starts from a real row.
    ASSERT_FALSE(query.isEmpty());
    while (!query.eof()) {
        names.push_back(query.fieldAsText("Name"));
        query.next();
    }
    // The order is part of the check. In the failed_checks case the third column runs 1, 3, 10,
    // which is numeric order; sorted as text, 10 would come before 3 and "Дробь" would precede
    // "Логическое".
    EXPECT_EQ(names, (std::vector<std::string>{"Число текстом", "Логическое", "Дробь", "Раздел 2: итог не равен сумме", "Формула",
                                               "Пробелы вокруг числа"}));
    // Closing and clearing must also work when the connection has already been disconnected.
    query.close();
    query.clearSql();
}

// The same sequence runs once per format, and the format name alone is enough to tell the tests
// apart.
INSTANTIATE_TEST_SUITE_P(Formats, CheckingSequenceTest, ::testing::Values(Format::Xlsx, Format::Xls, Format::Ods),
                         [](const ::testing::TestParamInfo<Format>& info) { return formatName(info.param); });

// Guards against editing the workbook description without regenerating the files made from it;
// otherwise the .xls and .ods tests would go on reading the old contents.
TEST(DialectFixture, CommittedSourceIsGeneratedFromTheDescription) {
    // The directory comes from a macro that must expand to a string literal or something
    // convertible to std::string.
    const std::string committed = testsupport::readBytes(std::string(TERV_WORKBOOKDB_FIXTURES) + "/dialect.fods");
    // Compares the whole text exactly, so a difference in spacing fails too. With EXPECT_TRUE a
    // failure prints the message below and not both documents.
    EXPECT_TRUE(committed == toFlatOds(dialectWorkbook()))
        << "tests/fixtures/workbookdb/dialect.fods is out of date: regenerate it, dialect.xls and dialect.ods (see make-fixtures there)";
}

}  // namespace
}  // namespace terv::workbookdb::testing

namespace terv::workbookdb::testing {
namespace {

// Whatever SQL text reaches SQLite, a function outside the dialect is refused as it is
// prepared; the dialect's functions and the program's own stay callable.
TEST(DialectDatabase, RefusesSqlitesOtherFunctionsWhateverTheTextAsks) {
    // Declared before the handle so that it outlives it, in case the functions registered on the
    // database refer to these settings.
    const platform::LocaleSettings locale;
    const sql::DatabaseHandle db = sql::openDialectDatabase(locale);
    struct Case {
        const char* sql;
        // True when preparing the statement must fail, false when it must succeed.
        bool refused;
    };
    // The last entry is the counterweight: a database that refused everything would pass the other
    // cases but fail this one. It mixes a built-in scalar function, an aggregate and two of the
    // program's own functions in one statement.
    const Case cases[] = {
        {"SELECT fts3_tokenizer('simple')", true},
        {"SELECT randomblob(10)", true},
        {"SELECT zeroblob(10)", true},
        {"SELECT load_extension('x')", true},
        {"SELECT printf('%d', 1)", true},
        {"SELECT upper('a'), COUNT(*), terv_num('1'), terv_cmp(1, 2)", false},
    };
    for (const Case& c : cases) {
        sqlite3_stmt* stmt = nullptr;
        // The statement is only prepared, never stepped, so none of these functions actually runs;
        // SQLite asks its authorizer about functions while compiling. The -1 makes it read the
        // text up to the terminating null.
        const int rc = sqlite3_prepare_v2(db.get(), c.sql, -1, &stmt, nullptr);
        // After a failed prepare stmt is null, and finalizing null does nothing, so the error
        // message read below is still the one from prepare. After a successful one this releases
        // the statement before the handle is closed.
        sqlite3_finalize(stmt);
        EXPECT_EQ(rc != SQLITE_OK, c.refused) << c.sql << ": " << sqlite3_errmsg(db.get());
        if (c.refused) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. It pins down the reason for the failure: a function SQLite does not know would
            // be reported as "no such function", which also fails to prepare but is not a refusal.
            EXPECT_EQ(std::string(sqlite3_errmsg(db.get())).rfind("not authorized to use function: ", 0), 0u) << c.sql;
        }
    }
}

}  // namespace
}  // namespace terv::workbookdb::testing
