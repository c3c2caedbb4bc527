#pragma once
// The workbook the dialect and query suites run against, described once: the tests write it
// as .xlsx with libxlsxwriter, and the committed .xls beside the other fixtures is LibreOffice's
// conversion of the flat ODF file generated from this same description.
//
//   Титул            Data_Adr (A3:C15): the form's elements, one value of every cell kind,
//                    an entirely blank row, an empty caption
//   Контроль данных  T_Check (B2:G14): results of every kind in an unsorted order
//   Данные           Слова (A1:C7): words in mixed letter case, codes as texts and numbers
//   Заголовки        A1:F2: blank, repeated and dotted column names

#include "tests/support/form_workbook.h"

namespace terv::workbookdb::testing {

testsupport::FormWorkbookSpec dialectWorkbook();

}  // namespace terv::workbookdb::testing
