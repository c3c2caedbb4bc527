/*
 * Checks how a connection string is split into pairs and how one is built from a workbook's path.
 * Parsing is tested on good text, on key lookup and on the exact error messages. Building is
 * tested mostly by parsing the result back, so those cases rely on the parser being right.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "workbookdb/connection_string.h"
#include "workbookdb/errors.h"

namespace terv::workbookdb {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The first "=" ends the key, so "DBQ=a=b" gives the value "a=b". Blanks around a plain value are
// dropped, while braces keep blanks and semicolons. Inside braces "}}" stands for one "}":
// "{a}}b=c}" reads as "a}b=c". Empty parts are skipped, but a key with an empty value is kept.
TEST(ConnectionString, ReadsKeyValuePairs) {
    const struct {
        const char* text;
        Pairs pairs;
    } cases[] = {
        {"DSN=Excel Files;DBQ=C:\\DOCUME~1\\Формы\\form.xls", {{"DSN", "Excel Files"}, {"DBQ", "C:\\DOCUME~1\\Формы\\form.xls"}}},
        {" DSN = Excel Files ; DBQ = /home/u/a b.xlsx ;", {{"DSN", "Excel Files"}, {"DBQ", "/home/u/a b.xlsx"}}},
        {"DBQ={C:\\a;b\\c.xls};DSN=Excel Files", {{"DBQ", "C:\\a;b\\c.xls"}, {"DSN", "Excel Files"}}},
        {"DBQ={a}}b=c} ;DSN=x", {{"DBQ", "a}b=c"}, {"DSN", "x"}}},
        {"DBQ={ spaced }", {{"DBQ", " spaced "}}},
        {"DBQ=a=b", {{"DBQ", "a=b"}}},
        {"DSN=first;dsn=second", {{"DSN", "first"}}},  // the first of a repeated key counts
        {";;DSN=;;", {{"DSN", ""}}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ConnectionString::parse(c.text).pairs(), c.pairs) << c.text;
}

TEST(ConnectionString, KeysIgnoreLetterCase) {
    const auto cs = ConnectionString::parse("dsn=Excel Files;Dbq=x.xls");
    EXPECT_EQ(cs.value("DSN"), "Excel Files");
    EXPECT_EQ(cs.value("DBQ"), "x.xls");
    // A missing key gives nullopt, which differs from a key whose value is empty.
    EXPECT_EQ(cs.value("Provider"), std::nullopt);
}

TEST(ConnectionString, RefusesMalformedText) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"DSN=Excel Files;DBQ", "Ошибка в строке подключения: в части «DBQ» нет знака «=»"},
        {"DBQ={C:\\a.xls", "Ошибка в строке подключения: значение «DBQ» начинается с «{», но не закрыто «}»"},
        {"DBQ={a}b;DSN=x", "Ошибка в строке подключения: после закрывающей «}» значения «DBQ» ожидалась «;»"},
        {"DSN=x; =y", "Ошибка в строке подключения: у значения в позиции 7 нет имени"},
    };
    for (const auto& c : cases) {
        try {
            ConnectionString::parse(c.text);
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const DatabaseError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(BuildConnectionString, BracesOnlyPathsThatNeedThem) {
    EXPECT_EQ(buildConnectionString("/home/u/Формы/a b.xlsx"), "DSN=Excel Files;DBQ=/home/u/Формы/a b.xlsx");
    // Unbraced, the first path would end at its semicolon and the blanks at either end would be
    // trimmed. The loop checks only that each path survives the round trip, not which ones get
    // braces.
    const char* const paths[] = {"/home/u/a;b/form.xls", "C:\\{x}\\f.xls", " leading.xls", "trailing.xls ", "/plain/path.xlsx"};
    for (const char* path : paths) {
        const auto cs = ConnectionString::parse(buildConnectionString(path));
        EXPECT_EQ(cs.value("DBQ"), path);
        EXPECT_EQ(cs.value("DSN"), "Excel Files");
    }
}

}  // namespace
}  // namespace terv::workbookdb
