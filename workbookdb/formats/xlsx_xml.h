#pragma once
// XML parts of a package parsed as a stream: expat is fed fixed-size chunks straight from
// the inflating member, so no part is ever held whole in memory. Parts come from outside:
// document type declarations (and with them every entity trick) are refused, and so is
// nesting deeper than any spreadsheet writer produces.

#include "workbookdb/formats/xlsx_package.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace terv::formats::xlsx {

inline constexpr int kMaxXmlDepth = 256;

// Attributes as expat gives them: name, value, name, value, ..., null.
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

// The local part of an element or attribute name that may hold a namespace.
std::string_view localNameOf(std::string_view qualified);

}  // namespace terv::formats::xlsx
