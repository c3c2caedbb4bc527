/*
 * Answers SQL statements over the ranges of an open workbook by showing each range to SQLite as a
 * virtual table. Translating a statement calls back for its table names; each new one has its
 * range read, its formulas computed and a virtual table created, all before SQLite prepares the
 * translated text. While the statement steps, SQLite takes cells straight from the ranges held
 * here. A range is found again by its place in a shared list, and both it and its texts stay put
 * until the database closes.
 */
#include "workbookdb/workbook_database.h"

#include <map>
#include <new>
#include <vector>

#include "workbookdb/case_folding.h"
#include "workbookdb/errors.h"
#include "workbookdb/workbook_error.h"
#include "workbookdb/formats/format_error.h"
#include "workbookdb/formats/limits.h"
#include "workbookdb/sql/dialect_functions.h"
#include "workbookdb/sql/function_names.h"
#include "workbookdb/sql/parser.h"
#include "workbookdb/sql/sqlite_messages.h"
#include "workbookdb/sql/sqlite_values.h"
#include "workbookdb/sql/translate.h"
#include "workbookdb/virtual_table.h"
#include "workbookdb/workbook_cells.h"
#include "workbookdb/workbook_tables.h"

namespace terv::workbookdb {

namespace {


// One range of the workbook, read once, its cells given to SQLite where they lie.
class RangeTable final : public TableSource {
public:
    // The table's index in `Impl::tables`, by which the module's lookup finds it, so a table may
    // leave that list only from its end.
    std::size_t id = 0;
    sql::TableInfo info;
    formats::RangeData data;  // row 0 holds the column names
    // Folded names in the order of `info.columns`; a column's position here is also its position
    // in `data`.
    std::vector<std::string> sqliteColumns;

    const std::vector<std::string>& columnNames() const override { return sqliteColumns; }
    // Cannot wrap below zero once `resolve` has accepted the table, since it refuses a range
    // without rows. A range holding only its header gives 0.
    std::size_t rowCount() const override { return data.range.rowCount() - 1; }

    // `row` counts from 0 after the header, so row 0 reads grid row 1.
    void resultCell(sqlite3_context* ctx, std::size_t row, std::size_t column) const override {
        const formats::Cell& cell = data.at(static_cast<std::uint32_t>(row + 1), static_cast<std::uint32_t>(column));
        switch (cell.kind()) {
        case formats::CellKind::Text: {
            // The table's cells and their texts live as long as the database, so SQLite may point at them.
            const std::string_view text = cell.text();
            sqlite3_result_text64(ctx, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
            break;
        }
        case formats::CellKind::Number:
            sqlite3_result_double(ctx, cell.number());
            break;
        case formats::CellKind::Boolean:
            sql::resultBoolean(ctx, cell.number() != 0);
            break;
        case formats::CellKind::DateTime:
            sql::resultDateTime(ctx, cell.number());
            break;
        case formats::CellKind::Empty:
        // An error value reads as NULL, just as an empty cell does.
        case formats::CellKind::Error:
            sqlite3_result_null(ctx);
            break;
        }
    }
};

}  // namespace

struct WorkbookDatabase::Impl {
    std::unique_ptr<formats::Workbook> workbook;
    platform::LocaleSettings locale;
    // Declared before `formulas`, which may read cells held in these tables and so must be
    // destroyed first. Holding pointers keeps each table's address when the vector grows.
    std::vector<std::unique_ptr<RangeTable>> tables;
    // Keyed by location rather than by the name as written, so spellings that lead to one key
    // share one table.
    std::map<std::string, RangeTable*> byKey;
    std::unique_ptr<RangeFormulas> formulas;  // made when a table first holds a formula
    // Last, so that it closes first: SQLite's functions and virtual tables point at the members above.
    sql::DatabaseHandle db;

    // Gives the table's description, reading the range on first use. The key is entered only after
    // SQLite has accepted the table, so a name that failed is tried afresh next time. The
    // reference stays valid as more tables are added.
    const sql::TableInfo& resolve(const std::string& name) {
        const TableLocation where = locateTable(*workbook, name);
        if (const auto it = byKey.find(where.key); it != byKey.end()) return it->second->info;

        auto table = std::make_unique<RangeTable>();
        table->id = tables.size();
        // The formulas may read this table's cells (its sheet read first for it): a table that
        // is refused hands them back before it goes.
        struct Lent {
            std::unique_ptr<RangeFormulas>& formulas;
            formats::RangeData* data;
            // Runs before `table` is destroyed, being declared after it, so the cells still exist
            // when they are handed back.
            ~Lent() {
                if (data && formulas) formulas->giveBack(*data);
            }
        } lent{formulas, &table->data};
        try {
            // A table shows what its formulas give, not what the file happens to keep for them.
            // A rectangle is taken from its sheet as the formulas read it; one that runs to the
            // sheet's end shrinks to what the sheet holds, as the reader cuts it.
            if (!formulas) formulas = std::make_unique<RangeFormulas>(*workbook, locale);
            // Positions count from 0: A1:K100 has lastRow 99 and lastCol 10 and is plain, while a
            // whole-column reference ends at kMaxRows - 1 and is not. A missing rectangle is not
            // plain either.
            const bool plain = where.rect && where.rect->lastRow + 1 < formats::kMaxRows && where.rect->lastCol + 1 < formats::kMaxCols;
            bool taken = false;
            if (plain) {
                try {
                    formulas->rectangle(where.sheetIndex, *where.rect, table->data);
                    taken = true;
                } catch (const formats::FormatError&) {
                    // Something beyond the rectangle (damage, a bound of the whole sheet): the
                    // rectangle alone is read, and says what is wrong with it if anything is.
                }
            }
            if (!taken) table->data = workbook->readRange(where.sheetIndex, where.rect, formats::Formulas::Keep);
            const auto& read = table->data.range;
            // Later code indexes the cells as a full grid with a header row: 100 rows by 11
            // columns must bring exactly 1100 cells.
            if (read.colCount() == 0 || read.rowCount() == 0 ||
                table->data.cells.size() != static_cast<std::size_t>(read.rowCount()) * read.colCount())
                throw DatabaseError("Таблица \"" + name + "\": книга вернула неполный диапазон ячеек");
            // A rectangle's formulas stay with the sheet, so an empty list in a taken table does
            // not mean there are none.
            if (taken || !table->data.formulas.empty()) formulas->compute(table->data, where.sheetIndex, name);
        } catch (const formats::FormatError& e) {
            // A bound is met by a range, not by the whole workbook: the user is told which.
            if (e.kind() == formats::FormatError::Kind::LimitExceeded)
                throw WorkbookError(WorkbookFault::Refused, "Таблица \"" + name + "\" не прочитана: " + e.what());
            throw workbookErrorOf(e);
        }
        const auto& range = table->data.range;
        // Measured on what was read, as a range running to the sheet's end may have shrunk.
        if (range.colCount() > formats::statements::kMaxTableColumns)
            throw DatabaseError("В таблице \"" + name + "\" " + std::to_string(range.colCount()) + " столбцов, а прочитать можно не больше " +
                                std::to_string(formats::statements::kMaxTableColumns) + "; укажите диапазон, например [Лист1$A1:K100]");
        for (auto& display : headerColumnNames(table->data, locale)) {
            sql::ColumnInfo column;
            // Folded before `display` is moved from on the next line.
            column.internal = foldCase(display);
            column.display = std::move(display);
            table->sqliteColumns.push_back(column.internal);
            table->info.columns.push_back(std::move(column));
        }
        // Built from the id, so the user's spelling never enters SQLite's name: the first table is
        // terv_table_0.
        table->info.sqliteName = "terv_table_" + std::to_string(table->id);

        RangeTable* raw = table.get();
        // Listed before the CREATE runs, because the module looks ranges up in this list by id.
        tables.push_back(std::move(table));
        const std::string create = createTableStatement(raw->info.sqliteName, raw->id);
        char* error = nullptr;
        if (sqlite3_exec(db.get(), create.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : sqlite3_errmsg(db.get());
            sqlite3_free(error);
            // Handed back by hand while the table still exists: `pop_back` destroys it before
            // `lent` would run, hence the pointer is cleared too.
            formulas->giveBack(raw->data);
            lent.data = nullptr;
            tables.pop_back();
            throw DatabaseError("Таблица \"" + name + "\" не может быть прочитана: " + message);
        }
        lent.data = nullptr;
        byKey.emplace(where.key, raw);
        return raw->info;
    }
};

WorkbookDatabase::WorkbookDatabase(std::unique_ptr<formats::Workbook> workbook, platform::LocaleSettings locale)
    : impl_(std::make_unique<Impl>()) {
    impl_->workbook = std::move(workbook);
    impl_->locale = std::move(locale);
    impl_->db = sql::openDialectDatabase(impl_->locale);
    // Captures the list's address inside the heap-allocated Impl, so tables added later are found
    // as well.
    registerTableModule(impl_->db.get(), [tables = &impl_->tables](std::size_t id) -> const TableSource* {
        return id < tables->size() ? (*tables)[id].get() : nullptr;
    });
}

WorkbookDatabase::~WorkbookDatabase() = default;

const platform::LocaleSettings& WorkbookDatabase::locale() const { return impl_->locale; }

// Empty until a first table is resolved; afterwards the reference shows counts that grow as
// further tables are computed.
const FormulaValues& WorkbookDatabase::formulaValues() const {
    static const FormulaValues none;
    return impl_->formulas ? impl_->formulas->values() : none;
}

// The text of one cell, with `row` counted after the header and the column matched without regard
// to case. Reads the table if need be. A row out of range, an unknown column and a cell that is
// not text all give an empty string.
std::string WorkbookDatabase::cellText(const std::string& table, std::size_t row, const std::string& column) {
    const sql::TableInfo& info = impl_->resolve(table);
    const RangeTable* found = nullptr;
    for (const auto& t : impl_->tables)
        if (&t->info == &info) found = t.get();
    if (!found || row >= found->rowCount()) return {};
    const std::string folded = foldCase(column);
    for (std::size_t c = 0; c < info.columns.size(); ++c) {
        if (info.columns[c].internal != folded) continue;
        const formats::Cell& cell = found->data.at(static_cast<std::uint32_t>(row + 1), static_cast<std::uint32_t>(c));
        return cell.kind() == formats::CellKind::Text ? std::string(cell.text()) : std::string();
    }
    return {};
}

ResultSet WorkbookDatabase::execute(std::string_view statement) {
    try {
        const auto select = sql::parseStatement(statement);
        // Creates the virtual tables as it meets their names, so the translated SQL can be
        // prepared afterwards.
        const sql::Translation translation =
            sql::translate(*select, [this](const std::string& name) -> const sql::TableInfo& { return impl_->resolve(name); });

        sqlite3* db = impl_->db.get();
        const sql::StepBudget budget(db);
        sql::Statement stmt;
        if (sqlite3_prepare_v2(db, translation.sql.c_str(), static_cast<int>(translation.sql.size()), stmt.out(), nullptr) != SQLITE_OK)
            throw DatabaseError(sql::messageForUser(sqlite3_errmsg(db), translation.spellings));

        const std::size_t width = translation.columnNames.size();
        // Each result column comes as a value and a kind, all values first: with 3 names, columns
        // 0 to 2 are values and 3 to 5 their kinds.
        if (static_cast<std::size_t>(sqlite3_column_count(stmt.get())) != 2 * width)
            throw DatabaseError("Ошибка в запросе: SQLite вернула неожиданное число столбцов");

        ResultSet result;
        result.columnNames = translation.columnNames;
        for (;;) {
            const int rc = sqlite3_step(stmt.get());
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) throw DatabaseError(sql::messageForUser(sqlite3_errmsg(db), translation.spellings));
            std::vector<Value> row;
            row.reserve(width);
            for (std::size_t i = 0; i < width; ++i) {
                Value v = sql::fromSqlite(sqlite3_column_value(stmt.get(), static_cast<int>(i)), false);
                const int kind = sqlite3_column_int(stmt.get(), static_cast<int>(width + i));
                // Dates and booleans arrive from SQLite as plain numbers, and the kind column
                // restores their type. A NULL or text keeps its own type whatever the kind says.
                if (v.type() == Value::Type::Number && kind == sqlnames::kKindDate) v = Value::dateTime(v.numberValue());
                if (v.type() == Value::Type::Number && kind == sqlnames::kKindBoolean) v = Value::boolean(v.numberValue() != 0);
                row.push_back(std::move(v));
            }
            result.rows.push_back(std::move(row));
        }
        return result;
    } catch (const std::bad_alloc&) {
        // Also reached when memory runs out while tables are read during translation.
        throw DatabaseError("Недостаточно памяти для результата запроса");
    }
}

}  // namespace terv::workbookdb
