/*
 * Reduces the styles part to one yes-or-no per cell format: does it show a number as a date?
 * StylesHandler gathers the custom format codes and the number format id of each cell format while
 * parseXml streams the part. Styles::load resolves the ids only after that, and keeps nothing but
 * the flags.
 */
#include "workbookdb/formats/xlsx/styles.h"

#include "workbookdb/formats/number_format.h"
#include "workbookdb/formats/xlsx/xml_handler.h"

#include <charconv>
#include <cstring>
#include <map>
#include <optional>

namespace terv::formats::xlsx {

namespace {

// The whole text must be a number that fits: "14" gives 14, while "14x", "-1", an empty text and a
// null pointer give nothing.
std::optional<std::uint32_t> toIndex(const char* text) {
    if (!text) return std::nullopt;
    std::uint32_t value = 0;
    const char* end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

class StylesHandler : public XmlHandler {
public:
    std::map<std::uint32_t, std::string> customFormats;
    std::vector<std::uint32_t> cellFormats;  // numFmtId of each cell format, in order

    void startElement(std::string_view name, const XmlAttributes& attributes) override {
        if (name == "numFmt") {
            const auto id = toIndex(attributes.get("numFmtId"));
            const char* code = attributes.get("formatCode");
            if (id && code) customFormats[*id] = code;
        } else if (name == "cellXfs") {
            inCellFormats_ = true;
        } else if (name == "xf" && inCellFormats_) {
            // A missing or malformed id becomes 0 instead of being skipped, because cells refer to
            // formats by position: one entry left out would shift all that follow.
            cellFormats.push_back(toIndex(attributes.get("numFmtId")).value_or(0));
        }
    }
    void endElement(std::string_view name) override {
        if (name == "cellXfs") {
            inCellFormats_ = false;
            stopRequested = true;  // nothing after the cell formats matters here
        }
    }

private:
    bool inCellFormats_ = false;
};

}  // namespace

Styles Styles::load(const ZipPackage& package, const std::string& member) {
    Styles styles;
    // Without a styles part no index has a flag, so isDateStyle answers false for each.
    if (member.empty()) return styles;
    StylesHandler handler;
    auto stream = package.open(member);
    parseXml(*stream, handler, package.path());
    styles.dateStyles_.reserve(handler.cellFormats.size());
    for (const std::uint32_t id : handler.cellFormats) {
        // A code the workbook defines for an id wins over the built-in meaning of that id.
        const auto custom = handler.customFormats.find(id);
        styles.dateStyles_.push_back(custom != handler.customFormats.end() ? isDateTimeFormatCode(custom->second)
                                                                           : isBuiltInDateTimeFormat(id));
    }
    return styles;
}

}  // namespace terv::formats::xlsx
