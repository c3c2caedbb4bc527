#include "platform/memory.h"

namespace terv::platform {

// The Windows heap keeps what is freed for reuse as it is: there is nothing to ask of it.
void keepFreedMemoryForReuse() {}

}  // namespace terv::platform
