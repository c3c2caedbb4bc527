#pragma once
// Names shared by the statement translator and the database that registers them.

namespace terv::workbookdb::sqlnames {

inline constexpr const char* kCollation = "terv_nocase";  // letter case ignored
inline constexpr const char* kCompare = "terv_cmp";       // -1, 0, 1 or NULL (no order)
inline constexpr const char* kNumber = "terv_num";        // the number a value stands for, or NULL
inline constexpr const char* kRemainder = "terv_mod";  // a MOD b
inline constexpr const char* kCondition = "terv_cond";  // a value read as a condition
inline constexpr const char* kConcat = "terv_concat";     // a & b
inline constexpr const char* kLike = "terv_like";         // value LIKE pattern [ESCAPE c]
inline constexpr const char* kKind = "terv_kind";         // what a value was in its cell

// A cell's kind travels with its value through SQLite as the value's subtype; terv_kind turns
// it into one of these before anything (a sort, a subquery) could drop it.
inline constexpr unsigned kSubtypeDate = 'D';
inline constexpr unsigned kSubtypeBoolean = 'B';
inline constexpr int kKindPlain = 0;
inline constexpr int kKindDate = 1;
inline constexpr int kKindBoolean = 2;

}  // namespace terv::workbookdb::sqlnames
