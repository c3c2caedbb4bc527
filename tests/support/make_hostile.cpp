// terv_make_hostile FOLDER: writes the hostile workbooks of hostile_workbooks.h into FOLDER,
// their statements into FOLDER/statements.txt, one a line, and the form they run against into
// FOLDER/statements-form.xlsx.

#include <filesystem>
#include <fstream>
#include <iostream>

#include "tests/support/hostile_workbooks.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: terv_make_hostile FOLDER\n";
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        for (const auto& workbook : terv::testsupport::hostileWorkbooks()) terv::testsupport::writeHostileWorkbook(folder, workbook);
        std::ofstream statements(folder / "statements.txt", std::ios::binary);
        for (const auto& statement : terv::testsupport::hostileStatements()) statements << statement.sql << '\n';
        if (!statements.flush()) throw std::runtime_error("statements.txt not written");
        terv::testsupport::writeStatementForm(folder / "statements-form.xlsx");
    } catch (const std::exception& e) {
        std::cerr << "terv_make_hostile: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
