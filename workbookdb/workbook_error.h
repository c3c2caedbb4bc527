#pragma once
// A reader's refusal as the database layer passes it on: its message unchanged, its kind kept.

#include "workbookdb/errors.h"
#include "workbookdb/formats/format_error.h"

namespace terv::workbookdb {

WorkbookError workbookErrorOf(const formats::FormatError& error);

}  // namespace terv::workbookdb
