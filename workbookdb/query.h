#pragma once
// One query on a Connection: SQL in the workbook data source's dialect, run by SQLite.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "workbookdb/value.h"

namespace terv::workbookdb {

class Connection;

class Query {
public:
    explicit Query(Connection& connection);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // Clears the text and adds one line; closes the query when it is open.
    void setSql(std::string line);
    // Clears the text; closes the query when it is open.
    void clearSql();
    const std::string& sql() const;

    // Runs the SQL; throws DatabaseError on any error (missing table or column, no connection).
    // The first row becomes current. Opening an open query does nothing.
    void open();
    void close();
    bool isOpen() const;

    // True when the (filtered) result has no current row.
    bool isEmpty() const;
    bool eof() const;
    void next();

    std::vector<std::string> fieldNames() const;
    // By position, for results whose columns share a name; throws DatabaseError out of range.
    Value fieldValueAt(std::size_t index) const;
    // The current row's value; null when the field is empty or there is no current row.
    // Throws DatabaseError when the result has no such field.
    Value fieldValue(std::string_view name) const;
    // The current row's value as text, numbers and dates in the locale settings the connection
    // had when the query opened; "" for null or no current row.
    std::string fieldAsText(std::string_view name) const;
    std::string firstFieldAsText() const;

    // With filtering on, only rows matching the filter expression are visible and the first
    // match is current; switching it off shows all rows again. The filter runs over the rows
    // the query holds, so it applies after the connection is gone too.
    void setFilter(std::string expression);
    const std::string& filter() const;
    void setFiltered(bool on);
    bool filtered() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace terv::workbookdb
