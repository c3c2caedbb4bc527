#include "platform/memory.h"

#include <cstdlib>  // any C library header: it is what defines __GLIBC__

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace terv::platform {

void keepFreedMemoryForReuse() {
#if defined(__GLIBC__)
    // A run lasts seconds and reads one workbook after another: memory freed by one is wanted
    // again by the next. Given back to the system, every page of it would be faulted in anew
    // (a form's ranges and buffers, a few hundred pages each time); kept, it is reused.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
}

}  // namespace terv::platform
