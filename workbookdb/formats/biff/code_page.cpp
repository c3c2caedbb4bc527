/*
 * Turns byte strings in a given code page into UTF-8. The route is chosen once, at construction: a
 * null system_ means code page 1251, decoded through the table here, and otherwise the system's
 * decoder is held. Availability is settled in the constructor, so decoding does not test it again.
 */
#include "workbookdb/formats/biff/code_page.h"

#include "workbookdb/formats/biff/strings.h"
#include "workbookdb/formats/format_error.h"

namespace terv::formats::biff {
namespace {

// Bytes 0x80–0xBF of code page 1251; 0xC0–0xFF are А–я in order (U+0410–U+044F).
constexpr char16_t kCp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

}  // namespace

std::string cp1251ToUtf8(std::span<const std::uint8_t> bytes) {
    std::u16string units(bytes.size(), u'\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t b = bytes[i];
        // Bytes below 0x80 stand for themselves, the next 64 go through the table, and the rest
        // are computed: 0xE0 gives 0x0410 + 0x20 = 0x0430, "а".
        units[i] = b < 0x80 ? b : b < 0xC0 ? kCp1251High[b - 0x80] : static_cast<char16_t>(0x0410 + (b - 0xC0));
    }
    return utf16ToUtf8(units);
}

CodePageText::CodePageText(std::uint16_t codePage) {
    if (codePage == kCyrillicCodePage) return;
    system_ = std::make_unique<platform::CodePageDecoder>(codePage);
    if (!system_->available())
        throw FormatError(FormatError::Kind::NotWorkbook, "текст книги записан в кодовой странице " +
                                                              std::to_string(codePage) +
                                                              ", которую не удаётся прочитать на этом компьютере");
}

std::string CodePageText::decode(std::span<const std::uint8_t> bytes) const {
    if (!system_) return cp1251ToUtf8(bytes);
    // Bytes below 0x80 are copied as they are, without calling the system decoder. An empty string
    // also takes this path, since the loop finds nothing against it.
    bool ascii = true;
    for (const std::uint8_t b : bytes) ascii = ascii && b < 0x80;
    if (ascii) return std::string(bytes.begin(), bytes.end());
    return system_->decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace terv::formats::biff
