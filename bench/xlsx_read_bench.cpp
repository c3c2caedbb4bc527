// The .xlsx reader over a large sheet: a small table at the top is read without parsing the
// rest of the sheet, and a whole-sheet read streams it in bounded memory.
#include "workbookdb/formats/workbook.h"

#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

// 100,000 rows of five columns below a three-column table: the shape of a form whose data
// sheet is large and whose tables are small.
struct BigWorkbook {
    std::filesystem::path file = std::filesystem::temp_directory_path() / "terv-bench-big.xlsx";
    ~BigWorkbook() {
        std::error_code ec;
        std::filesystem::remove(file, ec);
    }
};

const std::string& bigWorkbook() {
    static BigWorkbook big;
    static const std::string path = [] {
        const auto& file = big.file;
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        lxw_workbook* workbook = workbook_new_opt(file.string().c_str(), &options);
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Данные");
        for (lxw_row_t row = 0; row < 100000; ++row) {
            worksheet_write_string(sheet, row, 0, row < 4 ? "P_OKUD" : "строка", nullptr);
            worksheet_write_number(sheet, row, 1, row * 1.5, nullptr);
            worksheet_write_string(sheet, row, 2, std::to_string(row % 977).c_str(), nullptr);
            worksheet_write_number(sheet, row, 3, row, nullptr);
            worksheet_write_boolean(sheet, row, 4, row % 2, nullptr);
        }
        workbook_define_name(workbook, "Data_Adr", "='Данные'!$A$1:$C$4");
        workbook_close(workbook);
        return file.string();
    }();
    return path;
}

void openAndReadSmallTable(benchmark::State& state) {
    const std::string& path = bigWorkbook();
    for (auto _ : state) {
        auto book = terv::formats::openWorkbook(path);
        const auto& name = book->definedNames().front();
        benchmark::DoNotOptimize(book->readRange(name.sheetIndex, name.range));
    }
}
BENCHMARK(openAndReadSmallTable)->Unit(benchmark::kMillisecond);

void readWholeSheet(benchmark::State& state) {
    const std::string& path = bigWorkbook();
    auto book = terv::formats::openWorkbook(path);
    for (auto _ : state) benchmark::DoNotOptimize(book->readRange(0, std::nullopt));
    state.SetItemsProcessed(state.iterations() * 100000 * 5);
}
BENCHMARK(readWholeSheet)->Unit(benchmark::kMillisecond);

}  // namespace
