// libFuzzer's mutations, followed by fresh checksums for the stored zip members they touched.

#include <cstddef>
#include <cstdint>

#include "fuzz/zip_crc.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int) {
    const std::size_t mutated = LLVMFuzzerMutate(data, size, maxSize);
    terv::fuzz::refreshStoredCrcs(data, mutated);
    return mutated;
}
