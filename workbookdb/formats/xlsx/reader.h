#pragma once
#include "workbookdb/formats/workbook.h"

#include <memory>
#include <string>

namespace terv::formats {

// Opens an .xlsx (Office Open XML) workbook. The file stays open until the workbook is
// destroyed; each readRange streams only the parts it needs. Throws FormatError.
std::unique_ptr<Workbook> openXlsxWorkbook(const std::string& utf8Path);

}  // namespace terv::formats
