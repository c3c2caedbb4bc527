#pragma once
// XML parts of a package, for the readers of the small parts (workbook, relationships,
// styles): events pushed to a handler. The sheets and the shared strings pull their events
// from XmlReader (xlsx_xml_reader.h) directly, which also reads the parts underneath this.

#include "workbookdb/formats/xlsx/package.h"

#include <cstddef>
#include <functional>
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

// Fills up to `size` bytes of `buffer`; 0 only at the end of the part.
using XmlSource = std::function<std::size_t(char* buffer, std::size_t size)>;

// Parses the whole member (or up to a handler's stop). Handlers may throw FormatError; it
// reaches the caller unchanged. Malformed XML throws FormatError naming the member and line.
void parseXml(MemberStream& member, XmlHandler& handler, const std::string& filePath);

// The same over any source of bytes; `partName` names the part in messages.
void parseXml(const XmlSource& source, const std::string& partName, XmlHandler& handler, const std::string& filePath);

// The local part of an element or attribute name that may hold a namespace.
std::string_view localNameOf(std::string_view qualified);

// Whether text may stand in an XML document: well-formed UTF-8 of characters XML allows
// (no control characters other than tab, line feed and carriage return, no U+FFFE/U+FFFF).
bool isXmlText(std::string_view text);

}  // namespace terv::formats::xlsx
