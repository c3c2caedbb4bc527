// Any text as a connection string, and any text as a workbook path put into one: whatever
// path the checking run braces into "DBQ=" must come back out unchanged.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "workbookdb/connection_string.h"
#include "workbookdb/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace terv;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    try {
        const auto parsed = workbookdb::ConnectionString::parse(text);
        for (const auto& [key, value] : parsed.pairs()) {
            if (key.empty()) fuzz::broken("a pair without a key");
            // A key given twice keeps its first value.
            const auto found = parsed.value(key);
            if (!found) fuzz::broken("a parsed key that value() cannot find");
        }
        (void)parsed.value("DSN");
        (void)parsed.value("DBQ");
    } catch (const workbookdb::DatabaseError&) {
    }

    const std::string built = workbookdb::buildConnectionString(text);
    const auto reparsed = workbookdb::ConnectionString::parse(built);
    if (reparsed.value("DSN") != std::string(workbookdb::kExcelDataSource)) fuzz::broken("the data source did not survive");
    if (reparsed.value("DBQ") != std::string(text)) fuzz::broken("the workbook path did not survive the connection string");
    return 0;
}
