/*
 * Exposes a TableSource to SQLite as a read-only virtual table. The CREATE statement carries a
 * numeric id, which connecting turns into a source through the registered lookup; cursors then
 * copy that source pointer and walk its rows by index. No cell is copied into SQLite's storage,
 * and neither tables nor cursors own the source.
 */
#include "workbookdb/virtual_table.h"

#include <cstdlib>
#include <new>

#include "workbookdb/sql/dialect_functions.h"
#include "workbookdb/sql/function_names.h"
#include "workbookdb/sql/translate.h"

namespace terv::workbookdb {

namespace {

constexpr const char* kModuleName = "terv_range";

// `base` must stay the first member: SQLite hands back a pointer to it, and the callbacks cast
// that pointer to the whole struct.
struct SourceVtab {
    sqlite3_vtab base{};
    const TableSource* source = nullptr;
};

struct SourceCursor {
    sqlite3_vtab_cursor base{};
    const TableSource* source = nullptr;
    std::size_t row = 0;
};

int sourceConnect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** error) {
    const auto& lookup = *static_cast<const TableSourceLookup*>(aux);
    // SQLite fills argv[0] to argv[2] with the module, database and table names, so the id is
    // argv[3]. It can be absent, because a module whose xCreate and xConnect are the same function
    // may also be queried by its own name without a CREATE.
    const TableSource* source = argc > 3 ? lookup(static_cast<std::size_t>(std::strtoull(argv[3], nullptr, 10))) : nullptr;
    if (!source) {
        *error = sqlite3_mprintf("no such workbook table");
        return SQLITE_ERROR;
    }
    // Columns are declared without a type, so they have no affinity that would convert values, and
    // a text "12" stays distinct from the number 12.
    std::string schema = "CREATE TABLE x(";
    const auto& names = source->columnNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) schema += ", ";
        schema += sql::quoteName(names[i]) + " COLLATE " + sqlnames::kCollation;
    }
    schema += ")";
    const int rc = sqlite3_declare_vtab(db, schema.c_str());
    if (rc != SQLITE_OK) return rc;
    auto* vtab = new (std::nothrow) SourceVtab;
    if (!vtab) return SQLITE_NOMEM;
    vtab->source = source;
    *out = &vtab->base;
    return SQLITE_OK;
}

// No constraint or ordering is claimed, so SQLite tests every condition itself over a full scan.
// The row count only helps it choose the order of a join.
int sourceBestIndex(sqlite3_vtab* vtab, sqlite3_index_info* info) {
    const auto rows = reinterpret_cast<const SourceVtab*>(vtab)->source->rowCount();
    info->estimatedCost = static_cast<double>(rows) + 1;
    info->estimatedRows = static_cast<sqlite3_int64>(rows);
    return SQLITE_OK;
}

int sourceDisconnect(sqlite3_vtab* vtab) {
    delete reinterpret_cast<SourceVtab*>(vtab);
    return SQLITE_OK;
}

int sourceOpen(sqlite3_vtab* vtab, sqlite3_vtab_cursor** out) {
    auto* cursor = new (std::nothrow) SourceCursor;
    if (!cursor) return SQLITE_NOMEM;
    cursor->source = reinterpret_cast<SourceVtab*>(vtab)->source;
    *out = &cursor->base;
    return SQLITE_OK;
}

int sourceClose(sqlite3_vtab_cursor* cursor) {
    delete reinterpret_cast<SourceCursor*>(cursor);
    return SQLITE_OK;
}

// SQLite may filter one open cursor many times, for instance as the inner side of a join, so each
// scan has to start again from the first row.
int sourceFilter(sqlite3_vtab_cursor* cursor, int, const char*, int, sqlite3_value**) {
    reinterpret_cast<SourceCursor*>(cursor)->row = 0;
    return SQLITE_OK;
}

int sourceNext(sqlite3_vtab_cursor* cursor) {
    ++reinterpret_cast<SourceCursor*>(cursor)->row;
    return SQLITE_OK;
}

int sourceEof(sqlite3_vtab_cursor* cursor) {
    const auto* c = reinterpret_cast<SourceCursor*>(cursor);
    return c->row >= c->source->rowCount();
}

int sourceColumn(sqlite3_vtab_cursor* cursor, sqlite3_context* ctx, int column) {
    const auto* c = reinterpret_cast<SourceCursor*>(cursor);
    c->source->resultCell(ctx, c->row, static_cast<std::size_t>(column));
    return SQLITE_OK;
}

int sourceRowid(sqlite3_vtab_cursor* cursor, sqlite3_int64* rowid) {
    *rowid = static_cast<sqlite3_int64>(reinterpret_cast<SourceCursor*>(cursor)->row) + 1;
    return SQLITE_OK;
}

// Callbacks left null are features the table lacks; without xUpdate, SQLite refuses to write to
// it.
sqlite3_module makeModule() {
    sqlite3_module m{};
    m.iVersion = 1;
    m.xCreate = sourceConnect;
    m.xConnect = sourceConnect;
    m.xBestIndex = sourceBestIndex;
    m.xDisconnect = sourceDisconnect;
    m.xDestroy = sourceDisconnect;
    m.xOpen = sourceOpen;
    m.xClose = sourceClose;
    m.xFilter = sourceFilter;
    m.xNext = sourceNext;
    m.xEof = sourceEof;
    m.xColumn = sourceColumn;
    m.xRowid = sourceRowid;
    return m;
}

// SQLite keeps the pointer to this struct rather than a copy, so it needs static lifetime.
const sqlite3_module kModule = makeModule();

}  // namespace

void registerTableModule(sqlite3* db, TableSourceLookup lookup) {
    auto* aux = new TableSourceLookup(std::move(lookup));
    // SQLite frees `aux` through the destructor, also when the registration fails.
    sql::checkDatabase(db, sqlite3_create_module_v2(db, kModuleName, &kModule, aux,
                                                    [](void* p) { delete static_cast<TableSourceLookup*>(p); }),
                       kModuleName);
}

std::string createTableStatement(const std::string& name, std::size_t id) {
    return "CREATE VIRTUAL TABLE temp." + sql::quoteName(name) + " USING " + kModuleName + "(" + std::to_string(id) + ")";
}

}  // namespace terv::workbookdb
