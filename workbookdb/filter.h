#pragma once
// A query's filter (" ID_Element = 'P_FormName'"): a condition of the same dialect over the
// fields of the query's result, run by SQLite as the WHERE clause of the same text would be,
// over the result's rows. Functions and subqueries are not part of a filter.

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/locale_settings.h"
#include "workbookdb/result_set.h"

namespace terv::workbookdb {

// Filters over one result. The database they run in is opened at the first filter that is not
// blank and serves the next ones: the checking run applies two to one result. `result` and
// `locale` must outlive the filter.
class ResultFilter {
public:
    ResultFilter(const ResultSet& result, const platform::LocaleSettings& locale);
    ~ResultFilter();
    ResultFilter(const ResultFilter&) = delete;
    ResultFilter& operator=(const ResultFilter&) = delete;

    // The positions of the rows the filter lets through, in result order; every row for an
    // empty (or blank) text. A row passes only when the condition is true: null (no order, a
    // null field) hides it. Throws DatabaseError for a text that is no condition, a field the
    // result does not have, or a function or subquery.
    std::vector<std::size_t> rowsPassing(std::string_view filter);

private:
    struct Database;
    const ResultSet& result_;
    const platform::LocaleSettings& locale_;
    std::unique_ptr<Database> database_;
};

// One filter over `result`, as ResultFilter::rowsPassing.
std::vector<std::size_t> filterRows(const ResultSet& result, std::string_view filter, const platform::LocaleSettings& locale);

}  // namespace terv::workbookdb
