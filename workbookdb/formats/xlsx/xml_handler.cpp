#include "workbookdb/formats/xlsx/xml_handler.h"

#include "workbookdb/formats/xlsx/xml_reader.h"

#include <cstdint>
#include <cstring>

namespace terv::formats::xlsx {

namespace {

// Bit 7 of any byte, or any byte below 0x20.
bool mayNeedCloserLook(std::uint64_t word) {
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    constexpr std::uint64_t kSpaces = 0x2020202020202020ull;
    return (word & kHigh) != 0 || ((word - kSpaces) & ~word & kHigh) != 0;
}

// Eight bytes that are four two-byte UTF-8 letters: leads 0xC2..0xDF, each followed by a
// continuation byte (little-endian lanes: lead in the low byte of each 16-bit lane).
bool fourTwoByteLetters(std::uint64_t word) {
    if ((word & 0xC0E0C0E0C0E0C0E0ull) != 0x80C080C080C080C0ull) return false;
    // A lead of 0xC0 or 0xC1 (an overlong form) has none of the bits 0x1E.
    const std::uint64_t leadBits = word & 0x001E001E001E001Eull;
    return ((leadBits + 0x7FFF7FFF7FFF7FFFull) & 0x8000800080008000ull) == 0x8000800080008000ull;
}

}  // namespace

std::string_view localNameOf(std::string_view qualified) {
    const auto separator = qualified.find_last_of(" :");
    return separator == std::string_view::npos ? qualified : qualified.substr(separator + 1);
}

const char* XmlAttributes::get(std::string_view localName) const {
    for (const char** a = raw_; a && a[0]; a += 2)
        if (localNameOf(a[0]) == localName) return a[1];
    return nullptr;
}

bool isXmlText(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        // Plain printable ASCII eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if (mayNeedCloserLook(word)) break;
            p += 8;
        }
        if (p == end) break;
        const unsigned char lead = *p;
        if (lead < 0x80) {
            if (lead < 0x20 && lead != '\t' && lead != '\n' && lead != '\r') return false;
            ++p;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            // Two-byte letters (Cyrillic among them) come in runs: four at a time while they last.
            while (end - p >= 8) {
                std::uint64_t word;
                std::memcpy(&word, p, sizeof word);
                if (!fourTwoByteLetters(word)) break;
                p += 8;
            }
            if (p < end && *p >= 0xC2 && *p <= 0xDF) {
                if (end - p < 2 || (p[1] & 0xC0) != 0x80) return false;
                p += 2;
            }
            continue;
        }
        std::ptrdiff_t length = 0;
        std::uint32_t code = 0;
        std::uint32_t least = 0;
        if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, code = lead & 0x0Fu, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, code = lead & 0x07u, least = 0x10000;
        } else {
            return false;
        }
        if (end - p < length) return false;
        for (std::ptrdiff_t i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            code = (code << 6) | (p[i] & 0x3Fu);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF)
            return false;
        p += length;
    }
    return true;
}

void parseXml(const XmlSource& source, const std::string& partName, XmlHandler& handler, const std::string& filePath) {
    XmlReader reader(source, partName, filePath);
    for (;;) {
        switch (reader.next()) {
        case XmlReader::Event::StartElement:
            handler.startElement(reader.name(), XmlAttributes(reader.attributes()));
            break;
        case XmlReader::Event::EndElement:
            handler.endElement(reader.name());
            break;
        case XmlReader::Event::Text:
            handler.characters(reader.text());
            break;
        case XmlReader::Event::End:
            return;
        }
        if (handler.stopRequested) return;
    }
}

void parseXml(MemberStream& member, XmlHandler& handler, const std::string& filePath) {
    const XmlSource source = [&member](char* buffer, std::size_t size) { return member.read(buffer, size); };
    parseXml(source, member.name(), handler, filePath);
}

}  // namespace terv::formats::xlsx
