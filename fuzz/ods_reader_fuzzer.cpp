// Any bytes as an .ods package: the zip container, the mimetype and manifest, content.xml with
// its sheets, names, repeated and covered cells, and every rectangle the workbook offers.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "workbookdb/formats/format_error.h"
#include "workbookdb/formats/ods/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace terv;
    const std::string& path = fuzz::writeScratchFile(data, size, ".ods");
    std::unique_ptr<formats::Workbook> workbook;
    try {
        workbook = formats::openOdsWorkbook(path);
    } catch (const formats::FormatError&) {
        return 0;
    }
    fuzz::readEverything(*workbook);
    return 0;
}
