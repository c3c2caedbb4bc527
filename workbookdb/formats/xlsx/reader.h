#pragma once
#include "workbookdb/formats/workbook.h"
#include "workbookdb/formats/xlsx/package.h"

#include <memory>
#include <string>

namespace terv::formats {

// Opens an .xlsx (Office Open XML) workbook. The file stays open until the workbook is
// destroyed; each readRange streams only the parts it needs. Throws FormatError.
std::unique_ptr<Workbook> openXlsxWorkbook(const std::string& utf8Path);
// The same for a package already open (format detection opens it to look inside).
std::unique_ptr<Workbook> openXlsxWorkbook(std::unique_ptr<xlsx::ZipPackage> package);

}  // namespace terv::formats
