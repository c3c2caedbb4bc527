#pragma once
// A Value as it crosses into SQLite and back. A date or a boolean is a number to SQLite; its
// kind rides along as the number's subtype (function_names.h).

#include <sqlite3.h>

#include "workbookdb/value.h"

namespace terv::workbookdb::sql {

// Arguments of the dialect's functions keep '' as an empty text; a result's '' reads as null,
// the way an empty cell does.
Value fromSqlite(sqlite3_value* v, bool keepEmptyText = true);

void resultValue(sqlite3_context* ctx, const Value& v);

// The kinds SQLite has no type for, as every result gives them: a workbook's cells and the
// dialect's functions alike.
void resultBoolean(sqlite3_context* ctx, bool value);
void resultDateTime(sqlite3_context* ctx, double serial);

}  // namespace terv::workbookdb::sql
