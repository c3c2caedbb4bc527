#pragma once
// Our own XML reader for the parts of a package, pulled one event at a time. Parts are
// streamed through a window that is refilled from the inflating member, so none is ever held
// whole. Sheets are dense with small elements; a general parser calling back for each of them
// costs several times the inflating itself, so the sheet and string readers pull events and
// skip what they do not need without looking inside.
//
// What is accepted is XML 1.0 as spreadsheet writers produce it: UTF-8 (with or without a byte
// order mark), UTF-16 (with a byte order mark, or recognisable from "<?"), or a declared
// ISO-8859-1 / US-ASCII; elements, attributes, the five predefined entities and character
// references, comments, processing instructions and CDATA. A document type declaration (and
// with it every entity trick) is refused, so is any other encoding, nesting deeper than
// kMaxXmlDepth, and a single tag longer than kMaxXmlTagBytes. Namespace prefixes are dropped:
// callers see local names.

#include "workbookdb/formats/limits.h"
#include "workbookdb/formats/xlsx/xml_input.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace terv::formats::xlsx {

// The local part of an element or attribute name that may hold a namespace.
std::string_view localNameOf(std::string_view qualified);

// Whether text may stand in an XML document: well-formed UTF-8 of characters XML allows
// (no control characters other than tab, line feed and carriage return, no U+FFFE/U+FFFF).
bool isXmlText(std::string_view text);

class XmlReader {
public:
    enum class Event : std::uint8_t { StartElement, EndElement, Text, End };

    XmlReader(const XmlSource& source, const std::string& partName, const std::string& filePath);

    // Character data reaches the caller unchecked: the caller checks with isXmlText what it
    // keeps, and is spared checking the many texts it skips. Attribute values are always checked.
    void leaveTextUnchecked() { checkText_ = false; }

    // The next event. An empty element <x/> gives StartElement and then EndElement.
    Event next();

    // The element just started or ended, without its prefix. Valid until the next call.
    std::string_view name() const { return name_; }
    // Of the element just started: the value of the attribute with this local name, or null.
    // Valid until the next call.
    const char* attribute(std::string_view localName) const;
    // name, value, name, value, ..., null; names without prefix, namespace declarations left out.
    const char** attributes() { return attributes_.data(); }
    // The text of a Text event, references decoded. Long texts may come in several events.
    std::string_view text() const { return text_; }
    // How many elements are open (the one just started counts, the one just ended does not).
    int depth() const { return depth_; }

    // Right after StartElement: passes over the element's content and end without events.
    void skipElement();
    // Right after StartElement: appends the element's text content (child elements' texts too)
    // to `out` and moves past its end. Returns false when it grows past `limit` bytes.
    bool appendContentText(std::string& out, std::size_t limit);

    // A fast lane for readers that know the usual shape of their part. The unread bytes,
    // at least `count` of them where the part has that many (empty while an empty element's
    // end is still to come). A caller may consume complete elements there, each from its start
    // tag through its own end tag, with consume(), which leaves the reader as it was; anything
    // it does not recognise goes through next(). The view dies at the next call.
    std::string_view window(std::size_t count);
    void consume(std::size_t bytes) { in_.cur += bytes; }
    // The start tag of an element with content, read there by the caller: moves past its
    // `bytes` and counts the element open, as next() would have.
    void enterElement(std::string_view qualifiedName, std::size_t bytes);
    // When the window begins with the end tag of the innermost open element, exactly as
    // "</name>", moves past it and returns true, as next() would have given EndElement.
    bool leaveElement();

private:
    [[noreturn]] void malformed(const char* at, const std::string& what) const;
    std::string_view top() const { return std::string_view(openNames_).substr(openAt_.back()); }
    void push(std::string_view name);
    void pop();

    bool readText();
    void deliver(const char* begin, const char* end);
    const char* entity(const char* p, const char* end, std::string& out) const;
    char* decodeInPlace(char* begin, char* end, bool attribute);
    bool startTag();
    void endTag(bool report);
    void instruction();
    bool declarationOrComment(bool report);
    void skipThrough(std::string_view terminator, const char* unclosed);
    bool cdata(bool report);
    void finish() const;

    XmlInput in_;
    const std::string& partName_;
    const std::string& filePath_;
    bool checkText_ = true;
    int depth_ = 0;
    bool rootSeen_ = false;
    bool pendingEnd_ = false;            // an empty element's end comes next
    std::string_view name_;
    std::string_view text_;
    std::string decoded_;                // text with references or line ends decoded
    std::string openNames_;              // the qualified names of the open elements, one after another
    std::vector<std::size_t> openAt_;    // where each begins in openNames_
    std::vector<const char*> attributes_;
};

}  // namespace terv::formats::xlsx
