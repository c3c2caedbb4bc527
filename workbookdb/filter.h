#pragma once
// A query's filter (" ID_Element = 'P_FormName'"): a condition of the same dialect over the
// fields of the query's result, run by SQLite as the WHERE clause of the same text would be,
// over the result's rows. Functions and subqueries are not part of a filter.

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/locale_settings.h"
#include "workbookdb/result_set.h"

namespace terv::workbookdb {

// The positions of the rows of `result` the filter lets through, in result order; every row
// for an empty (or blank) text. A row passes only when the condition is true: null (no order,
// a null field) hides it. Throws DatabaseError for a text that is no condition, a field the
// result does not have, or a function or subquery.
std::vector<std::size_t> filterRows(const ResultSet& result, std::string_view filter, const platform::LocaleSettings& locale);

}  // namespace terv::workbookdb
