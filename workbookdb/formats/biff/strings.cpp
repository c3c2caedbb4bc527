#include "workbookdb/formats/biff/strings.h"

#include "workbookdb/formats/format_error.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace terv::formats {
namespace {

// Writes one code point at `out`, returning the position after it.
char* putUtf8(char* out, char32_t c) {
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (c >> 18));
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// The flags byte before a string's characters.
constexpr std::uint8_t kHighByte = 0x01;  // UTF-16LE rather than one byte a character
constexpr std::uint8_t kExtended = 0x04;  // phonetic data follow the characters
constexpr std::uint8_t kRich = 0x08;      // formatting runs follow the characters

}  // namespace

namespace {

// Writes unit `i` of `count`, each read by `unitAt(i)`, at `out` as UTF-8, together with the
// next when the two make a surrogate pair; how many units it took. At most four bytes, and
// never more than three per unit taken.
template <typename UnitAt>
std::size_t putUnit(unsigned char*& out, std::size_t i, std::size_t count, UnitAt unitAt) {
    const char16_t u = unitAt(i);
    if (u < 0x80) {
        *out++ = static_cast<unsigned char>(u);
    } else if (u < 0x800) {
        *out++ = static_cast<unsigned char>(0xC0 | (u >> 6));
        *out++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
    } else if (u < 0xD800 || u > 0xDFFF) {
        *out++ = static_cast<unsigned char>(0xE0 | (u >> 12));
        *out++ = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
    } else if (const char16_t low = i + 1 < count ? unitAt(i + 1) : 0; u <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF) {
        out = reinterpret_cast<unsigned char*>(
            putUtf8(reinterpret_cast<char*>(out), 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00)));
        return 2;
    } else {
        out = reinterpret_cast<unsigned char*>(putUtf8(reinterpret_cast<char*>(out), 0xFFFD));
    }
    return 1;
}

// `count` UTF-16 units as UTF-8 text, converted by `convert(out)` (which returns the end of what
// it wrote) into a buffer on the stack (a scratch one for long texts), then copied once into a
// text of exactly its size: a range keeps thousands of these, each held as it is allocated.
// Three bytes per unit cover every case: a pair of units makes four.
template <typename Convert>
std::string convertedText(std::size_t count, Convert convert) {
    char small[768];
    std::unique_ptr<char[]> large;
    char* buffer = small;
    if (count * 3 > sizeof small) {
        large.reset(new char[count * 3]);
        buffer = large.get();
    }
    const unsigned char* end = convert(reinterpret_cast<unsigned char*>(buffer));
    return std::string(buffer, static_cast<std::size_t>(reinterpret_cast<const char*>(end) - buffer));
}

// The same conversion written straight into a range's store: a shared string wanted by the
// cells goes there without a text of its own on the way.
template <typename Convert>
std::string_view convertedInto(TextStore& texts, std::size_t count, Convert convert) {
    auto* room = reinterpret_cast<unsigned char*>(texts.room(count * 3));
    const unsigned char* end = convert(room);
    return texts.keepWritten(static_cast<std::size_t>(end - room));
}

// Where a conversion's text goes: a std::string of its own, or a range's store.
struct OwnText {
    using Text = std::string;
    template <typename Convert>
    std::string operator()(std::size_t count, Convert convert) const {
        return convertedText(count, convert);
    }
};
struct InStore {
    using Text = std::string_view;
    TextStore& texts;
    template <typename Convert>
    std::string_view operator()(std::size_t count, Convert convert) const {
        return convertedInto(texts, count, convert);
    }
};

template <typename UnitAt, typename Finish = OwnText>
auto unitsToUtf8(std::size_t count, UnitAt unitAt, Finish finish = {}) {
    return finish(count, [&](unsigned char* out) {
        for (std::size_t i = 0; i < count;) i += putUnit(out, i, count, unitAt);
        return out;
    });
}

// UTF-16LE bytes as UTF-8, as unitsToUtf8 makes them. Texts in Cyrillic are stored so, and
// come in runs of letters of one width: four units at a time while they last.
template <typename Finish = OwnText>
auto utf16LeToUtf8(const std::uint8_t* bytes, std::size_t count, Finish finish = {}) {
    const auto unitAt = [bytes](std::size_t i) { return static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)); };
    if constexpr (std::endian::native != std::endian::little) {
        return unitsToUtf8(count, unitAt, finish);
    } else {
        return finish(count, [&](unsigned char* out) {
            std::size_t i = 0;
            while (i < count) {
                if (count - i >= 4) {
                    std::uint64_t units;
                    std::memcpy(&units, bytes + 2 * i, sizeof units);
                    if ((units & 0xFF80FF80FF80FF80u) == 0) {
                        // Four ASCII characters: the low byte of each unit.
                        for (int k = 0; k < 4; ++k) out[k] = static_cast<unsigned char>(units >> (16 * k));
                        out += 4;
                        i += 4;
                        continue;
                    }
                    if ((units & 0xF800F800F800F800u) == 0 &&
                        (((units & 0x0780078007800780u) + 0x7FFF7FFF7FFF7FFFu) & 0x8000800080008000u) == 0x8000800080008000u) {
                        // Four units from U+0080 to U+07FF: two bytes each, lead byte first.
                        const std::uint64_t lead = ((units >> 6) & 0x001F001F001F001Fu) | 0x00C000C000C000C0u;
                        const std::uint64_t trail = (units & 0x003F003F003F003Fu) | 0x0080008000800080u;
                        const std::uint64_t utf8 = lead | (trail << 8);
                        std::memcpy(out, &utf8, sizeof utf8);
                        out += 8;
                        i += 4;
                        continue;
                    }
                    if ((units & 0xF800F800F800F800u) == 0) {
                        // ASCII and two-byte letters mixed (words, spaces, numbers): each unit
                        // written as two bytes, lead first, and the pointer moved by one or two,
                        // with no branch on which. Every unit has three bytes of room, so the
                        // byte an ASCII unit writes beyond itself is never past the buffer.
                        for (int k = 0; k < 4; ++k) {
                            const auto u = static_cast<std::uint16_t>(units >> (16 * k));
                            const unsigned ascii = u < 0x80;
                            const auto two = static_cast<std::uint16_t>((0xC0u | (u >> 6)) | ((0x80u | (u & 0x3Fu)) << 8));
                            const std::uint16_t bytes = ascii ? u : two;
                            std::memcpy(out, &bytes, sizeof bytes);
                            out += 2 - ascii;
                        }
                        i += 4;
                        continue;
                    }
                }
                i += putUnit(out, i, count, unitAt);
            }
            return out;
        });
    }
}

}  // namespace

std::string utf16ToUtf8(std::u16string_view text) {
    return unitsToUtf8(text.size(), [data = text.data()](std::size_t i) { return data[i]; });
}

namespace biff {
namespace {

// `count` characters whose flags byte has been read, decoded and made a text by `finish`
// (OwnText, InStore), or read past when it is null. `units` is room to decode in, kept between
// strings.
template <typename Finish>
typename Finish::Text readCharacters(RecordCursor& cursor, std::size_t count, bool highByte, const Finish* finish,
                                     std::u16string& units) {
    // Every character takes at least one byte: a count beyond that is a lie, refused before
    // anything is allocated for it.
    if (count > cursor.remaining()) cursor.fail("строка длиннее своей записи");
    if (finish && count <= cursor.leftInPiece() / (highByte ? 2 : 1)) {
        // Whole in this piece, as nearly every string is: decoded straight from the record's bytes.
        const std::uint8_t* bytes = cursor.take(count * (highByte ? 2 : 1)).data();
        if (highByte) return utf16LeToUtf8(bytes, count, *finish);
        return unitsToUtf8(count, [bytes](std::size_t i) { return static_cast<char16_t>(bytes[i]); }, *finish);
    }
    if (finish) units.resize(count);
    std::size_t filled = 0;
    while (filled < count) {
        if (cursor.leftInPiece() == 0) {
            cursor.nextPiece();
            highByte = (cursor.u8() & kHighByte) != 0;
            continue;
        }
        const std::size_t width = highByte ? 2 : 1;
        const std::size_t here = std::min(count - filled, cursor.leftInPiece() / width);
        if (here == 0) cursor.fail("символ строки разрезан между записями");
        const std::uint8_t* bytes = cursor.take(here * width).data();
        if (finish) {
            char16_t* to = units.data() + filled;
            if (highByte) {
                for (std::size_t i = 0; i < here; ++i) to[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
            } else {
                for (std::size_t i = 0; i < here; ++i) to[i] = bytes[i];
            }
        }
        filled += here;
    }
    if (!finish) return {};
    return unitsToUtf8(count, [data = units.data()](std::size_t i) { return data[i]; }, *finish);
}

// A string as readString reads it, made a text by `finish`, or read past when it is null.
// Inlined where it runs: for every string of a table walked.
template <typename Finish>
[[gnu::always_inline]] inline typename Finish::Text readString(RecordCursor& cursor, int countBytes, const Finish* finish, std::u16string& units) {
    const std::size_t count = countBytes == 1 ? cursor.u8() : cursor.u16();
    const std::uint8_t flags = cursor.u8();
    std::uint64_t runs = 0;
    std::uint64_t extended = 0;
    if (flags & kRich) runs = cursor.u16();
    if (flags & kExtended) extended = cursor.u32();
    typename Finish::Text text = readCharacters(cursor, count, (flags & kHighByte) != 0, finish, units);
    // Formatting runs are four bytes each; the phonetic block is skipped whole.
    const std::uint64_t trailing = runs * 4 + extended;
    if (trailing > cursor.remaining()) cursor.fail("оформление строки длиннее своей записи");
    cursor.skip(trailing);
    return text;
}

}  // namespace

std::string readCharacters(RecordCursor& cursor, std::size_t count, bool highByte) {
    const OwnText own;
    std::u16string units;
    return readCharacters(cursor, count, highByte, &own, units);
}

std::string readString(RecordCursor& cursor, int countBytes) {
    const OwnText own;
    std::u16string units;
    return readString(cursor, countBytes, &own, units);
}

std::string readBytes(RecordCursor& cursor, std::size_t count, const CodePageText& codePage) {
    if (count > cursor.remaining()) cursor.fail("строка длиннее своей записи");
    // A byte string never spans pieces in what Excel writes; one that does is read across them.
    if (count <= cursor.leftInPiece()) return codePage.decode(cursor.take(count));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(count);
    while (bytes.size() < count) bytes.push_back(cursor.u8());
    return codePage.decode(bytes);
}

std::string readByteString(RecordCursor& cursor, int countBytes, const CodePageText& codePage) {
    const std::size_t count = countBytes == 1 ? cursor.u8() : cursor.u16();
    return readBytes(cursor, count, codePage);
}

std::vector<std::string_view> readWantedSharedStrings(const CompoundStream& stream, const RecordExtent& sst,
                                                      const std::vector<std::uint32_t>& wanted, TextStore& texts) {
    std::vector<std::string_view> strings(wanted.size());
    if (wanted.empty()) return strings;
    StreamWindow window(stream);
    RecordCursor cursor(window, sst);
    cursor.u32();  // total references to the table: not needed
    cursor.u32();  // the count, checked against the record when the workbook was opened
    const InStore store{texts};
    std::u16string units;
    std::size_t next = 0;
    for (std::uint32_t index = 0; next < wanted.size(); ++index) {
        if (wanted[next] == index) {
            strings[next++] = readString(cursor, 2, &store, units);
        } else {
            readString(cursor, 2, static_cast<const InStore*>(nullptr), units);
        }
    }
    return strings;
}

}  // namespace biff
}  // namespace terv::formats
