#include "workbookdb/formats/biff/strings.h"

#include "workbookdb/formats/format_error.h"

#include <algorithm>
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

std::string utf16ToUtf8(std::u16string_view text) {
    // Converted into a buffer on the stack (a scratch one for long texts), then copied once
    // into a text of exactly its size: a range keeps thousands of these, each held as it is
    // allocated. Three bytes per unit cover every case: a pair of units makes four.
    char small[768];
    std::unique_ptr<char[]> large;
    char* buffer = small;
    if (text.size() * 3 > sizeof small) {
        large.reset(new char[text.size() * 3]);
        buffer = large.get();
    }
    auto* end = reinterpret_cast<unsigned char*>(buffer);
    const char16_t* unit = text.data();
    const char16_t* const last = unit + text.size();
    for (; unit != last; ++unit) {
        const char16_t u = *unit;
        if (u < 0x80) {
            *end++ = static_cast<unsigned char>(u);
        } else if (u < 0x800) {
            *end++ = static_cast<unsigned char>(0xC0 | (u >> 6));
            *end++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
        } else if (u < 0xD800 || u > 0xDFFF) {
            *end++ = static_cast<unsigned char>(0xE0 | (u >> 12));
            *end++ = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
            *end++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
        } else if (u <= 0xDBFF && unit + 1 != last && unit[1] >= 0xDC00 && unit[1] <= 0xDFFF) {
            end = reinterpret_cast<unsigned char*>(
                putUtf8(reinterpret_cast<char*>(end), 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (unit[1] - 0xDC00)));
            ++unit;
        } else {
            end = reinterpret_cast<unsigned char*>(putUtf8(reinterpret_cast<char*>(end), 0xFFFD));
        }
    }
    return std::string(buffer, static_cast<std::size_t>(reinterpret_cast<char*>(end) - buffer));
}

namespace biff {
namespace {

// `count` characters whose flags byte has been read; decoded into `out` when it is given,
// read past otherwise. `units` is room to decode in, kept between strings.
void readCharacters(RecordCursor& cursor, std::size_t count, bool highByte, std::string* out, std::u16string& units) {
    // Every character takes at least one byte: a count beyond that is a lie, refused before
    // anything is allocated for it.
    if (count > cursor.remaining()) cursor.fail("строка длиннее своей записи");
    if (out) units.resize(count);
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
        if (out) {
            char16_t* to = units.data() + filled;
            if (highByte) {
                for (std::size_t i = 0; i < here; ++i) to[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
            } else {
                for (std::size_t i = 0; i < here; ++i) to[i] = bytes[i];
            }
        }
        filled += here;
    }
    if (out) *out = utf16ToUtf8(units);
}

// A string as readString reads it, decoded into `out` when it is given.
void readString(RecordCursor& cursor, int countBytes, std::string* out, std::u16string& units) {
    const std::size_t count = countBytes == 1 ? cursor.u8() : cursor.u16();
    const std::uint8_t flags = cursor.u8();
    std::uint64_t runs = 0;
    std::uint64_t extended = 0;
    if (flags & kRich) runs = cursor.u16();
    if (flags & kExtended) extended = cursor.u32();
    readCharacters(cursor, count, (flags & kHighByte) != 0, out, units);
    // Formatting runs are four bytes each; the phonetic block is skipped whole.
    const std::uint64_t trailing = runs * 4 + extended;
    if (trailing > cursor.remaining()) cursor.fail("оформление строки длиннее своей записи");
    cursor.skip(trailing);
}

}  // namespace

std::string readCharacters(RecordCursor& cursor, std::size_t count, bool highByte) {
    std::string text;
    std::u16string units;
    readCharacters(cursor, count, highByte, &text, units);
    return text;
}

std::string readString(RecordCursor& cursor, int countBytes) {
    std::string text;
    std::u16string units;
    readString(cursor, countBytes, &text, units);
    return text;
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

std::vector<std::string> readWantedSharedStrings(const CompoundStream& stream, const RecordExtent& sst,
                                                 const std::vector<std::uint32_t>& wanted) {
    std::vector<std::string> strings(wanted.size());
    if (wanted.empty()) return strings;
    StreamWindow window(stream);
    RecordCursor cursor(window, sst);
    cursor.u32();  // total references to the table: not needed
    cursor.u32();  // the count, checked against the record when the workbook was opened
    std::u16string units;
    std::size_t next = 0;
    for (std::uint32_t index = 0; next < wanted.size(); ++index) {
        const bool keep = wanted[next] == index;
        readString(cursor, 2, keep ? &strings[next] : nullptr, units);
        if (keep) ++next;
    }
    return strings;
}

}  // namespace biff
}  // namespace terv::formats
