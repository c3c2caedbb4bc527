#include "workbookdb/sql/dialect_functions.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "workbookdb/case_folding.h"
#include "workbookdb/errors.h"
#include "workbookdb/formats/limits.h"
#include "workbookdb/sql/function_names.h"
#include "workbookdb/sql/semantics.h"
#include "workbookdb/sql/sqlite_values.h"
#include "workbookdb/utf8.h"

namespace terv::workbookdb::sql {

namespace {

// Valid just in functions registered with localeData, here concatFunction and likeFunction; the
// others are registered with a null pointer, which this would dereference.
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

bool isNumeric(int type) { return type == SQLITE_INTEGER || type == SQLITE_FLOAT; }
// Texts as fromSqlite reads them: a blob is a text too.
bool isTextual(int type) { return type == SQLITE_TEXT || type == SQLITE_BLOB; }

// The bytes of a text value where SQLite holds them, valid until the value changes.
std::string_view textOf(sqlite3_value* v) {
    const auto* bytes = static_cast<const char*>(sqlite3_value_blob(v));
    const auto size = static_cast<std::size_t>(sqlite3_value_bytes(v));
    return bytes ? std::string_view(bytes, size) : std::string_view();
}

void compareFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // Two numbers (dates and booleans are numbers too) compare as numbers: the case of nearly
    // every row of a check table; two texts compare ignoring case: a key against the text it
    // is looked up by. Both are taken where SQLite holds them, without building values.
    const int a = sqlite3_value_type(argv[0]);
    const int b = sqlite3_value_type(argv[1]);
    if (isNumeric(a) && isNumeric(b)) {
        const double x = sqlite3_value_double(argv[0]);
        const double y = sqlite3_value_double(argv[1]);
        sqlite3_result_int(ctx, x < y ? -1 : (x > y ? 1 : 0));
        return;
    }
    if (isTextual(a) && isTextual(b)) {
        if (!StepBudget::charge(0)) {
            sqlite3_result_null(ctx);
            return;
        }
        std::size_t compared = 0;
        const int c = compareIgnoreCase(textOf(argv[0]), textOf(argv[1]), &compared);
        if (!StepBudget::charge(compared + 1)) {
            sqlite3_result_null(ctx);
            return;
        }
        sqlite3_result_int(ctx, c < 0 ? -1 : (c > 0 ? 1 : 0));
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
    // With either side not usable as a number the answer is null; wholeRemainder may also decline
    // to answer.
    resultOrNull(ctx, a && b ? wholeRemainder(*a, *b) : std::nullopt);
}

void conditionFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    resultOrNull(ctx, asCondition(fromSqlite(argv[0])));
}

void concatFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isTextual(sqlite3_value_type(argv[0])) && isTextual(sqlite3_value_type(argv[1]))) {
        // Two texts (a caption and its value) are joined as they stand, whatever the locale.
        const std::string_view x = textOf(argv[0]);
        const std::string_view y = textOf(argv[1]);
        const std::size_t size = x.size() + y.size();
        if (!StepBudget::charge(size / 8 + 1)) {
            sqlite3_result_null(ctx);
            return;
        }
        if (size == 0) {
            sqlite3_result_text64(ctx, "", 0, SQLITE_STATIC, SQLITE_UTF8);
            return;
        }
        auto* joined = static_cast<char*>(sqlite3_malloc64(size));
        if (!joined) {
            sqlite3_result_error_nomem(ctx);
            return;
        }
        if (!x.empty()) std::memcpy(joined, x.data(), x.size());
        if (!y.empty()) std::memcpy(joined + x.size(), y.data(), y.size());
        sqlite3_result_text64(ctx, joined, size, sqlite3_free, SQLITE_UTF8);
        return;
    }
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
            sqlite3_result_error(ctx, kEscapeMessage, -1);
            return;
        }
    }
    // Matching is linear in practice; only a pattern that makes it go back to its last "%" at
    // every letter walks the text once for each letter of the pattern, and that is charged.
    const auto bytes = [&](int i) { return static_cast<std::uint64_t>(sqlite3_value_bytes(argv[i])); };
    if (!StepBudget::charge((bytes(0) + 1) * (bytes(1) + 1) / 8 + 1)) {
        sqlite3_result_null(ctx);
        return;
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

// Dates and booleans travel through SQLite as numbers, and the subtype on the value tells them
// apart. A number without a known subtype, and any text, blob or null, is plain.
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

// The last guard on what SQLite runs: a function neither the dialect's nor the program's own is
// refused as the statement is prepared, whatever text reached SQLite.
int authorize(void*, int action, const char*, const char* function, const char*, const char*) {
    if (action != SQLITE_FUNCTION) return SQLITE_OK;
    const std::string_view name = function ? function : "";
    if (sqlnames::isDialectFunction(name) || name.rfind("terv_", 0) == 0) return SQLITE_OK;
    return SQLITE_DENY;
}

// What SQLite allocates, counted and held under kMaxHeapBytes together: SQLite's own heap
// limit needs its memory statistics, and those take a lock at every allocation. Each block
// carries its size in front, in a header that keeps malloc's alignment.
namespace heap {

constexpr std::size_t kHeader = 16;
std::atomic<std::int64_t> inUse{0};

bool reserve(std::int64_t bytes) {
    if (inUse.fetch_add(bytes, std::memory_order_relaxed) + bytes <= formats::statements::kMaxHeapBytes) return true;
    inUse.fetch_sub(bytes, std::memory_order_relaxed);
    return false;
}

void* carrying(void* block, std::int64_t size) {
    std::memcpy(block, &size, sizeof size);
    return static_cast<char*>(block) + kHeader;
}

int sizeOf(void* p) {
    if (!p) return 0;
    std::int64_t size = 0;
    std::memcpy(&size, static_cast<char*>(p) - kHeader, sizeof size);
    return static_cast<int>(size);
}

void* allocate(int size) {
    if (size <= 0 || !reserve(size)) return nullptr;
    void* block = std::malloc(kHeader + static_cast<std::size_t>(size));
    if (!block) {
        inUse.fetch_sub(size, std::memory_order_relaxed);
        return nullptr;
    }
    return carrying(block, size);
}

void release(void* p) {
    if (!p) return;
    inUse.fetch_sub(sizeOf(p), std::memory_order_relaxed);
    std::free(static_cast<char*>(p) - kHeader);
}

// As realloc: on failure the block stays as it was.
void* resize(void* p, int size) {
    if (!p) return allocate(size);
    if (size <= 0) return nullptr;
    const std::int64_t growth = std::int64_t{size} - sizeOf(p);
    if (growth > 0 && !reserve(growth)) return nullptr;
    void* block = std::realloc(static_cast<char*>(p) - kHeader, kHeader + static_cast<std::size_t>(size));
    if (!block) {
        if (growth > 0) inUse.fetch_sub(growth, std::memory_order_relaxed);
        return nullptr;
    }
    if (growth < 0) inUse.fetch_add(growth, std::memory_order_relaxed);
    return carrying(block, size);
}

int roundUp(int size) { return (size + 7) & ~7; }
int start(void*) { return SQLITE_OK; }
void stop(void*) {}

}  // namespace heap

const sqlite3_mem_methods kBoundedHeap{heap::allocate, heap::release, heap::resize, heap::sizeOf, heap::roundUp, heap::start, heap::stop,
                                       nullptr};

int collate(void*, int aLength, const void* a, int bLength, const void* b) {
    // Past the budget every key is alike: a sort ends at once, and its statement is interrupted.
    if (!StepBudget::charge(0)) return 0;
    std::size_t compared = 0;
    const int order = compareIgnoreCase(std::string_view(static_cast<const char*>(a), static_cast<std::size_t>(aLength)),
                                        std::string_view(static_cast<const char*>(b), static_cast<std::size_t>(bLength)), &compared);
    return StepBudget::charge(compared + 1) ? order : 0;
}

}  // namespace

namespace {
thread_local StepBudget* runningBudget = nullptr;
}

StepBudget::StepBudget(sqlite3* db) : db_(db), outer_(runningBudget) {
    runningBudget = this;
    sqlite3_progress_handler(db_, formats::statements::kStepsPerTick, tick, this);
}

StepBudget::~StepBudget() {
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    runningBudget = outer_;
}

bool StepBudget::charge(std::uint64_t steps) { return !runningBudget || runningBudget->spend(steps); }

bool StepBudget::spend(std::uint64_t steps) {
    spent_ += steps;
    if (spent_ <= formats::statements::kMaxSteps) return true;
    if (!interrupted_) {
        interrupted_ = true;
        sqlite3_interrupt(db_);
    }
    return false;
}

int StepBudget::tick(void* self) { return static_cast<StepBudget*>(self)->spend(formats::statements::kStepsPerTick) ? 0 : 1; }

// The message comes from the latest call on this connection, so the check must follow the call it
// reports on directly.
void checkDatabase(sqlite3* db, int rc, const char* what) {
    if (rc != SQLITE_OK) throw DatabaseError(std::string("Не удалось подготовить базу данных книги (") + what + "): " + sqlite3_errmsg(db));
}

DatabaseHandle openDialectDatabase(const platform::LocaleSettings& locale) {
    // SQLite counts every allocation it makes under a lock of its own, for statistics this
    // program never asks for. Said before SQLite starts; refused harmlessly if it has started.
    static const int memoryStatistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)memoryStatistics;
    // Nor should each connection set aside room for twenty pages at its first page: a
    // workbook's database holds a page or two of schema, and every fresh page of memory costs
    // a page fault, dearer than the work of a small form.
    static const int pageCache = sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
    (void)pageCache;
    static const int boundedHeap = sqlite3_config(SQLITE_CONFIG_MALLOC, &kBoundedHeap);
    (void)boundedHeap;
    sqlite3* opened = nullptr;
    // A workbook's database is used by one thread at a time: its own lock would only cost.
    const int rc = sqlite3_open_v2(":memory:", &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    DatabaseHandle handle(opened);
    if (rc != SQLITE_OK) {
        const std::string message = opened ? sqlite3_errmsg(opened) : sqlite3_errstr(rc);
        throw DatabaseError("Не удалось открыть базу данных в памяти: " + message);
    }
    sqlite3* db = handle.get();
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    // Every name the translator writes is double-quoted: one that names nothing must be an
    // error ("no such column"), never quietly become a text.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, formats::statements::kMaxValueBytes);
    sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, formats::statements::kMaxStatementBytes);
    // A sort or a DISTINCT too big for memory would otherwise go on in temporary files, past
    // the heap's bound.
    checkDatabase(db, sqlite3_exec(db, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr), "temp_store");
    checkDatabase(db, sqlite3_set_authorizer(db, authorize, nullptr), "authorizer");

    checkDatabase(db, sqlite3_create_collation(db, sqlnames::kCollation, SQLITE_UTF8, nullptr, collate), sqlnames::kCollation);
    void* localeData = const_cast<platform::LocaleSettings*>(&locale);
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    checkDatabase(db, sqlite3_create_function(db, sqlnames::kCompare, 2, flags, nullptr, compareFunction, nullptr, nullptr), sqlnames::kCompare);
    checkDatabase(db, sqlite3_create_function(db, sqlnames::kNumber, 1, flags, nullptr, numberFunction, nullptr, nullptr), sqlnames::kNumber);
    checkDatabase(db, sqlite3_create_function(db, sqlnames::kRemainder, 2, flags, nullptr, remainderFunction, nullptr, nullptr),
                  sqlnames::kRemainder);
    checkDatabase(db, sqlite3_create_function(db, sqlnames::kCondition, 1, flags, nullptr, conditionFunction, nullptr, nullptr),
                  sqlnames::kCondition);
    checkDatabase(db, sqlite3_create_function(db, sqlnames::kConcat, 2, flags | SQLITE_SUBTYPE, localeData, concatFunction, nullptr, nullptr),
                  sqlnames::kConcat);
    checkDatabase(db, sqlite3_create_function(db, sqlnames::kLike, 2, flags | SQLITE_SUBTYPE, localeData, likeFunction, nullptr, nullptr),
                  sqlnames::kLike);
    checkDatabase(db, sqlite3_create_function(db, sqlnames::kLike, 3, flags | SQLITE_SUBTYPE, localeData, likeFunction, nullptr, nullptr),
                  sqlnames::kLike);
    checkDatabase(db, sqlite3_create_function(db, sqlnames::kKind, 1, flags | SQLITE_SUBTYPE, nullptr, kindFunction, nullptr, nullptr),
                  sqlnames::kKind);
    return handle;
}

}  // namespace terv::workbookdb::sql
