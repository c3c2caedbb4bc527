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

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace terv::workbookdb
