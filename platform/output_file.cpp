#include "platform/output_file.h"

#include <atomic>

#include "platform/output_fault.h"

// What every system does alike; claiming and writing the file are in posix/ and windows/.

namespace terv::platform {

namespace {
std::atomic<int> writesBeforeFault{0};
}  // namespace

void failOutputWriteAfter(int writes) { writesBeforeFault.store(writes < 0 ? 0 : writes); }

bool outputWriteFaulted() {
    int left = writesBeforeFault.load();
    while (left > 0) {
        if (writesBeforeFault.compare_exchange_weak(left, left - 1)) return left == 1;
    }
    return false;
}

}  // namespace terv::platform
