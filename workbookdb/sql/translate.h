#pragma once
// Rewrites a parsed statement of the workbook dialect into SQLite's SQL:
//   - comparisons, IN lists and BETWEEN go through terv_cmp (letter case ignored, text
//     against number by the number it reads as, otherwise no order);
//   - "&" becomes terv_concat, LIKE becomes terv_like, arithmetic reads its operands through
//     terv_num so that a text that is no number makes the result null, not 0;
//   - ORDER BY and GROUP BY terms get the case-ignoring collation;
//   - names are folded, so that "ДАННЫЕ" and "данные" name the same thing whatever SQLite
//     thinks of non-ASCII letter case; the result's own column names are given back apart;
//   - "*" is spelled out and every column of the outermost SELECT gets a companion column
//     with its kind, so that a date or a boolean stays one through sorting and subqueries.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "workbookdb/sql/ast.h"

namespace terv::workbookdb::sql {

struct ColumnInfo {
    std::string internal;  // the name SQLite knows (folded, unique in its table)
    std::string display;   // the name as the workbook spells it
};

struct TableInfo {
    std::string sqliteName;
    std::vector<ColumnInfo> columns;
};

// Finds (and makes known to SQLite) the table a statement names; throws DatabaseError when
// the workbook has no such table.
using TableResolver = std::function<const TableInfo&(const std::string& nameAsWritten)>;

struct Translation {
    std::string sql;
    // The result's columns as the user sees them. The statement returns as many columns again
    // after these: the kind of each (sqlnames::kKind…).
    std::vector<std::string> columnNames;
    // Folded name → the name as the statement first wrote it, for messages.
    std::map<std::string, std::string> spellings;
};

// Throws DatabaseError for what the dialect cannot express in SQLite (unequal column counts in
// a compound SELECT, "*" without FROM, a qualifier naming no table of the FROM clause).
Translation translate(const Select& select, const TableResolver& resolve);

// A condition standing alone, as SQLite reads it after WHERE: a query's filter. Its names are
// folded as a statement's are. Throws DatabaseError for a subquery, which names tables.
std::string translateCondition(const Expr& condition);

// A name as SQLite reads it in double quotes.
std::string quoteName(const std::string& name);

}  // namespace terv::workbookdb::sql
