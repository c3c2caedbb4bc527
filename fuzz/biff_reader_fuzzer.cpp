// Any bytes as an Excel 97–2003 or 5.0/95 file: the compound file's header, FAT, DIFAT, mini
// FAT and directory, then the BIFF8 records of the Workbook stream or the BIFF5/BIFF7 records of
// the Book stream, and every rectangle it offers.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "workbookdb/formats/biff/reader.h"
#include "workbookdb/formats/format_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace terv;
    std::unique_ptr<formats::Workbook> workbook;
    try {
        workbook = formats::openBiffWorkbookBytes(std::vector<std::uint8_t>(data, data + size));
    } catch (const formats::FormatError&) {
        return 0;
    }
    fuzz::readEverything(*workbook);
    return 0;
}
