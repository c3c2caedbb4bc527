/*
 * Pumps the events of an XmlReader into a handler, one call per event, until the part ends or the
 * handler asks to stop; a MemberStream is first wrapped as a byte source.
 */
#include "workbookdb/formats/xlsx/xml_handler.h"

namespace terv::formats::xlsx {

const char* XmlAttributes::get(std::string_view localName) const {
    // A null list, or a null name, ends the search.
    for (const char** a = raw_; a && a[0]; a += 2)
        if (localNameOf(a[0]) == localName) return a[1];
    return nullptr;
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
        // Tested after each event, so the one that asked to stop is the last delivered.
        if (handler.stopRequested) return;
    }
}

void parseXml(MemberStream& member, XmlHandler& handler, const std::string& filePath) {
    const XmlSource source = [&member](char* buffer, std::size_t size) { return member.read(buffer, size); };
    parseXml(source, member.name(), handler, filePath);
}

}  // namespace terv::formats::xlsx
