// Writes the example form workbooks of examples/forms:
//     terv_make_examples examples/forms
#include <filesystem>
#include <iostream>

#include "tests/checking/form_fixtures.h"

using terv::testsupport::CellSpec;
using terv::testsupport::FormContent;
using terv::testsupport::writeForm;

// Writes one workbook for each result a check can have: failed checks, no failed checks, and a
// document whose code is not recognised. A wrong number of arguments gives status 2 before
// anything is written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "Запуск: terv_make_examples ПАПКА\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    // Makes the parent folders too and accepts a folder that already exists.
    std::filesystem::create_directories(folder);

    FormContent withErrors;
    withErrors.code = CellSpec("0606024");
    withErrors.formName = "Сведения о производстве тепловой энергии";
    withErrors.organisation = "МУП «Гортеплосеть»";
    // The last number is Result, and a nonzero one marks a failed check, so the second and third
    // rows fail. The rows are not in key order: section 2 stands before rule 2 of section 1.
    withErrors.checks = {{1, 1, 1, 1, "Раздел 1: строка 100 равна сумме строк 110–150", 0},
                         {1, 2, 1, 1, "Раздел 2: отпуск тепла не превышает выработку", 1},
                         {1, 1, 2, 1, "Раздел 1: заполнен код по ОКПО", 1},
                         {1, 3, 1, 1, "Раздел 3: потери не отрицательны", 0}};
    writeForm(folder / "form-with-errors.xlsx", withErrors);

    FormContent clean;
    clean.code = CellSpec("0609562");
    clean.formName = "Сведения об использовании топлива";
    clean.organisation = "ООО «Котельная №3»";
    clean.checks = {{1, 1, 1, 1, "Раздел 1: итог равен сумме строк", 0},
                    {1, 1, 1, 2, "Раздел 1: расход не отрицателен", 0}};
    writeForm(folder / "form-without-errors.xlsx", clean);

    // Only the code and the name are set; the organisation keeps the default of FormContent, and
    // the list of checks stays empty.
    FormContent unknown;
    unknown.code = CellSpec("1234567");
    unknown.formName = "Прочая отчётность";
    writeForm(folder / "unknown-document.xlsx", unknown);

    std::cout << "Книги записаны в " << folder.string() << '\n';
    return 0;
}
