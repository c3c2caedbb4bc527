#pragma once
// Reads statements of the workbook dialect (the language the Excel data source spoke):
//   - names bare, in [brackets] or in `backquotes`; "]]" and "``" stand for the quote itself;
//   - texts in single quotes ('' is a quote) and, as that data source also took them, in
//     double quotes;
//   - keywords in any letter case; AS before an alias may be left out;
//   - "&" joins texts, "<>" and "!=" both mean not equal, MOD is the remainder;
//   - TOP n after SELECT [DISTINCT] limits the rows.
// Only SELECT statements are read: the workbook is never written.

#include <memory>
#include <string_view>

#include "workbookdb/sql/ast.h"

namespace terv::workbookdb::sql {

// One statement, optionally ended by ";". Throws DatabaseError whose message says where
// the statement stops making sense (position counted in characters from 1).
std::shared_ptr<Select> parseStatement(std::string_view statement);

// A bare expression, as a filter is written (" ID_Element = 'P_FormName'").
ExprPtr parseExpression(std::string_view text);

}  // namespace terv::workbookdb::sql
