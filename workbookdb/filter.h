#pragma once
// A query's filter (" ID_Element = 'P_FormName'"): an expression of the same dialect over the
// fields of the query's result, evaluated with the same comparison, "&" and LIKE rules as a
// WHERE clause. Functions and subqueries are not part of a filter.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/locale_settings.h"
#include "workbookdb/sql_ast.h"
#include "workbookdb/value.h"

namespace terv::workbookdb {

class RowFilter {
public:
    // An empty (or blank) text lets every row through. Throws DatabaseError for a text that
    // is no expression, a field the result does not have, or a function or subquery.
    RowFilter(std::string_view text, const std::vector<std::string>& fieldNames, platform::LocaleSettings locale);
    ~RowFilter();
    RowFilter(RowFilter&&) noexcept;
    RowFilter& operator=(RowFilter&&) noexcept;

    // True only when the expression is true: null (no order, a null field) hides the row.
    bool matches(const std::vector<Value>& row) const;

private:
    sql::ExprPtr expr_;
    std::unordered_map<const sql::Expr*, std::size_t> fieldIndex_;  // Column node → field
    platform::LocaleSettings locale_;
};

}  // namespace terv::workbookdb
