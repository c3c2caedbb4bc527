// The checking run's statements over the committed .xls, .xlt and .ods forms made by LibreOffice:
// headers in other letter case, a code kept as a number, a template with nothing filled in. The
// .ods forms are saved from the same sources as the .xls ones and must answer alike.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checking/form_statements.h"
#include "tests/workbookdb/workbook_fixture.h"
#include "workbookdb/connection.h"
#include "workbookdb/connection_string.h"
#include "workbookdb/errors.h"
#include "workbookdb/query.h"

namespace terv::workbookdb::testing {
namespace {

// Picks the fixture folder by the last four characters: "form-template.ods" goes to
// TERV_ODS_FIXTURES, everything else, .xlt included, to TERV_XLS_FIXTURES. The size check comes
// first because size() - 4 is unsigned: for a three-letter name it would wrap round and substr
// would throw std::out_of_range. The comparison is case-sensitive, so ".ODS" would be looked for
// among the .xls forms.
std::string fixture(const std::string& name) {
    const bool openDocument = name.size() > 4 && name.substr(name.size() - 4) == ".ods";
    return std::string(openDocument ? TERV_ODS_FIXTURES : TERV_XLS_FIXTURES) + "/" + name;
}

// One form and the answers expected from it. failedChecks is compared as a whole vector, so it
// must list the names in the order the statement returns them; an empty list means the statement
// must give no rows.
struct FormCase {
    const char* file;
    const char* code;  // as describe() shows the P_OKUD value
    const char* formNameCaption;
    const char* nameCaption;
    std::vector<std::string> failedChecks;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FormCase. Failures then name the file.
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.file; }

class BiffFormTest : public ::testing::TestWithParam<FormCase> {};

// One Query serves all three statements in turn; each setSql must be followed by open before the
// new rows can be read.
TEST_P(BiffFormTest, AnswersTheCheckingRunsStatements) {
    const FormCase& c = GetParam();
    Connection connection;
    connection.setConnectionString(buildConnectionString(fixture(c.file)));
    connection.connect();
    Query query(connection);

    // describe() puts text in single quotes and leaves numbers bare, so the kind of the cell is
    // checked along with its value: '0606024' is text with its leading zero, 606024 a number that
    // has none.
    query.setSql(checking::kFormCodeSql);
    query.open();
    EXPECT_EQ(describe(query.fieldValue("Val")), c.code);

    query.setSql(checking::kCaptionSql);
    query.open();
    // The second condition below is set while filtering is already on, without reopening the
    // query, and has to move it to the P_Name row at once.
    query.setFilter(" ID_Element = 'P_FormName'");
    query.setFiltered(true);
    EXPECT_EQ(query.fieldAsText("CaptionInForm"), c.formNameCaption);
    query.setFilter(" ID_Element = 'P_Name'");
    EXPECT_EQ(query.fieldAsText("CaptionInForm"), c.nameCaption);
    // Switched off before the Query is reused, so that the P_Name condition has no part in the
    // rows of the next statement.
    query.setFiltered(false);

    query.setSql(checking::kFailedChecksSql);
    query.open();
    std::vector<std::string> failed;
    for (; !query.eof(); query.next()) failed.push_back(query.fieldAsText("Name"));
    EXPECT_EQ(failed, c.failedChecks);
    // Asked after the loop has run to the end: isEmpty must speak of the row set, not of the
    // position. With three failed checks eof() is true here, yet isEmpty() must be false.
    EXPECT_EQ(query.isEmpty(), c.failedChecks.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, BiffFormTest,
    ::testing::Values(FormCase{"form-recognised.xls", "'0606024'", "Форма: Сведения о численности и оплате труда", "Организация: ООО «Ромашка»",
                               {"Раздел 1: графа 3 не меньше графы 4", "Раздел 2: контрольная сумма",
                                "Раздел 2: строка 01 должна быть равна сумме строк 02–05"}},
                      FormCase{"form-number-code.xls", "606024", "Форма: Сведения о численности и оплате труда", "Организация: ООО «Ромашка»", {}},
                      FormCase{"form-template.xlt", "'0606024'", "Форма: Сведения о численности и оплате труда", "Организация: ", {}},
                      FormCase{"form-recognised.ods", "'0606024'", "Форма: Сведения о численности и оплате труда", "Организация: ООО «Ромашка»",
                               {"Раздел 1: графа 3 не меньше графы 4", "Раздел 2: контрольная сумма",
                                "Раздел 2: строка 01 должна быть равна сумме строк 02–05"}},
                      FormCase{"form-number-code.ods", "606024", "Форма: Сведения о численности и оплате труда", "Организация: ООО «Ромашка»", {}},
                      FormCase{"form-template.ods", "'0606024'", "Форма: Сведения о численности и оплате труда", "Организация: ", {}},
                      // The same forms saved as Excel 5.0/95 workbooks
                      FormCase{"form-recognised-95.xls", "'0606024'", "Форма: Сведения о численности и оплате труда", "Организация: ООО «Ромашка»",
                               {"Раздел 1: графа 3 не меньше графы 4", "Раздел 2: контрольная сумма",
                                "Раздел 2: строка 01 должна быть равна сумме строк 02–05"}},
                      FormCase{"form-number-code-95.xls", "606024", "Форма: Сведения о численности и оплате труда", "Организация: ООО «Ромашка»", {}}),
    [](const ::testing::TestParamInfo<FormCase>& info) {
        // GoogleTest refuses hyphens and dots in parameter names and needs each name to be unique.
        // The extension stays in, so form-recognised.xls becomes form_recognised_xls and does not
        // clash with form_recognised_ods.
        std::string name = info.param.file;
        for (char& ch : name)
            if (ch == '-' || ch == '.') ch = '_';
        return name;
    });

// The recognised form saved as .xls and as .ods: the same tables with the same values.
class FixtureTablesTest : public ::testing::TestWithParam<const char*> {
protected:
    // GoogleTest builds a new fixture object for each test, so every test has its own connection.
    // The query member already exists when this body runs; it is made over a connection that is
    // not open yet.
    FixtureTablesTest() {
        connection.setConnectionString(buildConnectionString(fixture(GetParam())));
        connection.connect();
    }
    // Replaces whatever the shared query held and gives one string a row, with the columns joined
    // as in "100 | 5050".
    std::vector<std::string> rows(const std::string& sql) {
        query.setSql(sql);
        query.open();
        return remainingRows(query);
    }
    // Must stay above query, which is initialised from it: members are built in this order and
    // destroyed in reverse, so the connection outlives the query.
    Connection connection;
    Query query{connection};
};

// Text, numbers, D-marked values, booleans and blanks stand in one column. Forcing the column to a
// single type would turn some of them into NULL or text and break the list.
TEST_P(FixtureTablesTest, EveryCellKeepsItsKindInAMixedColumn) {
    EXPECT_EQ(rows("SELECT Значение FROM Mixed"),
              (std::vector<std::string>{"'Привет, мир'", "3.25", "D45366", "D45366.5729166667", "D0.5", "TRUE", "FALSE", "NULL", "'abcгде'",
                                        "TRUE", "42", "D43861", "NULL", "NULL", "NULL", "2"}));
}

TEST_P(FixtureTablesTest, BlankHeaderAndLongTexts) {
    EXPECT_EQ(rows("SELECT F2 FROM Mixed WHERE Вид = 'ТЕКСТ' OR Вид = 'ряд'"), (std::vector<std::string>{"'заметка'", "1"}));
    // In characters: 260 × 37, 140 × 39 Cyrillic, 300 × 29 mixed, and REPT's 5000.
    EXPECT_EQ(rows("SELECT length([Длинные строки]) FROM Long"), (std::vector<std::string>{"9620", "5460", "8700", "5000"}));
}

TEST_P(FixtureTablesTest, SheetsAndCyrillicNamesAreTables) {
    // The rows numbered 1 to 100 add up to 100 × 101 / 2 = 5050, so a lost or doubled row shows in
    // the sum as well as in the count.
    EXPECT_EQ(rows("SELECT COUNT(*), SUM(Номер) FROM [Журнал$]"), (std::vector<std::string>{"100 | 5050"}));
    EXPECT_EQ(rows("SELECT Было, Стало FROM [Контроль$] WHERE Стало < Было"), (std::vector<std::string>{"7 | 5", "3 | 0"}));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM Итоги_проверок"), (std::vector<std::string>{"5"}));  // its first row heads it
}

TEST_P(FixtureTablesTest, NamesThatAreNoTableAreNotFound) {
    // ADD_FAILURE does not leave the test, so one name wrongly opened still lets the others be
    // tried. Only open() is inside the try: the refusal is expected there, and the message must
    // repeat the name as the statement wrote it.
    for (const char* name : {"Local_Name", "Rate", "Ext_Name", "Ref_Error", "Span_Name", "Two_Areas"}) {
        query.setSql(std::string("SELECT * FROM ") + name);
        try {
            query.open();
            ADD_FAILURE() << name << " was opened as a table";
        } catch (const DatabaseError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Таблица \"") + name + "\" не найдена в книге");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, FixtureTablesTest,
                         ::testing::Values("form-recognised.xls", "form-recognised-95.xls", "form-recognised.ods"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Two of the files end in .xls, and by extension alone both would be
                             // called "xls", a duplicate GoogleTest rejects. The -95 file is
                             // therefore picked out first; the others give "xls" and "ods".
                             const std::string file = info.param;
                             if (file.find("-95") != std::string::npos) return std::string("xls95");
                             return file.substr(file.rfind('.') + 1);
                         });

}  // namespace
}  // namespace terv::workbookdb::testing
