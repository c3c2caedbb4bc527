// Any bytes as a ticked workbook of a checking run: format detection, the connection, the form
// code's query, the caption and check queries with their filters, and the section written to a
// real report file in the Russian Windows code page. Whatever the bytes, the run must end with
// the workbook's section (the banner where it cannot be read) or with an error message, never
// with anything else.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "checking/form_checker.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace terv;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool endsWith(const std::string& text, std::string_view tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The report's code page comes from the environment's locale; the one the forms are filled
    // in. Without it installed the writer falls back to UTF-8, which is tested all the same.
    setenv("LC_ALL", "ru_RU.CP1251", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& workbook = fuzz::writeScratchFile(data, size, ".xls");
    const std::string report = fuzz::scratchFolder() + "/Errors.txt";

    bool shown = false;
    checking::CheckingServices services{[&](const std::string&) { shown = true; }};
    services.localeSettings = [] { return platform::LocaleSettings{}; };
    services.clock = [] { return checking::LocalDateTime{2024, 3, 15, 10, 20, 30}; };
    checking::FormChecker checker(std::move(services));

    const auto result = checker.checkEntries({{workbook, true}}, report);
    const std::string written = readFile(report);
    switch (result.outcome) {
    case checking::RunOutcome::Finished:
        if (result.sections.size() != 1 || !shown) fuzz::broken("a finished run without its one section shown");
        if (!endsWith(written, ".\r\n\r\n\r\n\r\n")) fuzz::broken("a section that does not end as a section ends");
        if (!result.sections[0].recognised && written.find("***") == std::string::npos)
            fuzz::broken("an unrecognised workbook without the banner");
        break;
    case checking::RunOutcome::Failed:
        if (result.errorMessage.empty() || shown) fuzz::broken("a failed run without a message, or shown anyway");
        if (!result.sections.empty()) fuzz::broken("a failed section counted as written");
        break;
    case checking::RunOutcome::NothingTicked:
        fuzz::broken("a ticked workbook counted as nothing ticked");
    }
    return 0;
}
