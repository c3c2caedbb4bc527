#pragma once
// How the program's memory allocator treats what the program frees.

namespace terv::platform {

// For a run that reads one workbook after another: memory one workbook freed is kept for the
// next instead of being given back to the system. Call once, at the start of main.
void keepFreedMemoryForReuse();

}  // namespace terv::platform
