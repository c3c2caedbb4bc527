#pragma once
// Rows that live outside SQLite, read by it in place through a virtual table: a workbook's
// range, or the rows of a query's result that a filter runs over.

#include <sqlite3.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace terv::workbookdb {

class TableSource {
public:
    virtual ~TableSource() = default;
    // The names SQLite knows the columns by; each gets the case-ignoring collation.
    virtual const std::vector<std::string>& columnNames() const = 0;
    virtual std::size_t rowCount() const = 0;
    // Sets the cell's value as the result of `ctx`; `row` counts from 0.
    virtual void resultCell(sqlite3_context* ctx, std::size_t row, std::size_t column) const = 0;
};

// The source a table was created for ("USING terv_range(<id>)"); null for an unknown id.
using TableSourceLookup = std::function<const TableSource*(std::size_t id)>;

// Registers the module "terv_range" on `db`. A table is made with
// "CREATE VIRTUAL TABLE temp.<name> USING terv_range(<id>)"; its rowid is the row counted from
// 1. The sources must outlive the tables made over them. Throws DatabaseError.
void registerTableModule(sqlite3* db, TableSourceLookup lookup);

// The statement that makes table `name` over source `id`.
std::string createTableStatement(const std::string& name, std::size_t id);

}  // namespace terv::workbookdb
