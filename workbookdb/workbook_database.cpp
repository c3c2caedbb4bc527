#include "workbookdb/workbook_database.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <new>

#include "workbookdb/case_folding.h"
#include "workbookdb/errors.h"
#include "workbookdb/formats/format_error.h"
#include "workbookdb/semantics.h"
#include "workbookdb/sql_functions.h"
#include "workbookdb/sql_parser.h"
#include "workbookdb/sql_translate.h"
#include "workbookdb/utf8.h"
#include "workbookdb/workbook_tables.h"

namespace terv::workbookdb {

namespace {

// Every result column comes with its kind, so a table may have at most half of SQLite's limit.
constexpr int kMaxTableColumns = 1000;

struct Table {
    std::size_t id = 0;
    std::string nameAsWritten;
    sql::TableInfo info;
    formats::RangeData data;  // row 0 holds the column names
};

struct RangeVtab {
    sqlite3_vtab base{};
    const Table* table = nullptr;
};

struct RangeCursor {
    sqlite3_vtab_cursor base{};
    const Table* table = nullptr;
    std::uint32_t row = 1;
};

// Arguments of the dialect's functions keep '' as an empty text; a result's '' reads as null,
// the way an empty cell does.
Value fromSqlite(sqlite3_value* v, bool keepEmptyText = true) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: {
        const double d = sqlite3_value_double(v);
        switch (sqlite3_value_subtype(v)) {
        case sqlnames::kSubtypeDate:
            return Value::dateTime(d);
        case sqlnames::kSubtypeBoolean:
            return Value::boolean(d != 0);
        default:
            return Value::number(d);
        }
    }
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        const auto* bytes = static_cast<const char*>(sqlite3_value_blob(v));
        const auto size = static_cast<std::size_t>(sqlite3_value_bytes(v));
        if (size == 0) return keepEmptyText ? Value::emptyText() : Value();
        return Value::text(std::string(bytes, size));
    }
    default:
        return Value();
    }
}

void resultValue(sqlite3_context* ctx, const Value& v) {
    switch (v.type()) {
    case Value::Type::Null:
        sqlite3_result_null(ctx);
        break;
    case Value::Type::Text:
        sqlite3_result_text64(ctx, v.textValue().data(), v.textValue().size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
    case Value::Type::Number:
        sqlite3_result_double(ctx, v.numberValue());
        break;
    case Value::Type::Boolean:
        sqlite3_result_int(ctx, v.numberValue() != 0);
        sqlite3_result_subtype(ctx, sqlnames::kSubtypeBoolean);
        break;
    case Value::Type::DateTime:
        sqlite3_result_double(ctx, v.numberValue());
        sqlite3_result_subtype(ctx, sqlnames::kSubtypeDate);
        break;
    }
}

// ---- the virtual table over one range ----------------------------------------------------

int rangeConnect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** error) {
    const auto& tables = *static_cast<const std::vector<std::unique_ptr<Table>>*>(aux);
    const std::size_t id = argc > 3 ? static_cast<std::size_t>(std::strtoull(argv[3], nullptr, 10)) : tables.size();
    if (id >= tables.size()) {
        *error = sqlite3_mprintf("no such workbook table");
        return SQLITE_ERROR;
    }
    const Table* table = tables[id].get();
    std::string schema = "CREATE TABLE x(";
    for (std::size_t i = 0; i < table->info.columns.size(); ++i) {
        if (i) schema += ", ";
        schema += sql::quoteName(table->info.columns[i].internal) + " COLLATE " + sqlnames::kCollation;
    }
    schema += ")";
    const int rc = sqlite3_declare_vtab(db, schema.c_str());
    if (rc != SQLITE_OK) return rc;
    auto* vtab = new (std::nothrow) RangeVtab;
    if (!vtab) return SQLITE_NOMEM;
    vtab->table = table;
    *out = &vtab->base;
    return SQLITE_OK;
}


int rangeBestIndex(sqlite3_vtab* vtab, sqlite3_index_info* info) {
    const auto rows = static_cast<const RangeVtab*>(static_cast<void*>(vtab))->table->data.range.rowCount() - 1;
    info->estimatedCost = static_cast<double>(rows) + 1;
    info->estimatedRows = rows;
    return SQLITE_OK;
}

int rangeDisconnect(sqlite3_vtab* vtab) {
    delete reinterpret_cast<RangeVtab*>(vtab);
    return SQLITE_OK;
}

int rangeOpen(sqlite3_vtab* vtab, sqlite3_vtab_cursor** out) {
    auto* cursor = new (std::nothrow) RangeCursor;
    if (!cursor) return SQLITE_NOMEM;
    cursor->table = reinterpret_cast<RangeVtab*>(vtab)->table;
    *out = &cursor->base;
    return SQLITE_OK;
}

int rangeClose(sqlite3_vtab_cursor* cursor) {
    delete reinterpret_cast<RangeCursor*>(cursor);
    return SQLITE_OK;
}

int rangeFilter(sqlite3_vtab_cursor* cursor, int, const char*, int, sqlite3_value**) {
    reinterpret_cast<RangeCursor*>(cursor)->row = 1;
    return SQLITE_OK;
}

int rangeNext(sqlite3_vtab_cursor* cursor) {
    ++reinterpret_cast<RangeCursor*>(cursor)->row;
    return SQLITE_OK;
}

int rangeEof(sqlite3_vtab_cursor* cursor) {
    const auto* c = reinterpret_cast<RangeCursor*>(cursor);
    return c->row >= c->table->data.range.rowCount();
}

int rangeColumn(sqlite3_vtab_cursor* cursor, sqlite3_context* ctx, int column) {
    const auto* c = reinterpret_cast<RangeCursor*>(cursor);
    const formats::Cell& cell = c->table->data.at(c->row, static_cast<std::uint32_t>(column));
    switch (cell.kind) {
    case formats::CellKind::Text:
        // The table's cells live as long as the database, so SQLite may point at them.
        if (cell.text.empty()) {
            sqlite3_result_null(ctx);
        } else {
            sqlite3_result_text64(ctx, cell.text.data(), cell.text.size(), SQLITE_STATIC, SQLITE_UTF8);
        }
        break;
    case formats::CellKind::Number:
        sqlite3_result_double(ctx, cell.number);
        break;
    case formats::CellKind::Boolean:
        sqlite3_result_int(ctx, cell.number != 0);
        sqlite3_result_subtype(ctx, sqlnames::kSubtypeBoolean);
        break;
    case formats::CellKind::DateTime:
        sqlite3_result_double(ctx, cell.number);
        sqlite3_result_subtype(ctx, sqlnames::kSubtypeDate);
        break;
    case formats::CellKind::Empty:
    case formats::CellKind::Error:
        sqlite3_result_null(ctx);
        break;
    }
    return SQLITE_OK;
}

int rangeRowid(sqlite3_vtab_cursor* cursor, sqlite3_int64* rowid) {
    *rowid = reinterpret_cast<RangeCursor*>(cursor)->row;
    return SQLITE_OK;
}

sqlite3_module makeRangeModule() {
    sqlite3_module m{};
    m.iVersion = 1;
    m.xCreate = rangeConnect;
    m.xConnect = rangeConnect;
    m.xBestIndex = rangeBestIndex;
    m.xDisconnect = rangeDisconnect;
    m.xDestroy = rangeDisconnect;
    m.xOpen = rangeOpen;
    m.xClose = rangeClose;
    m.xFilter = rangeFilter;
    m.xNext = rangeNext;
    m.xEof = rangeEof;
    m.xColumn = rangeColumn;
    m.xRowid = rangeRowid;
    return m;
}

const sqlite3_module kRangeModule = makeRangeModule();

// ---- the dialect's functions -------------------------------------------------------------

const platform::LocaleSettings& localeOf(sqlite3_context* ctx) {
    return *static_cast<const platform::LocaleSettings*>(sqlite3_user_data(ctx));
}

// An absent answer is SQL's null; an order or a truth is an integer, a number a double.
void resultOrNull(sqlite3_context* ctx, std::optional<int> v) {
    if (v)
        sqlite3_result_int(ctx, *v);
    else
        sqlite3_result_null(ctx);
}
void resultOrNull(sqlite3_context* ctx, std::optional<bool> v) {
    if (v)
        sqlite3_result_int(ctx, *v ? 1 : 0);
    else
        sqlite3_result_null(ctx);
}
void resultOrNull(sqlite3_context* ctx, std::optional<double> v) {
    if (v)
        sqlite3_result_double(ctx, *v);
    else
        sqlite3_result_null(ctx);
}

void compareFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // Two numbers (dates and booleans are numbers too) compare as numbers: the case of nearly
    // every row of a check table, taken without building values.
    const auto numeric = [](sqlite3_value* v) {
        const int type = sqlite3_value_type(v);
        return type == SQLITE_INTEGER || type == SQLITE_FLOAT;
    };
    if (numeric(argv[0]) && numeric(argv[1])) {
        const double a = sqlite3_value_double(argv[0]);
        const double b = sqlite3_value_double(argv[1]);
        sqlite3_result_int(ctx, a < b ? -1 : (a > b ? 1 : 0));
        return;
    }
    resultOrNull(ctx, compareValues(fromSqlite(argv[0]), fromSqlite(argv[1])));
}

void numberFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    resultOrNull(ctx, numericValue(fromSqlite(argv[0])));
}

void remainderFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const auto a = numericValue(fromSqlite(argv[0]));
    const auto b = numericValue(fromSqlite(argv[1]));
    resultOrNull(ctx, a && b ? wholeRemainder(*a, *b) : std::nullopt);
}

void conditionFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    resultOrNull(ctx, asCondition(fromSqlite(argv[0])));
}

void concatFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    try {
        resultValue(ctx, concatValues(fromSqlite(argv[0]), fromSqlite(argv[1]), localeOf(ctx)));
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(ctx);
    }
}

void likeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    std::optional<char32_t> escape;
    if (argc > 2) {
        const Value e = fromSqlite(argv[2]);
        const std::string text = e.asText(localeOf(ctx));
        std::size_t pos = 0;
        if (!text.empty()) escape = utf8::next(text, pos);
        if (text.empty() || pos != text.size()) {
            sqlite3_result_error(ctx, "ESCAPE: нужен ровно один знак", -1);
            return;
        }
    }
    try {
        const auto match = likeMatches(fromSqlite(argv[0]), fromSqlite(argv[1]), escape, localeOf(ctx));
        if (match) {
            sqlite3_result_int(ctx, *match);
        } else {
            sqlite3_result_null(ctx);
        }
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(ctx);
    }
}

void kindFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    int kind = sqlnames::kKindPlain;
    const int type = sqlite3_value_type(argv[0]);
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
        const unsigned subtype = sqlite3_value_subtype(argv[0]);
        if (subtype == sqlnames::kSubtypeDate) kind = sqlnames::kKindDate;
        if (subtype == sqlnames::kSubtypeBoolean) kind = sqlnames::kKindBoolean;
    }
    sqlite3_result_int(ctx, kind);
}

int collate(void*, int aLength, const void* a, int bLength, const void* b) {
    return compareIgnoreCase(std::string_view(static_cast<const char*>(a), static_cast<std::size_t>(aLength)),
                             std::string_view(static_cast<const char*>(b), static_cast<std::size_t>(bLength)));
}

// ---- messages ----------------------------------------------------------------------------

std::string respell(const std::string& name, const std::map<std::string, std::string>& spellings) {
    // "t.col" names both parts; either may hold a dot itself, so try the longest known prefix.
    if (const auto it = spellings.find(name); it != spellings.end()) return it->second;
    for (std::size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', dot + 1)) {
        const auto q = spellings.find(name.substr(0, dot));
        const auto c = spellings.find(name.substr(dot + 1));
        if (q != spellings.end() && c != spellings.end()) return q->second + "." + c->second;
    }
    return name;
}

std::string userMessage(const std::string& sqliteMessage, const std::map<std::string, std::string>& spellings) {
    const auto after = [&](std::string_view prefix) -> std::optional<std::string> {
        if (sqliteMessage.rfind(prefix, 0) != 0) return std::nullopt;
        return sqliteMessage.substr(prefix.size());
    };
    if (auto name = after("no such column: ")) return "Столбец \"" + respell(*name, spellings) + "\" не найден";
    if (auto name = after("ambiguous column name: "))
        return "Столбец \"" + respell(*name, spellings) + "\" есть в нескольких таблицах запроса; укажите, из какой он таблицы";
    if (auto name = after("no such function: ")) return "Неизвестная функция \"" + *name + "\"";
    if (auto name = after("wrong number of arguments to function ")) return "Неверное число аргументов функции " + *name;
    if (auto name = after("misuse of aggregate function ")) return "Неверное использование итоговой функции " + *name;
    if (auto name = after("misuse of aggregate: ")) return "Неверное использование итоговой функции " + *name;
    const auto has = [&](std::string_view part) { return sqliteMessage.find(part) != std::string::npos; };
    if (has("Expression tree is too large")) return "Запрос слишком сложен: выражения вложены слишком глубоко";
    if (has("ORDER BY term out of range")) return "Номер столбца в ORDER BY больше числа столбцов запроса";
    if (has("ORDER BY term does not match any column"))
        return "В запросе с UNION, EXCEPT или INTERSECT ORDER BY может называть только столбцы результата";
    if (has("sub-select returns")) return "Подзапрос в выражении должен возвращать один столбец";
    if (has("GROUP BY clause is required before HAVING") || has("HAVING clause on a non-aggregate query"))
        return "HAVING можно указать только в запросе с GROUP BY или с итоговыми функциями";
    if (has("aggregate functions are not allowed in the GROUP BY")) return "В GROUP BY нельзя использовать итоговые функции";
    if (has("too many columns")) return "В запросе слишком много столбцов";
    return "Ошибка в запросе: " + sqliteMessage;
}

class Statement {
public:
    Statement() = default;
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt** out() { return &stmt_; }
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace

struct WorkbookDatabase::Impl {
    std::unique_ptr<formats::Workbook> workbook;
    platform::LocaleSettings locale;
    sqlite3* db = nullptr;
    std::vector<std::unique_ptr<Table>> tables;
    std::map<std::string, Table*> byKey;

    ~Impl() {
        // Virtual tables point into `tables`: close SQLite before they go.
        sqlite3_close_v2(db);
    }

    void check(int rc, const char* what) const {
        if (rc != SQLITE_OK) throw DatabaseError(std::string("Не удалось подготовить базу данных книги (") + what + "): " + sqlite3_errmsg(db));
    }

    const sql::TableInfo& resolve(const std::string& name) {
        const TableLocation where = locateTable(*workbook, name);
        if (const auto it = byKey.find(where.key); it != byKey.end()) return it->second->info;

        auto table = std::make_unique<Table>();
        table->id = tables.size();
        table->nameAsWritten = name;
        try {
            table->data = workbook->readRange(where.sheetIndex, where.rect);
        } catch (const formats::FormatError& e) {
            throw DatabaseError(e.what());
        }
        const auto& range = table->data.range;
        if (range.colCount() == 0 || range.rowCount() == 0 ||
            table->data.cells.size() != static_cast<std::size_t>(range.rowCount()) * range.colCount())
            throw DatabaseError("Таблица \"" + name + "\": книга вернула неполный диапазон ячеек");
        if (range.colCount() > kMaxTableColumns)
            throw DatabaseError("В таблице \"" + name + "\" " + std::to_string(range.colCount()) + " столбцов, а прочитать можно не больше " +
                                std::to_string(kMaxTableColumns) + "; укажите диапазон, например [Лист1$A1:K100]");
        for (auto& display : headerColumnNames(table->data, locale)) {
            sql::ColumnInfo column;
            column.internal = foldCase(display);
            column.display = std::move(display);
            table->info.columns.push_back(std::move(column));
        }
        table->info.sqliteName = "terv_table_" + std::to_string(table->id);

        Table* raw = table.get();
        tables.push_back(std::move(table));
        const std::string create = "CREATE VIRTUAL TABLE temp." + sql::quoteName(raw->info.sqliteName) + " USING terv_range(" +
                                   std::to_string(raw->id) + ")";
        char* error = nullptr;
        if (sqlite3_exec(db, create.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : sqlite3_errmsg(db);
            sqlite3_free(error);
            tables.pop_back();
            throw DatabaseError("Таблица \"" + name + "\" не может быть прочитана: " + message);
        }
        byKey.emplace(where.key, raw);
        return raw->info;
    }
};

WorkbookDatabase::WorkbookDatabase(std::unique_ptr<formats::Workbook> workbook, platform::LocaleSettings locale)
    : impl_(std::make_unique<Impl>()) {
    impl_->workbook = std::move(workbook);
    impl_->locale = std::move(locale);
    const int rc = sqlite3_open_v2(":memory:", &impl_->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = impl_->db ? sqlite3_errmsg(impl_->db) : sqlite3_errstr(rc);
        throw DatabaseError("Не удалось открыть базу данных в памяти: " + message);
    }
    sqlite3* db = impl_->db;
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    // Every name the translator writes is double-quoted: one that names nothing must be an
    // error ("no such column"), never quietly become a text.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);

    impl_->check(sqlite3_create_module(db, "terv_range", &kRangeModule, &impl_->tables), "terv_range");
    impl_->check(sqlite3_create_collation(db, sqlnames::kCollation, SQLITE_UTF8, nullptr, collate), sqlnames::kCollation);
    void* localeData = &impl_->locale;
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    impl_->check(sqlite3_create_function(db, sqlnames::kCompare, 2, flags, nullptr, compareFunction, nullptr, nullptr), sqlnames::kCompare);
    impl_->check(sqlite3_create_function(db, sqlnames::kNumber, 1, flags, nullptr, numberFunction, nullptr, nullptr), sqlnames::kNumber);
    impl_->check(sqlite3_create_function(db, sqlnames::kRemainder, 2, flags, nullptr, remainderFunction, nullptr, nullptr),
                 sqlnames::kRemainder);
    impl_->check(sqlite3_create_function(db, sqlnames::kCondition, 1, flags, nullptr, conditionFunction, nullptr, nullptr),
                 sqlnames::kCondition);
    impl_->check(sqlite3_create_function(db, sqlnames::kConcat, 2, flags | SQLITE_SUBTYPE, localeData, concatFunction, nullptr, nullptr),
                 sqlnames::kConcat);
    impl_->check(sqlite3_create_function(db, sqlnames::kLike, 2, flags | SQLITE_SUBTYPE, localeData, likeFunction, nullptr, nullptr),
                 sqlnames::kLike);
    impl_->check(sqlite3_create_function(db, sqlnames::kLike, 3, flags | SQLITE_SUBTYPE, localeData, likeFunction, nullptr, nullptr),
                 sqlnames::kLike);
    impl_->check(sqlite3_create_function(db, sqlnames::kKind, 1, flags | SQLITE_SUBTYPE, nullptr, kindFunction, nullptr, nullptr),
                 sqlnames::kKind);
}

WorkbookDatabase::~WorkbookDatabase() = default;

std::string WorkbookDatabase::translateForSqlite(std::string_view statement) {
    const auto select = sql::parseStatement(statement);
    return sql::translate(*select, [this](const std::string& name) -> const sql::TableInfo& { return impl_->resolve(name); }).sql;
}

ResultSet WorkbookDatabase::execute(std::string_view statement) {
    try {
        const auto select = sql::parseStatement(statement);
        const sql::Translation translation =
            sql::translate(*select, [this](const std::string& name) -> const sql::TableInfo& { return impl_->resolve(name); });

        Statement stmt;
        if (sqlite3_prepare_v2(impl_->db, translation.sql.c_str(), static_cast<int>(translation.sql.size()), stmt.out(), nullptr) != SQLITE_OK)
            throw DatabaseError(userMessage(sqlite3_errmsg(impl_->db), translation.spellings));

        const std::size_t width = translation.columnNames.size();
        if (static_cast<std::size_t>(sqlite3_column_count(stmt.get())) != 2 * width)
            throw DatabaseError("Ошибка в запросе: SQLite вернула неожиданное число столбцов");

        ResultSet result;
        result.columnNames = translation.columnNames;
        for (;;) {
            const int rc = sqlite3_step(stmt.get());
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) throw DatabaseError(userMessage(sqlite3_errmsg(impl_->db), translation.spellings));
            std::vector<Value> row;
            row.reserve(width);
            for (std::size_t i = 0; i < width; ++i) {
                Value v = fromSqlite(sqlite3_column_value(stmt.get(), static_cast<int>(i)), false);
                const int kind = sqlite3_column_int(stmt.get(), static_cast<int>(width + i));
                if (v.type() == Value::Type::Number && kind == sqlnames::kKindDate) v = Value::dateTime(v.numberValue());
                if (v.type() == Value::Type::Number && kind == sqlnames::kKindBoolean) v = Value::boolean(v.numberValue() != 0);
                row.push_back(std::move(v));
            }
            result.rows.push_back(std::move(row));
        }
        return result;
    } catch (const std::bad_alloc&) {
        throw DatabaseError("Недостаточно памяти для результата запроса");
    }
}

}  // namespace terv::workbookdb
