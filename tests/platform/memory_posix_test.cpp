// What terv-check asks of glibc's allocator at its start: a large block freed by one workbook
// stays in the heap for the next instead of being mapped and unmapped each time.

#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)  // AddressSanitizer brings an allocator of its own
#include <malloc.h>

namespace terv::platform {
namespace {

// Blocks the allocator has mapped from the system on their own, outside the heap.
std::size_t mappedBlocks() { return mallinfo2().hblks; }

TEST(FreedMemory, ABlockOfAFewMegabytesComesFromTheHeapOnceTheProgramHasAsked) {
    constexpr std::size_t kBlock = 8u << 20;  // a large workbook's buffers; glibc maps it by default
    keepFreedMemoryForReuse();
    const std::size_t before = mappedBlocks();
    void* block = std::malloc(kBlock);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(mappedBlocks(), before) << "the block was mapped on its own: the allocator was not told";
    std::free(block);
}

}  // namespace
}  // namespace terv::platform

#endif
