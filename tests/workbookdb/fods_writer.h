#pragma once
// Writes a workbook description as a flat OpenDocument spreadsheet (.fods), the source that
// LibreOffice turns into the committed .xls fixture. Covers what the fixtures use: texts,
// numbers, booleans, dates, formulas (LibreOffice computes them) and workbook-level names.

#include <string>

#include "tests/support/form_workbook.h"

namespace terv::workbookdb::testing {

std::string toFlatOds(const testsupport::FormWorkbookSpec& book);

}  // namespace terv::workbookdb::testing
