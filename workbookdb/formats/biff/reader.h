#pragma once
// The BIFF reader: Excel 97–2003 workbooks and templates (.xls, .xlt), an OLE2 compound file
// holding a BIFF8 "Workbook" stream, and Excel 5.0/95 ones, whose BIFF5/BIFF7 stream is "Book".

#include "workbookdb/formats/workbook.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace terv::formats {

// Opens the workbook at the UTF-8 path. Throws FormatError saying what is wrong with the file.
std::unique_ptr<Workbook> openBiffWorkbook(const std::string& utf8Path);

// The same for a file already in memory; openBiffWorkbook reads the file as it is needed
// instead. Tests use it to feed damaged variants without writing them to disk.
std::unique_ptr<Workbook> openBiffWorkbookBytes(std::vector<std::uint8_t> fileBytes);

}  // namespace terv::formats
