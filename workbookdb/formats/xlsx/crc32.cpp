#include "workbookdb/formats/xlsx/crc32.h"

#include <zlib.h>

#if defined(__x86_64__) || defined(__i386__)
#define TERV_CRC32_FOLDING 1
#include <cpuid.h>
#include <smmintrin.h>
#include <wmmintrin.h>
#endif

namespace terv::formats::xlsx {

namespace detail {

std::uint32_t zipCrc32ByTable(std::uint32_t crc, const unsigned char* data, std::size_t size) {
    return static_cast<std::uint32_t>(crc32_z(crc, data, static_cast<z_size_t>(size)));
}

}  // namespace detail

#ifdef TERV_CRC32_FOLDING

namespace {

// The mathematics, in the terms the constants below are made in (all of them by the constexpr
// functions here, at compile time, from P alone).
//
// A message is a polynomial M over GF(2) whose first bit (bit 0 of byte 0) is the highest
// power. The CRC register after it is M·x^32 mod P, once the register it started from has been
// added to M's first 32 bits; with zlib's inversion before and after, that starting register
// is the previous value inverted, and the new value is the register inverted. P is the zip
// polynomial; written least significant bit first, as everything here is, its terms below x^32
// read 0xEDB88320.
//
// A 16-byte block in an SSE register, loaded as it lies in memory, has register bit i (bit i%8
// of byte i/8) as the coefficient of x^(127-i); its low 64-bit lane holds the high half of the
// block: block = lo·x^64 + hi, where a lane's bit j is the coefficient of x^(63-j) of its half.
// PCLMULQDQ multiplies two lanes without carries and gives 128 bits, bit k the sum of a_j·b_l
// with j + l = k; read as a block, that is x·a(x)·b(x), one power more than the product.
//
// Folding: a block B followed by d more bits of message counts B·x^d, and B·x^d is congruent
// mod P to B.lo·x^(64+d) + B.hi·x^d with each x^e replaced by anything congruent to it. A lane
// constant k whose low 32 bits are x^(e-33) mod P (bit j the coefficient of x^(31-j)) stands
// for x^32·(x^(e-33) mod P) and clmul adds the missing power: clmul(lane, k) ≡ lane·x^e, a
// product of at most 128 bits. So a block is carried d bits forward with two multiplications
// and added to the block found there; the message shrinks to one block congruent to it, and
// that block's remainder (remainder() below) is the CRC register.
constexpr std::uint32_t kReflectedPolynomial = 0xEDB88320u;

// x^n mod P, least significant bit first: 0x80000000 is 1, and multiplying by x is a shift
// towards bit 0 with P's low terms added when x^32 comes out.
constexpr std::uint32_t xToThePowerModP(unsigned n) {
    std::uint32_t r = 0x80000000u;
    for (; n > 0; --n) r = (r >> 1) ^ ((r & 1u) ? kReflectedPolynomial : 0u);
    return r;
}

constexpr std::uint64_t bitsReversed(std::uint64_t value, unsigned width) {
    std::uint64_t out = 0;
    for (unsigned i = 0; i < width; ++i) out |= ((value >> i) & 1u) << (width - 1 - i);
    return out;
}

// A lane constant for multiplying a lane by x^e (see above).
constexpr std::uint64_t laneTimesXTo(unsigned e) { return xToThePowerModP(e - 33); }

// The whole P, 33 bits least significant bit first: bit 32-c is the coefficient of x^c. As a
// lane it stands for x^31·P (bit j is the coefficient of x^(63-j)).
constexpr std::uint64_t kPolynomialLane = (std::uint64_t{kReflectedPolynomial} << 1) | 1u;

// floor(x^64 / P), the Barrett quotient, by long division written most significant bit first,
// then stored like P above (a lane standing for x^31 times it).
constexpr std::uint64_t barrettQuotientLane() {
    const std::uint64_t low = bitsReversed(kReflectedPolynomial, 32);  // P's terms below x^32
    std::uint64_t quotient = std::uint64_t{1} << 32;                   // x^64 / x^32
    std::uint64_t rest = low << 32;                                    // x^64 - x^32·P
    for (int b = 63; b >= 32; --b) {
        if ((rest >> b) & 1u) {
            quotient |= std::uint64_t{1} << (b - 32);
            rest ^= ((std::uint64_t{1} << 32) | low) << (b - 32);
        }
    }
    return bitsReversed(quotient, 33);
}

// Four blocks side by side are each carried 512 bits; one block alone, 128.
constexpr std::uint64_t kFold512Lo = laneTimesXTo(64 + 512);
constexpr std::uint64_t kFold512Hi = laneTimesXTo(512);
constexpr std::uint64_t kFold128Lo = laneTimesXTo(64 + 128);
constexpr std::uint64_t kFold128Hi = laneTimesXTo(128);
// The last block's reduction wants products small enough to stay in their lanes, so these
// two hold x^(e-1) mod P in their high 32 bits, standing for exactly that polynomial: clmul
// with them multiplies by x^e and gives at most 64 + 32 bits.
constexpr std::uint64_t kReduce96 = std::uint64_t{xToThePowerModP(95)} << 32;
constexpr std::uint64_t kReduce64 = std::uint64_t{xToThePowerModP(63)} << 32;
constexpr std::uint64_t kBarrettQuotient = barrettQuotientLane();

// Byte shuffles for a message that ends n bytes (1 to 15) after a whole block: the 16 bytes
// from kShifts + 16 + n move a register n bytes to the front, zeros coming in at the back (and
// mark those places with the high bit, as a blend wants); from kShifts + n, they move its
// first n bytes to the back, zeros before them.
constexpr unsigned char kShifts[48] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
};

#define TERV_CRC32_TARGET __attribute__((target("pclmul,sse4.1")))

TERV_CRC32_TARGET inline __m128i loadBlock(const unsigned char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The block carried forward by the distance `k` was made for (its lanes as above).
TERV_CRC32_TARGET inline __m128i carried(__m128i block, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(block, k, 0x00), _mm_clmulepi64_si128(block, k, 0x11));
}

// The remainder of block·x^32 mod P, the CRC register of a message congruent to the block.
TERV_CRC32_TARGET inline std::uint32_t remainder(__m128i block) {
    // block·x^32 = lo·x^96 + hi·x^32. The first term is carried by a multiplication to at most
    // 96 bits; the second is the high lane shifted 4 bytes down.
    const __m128i reduce = _mm_set_epi64x(static_cast<long long>(kReduce64), static_cast<long long>(kReduce96));
    __m128i s = _mm_xor_si128(_mm_clmulepi64_si128(block, reduce, 0x00), _mm_slli_si128(_mm_srli_si128(block, 8), 4));
    // s has at most 96 bits: its top 32 (in the low lane's upper half) times x^64 are carried
    // once more; what stays has at most 64 bits and lies in the high lane.
    const __m128i t = _mm_xor_si128(_mm_clmulepi64_si128(s, reduce, 0x10), s);
    // Barrett: for t = a·x^32 + b, the quotient of t by P is the top 32 bits of a·floor(x^64/P),
    // which lie in the low 32 bits of the product as the lanes are placed here (the product
    // stands for x^64 times a·floor(x^64/P); b's own product falls below them). t minus the
    // quotient times P has no bits from x^32 up, so only the low half of q·P is needed.
    const __m128i barrett =
        _mm_set_epi64x(static_cast<long long>(kPolynomialLane), static_cast<long long>(kBarrettQuotient));
    const __m128i q = _mm_and_si128(_mm_clmulepi64_si128(t, barrett, 0x01), _mm_set_epi32(0, 0, 0, -1));
    const __m128i qp = _mm_clmulepi64_si128(q, barrett, 0x10);
    return static_cast<std::uint32_t>(_mm_extract_epi32(qp, 1)) ^ static_cast<std::uint32_t>(_mm_extract_epi32(t, 3));
}

TERV_CRC32_TARGET std::uint32_t folded(std::uint32_t crc, const unsigned char* data, std::size_t size) {
    const __m128i fold512 = _mm_set_epi64x(static_cast<long long>(kFold512Hi), static_cast<long long>(kFold512Lo));
    const __m128i fold128 = _mm_set_epi64x(static_cast<long long>(kFold128Hi), static_cast<long long>(kFold128Lo));
    const unsigned char* const end = data + size;
    // The register, inverted, is added to the message's first 32 bits.
    __m128i x0 = _mm_xor_si128(loadBlock(data), _mm_cvtsi32_si128(static_cast<int>(~crc)));
    data += 16;
    if (end - data >= 48) {
        __m128i x1 = loadBlock(data);
        __m128i x2 = loadBlock(data + 16);
        __m128i x3 = loadBlock(data + 32);
        data += 48;
        // Four independent chains keep the multiplier busy while each product is under way.
        while (end - data >= 64) {
            x0 = _mm_xor_si128(carried(x0, fold512), loadBlock(data));
            x1 = _mm_xor_si128(carried(x1, fold512), loadBlock(data + 16));
            x2 = _mm_xor_si128(carried(x2, fold512), loadBlock(data + 32));
            x3 = _mm_xor_si128(carried(x3, fold512), loadBlock(data + 48));
            data += 64;
        }
        x1 = _mm_xor_si128(carried(x0, fold128), x1);
        x2 = _mm_xor_si128(carried(x1, fold128), x2);
        x0 = _mm_xor_si128(carried(x2, fold128), x3);
    }
    while (end - data >= 16) {
        x0 = _mm_xor_si128(carried(x0, fold128), loadBlock(data));
        data += 16;
    }
    if (const auto n = static_cast<int>(end - data); n > 0) {
        // n bytes are left after the block: block·x^(8n) + tail. Of the block, the first n bytes
        // pass 128 bits beyond and are carried; the rest, moved n bytes to the front, fills the
        // last 16 bytes of the message with the tail, loaded from there (the block's own bytes
        // before it are read again, never a byte outside the message).
        const __m128i toFront = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShifts + 16 + n));
        const __m128i toBack = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShifts + n));
        const __m128i last = _mm_blendv_epi8(_mm_shuffle_epi8(x0, toFront), loadBlock(end - 16), toFront);
        x0 = _mm_xor_si128(carried(_mm_shuffle_epi8(x0, toBack), fold128), last);
    }
    return ~remainder(x0);
}

// Asked of the processor once, at the first checksum: it does not change under a running
// program. Not at start-up: every program that links this would then pay for the question,
// and a virtual machine traps each CPUID at a microsecond's cost.
bool processorCanFold() {
    static const bool canFold = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
        return (ecx & bit_PCLMUL) != 0 && (ecx & bit_SSE4_1) != 0;
    }();
    return canFold;
}

}  // namespace

namespace detail {

bool zipCrc32CanFold() { return processorCanFold(); }

std::uint32_t zipCrc32ByFolding(std::uint32_t crc, const unsigned char* data, std::size_t size) {
    if (size < 16) return zipCrc32ByTable(crc, data, size);
    return folded(crc, data, size);
}

}  // namespace detail

std::uint32_t zipCrc32(std::uint32_t crc, const unsigned char* data, std::size_t size) {
    // Folding is the cheaper from its first whole block on: measured, 16 bytes cost 35
    // instructions folded against 137 by the table (10 and 41 ns), so there is no threshold
    // but the block it needs.
    return processorCanFold() ? detail::zipCrc32ByFolding(crc, data, size) : detail::zipCrc32ByTable(crc, data, size);
}

#else

namespace detail {

bool zipCrc32CanFold() { return false; }

std::uint32_t zipCrc32ByFolding(std::uint32_t crc, const unsigned char* data, std::size_t size) {
    return zipCrc32ByTable(crc, data, size);
}

}  // namespace detail

std::uint32_t zipCrc32(std::uint32_t crc, const unsigned char* data, std::size_t size) {
    return detail::zipCrc32ByTable(crc, data, size);
}

#endif

}  // namespace terv::formats::xlsx
