#pragma once
// The dialect workbook in every format, and a query's rows as comparable texts.

#include <ostream>
#include <string>
#include <vector>

#include "workbookdb/query.h"
#include "workbookdb/value.h"

namespace terv::workbookdb::testing {

enum class Format { Xlsx, Xls, Ods };

std::string formatName(Format format);
inline void PrintTo(Format format, std::ostream* os) { *os << formatName(format); }

// The path of the dialect workbook: .xlsx written once per test run, .xls and .ods the committed
// fixtures LibreOffice made.
std::string dialectWorkbookPath(Format format);

// A value with its kind: 'text', 2.5, TRUE, NULL, D45366.4375 (a date by its serial).
std::string describe(const Value& value);

// Every row of an open query from the current one on, values joined by " | ".
std::vector<std::string> remainingRows(Query& query);

}  // namespace terv::workbookdb::testing
