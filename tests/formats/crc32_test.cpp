// The zip members' CRC-32 made both ways (zlib's table and folding by carry-less
// multiplication) and as the reader chooses between them, each against zlib's crc32(): every
// short length (where the folding handles the bytes after its last whole block), at every
// alignment, from several starting values, and chained in pieces as a member is inflated.
#include "workbookdb/formats/xlsx/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#if defined(__unix__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace terv::formats::xlsx {
namespace {

struct Way {
    const char* name;
    std::uint32_t (*crc)(std::uint32_t, const unsigned char*, std::size_t);
    bool needsFolding;
};

void PrintTo(const Way& way, std::ostream* out) { *out << way.name; }

const Way kWays[] = {
    {"table", detail::zipCrc32ByTable, false},
    {"folding", detail::zipCrc32ByFolding, true},
    {"chosen", zipCrc32, false},
};

std::vector<unsigned char> randomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<unsigned char> bytes(size);
    for (auto& b : bytes) b = static_cast<unsigned char>(random() >> 24);
    return bytes;
}

std::uint32_t zlibCrc(std::uint32_t start, const unsigned char* data, std::size_t size) {
    return static_cast<std::uint32_t>(crc32(start, data, static_cast<uInt>(size)));
}

class ZipCrc32 : public testing::TestWithParam<Way> {
protected:
    void SetUp() override {
        if (GetParam().needsFolding && !detail::zipCrc32CanFold())
            GTEST_SKIP() << "this processor has no PCLMULQDQ with SSE4.1";
    }
    std::uint32_t crc(std::uint32_t start, const unsigned char* data, std::size_t size) const {
        return GetParam().crc(start, data, size);
    }
};

TEST_P(ZipCrc32, GivesTheCheckValueWholeAndInPieces) {
    // The published check value of this CRC: the one answer that does not come from zlib.
    const std::string digits = "123456789";
    const auto* bytes = reinterpret_cast<const unsigned char*>(digits.data());
    EXPECT_EQ(crc(0, bytes, digits.size()), 0xCBF43926u);
    for (std::size_t cut = 0; cut <= digits.size(); ++cut)
        EXPECT_EQ(crc(crc(0, bytes, cut), bytes + cut, digits.size() - cut), 0xCBF43926u) << "cut at " << cut;
}

TEST_P(ZipCrc32, AgreesWithZlibForEveryLengthAndAlignment) {
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    for (std::size_t n : {std::size_t{4096}, std::size_t{65536 + 7}, std::size_t{(1u << 20) + 3}}) lengths.push_back(n);
    const auto bytes = randomBytes((1u << 20) + 3 + 16, 1);
    // 0 starts a member; the others continue one, so the register's inversion is tested too.
    for (std::uint32_t start : {0u, 0xFFFFFFFFu, 0x8D3A5C21u}) {
        for (std::size_t offset = 0; offset < 16; ++offset) {
            for (std::size_t n : lengths) {
                const unsigned char* data = bytes.data() + offset;
                ASSERT_EQ(crc(start, data, n), zlibCrc(start, data, n))
                    << "start " << std::hex << start << std::dec << ", offset " << offset << ", length " << n;
            }
        }
    }
}

TEST_P(ZipCrc32, ChainedInPiecesOfRandomSizesAgreesWithZlibOverTheWhole) {
    const auto bytes = randomBytes(256 * 1024, 2);
    const std::uint32_t whole = zlibCrc(0, bytes.data(), bytes.size());
    std::mt19937 random(3);
    // Pieces mostly around the one block where the reader switches ways, some far above it.
    for (std::size_t largest : {std::size_t{40}, std::size_t{300}, std::size_t{20000}}) {
        std::uniform_int_distribution<std::size_t> pieceSize(0, largest);
        for (int round = 0; round < 4; ++round) {
            std::uint32_t value = 0;
            std::size_t at = 0;
            std::vector<std::size_t> pieces;
            while (at < bytes.size()) {
                const std::size_t piece = std::min(pieceSize(random), bytes.size() - at);
                value = crc(value, bytes.data() + at, piece);
                at += piece;
                pieces.push_back(piece);
            }
            ASSERT_EQ(value, whole) << pieces.size() << " pieces of at most " << largest;
        }
    }
}

#if defined(__unix__)
// Reading past either end of the data would not show in a comparison when the bytes there are
// readable; here the pages on both sides of the data cannot be read at all, so it crashes.
TEST_P(ZipCrc32, ReadsNothingBeforeOrAfterTheData) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* mapped = mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* base = static_cast<unsigned char*>(mapped);
    ASSERT_EQ(mprotect(base, page, PROT_NONE), 0);
    ASSERT_EQ(mprotect(base + 2 * page, page, PROT_NONE), 0);
    unsigned char* const first = base + page;
    unsigned char* const pastLast = base + 2 * page;
    const auto bytes = randomBytes(page, 4);
    std::memcpy(first, bytes.data(), page);
    for (std::size_t n = 0; n <= 300; ++n) {
        EXPECT_EQ(crc(0, pastLast - n, n), zlibCrc(0, pastLast - n, n)) << "ending at the page's end, length " << n;
        EXPECT_EQ(crc(0, first, n), zlibCrc(0, first, n)) << "starting at the page's start, length " << n;
    }
    EXPECT_EQ(crc(0, first, page), zlibCrc(0, first, page));
    munmap(mapped, 3 * page);
}
#endif

INSTANTIATE_TEST_SUITE_P(Ways, ZipCrc32, testing::ValuesIn(kWays),
                         [](const testing::TestParamInfo<Way>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace terv::formats::xlsx
