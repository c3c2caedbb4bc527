#pragma once
// The text of Excel 5.0/95 workbooks (BIFF5/BIFF7): byte strings in the code page the
// workbook's CODEPAGE record names. Code page 1251, that of nearly every Russian workbook, is
// read here; any other through the system's conversion.

#include "platform/code_page.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace terv::formats::biff {

// What Excel 5.0/95 wrote in Russian Windows, whose ANSI code page it is.
inline constexpr std::uint16_t kCyrillicCodePage = 1251;

class CodePageText {
public:
    // Throws FormatError(NotWorkbook) when the code page can be read neither here nor by the system.
    explicit CodePageText(std::uint16_t codePage);

    // Bytes the code page leaves undefined become U+FFFD.
    std::string decode(std::span<const std::uint8_t> bytes) const;

private:
    std::unique_ptr<platform::CodePageDecoder> system_;  // null for the code pages read here
};

// Code page 1251 read here, without the system: the U+FFFD of its one undefined byte (0x98)
// included. Tests compare it with the system's conversion.
std::string cp1251ToUtf8(std::span<const std::uint8_t> bytes);

}  // namespace terv::formats::biff
