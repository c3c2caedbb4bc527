#pragma once
// The whole result of a statement, owned apart from the database that ran it.

#include <string>
#include <vector>

#include "workbookdb/value.h"

namespace terv::workbookdb {

struct ResultSet {
    std::vector<std::string> columnNames;
    std::vector<std::vector<Value>> rows;
};

}  // namespace terv::workbookdb
