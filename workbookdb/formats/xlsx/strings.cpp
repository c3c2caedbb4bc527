#include "workbookdb/formats/xlsx/strings.h"

#include <algorithm>

namespace terv::formats::xlsx {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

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

// A plain string whole in the window takes this much at most.
constexpr std::size_t kCommonStringBytes = 16 * 1024;

// <si><t>text</t></si> or <si><t xml:space="preserve">text</t></si> at the start of `w`, the
// text without references or carriage returns when it is to be kept: the bytes it takes, or
// 0 for anything else (the reader takes over then).
std::size_t commonString(std::string_view w, std::string_view& text, bool kept) {
    constexpr std::string_view kPreserve = " xml:space=\"preserve\">";
    std::size_t at = 6;  // past "<si><t"
    if (w.size() > at && w[at] == '>') {
        ++at;
    } else if (w.substr(at, kPreserve.size()) == kPreserve) {
        at += kPreserve.size();
    } else {
        return 0;
    }
    const auto lt = w.find('<', at);
    constexpr std::string_view kEnd = "</t></si>";
    if (lt == std::string_view::npos || w.substr(lt, kEnd.size()) != kEnd) return 0;
    text = w.substr(at, lt - at);
    if (kept && (text.find('&') != std::string_view::npos || text.find('\r') != std::string_view::npos)) return 0;
    return lt + kEnd.size();
}

}  // namespace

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
                i += 6;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

bool readRichText(XmlReader& reader, std::string& out) {
    const int depth = reader.depth();
    for (;;) {
        switch (reader.next()) {
        case XmlReader::Event::EndElement:
            if (reader.depth() < depth) return true;
            break;
        case XmlReader::Event::StartElement:
            if (reader.name() == "t") {
                if (!reader.appendContentText(out, kMaxStringBytes)) return false;
            } else if (reader.name() == "rPh") {
                reader.skipElement();
            }
            break;
        case XmlReader::Event::Text:
        case XmlReader::Event::End:  // not before the element ends: an unclosed part throws
            break;
        }
    }
}

SharedStringReader::SharedStringReader(const ZipPackage& package, std::string member)
    : package_(package), member_(std::move(member)) {}

SharedStringReader::~SharedStringReader() = default;

SharedStrings SharedStringReader::read(const std::vector<std::uint32_t>& wanted, TextStore& texts) {
    SharedStrings table;
    if (wanted.empty()) return table;
    if (member_.empty()) throw damaged(package_.path(), "xl/sharedStrings.xml", "ячейки ссылаются на таблицу строк, которой нет");
    std::size_t next = 0;
    for (; next < wanted.size() && held(wanted[next]); ++next) {
        const std::uint32_t index = wanted[next];
        const std::size_t begin = index == 0 ? 0 : passed_[index - 1].end;
        keep(index, std::string_view(heldText_).substr(begin, passed_[index].end - begin), table, texts);
    }
    if (next == wanted.size()) return table;
    if (!reader_ || wanted[next] < nextIndex_) {
        // From the start: a string wanted lies behind the place the part was left at, and was not held.
        reader_.reset();
        stream_ = package_.open(member_);
        source_ = [this](char* buffer, std::size_t size) { return stream_->read(buffer, size); };
        reader_ = std::make_unique<XmlReader>(source_, member_, package_.path());
        reader_->leaveTextUnchecked();  // only the strings kept are checked
        nextIndex_ = 0;
    }
    try {
        readOn(wanted, next, table, texts);
    } catch (...) {
        reader_.reset();  // the part's place is lost: a later read starts again
        throw;
    }
    return table;
}

void SharedStringReader::keep(std::uint32_t index, std::string_view stored, SharedStrings& table, TextStore& texts) const {
    if (!isXmlText(stored))
        throw damaged(package_.path(), member_,
                      "строка " + std::to_string(index) + ": текст не в кодировке UTF-8 или с недопустимыми знаками");
    const std::string_view kept =
        stored.find("_x") == std::string_view::npos ? texts.keep(stored) : texts.keep(decodeEscapedText(stored));
    table.entries_.push_back(SharedStrings::Entry{index, kept});
}

void SharedStringReader::pass(const std::string_view* stored) {
    if (nextIndex_ != passed_.size() || roomSpent_) return;  // passed on an earlier way through the part
    // Each string takes its place in the list besides its text; the list's room counts too.
    const std::size_t text = stored ? stored->size() : 0;
    if (heldText_.size() + text + (passed_.size() + 1) * sizeof(Passed) > kHeldStringBytes) {
        roomSpent_ = true;
        return;
    }
    // Room for all at once: no copy as it fills, and pages never written are never touched.
    if (heldText_.capacity() < kHeldStringBytes) heldText_.reserve(kHeldStringBytes);
    if (stored) heldText_.append(*stored);
    passed_.push_back(Passed{static_cast<std::uint32_t>(heldText_.size()), stored != nullptr});
}

void SharedStringReader::readOn(const std::vector<std::uint32_t>& wanted, std::size_t next, SharedStrings& table, TextStore& texts) {
    XmlReader& reader = *reader_;
    std::uint32_t& index = nextIndex_;
    std::string text;
    while (next < wanted.size()) {
        // Nearly every string is one plain <t>, taken straight from the bytes.
        const std::string_view w = reader.window(kCommonStringBytes);
        if (w.substr(0, 6) == "<si><t") {
            std::string_view stored;
            const bool wantedHere = wanted[next] == index;
            if (const std::size_t length = commonString(w, stored, wantedHere)) {
                if (wantedHere) {
                    keep(index, stored, table, texts);
                    ++next;
                }
                // A text passed with references or carriage returns is not what a read would keep.
                const bool plain = wantedHere || (stored.find('&') == std::string_view::npos &&
                                                  stored.find('\r') == std::string_view::npos);
                pass(plain ? &stored : nullptr);
                reader.consume(length);
                ++index;
                continue;
            }
        }
        const XmlReader::Event event = reader.next();
        if (event == XmlReader::Event::End) break;
        if (event != XmlReader::Event::StartElement) continue;
        if (reader.name() != "si") {
            if (reader.depth() > 1) reader.skipElement();  // anything but the strings, under the root
            continue;
        }
        if (wanted[next] != index) {
            reader.skipElement();
            pass(nullptr);
            ++index;
            continue;
        }
        text.clear();
        if (!readRichText(reader, text))
            throw limitExceeded(package_.path(), member_, "строка " + std::to_string(index) + " длиннее " +
                                                              std::to_string(kMaxStringBytes) + " байт");
        keep(index, text, table, texts);
        ++next;
        const std::string_view stored = text;
        pass(&stored);
        ++index;
    }
}

}  // namespace terv::formats::xlsx
