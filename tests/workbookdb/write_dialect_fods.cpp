// terv_write_dialect_fods OUTPUT.fods — the dialect workbook as the flat ODF source of the
// committed .xls fixture (tests/fixtures/workbookdb/make-fixtures converts it).
#include <fstream>
#include <iostream>

#include "tests/workbookdb/dialect_workbook.h"
#include "tests/workbookdb/fods_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: terv_write_dialect_fods OUTPUT.fods\n";
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << terv::workbookdb::testing::toFlatOds(terv::workbookdb::testing::dialectWorkbook());
    out.close();
    if (!out) {
        std::cerr << "terv_write_dialect_fods: cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
