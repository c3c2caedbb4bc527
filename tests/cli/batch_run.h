#pragma once
// One batch run inside the test's process, with what it wrote to each stream.

#include <sstream>
#include <string>
#include <vector>

#include "cli/batch_mode.h"

namespace terv::cli::batchtest {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

inline Outcome run(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    Outcome o;
    o.status = runBatchMode(args, out, err);
    o.out = out.str();
    o.err = err.str();
    return o;
}

}  // namespace terv::cli::batchtest
