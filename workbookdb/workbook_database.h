#pragma once
// One open workbook as an SQLite database of its own (in memory). Tables are read from the
// workbook only when a statement first names them, and SQLite reads their cells in place
// through a virtual table.

#include <memory>
#include <string>
#include <string_view>

#include "platform/locale_settings.h"
#include "workbookdb/formats/workbook.h"
#include "workbookdb/result_set.h"
#include "workbookdb/workbook_cells.h"

namespace terv::workbookdb {

class WorkbookDatabase {
public:
    // Numbers and dates joined into texts ("&", LIKE) print in `locale`.
    WorkbookDatabase(std::unique_ptr<formats::Workbook> workbook, platform::LocaleSettings locale);
    ~WorkbookDatabase();
    WorkbookDatabase(const WorkbookDatabase&) = delete;
    WorkbookDatabase& operator=(const WorkbookDatabase&) = delete;

    const platform::LocaleSettings& locale() const;

    // Runs one statement of the workbook dialect to its end. Throws DatabaseError with a
    // message for the user (missing table or column, syntax, a damaged sheet).
    ResultSet execute(std::string_view statement);

    // What computing the formulas of the tables read so far found: values missing from the
    // file or not matching the formulas, and formulas that could not be computed.
    const FormulaValues& formulaValues() const;

    // The text of a table's cell (the row counted from 0 after the header row); empty for a
    // cell that holds no text. Throws as execute does for a table that is not in the workbook.
    std::string cellText(const std::string& table, std::size_t row, const std::string& column);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace terv::workbookdb
