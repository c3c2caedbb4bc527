#pragma once
// A mutation inside an uncompressed zip member would almost always be refused for its checksum
// before the XML it changed is ever looked at. The xlsx-reading targets link
// zip_crc_mutator.cpp, which mutates through this:
// after libFuzzer's own mutation, the CRC-32 of every stored member whose sizes still hold is
// written back into its local header and its central directory entry. Members whose sizes no
// longer hold, and compressed members, are left as the mutation made them.

#include <cstddef>
#include <cstdint>

namespace terv::fuzz {

void refreshStoredCrcs(std::uint8_t* data, std::size_t size);

}  // namespace terv::fuzz
