/*
 * Builds in memory the one description from which both the .xlsx under test and the flat ODF text
 * are made. Sheets are added in order, and a table call both fills cells from its top left corner
 * and gives the area a name that statements can use. Formulas carry their results with them, since
 * nothing here calculates. The expected rows of the dialect tests are worked out from these cells,
 * so a change here calls for a change there and for new fixtures.
 */
#include "tests/workbookdb/dialect_workbook.h"

namespace terv::workbookdb::testing {

using testsupport::CellSpec;

testsupport::FormWorkbookSpec dialectWorkbook() {
    testsupport::FormWorkbookSpec book;
    // The title leaves row 2 blank above the table, so Data_Adr does not begin at the sheet's
    // first row.
    book.sheet("Титул").set("A1", "Сведения о численности работников");
    book.table("Data_Adr", "Титул", "A3",
               {
                   {"ID_Element", "Name", "Val"},
                   {"P_OKUD", "Код формы по ОКУД: ", "0606024"},
                   {"P_FormName", "Форма: ", "П-4"},
                   {"P_Name", "Организация: ", CellSpec()},
                   {"P_Number", "Число: ", 606024},
                   {"P_Fraction", "Доля: ", 2.5},
                   {"P_Date", "Дата: ", CellSpec::date({2024, 3, 15, 0, 0, 0})},
                   {"P_DateTime", "Момент: ", CellSpec::date({2024, 3, 15, 10, 30, 0}, "dd.mm.yyyy hh:mm")},
                   {"P_Bool", "Флаг: ", true},
                   {"P_Formula", "Формула: ", CellSpec::formula("2*3", 6)},
                   {"P_Error", "Ошибка: ", CellSpec::formula("NA()", CellSpec::error("#N/A"))},
                   {CellSpec(), CellSpec(), CellSpec()},
                   {"p_lower", CellSpec(), "Ёлка"},
               });

    // Keys out of order on purpose; Result holds every kind a form's formulas leave behind.
    book.table("T_Check", "Контроль данных", "B2",
               {
                   {"ID_Form", "ID_Section", "ID_Rule", "ID_Check", "Name", "Result"},
                   {1, 2, 1, 1, "Раздел 2: итог не равен сумме", 3},
                   {1, 1, 2, 1, "Пустой результат", CellSpec::formula("IF(1>2,1,\"\")", "")},
                   {1, 1, 1, 2, "Текст вместо числа", "abc"},
                   {1, 1, 1, 1, "Число текстом", "5"},
                   {2, 1, 1, 1, "Пробелы вокруг числа", " 7 "},
                   {1, 1, 1, 3, "Ноль", 0},
                   {1, 1, 10, 1, "Дробь", 0.5},
                   {1, 1, 2, 2, "Отрицательное", -1},
                   {1, 1, 3, 1, "Пусто", CellSpec()},
                   {1, 3, 1, 1, "Формула", CellSpec::formula("1+2", 3)},
                   {1, 1, 1, 4, "Ошибка", CellSpec::formula("1/0", CellSpec::error("#DIV/0!"))},
                   {1, 1, 3, 2, "Логическое", true},
               });

    // 'Ёлка' and 'ёлка' differ only in case, so six rows hold five distinct words. Код mixes kinds
    // on purpose: the text "0606024" and the number 606024 must compare equal, "  12 " must read
    // as 12, and "x" as no number at all.
    book.table("Слова", "Данные", "A1",
               {
                   {"Слово", "Число", "Код"},
                   {"Ёлка", 1, "0606024"},
                   {"ёлка", 2, "0606021"},
                   {"ЯБЛОКО", 3, 606024},
                   {"абрикос", 10, "  12 "},
                   {"Banana", 20, "x"},
                   {"apple", 3.5, CellSpec()},
               });

    // Each value equals its column's position, so a result shows which column a name found. The
    // blank header becomes F2, "a.b" is reached as a#b, and the second "name" becomes name2
    // because Name1 is already taken by the last column.
    book.sheet("Заголовки").setRows("A1", {
                                              {"Name", CellSpec(), "name", "a.b", 2024, "Name1"},
                                              {1, 2, 3, 4, 5, 6},
                                          });
    return book;
}

}  // namespace terv::workbookdb::testing
