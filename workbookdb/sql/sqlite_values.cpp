/*
 * Converts between SQLite's values and the workbook's Value in both directions. SQLite stores
 * dates and booleans as plain numbers, so the result functions attach a subtype and fromSqlite
 * reads it back to restore the kind. A number without a known subtype comes back as a plain
 * number.
 */
#include "workbookdb/sql/sqlite_values.h"

#include <string>

#include "workbookdb/sql/function_names.h"

namespace terv::workbookdb::sql {

Value fromSqlite(sqlite3_value* v, bool keepEmptyText) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: {
        // Integers are read as doubles too, so a whole number past 2^53 may be rounded.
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
        // The bytes are fetched before their count, so the count belongs to the form just fetched.
        // An empty value may give a null pointer, which is why the size is checked before a string
        // is built.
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
        // SQLITE_TRANSIENT makes SQLite copy the text at once, since v may be gone before the
        // result is read.
        sqlite3_result_text64(ctx, v.textValue().data(), v.textValue().size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
    case Value::Type::Number:
        sqlite3_result_double(ctx, v.numberValue());
        break;
    case Value::Type::Boolean:
        resultBoolean(ctx, v.numberValue() != 0);
        break;
    case Value::Type::DateTime:
        resultDateTime(ctx, v.numberValue());
        break;
    }
}

void resultBoolean(sqlite3_context* ctx, bool value) {
    sqlite3_result_int(ctx, value ? 1 : 0);
    // The subtype has to follow the value: setting a result clears a subtype set earlier.
    sqlite3_result_subtype(ctx, sqlnames::kSubtypeBoolean);
}

void resultDateTime(sqlite3_context* ctx, double serial) {
    sqlite3_result_double(ctx, serial);
    sqlite3_result_subtype(ctx, sqlnames::kSubtypeDate);
}

}  // namespace terv::workbookdb::sql
