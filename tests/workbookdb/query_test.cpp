// Query and Connection as the checking run uses them: opening, moving, fields, filters, errors,
// and rows that outlive their connection.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "checking/form_statements.h"
#include "tests/support/form_workbook.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_package.h"
#include "tests/workbookdb/dialect_workbook.h"
#include "tests/workbookdb/workbook_fixture.h"
#include "workbookdb/connection.h"
#include "workbookdb/connection_string.h"
#include "workbookdb/errors.h"
#include "workbookdb/formats/format_error.h"
#include "workbookdb/formats/workbook.h"
#include "workbookdb/query.h"

namespace terv::workbookdb::testing {
namespace {

using checking::kCaptionSql;
// There is no ORDER BY, so tests that compare whole lists from this statement rely on the rows
// coming in the table's own order: 1, 2 and then the rest, with Banana (20) ahead of apple (3.5).
constexpr const char* kWordsSql = "SELECT Слово, Число FROM Слова";

// Only DatabaseError is turned into text; an exception of another type leaves the helper and fails
// the test. When nothing is thrown the result is a fixed phrase, so a comparison with an expected
// message fails readably instead of matching by accident.
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const DatabaseError& e) {
        return e.what();
    }
    return "(no DatabaseError)";
}

// Every test gets its own connection and query, so filters, texts and positions set in one test
// cannot reach another.
class QueryTest : public ::testing::Test {
protected:
    // Both members are already built when this body runs, so the query is created on a connection
    // that is not open yet. That is enough, because the connection is needed only when the query
    // is opened.
    QueryTest() {
        connection.setConnectionString(buildConnectionString(dialectWorkbookPath(Format::Xlsx)));
        connection.connect();
    }

    Connection connection;
    // Must stay declared after the connection: members are initialised in declaration order and
    // destroyed in reverse, so the connection exists for as long as the query built on it.
    Query query{connection};
};

TEST_F(QueryTest, WalksTheRowsInTheOrderOfTheStatement) {
    // The rows under 4 hold 3.5, 3, 2 and 1, and DESC puts apple (3.5) first and Ёлка (1) last.
    // The expected list differs from the table's order, so it shows that the sort was applied.
    query.setSql(std::string(kWordsSql) + " WHERE Число < 4 ORDER BY Число DESC");
    query.open();
    ASSERT_TRUE(query.isOpen());
    EXPECT_FALSE(query.isEmpty());
    std::vector<std::string> seen;
    while (!query.eof()) {
        seen.push_back(query.fieldAsText("слово"));  // field names ignore letter case
        query.next();
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"apple", "ЯБЛОКО", "ёлка", "Ёлка"}));
    // Past the end there is no current row: null values, empty texts, and next() stays put.
    EXPECT_TRUE(query.fieldValue("Слово").isNull());
    EXPECT_EQ(query.firstFieldAsText(), "");
    query.next();
    EXPECT_TRUE(query.eof());
    // isEmpty() speaks of the result and not of the position: after the last row eof() is true,
    // but the query still has rows.
    EXPECT_FALSE(query.isEmpty());
}

// An open query without rows differs from a closed one: isOpen() is true and asking for a known
// field gives null instead of raising.
TEST_F(QueryTest, AnEmptyResultHasNoCurrentRow) {
    query.setSql("Select Val from Data_Adr Where ID_Element = 'P_Missing'");
    query.open();
    EXPECT_TRUE(query.isOpen());
    EXPECT_TRUE(query.isEmpty());
    EXPECT_TRUE(query.eof());
    EXPECT_TRUE(query.fieldValue("Val").isNull());
    EXPECT_EQ(query.fieldAsText("Val"), "");
    EXPECT_EQ(query.firstFieldAsText(), "");
    // The form code is read with toText(): a missing row must raise, not give "".
    EXPECT_THROW(query.fieldValue("Val").toText(platform::LocaleSettings{}), NullValueError);
}

// The row exists but its cell holds nothing. The field reads exactly as it does for a missing row,
// so isEmpty() is the only call here that tells the two cases apart.
TEST_F(QueryTest, AnEmptyCellIsNullAndItsTextRaises) {
    query.setSql("Select Val from Data_Adr Where ID_Element = 'P_Name'");
    query.open();
    ASSERT_FALSE(query.isEmpty());
    EXPECT_TRUE(query.fieldValue("Val").isNull());
    EXPECT_EQ(query.fieldAsText("Val"), "");
    EXPECT_THROW(query.fieldValue("Val").toText(platform::LocaleSettings{}), NullValueError);
}

TEST_F(QueryTest, AnUnknownFieldIsAnError) {
    query.setSql("Select Val from Data_Adr");
    query.open();
    EXPECT_EQ(messageOf([&] { query.fieldValue("Result"); }), "Поле \"Result\" не найдено в результате запроса");
    EXPECT_THROW(query.fieldAsText("Result"), DatabaseError);
    // Positions count from zero, so with Val as the single column 0 is the last valid index and 1
    // is already outside.
    EXPECT_THROW(query.fieldValueAt(1), DatabaseError);
}

TEST_F(QueryTest, ReplacingTheTextClosesTheQueryAndTakesEffectAtTheNextOpen) {
    query.setSql(checking::kFormCodeSql);
    query.open();
    // Setting the text on an open query drops its rows at once; the new statement does not run
    // until open() is called.
    query.setSql("Select Val from Data_Adr Where ID_Element = 'P_FormName'");
    EXPECT_FALSE(query.isOpen());
    EXPECT_EQ(query.sql(), "Select Val from Data_Adr Where ID_Element = 'P_FormName'");
    query.open();
    EXPECT_EQ(query.firstFieldAsText(), "П-4");

    query.clearSql();
    EXPECT_FALSE(query.isOpen());
    EXPECT_EQ(query.sql(), "");
    // An empty text is an error at open(), not a query with an empty result.
    EXPECT_EQ(messageOf([&] { query.open(); }), "Текст запроса пуст");
}

TEST_F(QueryTest, OpeningAnOpenQueryDoesNothing) {
    query.setSql(std::string(kWordsSql) + " ORDER BY Число");
    query.open();
    query.next();
    query.open();  // neither runs again nor goes back to the first row
    // The current row is still the second one, with Число 2. Had the second open() run the
    // statement again or rewound it, this would read Ёлка, the row with 1.
    EXPECT_EQ(query.fieldAsText("Слово"), "ёлка");
}

// On a closed query the state calls answer quietly as if there were no rows, while reading a field
// or moving raises. This differs from an open query past its end, where next() is harmless and a
// field is null.
TEST_F(QueryTest, ClosedQueryHasNoFields) {
    EXPECT_FALSE(query.isOpen());
    EXPECT_TRUE(query.isEmpty());
    EXPECT_TRUE(query.eof());
    EXPECT_TRUE(query.fieldNames().empty());
    EXPECT_EQ(messageOf([&] { query.fieldValue("Val"); }), "Запрос не открыт");
    EXPECT_THROW(query.next(), DatabaseError);
}

TEST_F(QueryTest, RowsOutliveTheConnection) {
    query.setSql(kCaptionSql);
    query.open();
    // The rows were taken over by the query when it opened, so from here on reading and filtering
    // work without the workbook.
    connection.disconnect();
    EXPECT_FALSE(connection.connected());
    ASSERT_TRUE(query.isOpen());
    EXPECT_EQ(query.fieldAsText("ID_Element"), "P_OKUD");
    query.setFilter("ID_Element = 'P_FormName'");
    // Turning the filter on picks among the rows already held and makes the first match current,
    // which is why P_FormName replaces P_OKUD without a new run.
    query.setFiltered(true);
    EXPECT_EQ(query.fieldAsText("CaptionInForm"), "Форма: П-4");

    // Reopening needs the connection again.
    query.close();
    // Closing gives up the held rows, and a new run needs the workbook, so the error speaks of the
    // connection and not of the statement.
    EXPECT_EQ(messageOf([&] { query.open(); }), "Нет соединения с книгой: запрос не может быть выполнен");
}

// Numbers and dates become texts in the settings the connection was given, whatever the
// process's locale: in a statement ("&"), in a filter (here run after the connection is gone),
// and in a field's text.
TEST(QueryLocale, TextsFollowTheSettingsTheConnectionWasGiven) {
    // Only the three settings that matter for a fraction and a plain date are changed; the
    // remaining ones keep their defaults, and no expected text contains a time.
    platform::LocaleSettings english;
    english.shortDatePattern = "M/d/yyyy";
    english.dateSeparator = "/";
    english.decimalSeparator = ".";
    const struct {
        const char* name;
        platform::LocaleSettings settings;
        std::string fraction;
        std::string date;
    } cases[] = {
        {"Russian", platform::LocaleSettings{}, "2,5", "15.03.2024"},
        {"English", english, "2.5", "3/15/2024"},
    };
    for (const auto& c : cases) {
        Connection connection;
        connection.setConnectionString(buildConnectionString(dialectWorkbookPath(Format::Xlsx)));
        // The settings are given before connect() and before the query exists, so they are in
        // force for the statement's own conversions as well.
        connection.setLocaleSettings(c.settings);
        connection.connect();
        Query query(connection);
        // Joining Name and Val with & makes the statement turn the number or date into text, so
        // Caption carries the result of that conversion into the filter below.
        query.setSql("Select Val, (Name & Val) as Caption from Data_Adr");
        query.open();
        connection.disconnect();
        // The first half makes the filter convert Val itself; the second compares a text the
        // statement has already built. For the Russian case it becomes Val & '' = '2,5' OR Caption
        // = 'Дата: 15.03.2024', and each half is meant to find one row.
        query.setFilter("Val & '' = '" + c.fraction + "' OR Caption = 'Дата: " + c.date + "'");
        query.setFiltered(true);
        std::vector<std::string> texts;
        for (; !query.eof(); query.next()) texts.push_back(query.fieldAsText("Val"));
        EXPECT_EQ(texts, (std::vector<std::string>{c.fraction, c.date})) << c.name;
    }
}

// A date reads as the day the spreadsheet shows, in either date system: the 1900 system's
// serials run a day behind the calendar until its nonexistent 29 February, and a value under a
// day is a time of day alone.
TEST(QueryDates, ReadAsTheSpreadsheetShowsThem) {
    // In the 1904 system serial 0 is 1 January 1904, so 61 is 2 March 1904; in the 1900 system it
    // is 1 March 1900. From 61 on the two readings of one serial lie 1462 days apart, which takes
    // 15.03.2024 to 16.03.2028. Serials 59 and 60 share 28.02.1900, because the day the
    // spreadsheet numbers 60 does not exist.
    const struct {
        double serial;
        const char* format;
        const char* in1900;
        const char* in1904;
    } cases[] = {
        {0, "hh:mm:ss", "00:00:00", "00:00:00"},
        {0.5, "hh:mm:ss", "12:00:00", "12:00:00"},
        {0.75, "dd.mm.yyyy hh:mm", "18:00:00", "18:00:00"},
        {1, "dd.mm.yyyy", "01.01.1900", "02.01.1904"},
        {1 + 1.0 / 3, "dd.mm.yyyy hh:mm", "01.01.1900 08:00:00", "02.01.1904 08:00:00"},
        {59, "dd.mm.yyyy", "28.02.1900", "29.02.1904"},
        {59.5, "dd.mm.yyyy hh:mm", "28.02.1900 12:00:00", "29.02.1904 12:00:00"},
        {60, "dd.mm.yyyy", "28.02.1900", "01.03.1904"},  // 29.02.1900 never was
        {61, "dd.mm.yyyy", "01.03.1900", "02.03.1904"},
        {61.25, "dd.mm.yyyy hh:mm", "01.03.1900 06:00:00", "02.03.1904 06:00:00"},
        {45366, "dd.mm.yyyy", "15.03.2024", "16.03.2028"},
    };
    testsupport::TempDir dir;
    for (const bool date1904 : {false, true}) {
        SCOPED_TRACE(date1904 ? "1904" : "1900");
        testsupport::FormWorkbookSpec layout;
        layout.date1904 = date1904;
        // Column N holds the index of the case. Sorting by it keeps the result in step with the
        // array, so the loop below can walk both together.
        testsupport::CellRows rows{{"N", "Дата"}};
        for (std::size_t i = 0; i < std::size(cases); ++i)
            rows.push_back({static_cast<int>(i), testsupport::CellSpec::number(cases[i].serial, cases[i].format)});
        layout.table("Даты", "Лист1", "A1", rows);
        const std::string name = date1904 ? "1904.xlsx" : "1900.xlsx";
        testsupport::writeFormXlsx(dir.file(name), layout);

        Connection connection;
        connection.setConnectionString(buildConnectionString(dir.utf8(name)));
        connection.connect();
        Query query(connection);
        query.setSql("SELECT N, Дата FROM Даты ORDER BY N");
        query.open();
        for (const auto& c : cases) {
            // Stops the test when the result is shorter than the list of cases; past the end each
            // field would read as an empty text and hide the real cause.
            ASSERT_FALSE(query.eof());
            EXPECT_EQ(query.fieldAsText("Дата"), date1904 ? c.in1904 : c.in1900) << c.serial;
            query.next();
        }
    }
}

// The filter is switched off, replaced and switched on again, and every switch-on makes the first
// matching row current without a call to open() or next(). The space in front of the filter text
// is accepted.
TEST_F(QueryTest, FilterShowsMatchingRowsAndFirstMatchIsCurrent) {
    query.setSql(kCaptionSql);
    query.open();
    query.setFiltered(false);
    query.setFilter(" ID_Element = 'P_FormName'");
    query.setFiltered(true);
    EXPECT_EQ(query.fieldAsText("CaptionInForm"), "Форма: П-4");
    query.setFiltered(false);
    query.setFilter(" ID_Element = 'P_Name'");
    query.setFiltered(true);
    EXPECT_EQ(query.fieldAsText("CaptionInForm"), "Организация: ");
    query.setFiltered(false);
    query.setFilter("");
    // remainingRows() reads from the current row on, so a count of 12 also shows that the position
    // went back to the first row.
    EXPECT_EQ(remainingRows(query).size(), 12u);  // all rows again, from the first
}

// Each remainingRows() call leaves the query at its end. The next list is complete only because
// setting a filter while filtering is on also moves to the first matching row.
TEST_F(QueryTest, ChangingTheFilterWhileFilteredAppliesAtOnce) {
    query.setSql(kWordsSql);
    query.open();
    // Equality ignores letter case, Cyrillic included, so ЁЛКА finds both Ёлка and ёлка.
    query.setFilter("Слово = 'ЁЛКА'");
    query.setFiltered(true);
    EXPECT_EQ(remainingRows(query), (std::vector<std::string>{"'Ёлка' | 1", "'ёлка' | 2"}));
    query.setFilter("Число > 3 AND Слово LIKE '%a%'");
    EXPECT_EQ(remainingRows(query), (std::vector<std::string>{"'Banana' | 20", "'apple' | 3.5"}));
    query.setFilter("Слово = 'груша'");
    // isEmpty() counts the rows that pass the filter: it is true here although the statement
    // returned six.
    EXPECT_TRUE(query.isEmpty());
    EXPECT_EQ(query.fieldAsText("Слово"), "");
    query.setFilter("");  // filtering on with no text shows everything
    EXPECT_EQ(remainingRows(query).size(), 6u);
}

// Код mixes numbers, texts and an empty cell, so the cases show how kinds are compared. The text
// 0606024 equals the number 606024, and '  12 ' counts as 12.
TEST_F(QueryTest, FilterComparesLikeWhere) {
    query.setSql("SELECT Код, Число FROM Слова");
    query.open();
    // Switched on while the filter text is still empty, which shows all rows; after that each
    // setFilter() in the loop takes effect at once.
    query.setFiltered(true);
    // An empty Код makes Код > 10 unknown, and NOT leaves it unknown, so that row is missing from
    // both the second and the third case. BETWEEN includes its ends: 3, 3.5 and 10 pass it, and
    // then 3.5 drops out because its Код is null and null & '' is the empty text.
    const struct {
        const char* filter;
        std::vector<std::string> rows;
    } cases[] = {
        {"Код = 606024", {"'0606024' | 1", "606024 | 3"}},
        {"Код > 10 AND Число < 3", {"'0606024' | 1", "'0606021' | 2"}},
        {"NOT (Код > 10)", {}},
        {"Код IS NULL", {"NULL | 3.5"}},
        {"Число IN (2, '20') OR Код = 'X'", {"'0606021' | 2", "'x' | 20"}},
        {"Число BETWEEN 3 AND 10 AND Код & '' <> ''", {"606024 | 3", "'  12 ' | 10"}},
        {"Число * 2 = 7", {"NULL | 3.5"}},
    };
    for (const auto& c : cases) {
        query.setFilter(c.filter);
        EXPECT_EQ(remainingRows(query), c.rows) << c.filter;
    }
}

// A filter runs over the rows the query holds, a WHERE clause over the statement's own tables:
// over the same rows the two must pick the same ones, whatever the values' kinds.
TEST_F(QueryTest, AFilterPicksWhatTheSameWhereClausePicks) {
    const char* filters[] = {
        "76444 > 564/4/44/4/4762 & FALSE",  // "0,000168…" & FALSE reads as a number only if FALSE is "0"
        "CaptionInForm = 'Флаг: ' & TRUE",
        "CaptionInForm = 'Флаг: ИСТИНА'",
        "ID_Element & TRUE = 'P_Bool1'",
        "CaptionInForm LIKE 'Дата: 15.03.2024%'",
        "3333333333333333 MOD 1E31 > 0",  // no remainder past the 64-bit range, in either
        "-7 MOD 3 = -1 AND 7.9 MOD 2 = 1",
        "ID_Element = 'P_OKUD' OR ' 6 шт.'",  // a text as a condition: true only if all of it is a number
        "NOT ' 6 шт.' AND (ID_Element LIKE 'P_D%' OR '1')",
        "(6 < 7) & '' = '1' AND ID_Element IN ('P_Bool', 1 = 1 & '')",
        "(NOT 1 = 2) & (CaptionInForm IS NULL) & (ID_Element NOT LIKE 'x') = '101'",
        "CaptionInForm > 'Д' AND NOT ID_Element IN ('P_Date', 'P_Error')",
    };
    for (const char* filter : filters) {
        query.close();
        // The caption statement is wrapped as a subquery so that WHERE can use CaptionInForm, a
        // column of its result, just as the filter does.
        query.setSql("SELECT * FROM (" + std::string(kCaptionSql) + ") WHERE " + filter);
        // The previous round left its filter switched on. Without this line it would be applied to
        // the WHERE rows at open() and spoil the list used as the expectation.
        query.setFiltered(false);
        query.open();
        const auto byWhere = remainingRows(query);
        query.close();
        query.setSql(kCaptionSql);
        // The query is closed at this point, so the filter is only stored here and applied by the
        // open() below.
        query.setFilter(filter);
        query.setFiltered(true);
        query.open();
        // The expected rows come from the WHERE run and not from a literal list, so this checks
        // that the two agree, not which rows are right.
        EXPECT_EQ(remainingRows(query), byWhere) << filter;
    }
}

TEST_F(QueryTest, AFilterThatCannotApplyRaisesAndLeavesTheRows) {
    query.setSql(kWordsSql);
    query.open();
    query.setFilter("Число = 1");
    query.setFiltered(true);
    // The position in a message counts characters from 1, not bytes: in «Число > 1E868» the number
    // starts at the ninth character, though the Cyrillic letters before it take two bytes each in
    // UTF-8.
    const struct {
        const char* filter;
        const char* message;
    } cases[] = {
        {"Нет = 1", "Ошибка в фильтре: поле \"Нет\" не найдено"},
        {"Слова.Слово = 'x'", "Ошибка в фильтре: поле \"Слова.Слово\" указано с именем таблицы"},
        {"upper(Слово) = 'X'", "Ошибка в фильтре: функции в фильтре не поддерживаются (upper)"},
        {"Число = ", "Ошибка в фильтре «Число = »: Синтаксическая ошибка в запросе: ожидалось значение, имя столбца или выражение (в конце запроса)"},
        {"Число > 1E868", "Ошибка в фильтре «Число > 1E868»: Синтаксическая ошибка в запросе (позиция 9): число «1E868» не умещается в допустимый диапазон"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(messageOf([&] { query.setFilter(c.filter); }), c.message);
        // A refused filter changes nothing: the earlier text stays in force and Ёлка, its only
        // match, is still the current row.
        EXPECT_EQ(query.filter(), "Число = 1");
        EXPECT_EQ(query.fieldAsText("Слово"), "Ёлка") << c.filter;
    }
    query.setFiltered(false);
    // With filtering off the text is stored without being checked against the fields. The error
    // comes when filtering is switched on, and the switch then stays off.
    query.setFilter("Нет = 1");  // not applied while filtering is off
    EXPECT_THROW(query.setFiltered(true), DatabaseError);
    EXPECT_FALSE(query.filtered());
}

// The filter names a field before there is even a statement, so it can be checked only at open().
// Setting the text afterwards must keep both the filter and the switch.
TEST_F(QueryTest, FilterSetBeforeOpenAppliesAtOpen) {
    query.setFilter("Число = 20");
    query.setFiltered(true);
    query.setSql(kWordsSql);
    query.open();
    EXPECT_EQ(remainingRows(query), (std::vector<std::string>{"'Banana' | 20"}));
}

// One statement and the names expected from it, in the order of the result's columns.
struct NamesCase {
    const char* sql;
    std::vector<std::string> names;
};
// GoogleTest finds this through the argument's namespace and uses it to show the parameter;
// without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const NamesCase& c, std::ostream* os) { *os << c.sql; }

class FieldNamesTest : public QueryTest, public ::testing::WithParamInterface<NamesCase> {};

TEST_P(FieldNamesTest, NameTheColumns) {
    query.setSql(GetParam().sql);
    query.open();
    EXPECT_EQ(query.fieldNames(), GetParam().names);
}

// A column without a name of its own is called by its expression, as in COUNT(*). In the last case
// s.* expands in place into the three columns of Слова before Val, and since 1 = 0 lets no row
// through, the names cannot depend on there being rows.
INSTANTIATE_TEST_SUITE_P(Names, FieldNamesTest,
                         ::testing::Values(NamesCase{kCaptionSql, {"CaptionInForm", "ID_Element"}},
                                           // A column keeps its workbook spelling, whatever the statement wrote.
                                           NamesCase{"select id_element, VAL from data_adr", {"ID_Element", "Val"}},
                                           NamesCase{"SELECT * FROM [Заголовки$A1:F2]", {"Name", "F2", "name2", "a#b", "2024", "Name1"}},
                                           NamesCase{"SELECT COUNT(*), Число * 2 FROM Слова", {"COUNT(*)", "Число * 2"}},
                                           NamesCase{"SELECT s.*, d.Val FROM Слова s, Data_Adr d WHERE 1 = 0", {"Слово", "Число", "Код", "Val"}}));

// The message is compared as a whole, so a change of wording or of a reported position has to be
// repeated here.
struct ErrorCase {
    const char* sql;
    const char* message;
};
// The quotes keep the statement made of blanks alone visible in the test's output.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << '"' << c.sql << '"'; }

class StatementErrorTest : public QueryTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(StatementErrorTest, FailsWithAMessageThatNamesTheProblem) {
    query.setSql(GetParam().sql);
    // The text is set outside messageOf(), so a bad statement has to be accepted by setSql() and
    // refused only by open(), which must leave the query closed.
    EXPECT_EQ(messageOf([&] { query.open(); }), GetParam().message);
    EXPECT_FALSE(query.isOpen());
}

// Positions count characters from 1: in the text with two statements DROP starts at 27, after
// «SELECT Val FROM Data_Adr; ». An error at the end of the text names no position and says so in
// words. A statement of blanks alone is treated like an empty one.
INSTANTIATE_TEST_SUITE_P(
    Errors, StatementErrorTest,
    ::testing::Values(
        ErrorCase{"SELECT Val FROM T_Nope", "Таблица \"T_Nope\" не найдена в книге"},
        ErrorCase{"Select Result from Data_Adr", "Столбец \"Result\" не найден"},
        ErrorCase{"SELECT Val FROM Data_Adr WHERE Титул.ID_Element = 1", "Столбец \"Титул.ID_Element\" не найден"},
        ErrorCase{"SELECT Name FROM Data_Adr, T_Check",
                  "Столбец \"Name\" есть в нескольких таблицах запроса; укажите, из какой он таблицы"},
        ErrorCase{"SELECT * FROM [Нет листа$]", "Таблица \"Нет листа$\" не найдена в книге"},
        ErrorCase{"SELECT * FROM [Титул$A1:ZZZZ9]", "Таблица \"Титул$A1:ZZZZ9\" не найдена в книге"},
        ErrorCase{"SELECT nosuch(1)", "Неизвестная функция \"nosuch\""},
        ErrorCase{"SELECT TO(*) FROM Слова", "Неизвестная функция \"TO\""},  // a keyword to SQLite
        ErrorCase{"SELECT ID_Element FROM Data_Adr UNION SELECT ID_Element, Val FROM Data_Adr",
                  "В частях запроса, соединённых UNION, разное число столбцов: 1 и 2"},
        ErrorCase{"SELECT x.* FROM Data_Adr", "Таблица \"x\" не указана в предложении FROM"},
        ErrorCase{"SELECT *", "«*» можно указать только вместе с FROM"},
        ErrorCase{"SELECT Val FROM Data_Adr WHERE Val LIKE 'a' ESCAPE 'ab'", "Ошибка в запросе: ESCAPE: нужен ровно один знак"},
        ErrorCase{"SELECT Val FROM Data_Adr ORDER BY 3", "Номер столбца в ORDER BY больше числа столбцов запроса"},
        ErrorCase{"SELECT Val FROM Data_Adr WHERE Val = (SELECT Name, Val FROM Data_Adr)", "Подзапрос в выражении должен возвращать один столбец"},
        ErrorCase{"SELECT Val FROM Data_Adr HAVING COUNT(*) > 1", "HAVING можно указать только в запросе с GROUP BY или с итоговыми функциями"},
        ErrorCase{"SELECT SUM(COUNT(*)) FROM Data_Adr", "Неверное использование итоговой функции COUNT()"},
        ErrorCase{"DELETE FROM Data_Adr", "Синтаксическая ошибка в запросе около «DELETE» (позиция 1): поддерживаются только запросы SELECT"},
        ErrorCase{"SELECT Val FROM Data_Adr; DROP TABLE Data_Adr",
                  "Синтаксическая ошибка в запросе около «DROP» (позиция 27): лишний текст после конца запроса"},
        ErrorCase{"SELECT Слово FROM Слова WHERE Число = = 1",
                  "Синтаксическая ошибка в запросе около «=» (позиция 39): ожидалось значение, имя столбца или выражение"},
        ErrorCase{"SELECT Слово FROM Слова WHERE ?", "Синтаксическая ошибка в запросе (позиция 31): недопустимый знак «?»"},
        ErrorCase{"SELECT Слово FROM Слова WHERE Число < 1E400",
                  "Синтаксическая ошибка в запросе (позиция 39): число «1E400» не умещается в допустимый диапазон"},
        ErrorCase{"SELECT 'abc FROM Слова", "Синтаксическая ошибка в запросе (позиция 8): текст не закрыт кавычкой '"},
        ErrorCase{"SELECT [Слово FROM Слова", "Синтаксическая ошибка в запросе (позиция 8): имя не закрыто знаком «]»"},
        ErrorCase{"SELECT Val FROM", "Синтаксическая ошибка в запросе: ожидалось имя таблицы (в конце запроса)"},
        ErrorCase{"SELECT Val FROM Data_Adr WHERE", "Синтаксическая ошибка в запросе: ожидалось значение, имя столбца или выражение (в конце запроса)"},
        ErrorCase{"   ", "Текст запроса пуст"}));

// Each statement must end in a DatabaseError: running out of stack or memory would take down the
// whole test program instead of failing one case.
TEST(QueryLimits, HostileNestingIsRefusedNotCrashed) {
    Connection connection;
    connection.setConnectionString(buildConnectionString(dialectWorkbookPath(Format::Xlsx)));
    connection.connect();
    Query query(connection);
    std::string nestedBetween = "SELECT 1";
    // With a doubling at each of 200 levels the full translation would be about 2^200 times as
    // long, so the refusal has to come before the translation is complete.
    for (int i = 0; i < 200; ++i) nestedBetween += " BETWEEN 0 AND 2";  // each level doubles the translation
    std::string longChain = "SELECT 1";
    // This text has no parentheses, so a limit on nested brackets alone would not stop it; it is
    // refused for its length.
    for (int i = 0; i < 100000; ++i) longChain += " + 1";
    const struct {
        std::string sql;
        const char* messagePart;
    } cases[] = {
        {nestedBetween, "Запрос слишком сложен"},
        {"SELECT " + std::string(100000, '(') + "1" + std::string(100000, ')'), "слишком глубокая вложенность"},
        {longChain, "выражение слишком длинное"},
    };
    for (const auto& c : cases) {
        // The same query is used for all cases, so a refused statement must leave it able to take
        // the next text.
        query.setSql(c.sql);
        const std::string message = messageOf([&] { query.open(); });
        EXPECT_NE(message.find(c.messagePart), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace terv::workbookdb::testing
