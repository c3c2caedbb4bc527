// Any text as an xlsx cell's formula.
#include "fuzz/formula_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    terv::fuzz::runFormula(data, size, false);
    return 0;
}
