/*
 * Passes the elements and text of an XML part to a handler, and checks that a text is UTF-8 made
 * of characters XML allows. parseXml pulls events from an XmlReader and hands them on one by one
 * until the part ends or the handler asks to stop. The form taking a MemberStream wraps it as the
 * reader's source and calls the other.
 */
#include "workbookdb/formats/xlsx_xml.h"

#include "workbookdb/formats/xlsx_xml_reader.h"

#include <cstdint>
#include <cstring>

namespace terv::formats::xlsx {

namespace {

// Bit 7 of any byte, or any byte below 0x20.
bool mayNeedCloserLook(std::uint64_t word) {
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    constexpr std::uint64_t kSpaces = 0x2020202020202020ull;
    // Taking 0x20 from a smaller byte borrows and sets its bit 7. The borrow may also mark the
    // byte above, but it has to start at a byte below 0x20, so the answer for the whole word stays
    // right.
    return (word & kHigh) != 0 || ((word - kSpaces) & ~word & kHigh) != 0;
}

}  // namespace

// "r:id" gives "id", and a name with neither space nor colon comes back whole. The result points
// into the caller's text.
std::string_view localNameOf(std::string_view qualified) {
    const auto separator = qualified.find_last_of(" :");
    return separator == std::string_view::npos ? qualified : qualified.substr(separator + 1);
}

// When two attributes share a local name, the first in the list wins.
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
            // Tabs and line ends stop the fast run too. The code below then takes a single
            // character, and the eight-byte steps resume after it.
            if (mayNeedCloserLook(word)) break;
            p += 8;
        }
        if (p == end) break;
        const unsigned char b0 = *p;
        if (b0 < 0x80) {
            if (b0 < 0x20 && b0 != '\t' && b0 != '\n' && b0 != '\r') return false;
            ++p;
            continue;
        }
        // Two-byte letters (Cyrillic among them) in a run of their own.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            if (end - p < 2 || (p[1] & 0xC0) != 0x80) return false;
            p += 2;
            continue;
        }
        std::ptrdiff_t length = 0;
        std::uint32_t code = 0;
        std::uint32_t least = 0;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            length = 2, code = b0 & 0x1Fu, least = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            length = 3, code = b0 & 0x0Fu, least = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            length = 4, code = b0 & 0x07u, least = 0x10000;
        } else {
            return false;
        }
        if (end - p < length) return false;
        for (std::ptrdiff_t i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            code = (code << 6) | (p[i] & 0x3Fu);
        }
        // Refuses forms longer than needed, surrogates and the two noncharacters. E2 82 AC builds
        // 0x2, 0x82, then 0x20AC, which is above the least 0x800 and passes; E0 80 80 builds 0 and
        // fails.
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
        // Looked at after the handler returns, so the event during which the flag was set is the
        // last one delivered.
        if (handler.stopRequested) return;
    }
}

void parseXml(MemberStream& member, XmlHandler& handler, const std::string& filePath) {
    const XmlSource source = [&member](char* buffer, std::size_t size) { return member.read(buffer, size); };
    parseXml(source, member.name(), handler, filePath);
}

}  // namespace terv::formats::xlsx
