/*
 * Runs a filter's text as a WHERE clause over a finished result. The text is parsed into an
 * expression tree, bind() refuses constructs a filter cannot hold and renames fields to positional
 * columns, and the translated condition goes to SQLite. SQLite sees the result's rows through a
 * table module that reads them in place, and the row numbers it returns become positions in the
 * result. The SQLite database is built once per ResultFilter and reused by later filters.
 */
#include "workbookdb/filter.h"

#include <string>

#include "workbookdb/case_folding.h"
#include "workbookdb/errors.h"
#include "workbookdb/sql/dialect_functions.h"
#include "workbookdb/sql/parser.h"
#include "workbookdb/sql/sqlite_messages.h"
#include "workbookdb/sql/sqlite_values.h"
#include "workbookdb/sql/translate.h"
#include "workbookdb/virtual_table.h"

namespace terv::workbookdb {

namespace {

using sql::Expr;

constexpr const char* kRowsTable = "terv_rows";

// A field of the result as the filter's table knows it: by position, since a result may hold
// two fields of one name (the filter sees the first) and any text as a name.
std::string fieldColumn(std::size_t index) { return "f" + std::to_string(index); }

// The result's rows as a table, read in place.
class ResultRows final : public TableSource {
public:
    explicit ResultRows(const ResultSet& result) : result_(result) {
        // These names must come from the same fieldColumn() that bind() uses, or the translated
        // condition would name columns the table lacks.
        for (std::size_t i = 0; i < result.columnNames.size(); ++i) columns_.push_back(fieldColumn(i));
    }
    const std::vector<std::string>& columnNames() const override { return columns_; }
    std::size_t rowCount() const override { return result_.rows.size(); }
    void resultCell(sqlite3_context* ctx, std::size_t row, std::size_t column) const override {
        sql::resultValue(ctx, result_.rows[row][column]);
    }

private:
    // A reference, so the rows are not copied and the result has to outlive this table.
    const ResultSet& result_;
    std::vector<std::string> columns_;
};

// Refuses what a filter cannot hold, and points each field name at the field's column.
void bind(Expr& e, const std::vector<std::string>& names) {
    switch (e.kind) {
    case Expr::Kind::InSelect:
    case Expr::Kind::Subquery:
    case Expr::Kind::Exists:
        throw DatabaseError("Ошибка в фильтре: подзапросы в фильтре не поддерживаются");
    case Expr::Kind::Function:
        throw DatabaseError("Ошибка в фильтре: функции в фильтре не поддерживаются (" + e.text + ")");
    case Expr::Kind::Case:
        throw DatabaseError("Ошибка в фильтре: CASE в фильтре не поддерживается");
    case Expr::Kind::Column: {
        // The name as the user wrote it, for messages only; it is taken before the text is
        // replaced below.
        const std::string shown = e.qualifier.empty() ? e.text : e.qualifier + "." + e.text;
        if (!e.qualifier.empty()) throw DatabaseError("Ошибка в фильтре: поле \"" + shown + "\" указано с именем таблицы");
        for (std::size_t i = 0; i < names.size(); ++i) {
            // The first match wins: with the fields "ID" and "Id", a filter on "id" becomes a
            // filter on "f0".
            if (equalsIgnoreCase(names[i], e.text)) {
                e.text = fieldColumn(i);
                return;
            }
        }
        throw DatabaseError("Ошибка в фильтре: поле \"" + shown + "\" не найдено");
    }
    default:
        // Descends into operands, so a function or subquery nested inside AND or a comparison is
        // refused just as at the top.
        for (auto& a : e.args) bind(*a, names);
    }
}

// SQLite's complaint about a filter, in the words a filter has always used.
std::string filterMessage(std::string_view text, const std::string& sqliteMessage) {
    // This one message is reworded in full, without quoting the filter; the others keep the
    // filter's text and SQLite's complaint as translated for the user.
    if (sqliteMessage == sql::kEscapeMessage) return "Ошибка в фильтре: после ESCAPE нужен ровно один знак";
    return "Ошибка в фильтре «" + std::string(text) + "»: " + sql::messageForUser(sqliteMessage, {});
}

}  // namespace

struct ResultFilter::Database {
    ResultRows rows;
    sql::DatabaseHandle db;

    // The callback holds this object's address, so a Database must stay where it was built;
    // ResultFilter keeps it behind a unique_ptr. Members are destroyed in reverse order, so the
    // rows outlive the handle that reads them.
    Database(const ResultSet& result, const platform::LocaleSettings& locale) : rows(result), db(sql::openDialectDatabase(locale)) {
        // Id 0 is the number passed to createTableStatement below; any other id finds no table.
        registerTableModule(db.get(), [this](std::size_t id) -> const TableSource* { return id == 0 ? &rows : nullptr; });
        sql::checkDatabase(db.get(), sqlite3_exec(db.get(), createTableStatement(kRowsTable, 0).c_str(), nullptr, nullptr, nullptr),
                           kRowsTable);
    }
};

ResultFilter::ResultFilter(const ResultSet& result, const platform::LocaleSettings& locale) : result_(result), locale_(locale) {}
ResultFilter::~ResultFilter() = default;

std::vector<std::size_t> ResultFilter::rowsPassing(std::string_view filter) {
    std::vector<std::size_t> passed;
    // A blank filter is answered without SQLite: three rows give 0, 1, 2.
    if (filter.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        passed.resize(result_.rows.size());
        for (std::size_t i = 0; i < passed.size(); ++i) passed[i] = i;
        return passed;
    }
    sql::ExprPtr condition;
    try {
        condition = sql::parseExpression(filter);
    } catch (const DatabaseError& e) {
        // The parser's own message is kept and the filter's text put before it, so the user sees
        // which filter failed.
        throw DatabaseError(std::string("Ошибка в фильтре «") + std::string(filter) + "»: " + e.what());
    }
    // Must come before translation: bind() changes the names inside the tree, and the SELECT is
    // written from the changed tree.
    bind(*condition, result_.columnNames);
    const std::string select = "SELECT rowid FROM temp." + sql::quoteName(kRowsTable) + " WHERE " + sql::translateCondition(*condition);

    // Opened only after the text has parsed and bound, so a filter refused earlier costs no
    // database.
    if (!database_) database_ = std::make_unique<Database>(result_, locale_);
    sqlite3* db = database_->db.get();
    const sql::StepBudget budget(db);
    sql::Statement stmt;
    if (sqlite3_prepare_v2(db, select.c_str(), static_cast<int>(select.size()), stmt.out(), nullptr) != SQLITE_OK)
        throw DatabaseError(filterMessage(filter, sqlite3_errmsg(db)));
    for (;;) {
        const int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_DONE) break;
        // Anything but a row or the end is an error, for instance an evaluation failure midway;
        // the positions gathered so far are dropped with the exception.
        if (rc != SQLITE_ROW) throw DatabaseError(filterMessage(filter, sqlite3_errmsg(db)));
        // Row ids of this table start at 1 and positions at 0: rowid 3 is result_.rows[2].
        passed.push_back(static_cast<std::size_t>(sqlite3_column_int64(stmt.get(), 0)) - 1);
    }
    return passed;
}

std::vector<std::size_t> filterRows(const ResultSet& result, std::string_view filter, const platform::LocaleSettings& locale) {
    // The temporary filter and its database last just for this call; for several filters over one
    // result, a ResultFilter kept by the caller opens the database once.
    return ResultFilter(result, locale).rowsPassing(filter);
}

}  // namespace terv::workbookdb
