#pragma once
// The OpenDocument spreadsheet reader (.ods): a zip package whose mimetype member names a
// spreadsheet, its cells in content.xml.

#include "workbookdb/formats/workbook.h"
#include "workbookdb/formats/xlsx/package.h"

#include <memory>
#include <string>

namespace terv::formats {

// Whether the package's mimetype member names an OpenDocument spreadsheet or its template.
// Throws FormatError when that member cannot be read.
bool isOpenDocumentSpreadsheet(const xlsx::ZipPackage& package);

// Opens an .ods workbook. The file stays open until the workbook is destroyed; each readRange
// streams content.xml up to the last row it needs. Throws FormatError.
std::unique_ptr<Workbook> openOdsWorkbook(const std::string& utf8Path);
// The same for a package already open (format detection opens it to look inside).
std::unique_ptr<Workbook> openOdsWorkbook(std::unique_ptr<xlsx::ZipPackage> package);

}  // namespace terv::formats
