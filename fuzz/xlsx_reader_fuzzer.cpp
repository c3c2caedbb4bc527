// Any bytes as an .xlsx package: the zip container, every XML part the reader streams, and
// every rectangle the workbook's names and sheets offer.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "workbookdb/formats/format_error.h"
#include "workbookdb/formats/xlsx/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace terv;
    const std::string& path = fuzz::writeScratchFile(data, size, ".xlsx");
    std::unique_ptr<formats::Workbook> workbook;
    try {
        workbook = formats::openXlsxWorkbook(path);
    } catch (const formats::FormatError&) {
        return 0;
    }
    fuzz::readEverything(*workbook);
    return 0;
}
