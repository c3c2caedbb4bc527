/*
 * Runs one SQL statement against a workbook and prints the result as tab-separated lines, and
 * supplies the help text for that mode. The connection gets its connection string and locale
 * settings before it connects, and the query is opened on it only then. Names and values pass
 * through one escaping helper into a memory buffer, which is written out after the last row has
 * been read. An exception on the way becomes a message on the error stream and the failure status.
 */
#include "cli/sql_mode.h"

#include <ostream>
#include <sstream>
#include <string_view>

#include "checking/visible_text.h"
#include "platform/locale_settings.h"
#include "workbookdb/connection.h"
#include "workbookdb/connection_string.h"
#include "workbookdb/errors.h"
#include "workbookdb/query.h"
#include "workbookdb/sql/function_names.h"

namespace terv::cli {

namespace {

// A backslash is doubled, so that a cell holding the two characters "\t" never reads as a tab.
std::string oneLine(const std::string& text) { return checking::visibleText(text, checking::Backslashes::Doubled); }

}  // namespace

int runSqlMode(const std::string& statement, const std::string& workbookPath, std::ostream& out, std::ostream& err) {
    try {
        workbookdb::Connection connection;
        connection.setConnectionString(workbookdb::buildConnectionString(workbookPath));
        connection.setLocaleSettings(platform::currentLocaleSettings());
        connection.connect();
        // Declared after the connection it is built on, so it is destroyed first, also when an
        // exception unwinds the block.
        workbookdb::Query query(connection);
        query.setSql(statement);
        query.open();

        // Everything is gathered first, so that a failure prints no half of a result.
        const platform::LocaleSettings& locale = connection.localeSettings();
        std::ostringstream text;
        const auto names = query.fieldNames();
        // The tab goes before each name but the first, and rows do the same, so a null keeps its
        // column: 5, null, x prints as 5, two tabs, x.
        for (std::size_t i = 0; i < names.size(); ++i) text << (i ? "\t" : "") << oneLine(names[i]);
        text << '\n';
        // The end is tested before the first read, so a result without rows prints just the line
        // of names.
        for (; !query.eof(); query.next()) {
            for (std::size_t i = 0; i < names.size(); ++i) text << (i ? "\t" : "") << oneLine(query.fieldValueAt(i).asText(locale));
            text << '\n';
        }
        out << text.str();
        // Flushed before the test, because a write error may show only when buffered text leaves
        // the stream.
        out.flush();
        if (!out) {
            err << "terv-check: не удалось вывести результат\n";
            return kSqlFailure;
        }
        return kSqlSuccess;
    } catch (const workbookdb::DatabaseError& e) {
        err << "terv-check: " << checking::visibleText(e.what()) << '\n';
    } catch (const std::bad_alloc&) {
        // This handler has to stand before the one for std::exception, the base class, which would
        // otherwise take the error.
        err << "terv-check: недостаточно памяти\n";
    } catch (const std::exception& e) {
        err << "terv-check: " << checking::visibleText(e.what()) << '\n';
    }
    return kSqlFailure;
}

std::string sqlModeHelp() {
    // The dialect's functions in capitals, a line filled to about eighty columns at a time.
    std::string functions = "      Функции:";
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < workbookdb::sqlnames::kDialectFunctions.size(); ++i) {
        std::string word(workbookdb::sqlnames::kDialectFunctions[i]);
        for (char& c : word) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        word += i + 1 < workbookdb::sqlnames::kDialectFunctions.size() ? "," : ".";
        // Lengths are in bytes, and the Cyrillic heading takes two for each letter, so the first
        // line breaks a little early.
        if (functions.size() - lineStart + word.size() > 80) {
            functions += "\n     ";
            // Points at the line feed just added, six bytes back. Counting it makes up for the
            // space put before the next word, so a continuation line stays within 80 columns
            // unless a single word is too long.
            lineStart = functions.size() - 6;
        }
        // With the five spaces after a break, this space gives the six-column indent of the
        // heading.
        functions += " " + word;
    }
    return "  terv-check --sql \"ЗАПРОС\" КНИГА\n"
           "      Выполняет один запрос SELECT к книге (.xls, .xlsx, .xlt, .ods) так же, как его\n"
           "      выполняет проверка, и выводит имена столбцов, а затем строки результата:\n"
           "      значения текстом через табуляцию, пустое значение — пустой строкой.\n"
           "      Табуляция и перевод строки внутри значения выводятся как \\t, \\n и \\r,\n"
           "      другие управляющие знаки — как \\u и четыре шестнадцатеричные цифры\n"
           "      (\\u000c), обратная косая черта — как \\\\.\n"
           "      Таблицы: именованные диапазоны книги (Data_Adr, T_Check), [Лист1$] — весь\n"
           "      лист, [Лист1$A1:C20] — диапазон листа; первая строка даёт имена столбцов.\n" +
           functions + "\n"
           "      Запрос, которому нужно слишком много работы или памяти, прерывается\n"
           "      с сообщением о том, чего ему не хватило.\n"
           "      Пример: terv-check --sql \"Select Name, Result from T_Check where Result>0\" форма.xls\n"
           "      Код завершения 0 — запрос выполнен, 2 — ошибка в книге или в запросе.\n";
}

}  // namespace terv::cli
