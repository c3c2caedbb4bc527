/*
 * Recomputes the CRC-32 of stored zip entries in place, so that changed content still matches its
 * checksum. It finds the end record from the back, walks the central directory it points to, and
 * writes each sum into both headers of the entry. A malformed central record ends the walk; an
 * unsuitable entry is only skipped.
 */
#include "fuzz/zip_crc.h"

#include <zlib.h>

namespace terv::fuzz {

namespace {

constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::size_t kEndOfDirectorySize = 22;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;

// Zip fields are little-endian and may be unaligned, so they are put together byte by byte.
std::uint32_t get16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | (p[1] << 8)); }
std::uint32_t get32(const std::uint8_t* p) { return get16(p) | (get16(p + 2) << 16); }
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

void refreshStoredCrcs(std::uint8_t* data, std::size_t size) {
    if (size < kEndOfDirectorySize) return;
    // The end record is the last one in the file (a comment may follow it).
    std::size_t end = size - kEndOfDirectorySize + 1;
    // With size 22, end starts at 1 and the first pass tests offset 0.
    do {
        --end;
    } while (end > 0 && get32(data + end) != kEndOfDirectory);
    if (get32(data + end) != kEndOfDirectory) return;
    const std::uint32_t entries = get16(data + end + 10);
    std::size_t at = get32(data + end + 16);
    for (std::uint32_t i = 0; i < entries; ++i) {
        // Testing at > size first keeps the unsigned subtraction from wrapping.
        if (at > size || size - at < kCentralHeaderSize || get32(data + at) != kCentralHeader) return;
        std::uint8_t* central = data + at;
        // Advance before the checks below, so that continue reaches the next record.
        at += kCentralHeaderSize + get16(central + 28) + get16(central + 30) + get16(central + 32);
        const std::uint32_t method = get16(central + 10);
        const std::uint32_t compressed = get32(central + 20);
        const std::uint32_t length = get32(central + 24);
        const std::size_t local = get32(central + 42);
        // A compressed entry's CRC covers its unpacked bytes, which are not at hand here.
        if (method != 0 || compressed != length) continue;
        if (local > size || size - local < kLocalHeaderSize || get32(data + local) != kLocalHeader) continue;
        const std::size_t begin = local + kLocalHeaderSize + get16(data + local + 26) + get16(data + local + 28);
        if (begin > size || size - begin < length) continue;
        const auto crc = static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), data + begin, length));
        put32(central + 16, crc);
        put32(data + local + 14, crc);
    }
}

}  // namespace terv::fuzz
