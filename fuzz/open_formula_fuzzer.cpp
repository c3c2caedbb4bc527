// Any text as an OpenFormula (.ods) cell's formula; "of:=" is put in front when missing.
#include "fuzz/formula_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    terv::fuzz::runFormula(data, size, true);
    return 0;
}
