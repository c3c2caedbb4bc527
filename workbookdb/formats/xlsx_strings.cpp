/*
 * Loads the requested entries of a workbook's shared string table and decodes the escapes in their
 * text. SharedStrings::load sorts the wanted indexes and runs a handler over the part, which
 * counts the items as they pass. The handler feeds the wanted ones to a RichTextCollector, stores
 * the result by index and asks the parse to stop after the last of them. Entries that were not
 * requested are not stored, so find gives null for them.
 */
#include "workbookdb/formats/xlsx_strings.h"

#include <algorithm>

namespace terv::formats::xlsx {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Three bytes are enough because the callers' codes come from four hex digits. 0x20AC becomes E2
// 82 AC.
void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Relies on wanted being ascending without duplicates, since each item is compared with one entry.
// With {2, 5}, items 0 and 1 pass, item 2 moves next_ on, and then 5 is awaited; with {2, 2} the
// second entry would block all later ones.
class SharedStringsHandler : public XmlHandler {
public:
    SharedStringsHandler(std::vector<std::uint32_t> wanted, const std::string& file, const std::string& member)
        : wanted_(std::move(wanted)), file_(file), member_(member) {}

    std::unordered_map<std::uint32_t, std::string> strings;

    void startElement(std::string_view name, const XmlAttributes&) override {
        if (name == "si") {
            inItem_ = true;
            collecting_ = next_ < wanted_.size() && wanted_[next_] == index_;
            text_.reset();
            return;
        }
        if (inItem_ && collecting_) text_.start(name);
    }

    void endElement(std::string_view name) override {
        if (name == "si") {
            if (collecting_) {
                strings.emplace(index_, text_.take());
                ++next_;
                if (next_ == wanted_.size()) stopRequested = true;
            }
            inItem_ = collecting_ = false;
            // Unwanted items count too, as an index is the item's place in the table.
            ++index_;
            return;
        }
        if (inItem_ && collecting_) text_.end(name);
    }

    void characters(std::string_view text) override {
        if (inItem_ && collecting_ && !text_.characters(text))
            throw limitExceeded(file_, member_, "строка " + std::to_string(index_) + " длиннее " +
                                                    std::to_string(kMaxStringBytes) + " байт");
    }

private:
    std::vector<std::uint32_t> wanted_;
    const std::string& file_;
    const std::string& member_;
    RichTextCollector text_;
    std::uint32_t index_ = 0;
    std::size_t next_ = 0;
    bool inItem_ = false;
    bool collecting_ = false;
};

}  // namespace

// Turns "_x000D_" into a carriage return. Decoded characters are not looked at again, so
// "_x005F_x000D_" gives the literal text "_x000D_": the first escape yields "_" and the rest no
// longer starts with one.
std::string decodeEscapedText(std::string_view text) {
    if (text.find("_x") == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_') {
            std::uint32_t code = 0;
            bool hex = true;
            for (std::size_t k = 2; k < 6; ++k) {
                const int digit = hexDigit(text[i + k]);
                if (digit < 0) hex = false;
                code = code * 16 + static_cast<std::uint32_t>(digit < 0 ? 0 : digit);
            }
            // Lone surrogates are no characters; leave such an escape as it stands.
            if (hex && !(code >= 0xD800 && code <= 0xDFFF)) {
                appendUtf8(out, code);
                // Six here and one from the loop pass over the seven characters of the escape.
                i += 6;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

void RichTextCollector::start(std::string_view name) {
    if (name == "rPh") ++inPhonetic_;
    else if (name == "t") ++inText_;
}

void RichTextCollector::end(std::string_view name) {
    if (name == "rPh") --inPhonetic_;
    else if (name == "t") --inText_;
}

// Takes text inside <t> but not inside <rPh>, and ignores the rest with true. False means the
// limit would be passed; nothing is appended then. The limit counts the text before its escapes
// are decoded.
bool RichTextCollector::characters(std::string_view text) {
    if (inText_ <= 0 || inPhonetic_ > 0) return true;
    if (text_.size() + text.size() > kMaxStringBytes) return false;
    text_.append(text);
    return true;
}

// Decoding waits for the whole text, because an escape may be split between two calls of
// characters.
std::string RichTextCollector::take() {
    std::string text = decodeEscapedText(text_);
    reset();
    return text;
}

void RichTextCollector::reset() {
    text_.clear();
    inText_ = 0;
    inPhonetic_ = 0;
}

SharedStrings SharedStrings::load(const ZipPackage& package, const std::string& member,
                                  std::vector<std::uint32_t> wanted) {
    SharedStrings table;
    // The handler needs this order: {7, 2, 7} becomes {2, 7}.
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    // Comes before the check for the part, so a workbook without a string table loads as long as
    // no cell refers to one.
    if (wanted.empty()) return table;
    if (member.empty()) throw damaged(package.path(), "xl/sharedStrings.xml", "ячейки ссылаются на таблицу строк, которой нет");
    SharedStringsHandler handler(std::move(wanted), package.path(), member);
    auto stream = package.open(member);
    parseXml(*stream, handler, package.path());
    table.strings_ = std::move(handler.strings);
    return table;
}

// Null also for an index past the table's end, which load does not report. The pointer is into the
// table and lives no longer than it.
const std::string* SharedStrings::find(std::uint32_t index) const {
    const auto found = strings_.find(index);
    return found == strings_.end() ? nullptr : &found->second;
}

}  // namespace terv::formats::xlsx
