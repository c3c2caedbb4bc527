#pragma once
// XML parts read by handlers, for the readers of the small parts (workbook, relationships,
// styles): the events of an XmlReader (xml_reader.h) pushed to a handler one after another.
// The sheets and the shared strings pull their events from XmlReader themselves.

#include "workbookdb/formats/xlsx/package.h"
#include "workbookdb/formats/xlsx/xml_reader.h"

#include <string>
#include <string_view>

namespace terv::formats::xlsx {

// Attributes as name, value, name, value, ..., null.
// Names carry no namespace: prefixes and namespace URIs are dropped before handlers see them.
class XmlAttributes {
public:
    explicit XmlAttributes(const char** raw) : raw_(raw) {}
    // The value of the attribute with this local name, or null.
    const char* get(std::string_view localName) const;

private:
    const char** raw_;
};

class XmlHandler {
public:
    virtual ~XmlHandler() = default;
    virtual void startElement(std::string_view localName, const XmlAttributes& attributes) = 0;
    virtual void endElement(std::string_view localName) = 0;
    virtual void characters(std::string_view text) { (void)text; }
    // Set from a handler to stop reading the part: nothing after the current element is parsed.
    bool stopRequested = false;
};

// Parses the whole member (or up to a handler's stop). Handlers may throw FormatError; it
// reaches the caller unchanged. Malformed XML throws FormatError naming the member and line.
void parseXml(MemberStream& member, XmlHandler& handler, const std::string& filePath);

// The same over any source of bytes; `partName` names the part in messages.
void parseXml(const XmlSource& source, const std::string& partName, XmlHandler& handler, const std::string& filePath);

}  // namespace terv::formats::xlsx
