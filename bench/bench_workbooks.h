#pragma once
// The form workbooks the benchmarks check: a typical form and a large one, each written as
// .xlsx by libxlsxwriter and, when LibreOffice is installed, converted by it to .xls.
// They are generated once into a folder under the system's temporary folder and reused by
// later runs while the folder's stamp matches this generator.

#include <cstdint>
#include <string>

namespace terv::bench {

struct FormShape {
    const char* name;             // "typical", "large": the file names' stem
    std::uint32_t sheets;         // all sheets, the title and the checks included
    std::uint32_t sectionRows;    // rows of each section sheet, its header row included
    std::uint32_t sectionCols;
    std::uint32_t titleSheet;     // position of the sheet holding Data_Adr
    std::uint32_t checkSheet;     // position of the sheet holding T_Check
    std::uint32_t dataAdrRows;    // rows of Data_Adr below its header
    std::uint32_t checkRows;      // rows of T_Check below its header
};

// About 60,000 filled cells over 8 sheets; Data_Adr 300 rows, T_Check 1,500 rows.
const FormShape& typicalShape();
// About 1.5 million cells over 20 sheets; T_Check 20,000 rows. Every sheet fits the
// 65,536 × 256 cells of an .xls sheet.
const FormShape& largeShape();
// The large form's 1.4 million cells of data with the typical form's tables: what a job
// costs when the workbook is large and the ranges it reads are not.
const FormShape& bulkyShape();

// A small form as offices send them by the hundred: about 14,000 cells over 4 sheets;
// Data_Adr 300 rows, T_Check 400 rows.
const FormShape& smallShape();

struct FormFiles {
    std::string xlsx;
    std::string xls;             // empty when it could not be made
    std::string xlsMissingWhy;   // why there is no .xls
    std::uint64_t cells = 0;     // filled cells of the workbook
    int failedChecks = 0;        // T_Check rows whose Result is above 0
};

// The workbook files of a shape, generated on first use (the .xls needs `soffice`).
// Throws std::runtime_error when the .xlsx cannot be written.
const FormFiles& formFiles(const FormShape& shape);

// A folder of `count` copies of the shape's .xlsx (form-001.xlsx, ...), made on first use:
// a run over many workbooks at once.
std::string formFolder(const FormShape& shape, int count);

// What a correct checking run reports for the shape; computed without reading the files.
int expectedFailedChecks(const FormShape& shape);
std::uint64_t filledCells(const FormShape& shape);

// The folder the workbooks are kept in (TERV_BENCH_DIR, or one under the temporary folder).
std::string workbookFolder();

}  // namespace terv::bench
