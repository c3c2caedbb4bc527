#pragma once
// An in-memory SQLite database that speaks the workbook dialect: the functions and the
// collation a translation (translate.h) calls, under the names of function_names.h. Statements
// and filters both run in one of these, so they follow one set of rules.

#include <sqlite3.h>

#include <cstdint>
#include <memory>

#include "platform/locale_settings.h"

namespace terv::workbookdb::sql {

struct DatabaseCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DatabaseHandle = std::unique_ptr<sqlite3, DatabaseCloser>;

// Numbers and dates joined into texts ("&", LIKE) print in `locale`, which must outlive the
// database. Throws DatabaseError when SQLite cannot open or prepare it.
DatabaseHandle openDialectDatabase(const platform::LocaleSettings& locale);

// What LIKE's ESCAPE reports when it is not one character.
inline constexpr const char* kEscapeMessage = "ESCAPE: нужен ровно один знак";

// Throws DatabaseError naming `what` when `rc` is not SQLITE_OK.
void checkDatabase(sqlite3* db, int rc, const char* what);

// While it lives, statements of `db` run under the step budget of limits.h: past it, a step
// ends with SQLITE_INTERRUPT ("interrupted", which messageForUser words for the user).
// One per statement run, so every statement has the whole budget, on the thread that runs it.
class StepBudget {
public:
    explicit StepBudget(sqlite3* db);
    ~StepBudget();
    StepBudget(const StepBudget&) = delete;
    StepBudget& operator=(const StepBudget&) = delete;

    // Work SQLite does not count as steps, charged by the dialect's functions and collation
    // as they do it: a sort of long keys compares them within one step. A step is about the
    // work of comparing a byte. False once the budget of the statement running is spent:
    // the statement is interrupted, and the caller answers at once.
    static bool charge(std::uint64_t steps);

private:
    static int tick(void* self);
    bool spend(std::uint64_t steps);

    sqlite3* db_;
    StepBudget* outer_;
    std::uint64_t spent_ = 0;
    bool interrupted_ = false;
};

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

}  // namespace terv::workbookdb::sql
