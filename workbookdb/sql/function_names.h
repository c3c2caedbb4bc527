#pragma once
// Names shared by the statement translator and the database that registers them.

#include <array>
#include <cstddef>
#include <string_view>

namespace terv::workbookdb::sqlnames {

// The functions a statement may call, SQLite's own under their names. The rest of SQLite's
// functions are not the dialect's: some answer with memory addresses (fts3_tokenizer), make a
// gigabyte from a number (randomblob, zeroblob) or reach the system (load_extension).
inline constexpr std::array<std::string_view, 19> kDialectFunctions{
    "count", "sum", "avg", "min", "max", "abs", "round", "length", "lower", "upper",
    "trim", "ltrim", "rtrim", "substr", "instr", "replace", "coalesce", "ifnull", "nullif"};

// Whether a statement may call `name` (letters in any case).
inline bool isDialectFunction(std::string_view name) {
    for (const std::string_view known : kDialectFunctions) {
        if (known.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) {
            char c = name[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            same = c == known[i];
        }
        if (same) return true;
    }
    return false;
}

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
