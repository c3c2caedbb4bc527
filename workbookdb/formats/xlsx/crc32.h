#pragma once
// The CRC-32 every zip member carries (the polynomial of zip and gzip, bits taken least
// significant first), made as fast as the processor allows: checking it used to be a tenth of
// reading a workbook. Chained like zlib's crc32(): 0 starts a member, and each piece continues
// from the value the previous piece returned.

#include <cstddef>
#include <cstdint>

namespace terv::formats::xlsx {

std::uint32_t zipCrc32(std::uint32_t crc, const unsigned char* data, std::size_t size);

// The two ways zipCrc32 has, so that tests exercise both on any machine that has both.
namespace detail {

// zlib's crc32(): every target has it, and pieces shorter than one 16-byte block take it.
std::uint32_t zipCrc32ByTable(std::uint32_t crc, const unsigned char* data, std::size_t size);

// Whether this processor can fold (x86 with PCLMULQDQ and SSE4.1); false on other targets.
bool zipCrc32CanFold();

// Folding 512 bits at a time by carry-less multiplication; any size (a piece shorter than one
// 16-byte block goes to the table). Only when zipCrc32CanFold(); elsewhere it is the table.
std::uint32_t zipCrc32ByFolding(std::uint32_t crc, const unsigned char* data, std::size_t size);

}  // namespace detail

}  // namespace terv::formats::xlsx
