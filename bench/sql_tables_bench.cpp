// How a range reaches SQLite: as a virtual table whose cursor hands SQLite the cells in place
// (what the workbook database does), or as rows loaded into an ordinary temporary table first.
// Both run the failed-checks statement's shape over the large form's T_Check (20,000 rows),
// read once beforehand: only the way into SQLite differs. sqlite_MB is SQLite's own memory
// high-water mark during one run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdexcept>
#include <string>

#include "bench/bench_workbooks.h"
#include "workbookdb/case_folding.h"
#include "workbookdb/formats/workbook.h"

namespace terv::bench {

namespace {

// Neither route offers an index, so SQLite scans, filters and sorts by itself both times. The
// columns have no declared type, so values compare as they were handed over: a null c5 fails the
// test, and a text c5 passes it, because SQLite ranks text above numbers.
const char* const kQuery =
    "SELECT c0, c1, c2, c3, c4, c5 FROM checks WHERE c5 > 0 ORDER BY c0, c1, c2, c3";

// The first call reads the workbook and later calls return the same object. Both benchmarks call
// this before their timed loop, which keeps the reading out of the figures. The range lives until
// the program exits, and the SQLITE_STATIC pointers below rely on that.
const formats::RangeData& checkRange() {
    static const formats::RangeData range = [] {
        auto workbook = formats::openWorkbook(formFiles(largeShape()).xlsx);
        for (const auto& name : workbook->definedNames())
            if (name.name == "T_Check") return workbook->readRange(name.sheetIndex, name.range);
        throw std::runtime_error("the large form has no T_Check");
    }();
    return range;
}

// SQLite passes lengths in bytes and promises no terminating zero, so the views are built from
// pointer and length.
int collate(void*, int aLength, const void* a, int bLength, const void* b) {
    return workbookdb::compareIgnoreCase(std::string_view(static_cast<const char*>(a), static_cast<std::size_t>(aLength)),
                                         std::string_view(static_cast<const char*>(b), static_cast<std::size_t>(bLength)));
}

// Must map kinds exactly as bindCell does, or the two routes would query different values.
// Booleans and dates go in as plain doubles, and a kind not listed becomes null.
void resultCell(sqlite3_context* ctx, const formats::Cell& cell) {
    switch (cell.kind()) {
    case formats::CellKind::Text:
        // SQLITE_STATIC makes SQLite use the bytes where they lie instead of copying them, so the
        // cell has to outlive the statement.
        sqlite3_result_text64(ctx, cell.text().data(), cell.text().size(), SQLITE_STATIC, SQLITE_UTF8);
        break;
    case formats::CellKind::Number:
    case formats::CellKind::Boolean:
    case formats::CellKind::DateTime:
        sqlite3_result_double(ctx, cell.number());
        break;
    default:
        sqlite3_result_null(ctx);
    }
}

void bindCell(sqlite3_stmt* stmt, int index, const formats::Cell& cell) {
    switch (cell.kind()) {
    case formats::CellKind::Text:
        sqlite3_bind_text64(stmt, index, cell.text().data(), cell.text().size(), SQLITE_STATIC, SQLITE_UTF8);
        break;
    case formats::CellKind::Number:
    case formats::CellKind::Boolean:
    case formats::CellKind::DateTime:
        sqlite3_bind_double(stmt, index, cell.number());
        break;
    default:
        sqlite3_bind_null(stmt, index);
    }
}

// ---- a read-only virtual table over the range, rows below the header -------------------

struct Cursor {
    // Stays the first member: SQLite knows only the address of base, and the callbacks cast it
    // back to the whole struct.
    sqlite3_vtab_cursor base{};
    // Row 0 of the range is the header.
    std::uint32_t row = 1;
};

struct Vtab {
    sqlite3_vtab base{};
    // Borrowed from the module's aux pointer, so deleting the table leaves the range alone.
    const formats::RangeData* range = nullptr;
};

const formats::RangeData* rangeOf(sqlite3_vtab* vtab) { return reinterpret_cast<Vtab*>(vtab)->range; }

sqlite3_module rangeModule() {
    sqlite3_module m{};
    // Creating and connecting are one function because the table stores nothing of its own in the
    // database.
    m.xCreate = m.xConnect = [](sqlite3* db, void* aux, int, const char* const*, sqlite3_vtab** out, char**) {
        const int rc = sqlite3_declare_vtab(db,
                                            "CREATE TABLE x(c0 COLLATE terv_nocase, c1 COLLATE terv_nocase, c2 COLLATE terv_nocase, "
                                            "c3 COLLATE terv_nocase, c4 COLLATE terv_nocase, c5 COLLATE terv_nocase)");
        // Checked before the allocation, so a refused declaration leaves nothing to free.
        if (rc != SQLITE_OK) return rc;
        auto* vtab = new Vtab;
        vtab->range = static_cast<const formats::RangeData*>(aux);
        *out = &vtab->base;
        return SQLITE_OK;
    };
    // Claims no constraint and no ordering, so SQLite tests c5 and sorts the rows itself, as it
    // does for the loaded table. The row count, header included, serves only as an estimate.
    m.xBestIndex = [](sqlite3_vtab* vtab, sqlite3_index_info* info) {
        info->estimatedRows = rangeOf(vtab)->range.rowCount();
        info->estimatedCost = static_cast<double>(info->estimatedRows);
        return SQLITE_OK;
    };
    m.xDisconnect = m.xDestroy = [](sqlite3_vtab* vtab) {
        delete reinterpret_cast<Vtab*>(vtab);
        return SQLITE_OK;
    };
    m.xOpen = [](sqlite3_vtab*, sqlite3_vtab_cursor** out) {
        *out = &(new Cursor)->base;
        return SQLITE_OK;
    };
    m.xClose = [](sqlite3_vtab_cursor* cursor) {
        delete reinterpret_cast<Cursor*>(cursor);
        return SQLITE_OK;
    };
    // Starts a scan, possibly again on the same cursor, hence the reset to the first data row. The
    // arguments are ignored because xBestIndex asks for none.
    m.xFilter = [](sqlite3_vtab_cursor* cursor, int, const char*, int, sqlite3_value**) {
        reinterpret_cast<Cursor*>(cursor)->row = 1;
        return SQLITE_OK;
    };
    m.xNext = [](sqlite3_vtab_cursor* cursor) {
        ++reinterpret_cast<Cursor*>(cursor)->row;
        return SQLITE_OK;
    };
    // With four rows in the range the cursor visits 1, 2 and 3; with the header alone it is at its
    // end at once.
    m.xEof = [](sqlite3_vtab_cursor* cursor) {
        return static_cast<int>(reinterpret_cast<Cursor*>(cursor)->row >= rangeOf(cursor->pVtab)->range.rowCount());
    };
    // Called only for the columns the statement needs, which is where a cell first reaches SQLite
    // on this route.
    m.xColumn = [](sqlite3_vtab_cursor* cursor, sqlite3_context* ctx, int column) {
        resultCell(ctx, rangeOf(cursor->pVtab)->at(reinterpret_cast<Cursor*>(cursor)->row, static_cast<std::uint32_t>(column)));
        return SQLITE_OK;
    };
    m.xRowid = [](sqlite3_vtab_cursor* cursor, sqlite3_int64* rowid) {
        *rowid = reinterpret_cast<Cursor*>(cursor)->row;
        return SQLITE_OK;
    };
    return m;
}

// SQLite keeps the pointer rather than a copy, so the module has to outlive every connection it is
// registered with.
const sqlite3_module kModule = rangeModule();

class Database {
public:
    Database() {
        if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            throw std::runtime_error("sqlite3_open_v2");
        // Collations belong to one connection, so each new database registers its own before any
        // table names it.
        sqlite3_create_collation(db_, "terv_nocase", SQLITE_UTF8, nullptr, collate);
    }
    ~Database() { sqlite3_close_v2(db_); }
    sqlite3* get() const { return db_; }
    void exec(const char* sql) const {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
    }

private:
    sqlite3* db_ = nullptr;
};

// The rows the statement returns, read the way a query keeps its result.
std::size_t runQuery(const Database& db) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db.get(), kQuery, -1, &stmt, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db.get()));
    std::size_t rows = 0;
    std::size_t bytes = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        ++rows;
        // Asking for the byte count makes SQLite turn numbers into text, so every column of every
        // row is really produced.
        for (int c = 0; c < 6; ++c) bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
    }
    sqlite3_finalize(stmt);
    benchmark::DoNotOptimize(bytes);
    return rows;
}

void finish(benchmark::State& state, std::size_t rows, const formats::RangeData& range) {
    state.counters["result_rows"] = static_cast<double>(rows);
    // Reads the peak without resetting it. Division by 1 << 20 turns 3,145,728 bytes into 3.0.
    state.counters["sqlite_MB"] = static_cast<double>(sqlite3_memory_highwater(0)) / (1 << 20);
    state.SetItemsProcessed(state.iterations() * (range.range.rowCount() - 1));
}

void tableAsVirtualTable(benchmark::State& state) {
    const formats::RangeData& range = checkRange();
    std::size_t rows = 0;
    // Drops the peak to the current use, so that an earlier benchmark's memory is not counted
    // here.
    sqlite3_memory_highwater(1);
    for (auto _ : state) {
        Database db;
        // The cast only satisfies the void* parameter; the callbacks read the range through a
        // const pointer.
        sqlite3_create_module(db.get(), "range", &kModule, const_cast<formats::RangeData*>(&range));
        db.exec("CREATE VIRTUAL TABLE temp.checks USING range()");
        rows = runQuery(db);
    }
    finish(state, rows, range);
}
BENCHMARK(tableAsVirtualTable)->Unit(benchmark::kMillisecond);

void tableAsLoadedRows(benchmark::State& state) {
    const formats::RangeData& range = checkRange();
    std::size_t rows = 0;
    sqlite3_memory_highwater(1);
    for (auto _ : state) {
        Database db;
        db.exec("CREATE TEMP TABLE checks(c0 COLLATE terv_nocase, c1 COLLATE terv_nocase, c2 COLLATE terv_nocase, "
                "c3 COLLATE terv_nocase, c4 COLLATE terv_nocase, c5 COLLATE terv_nocase)");
        // One transaction around all the inserts; otherwise each would commit by itself and the
        // loading would cost more.
        db.exec("BEGIN");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db.get(), "INSERT INTO checks VALUES (?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
        for (std::uint32_t r = 1; r < range.range.rowCount(); ++r) {
            // Parameters count from 1, so column 0 binds to the first and column 5 to the sixth.
            // All six are bound for each row, nulls too, since a reset keeps the old bindings.
            for (std::uint32_t c = 0; c < 6; ++c) bindCell(insert, static_cast<int>(c + 1), range.at(r, c));
            if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db.get()));
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        db.exec("COMMIT");
        rows = runQuery(db);
    }
    finish(state, rows, range);
}
BENCHMARK(tableAsLoadedRows)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace terv::bench
