#pragma once
#include "workbookdb/formats/workbook.h"

#include <memory>
#include <string>

namespace terv::formats {

// Opens an Excel 97–2003 workbook or template (.xls, .xlt): an OLE2 compound file holding a
// BIFF8 "Workbook" stream. Throws FormatError saying what is wrong with the file.
std::unique_ptr<Workbook> openBiffWorkbook(const std::string& utf8Path);

}  // namespace terv::formats
