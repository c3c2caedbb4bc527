#pragma once
// What a Query sees of its Connection.

#include <memory>
#include <string>

#include "workbookdb/connection.h"
#include "workbookdb/workbook_database.h"

namespace terv::workbookdb {

struct Connection::Impl {
    std::string connectionString;
    platform::LocaleSettings locale;
    bool localeGiven = false;
    std::unique_ptr<WorkbookDatabase> database;  // null while disconnected
};

}  // namespace terv::workbookdb
