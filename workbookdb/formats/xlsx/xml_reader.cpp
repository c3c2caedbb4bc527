#include "workbookdb/formats/xlsx/xml_reader.h"

#include "workbookdb/formats/xlsx/package.h"
#include "workbookdb/formats/xlsx/xml_chars.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace terv::formats::xlsx {

namespace {

using xmlchars::equalsAsciiIgnoringCase;
using xmlchars::isSpace;
using xmlchars::lastOf;
using xmlchars::putUtf8;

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

#if defined(__SSE2__)
// Sixteen bytes of printable ASCII, tabs, line ends and whole two-byte sequences (leads
// 0xC2..0xDF, each followed by a continuation byte): nearly all of a Russian form's text,
// spaces and digits mixed with letters. `carry` tells that the bytes before ended in a lead
// whose continuation must open these; it is set for the bytes after. False: a closer look.
bool sixteenPlainBytes(const unsigned char* p, unsigned& carry) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Compared as signed bytes: 0x80..0xFF are the negative ones.
    const __m128i printable = _mm_cmpgt_epi8(v, _mm_set1_epi8(0x1F));
    const __m128i lineBytes = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                                           _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
    const __m128i continuation = _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(0xC0)));
    const __m128i lead = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(0xC1))),
                                       _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(0xE0))));
    const auto ascii = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(printable, lineBytes)));
    const auto follows = static_cast<unsigned>(_mm_movemask_epi8(continuation));
    const auto leads = static_cast<unsigned>(_mm_movemask_epi8(lead));
    if ((ascii | follows | leads) != 0xFFFFu) return false;
    if (follows != (((leads << 1) | carry) & 0xFFFFu)) return false;
    carry = leads >> 15;
    return true;
}
#endif


// Name characters as spreadsheet parts use them: ASCII letters, digits and the name
// punctuation, and any byte of a non-ASCII letter (taken whole, without a closer look).
struct NameTable {
    bool start[256] = {};
    bool part[256] = {};
    constexpr NameTable() {
        for (int c = 0; c < 256; ++c) {
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
            start[c] = letter;
            part[c] = letter || (c >= '0' && c <= '9') || c == '-' || c == '.';
        }
    }
};
constexpr NameTable kNames;

bool isNameStart(char c) { return kNames.start[static_cast<unsigned char>(c)]; }
bool isNameChar(char c) { return kNames.part[static_cast<unsigned char>(c)]; }

bool isXmlChar(std::uint32_t code) {
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}


// Where a window may be cut without splitting a UTF-8 sequence: `end` itself, or the lead
// byte of the sequence that `end` would split.
const char* utf8Boundary(const char* begin, const char* end) {
    const char* p = end;
    for (int back = 0; back < 3 && p > begin && (static_cast<unsigned char>(p[-1]) & 0xC0) == 0x80; ++back) --p;
    if (p == begin) return end;
    const auto lead = static_cast<unsigned char>(p[-1]);
    const std::ptrdiff_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return (end - (p - 1) < length) ? p - 1 : end;
}


const char* findSequence(const char* begin, const char* end, std::string_view sequence) {
    const auto at = std::string_view(begin, static_cast<std::size_t>(end - begin)).find(sequence);
    return at == std::string_view::npos ? nullptr : begin + at;
}


std::string_view localPart(std::string_view qualified) {
    const auto colon = qualified.rfind(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// Printable ASCII without markup: nothing to decode or check.
bool isPlainValue(const char* begin, const char* end) {
    for (const char* p = begin; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c >= 0x80 || c == '&' || c == '<') return false;
    }
    return true;
}

std::string tagLimitText() { return "тег длиннее " + std::to_string(kMaxXmlTagBytes >> 20) + " МиБ"; }

}  // namespace

std::string_view localNameOf(std::string_view qualified) {
    const auto separator = qualified.find_last_of(" :");
    return separator == std::string_view::npos ? qualified : qualified.substr(separator + 1);
}

bool isXmlText(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
#if defined(__SSE2__)
    const unsigned char* wideFrom = p;  // after a closer look, the next place to try sixteen at once
#endif
    while (p < end) {
#if defined(__SSE2__)
        if (p >= wideFrom) {
            unsigned carry = 0;
            while (end - p >= 16 && sixteenPlainBytes(p, carry)) p += 16;
            // A lead byte that ended the last sixteen is looked at again with what follows it.
            if (carry != 0) --p;
            if (p == end) break;
            wideFrom = p + 16;
        }
#endif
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

// ---- the reader ------------------------------------------------------------------------------

XmlReader::XmlReader(const XmlSource& source, const std::string& partName, const std::string& filePath)
    : in_(source, partName, filePath), partName_(partName), filePath_(filePath) {
    if (in_.want(6) && std::memcmp(in_.cur, "<?xml", 5) == 0 && isSpace(in_.cur[5])) {
        in_.cur += 5;
        skipThrough("?>", "объявление XML не закрыто");
    }
}

void XmlReader::malformed(const char* at, const std::string& what) const {
    const auto [line, column] = in_.where(at);
    throw damaged(filePath_, partName_, "ошибка XML в строке " + std::to_string(line) + ", позиции " +
                                            std::to_string(column) + " (" + what + ")");
}

void XmlReader::push(std::string_view name) {
    openAt_.push_back(openNames_.size());
    openNames_.append(name);
}

void XmlReader::pop() {
    openNames_.resize(openAt_.back());
    openAt_.pop_back();
}

void XmlReader::finish() const {
    if (depth_ > 0) malformed(in_.cur, "часть обрывается, элемент <" + std::string(top()) + "> не закрыт");
    if (!rootSeen_) malformed(in_.cur, "в части нет ни одного элемента");
}

XmlReader::Event XmlReader::next() {
    if (pendingEnd_) {
        pendingEnd_ = false;
        --depth_;
        return Event::EndElement;  // name_ still names the empty element
    }
    for (;;) {
        if (in_.cur == in_.lim && !in_.more()) {
            finish();
            name_ = {};
            return Event::End;
        }
        if (*in_.cur != '<') {
            if (readText()) return Event::Text;
            continue;
        }
        if (!in_.want(2)) malformed(in_.cur, "часть обрывается посреди разметки");
        switch (in_.cur[1]) {
        case '/':
            endTag(true);
            return Event::EndElement;
        case '?':
            instruction();
            continue;
        case '!':
            if (declarationOrComment(true)) return Event::Text;
            continue;
        default:
            while (!startTag()) {
                if (static_cast<std::size_t>(in_.lim - in_.cur) >= kMaxXmlTagBytes)
                    throw limitExceeded(filePath_, partName_, tagLimitText());
                if (!in_.more()) malformed(in_.cur, "часть обрывается посреди тега");
            }
            return Event::StartElement;
        }
    }
}

std::string_view XmlReader::window(std::size_t count) {
    if (pendingEnd_ || depth_ == 0) return {};
    in_.want(count);
    return std::string_view(in_.cur, static_cast<std::size_t>(in_.lim - in_.cur));
}

void XmlReader::enterElement(std::string_view qualifiedName, std::size_t bytes) {
    if (depth_ >= kMaxXmlDepth)
        throw limitExceeded(filePath_, partName_, "вложенность элементов глубже " + std::to_string(kMaxXmlDepth));
    push(qualifiedName);
    ++depth_;
    in_.cur += bytes;
}

bool XmlReader::leaveElement() {
    if (pendingEnd_ || openAt_.empty()) return false;
    const std::string_view name = top();
    if (!in_.want(name.size() + 3)) return false;
    const char* p = in_.cur;
    if (p[0] != '<' || p[1] != '/' || std::memcmp(p + 2, name.data(), name.size()) != 0 || p[name.size() + 2] != '>') return false;
    in_.cur += name.size() + 3;
    pop();
    --depth_;
    return true;
}

const char* XmlReader::attribute(std::string_view localName) const {
    for (std::size_t i = 0; i + 1 < attributes_.size(); i += 2)
        if (localName == attributes_[i]) return attributes_[i + 1];
    return nullptr;
}

// ---- character data ------------------------------------------------------------------------

bool XmlReader::readText() {
    char* start = in_.cur;
    const auto* lt = static_cast<const char*>(std::memchr(start, '<', static_cast<std::size_t>(in_.lim - start)));
    const char* stop = lt ? lt : in_.lim;
    if (!lt && !in_.exhausted()) {
        // The window ends inside the text: keep back what the next bytes may complete.
        stop = utf8Boundary(start, stop);
        if (stop > start && stop[-1] == '\r') --stop;
        const char* amp = lastOf(std::max<const char*>(start, stop - 12), stop, '&');
        if (amp && !std::memchr(amp, ';', static_cast<std::size_t>(stop - amp))) stop = amp;
        if (stop == start) {
            in_.more();
            return false;
        }
    }
    in_.cur = const_cast<char*>(stop);
    if (depth_ == 0) {
        for (const char* p = start; p < stop; ++p)
            if (!isSpace(*p)) malformed(p, rootSeen_ ? "текст после корневого элемента" : "текст до корневого элемента");
        return false;
    }
    deliver(start, stop);
    return true;
}

void XmlReader::deliver(const char* begin, const char* end) {
    const auto size = static_cast<std::size_t>(end - begin);
    if (std::memchr(begin, '&', size) || std::memchr(begin, '\r', size)) {
        // Decoding never lengthens the text, so it is done where it stands.
        char* first = const_cast<char*>(begin);
        end = decodeInPlace(first, const_cast<char*>(end), false);
    }
    text_ = std::string_view(begin, static_cast<std::size_t>(end - begin));
    if (checkText_ && !isXmlText(text_)) malformed(begin, "недопустимый знак в тексте");
}

// A reference at `p` (its '&'): writes what it stands for at `out` and returns the byte after it.
const char* XmlReader::entity(const char* p, const char* end, std::string& out) const {
    const auto* semicolon =
        static_cast<const char*>(std::memchr(p, ';', static_cast<std::size_t>(std::min<std::ptrdiff_t>(end - p, 12))));
    if (!semicolon) malformed(p, "незавершённая ссылка &");
    const std::string_view name(p + 1, static_cast<std::size_t>(semicolon - p - 1));
    if (name == "lt") {
        out += '<';
    } else if (name == "gt") {
        out += '>';
    } else if (name == "amp") {
        out += '&';
    } else if (name == "quot") {
        out += '"';
    } else if (name == "apos") {
        out += '\'';
    } else if (name.size() >= 2 && name[0] == '#') {
        const bool hex = name[1] == 'x';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        std::uint32_t code = 0;
        if (digits.empty()) malformed(p, "пустая ссылка на символ");
        for (const char c : digits) {
            int digit = -1;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            if (digit < 0) malformed(p, "неверная ссылка на символ &" + std::string(name) + ";");
            code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
            if (code > 0x10FFFF) break;
        }
        if (!isXmlChar(code)) malformed(p, "ссылка на недопустимый символ &" + std::string(name) + ";");
        char bytes[4];
        out.append(bytes, static_cast<std::size_t>(putUtf8(bytes, code) - bytes));
    } else {
        malformed(p, "неизвестная сущность &" + std::string(name) + ";");
    }
    return semicolon + 1;
}

// References decoded and line ends normalised; in attribute values every line end and tab
// becomes a space. What a reference stands for is never longer than the reference itself.
char* XmlReader::decodeInPlace(char* begin, char* end, bool attribute) {
    char* w = begin;
    std::string scratch;
    for (char* p = begin; p < end;) {
        const char c = *p;
        if (c == '&') {
            scratch.clear();
            p = const_cast<char*>(entity(p, end, scratch));
            std::memcpy(w, scratch.data(), scratch.size());
            w += scratch.size();
        } else if (c == '\r') {
            const bool pair = p + 1 < end && p[1] == '\n';
            if (pair && attribute) in_.hideLineFeed();
            *w++ = attribute ? ' ' : '\n';
            p += pair ? 2 : 1;
        } else if (attribute && (c == '\n' || c == '\t')) {
            if (c == '\n') in_.hideLineFeed();
            *w++ = ' ';
            ++p;
        } else {
            *w++ = *p++;
        }
    }
    return w;
}

// ---- markup --------------------------------------------------------------------------------

// False when the window ends before the tag does (nothing is consumed then).
bool XmlReader::startTag() {
    char* p = in_.cur + 1;
    char* const lim = in_.lim;
    if (!isNameStart(*p)) malformed(p, "неверное имя элемента");
    char* nameEnd = p;
    while (nameEnd < lim && isNameChar(*nameEnd)) ++nameEnd;
    if (nameEnd == lim) return false;

    struct Raw {
        char* name;
        char* nameEnd;
        char* value;
        char* valueEnd;
    };
    Raw raw[16];
    std::vector<Raw> more;
    std::size_t count = 0;
    const auto add = [&](const Raw& a) {
        if (count == kMaxXmlAttributes)
            throw limitExceeded(filePath_, partName_, "у тега больше " + std::to_string(kMaxXmlAttributes) + " атрибутов");
        if (count < 16) raw[count] = a;
        else more.push_back(a);
        ++count;
    };
    const auto at = [&](std::size_t i) -> Raw& { return i < 16 ? raw[i] : more[i - 16]; };

    p = nameEnd;
    bool empty = false;
    for (;;) {
        const char* beforeSpace = p;
        while (p < lim && isSpace(*p)) ++p;
        if (p == lim) return false;
        if (*p == '>') {
            ++p;
            break;
        }
        if (*p == '/') {
            if (p + 1 == lim) return false;
            if (p[1] != '>') malformed(p, "после / в теге нет >");
            empty = true;
            p += 2;
            break;
        }
        if (p == beforeSpace) malformed(p, "атрибуты не разделены пробелом");
        if (!isNameStart(*p)) malformed(p, "неверное имя атрибута");
        char* attributeName = p;
        while (p < lim && isNameChar(*p)) ++p;
        char* attributeNameEnd = p;
        while (p < lim && isSpace(*p)) ++p;
        if (p == lim) return false;
        if (*p != '=') malformed(p, "у атрибута нет значения");
        ++p;
        while (p < lim && isSpace(*p)) ++p;
        if (p == lim) return false;
        const char quote = *p;
        if (quote != '"' && quote != '\'') malformed(p, "значение атрибута не в кавычках");
        char* value = p + 1;
        auto* valueEnd = static_cast<char*>(std::memchr(value, quote, static_cast<std::size_t>(lim - value)));
        if (!valueEnd) return false;
        add(Raw{attributeName, attributeNameEnd, value, valueEnd});
        p = valueEnd + 1;
    }

    const std::string_view qualified(in_.cur + 1, static_cast<std::size_t>(nameEnd - in_.cur - 1));
    if (rootSeen_ && depth_ == 0) malformed(in_.cur, "второй корневой элемент <" + std::string(qualified) + ">");
    if (depth_ >= kMaxXmlDepth)
        throw limitExceeded(filePath_, partName_, "вложенность элементов глубже " + std::to_string(kMaxXmlDepth));

    const auto nameOf = [](const Raw& a) { return std::string_view(a.name, static_cast<std::size_t>(a.nameEnd - a.name)); };
    const auto repeated = [&](const Raw& a) { malformed(a.name, "атрибут " + std::string(nameOf(a)) + " повторён"); };
    if (count <= 16) {
        // A writer's tag: a handful of names, compared pairwise faster than hashed.
        for (std::size_t i = 1; i < count; ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (nameOf(raw[i]) == nameOf(raw[j])) repeated(raw[i]);
    } else {
        // Many names: each looked up once in an open table at most half full.
        std::size_t slots = 64;
        while (slots < 2 * count) slots *= 2;
        std::vector<const Raw*> table(slots, nullptr);
        for (std::size_t i = 0; i < count; ++i) {
            const Raw& a = at(i);
            std::size_t slot = std::hash<std::string_view>{}(nameOf(a)) & (slots - 1);
            for (; table[slot]; slot = (slot + 1) & (slots - 1))
                if (nameOf(*table[slot]) == nameOf(a)) repeated(a);
            table[slot] = &a;
        }
    }

    // The tag is whole: its attributes become name, value, ..., null right here in the window,
    // each ended by a zero written over the byte after it.
    attributes_.clear();
    for (std::size_t i = 0; i < count; ++i) {
        Raw& a = at(i);
        const std::string_view attributeName = nameOf(a);
        if (!isPlainValue(a.value, a.valueEnd)) {
            if (std::memchr(a.value, '<', static_cast<std::size_t>(a.valueEnd - a.value)))
                malformed(a.value, "знак < в значении атрибута " + std::string(attributeName));
            char* decodedEnd = decodeInPlace(a.value, a.valueEnd, true);
            if (!isXmlText(std::string_view(a.value, static_cast<std::size_t>(decodedEnd - a.value))))
                malformed(a.value, "недопустимый знак в значении атрибута " + std::string(attributeName));
            a.valueEnd = decodedEnd;
        }
        if (attributeName == "xmlns" || attributeName.substr(0, 6) == "xmlns:") continue;
        const std::string_view local = localPart(attributeName);
        if (*a.nameEnd == '\n') in_.hideLineFeed();
        *a.nameEnd = '\0';
        *a.valueEnd = '\0';
        attributes_.push_back(local.data());
        attributes_.push_back(a.value);
    }
    attributes_.push_back(nullptr);

    ++depth_;
    rootSeen_ = true;
    if (empty) {
        pendingEnd_ = true;
    } else {
        push(qualified);
    }
    name_ = localPart(qualified);
    in_.cur = p;
    return true;
}

void XmlReader::endTag(bool report) {
    char* p = nullptr;
    for (;;) {
        p = in_.cur + 2;
        while (p < in_.lim && isNameChar(*p)) ++p;
        while (p < in_.lim && isSpace(*p)) ++p;
        if (p < in_.lim) break;
        if (static_cast<std::size_t>(in_.lim - in_.cur) >= kMaxXmlTagBytes)
            throw limitExceeded(filePath_, partName_, tagLimitText());
        if (!in_.more()) malformed(in_.cur, "часть обрывается посреди закрывающего тега");
    }
    const char* nameEnd = in_.cur + 2;
    while (nameEnd < p && isNameChar(*nameEnd)) ++nameEnd;
    const std::string_view qualified(in_.cur + 2, static_cast<std::size_t>(nameEnd - in_.cur - 2));
    if (*p != '>') malformed(p, "лишнее в закрывающем теге </" + std::string(qualified) + ">");
    if (openAt_.empty()) malformed(in_.cur, "закрывающий тег </" + std::string(qualified) + "> без открывающего");
    if (qualified != top())
        malformed(in_.cur, "закрывающий тег </" + std::string(qualified) + "> вместо </" + std::string(top()) + ">");
    pop();
    --depth_;
    if (report) name_ = localPart(qualified);  // stays in the window until the next call
    in_.cur = p + 1;
}

void XmlReader::instruction() {
    in_.want(6);
    const char* p = in_.cur + 2;
    const char* nameEnd = p;
    while (nameEnd < in_.lim && isNameChar(*nameEnd)) ++nameEnd;
    if (equalsAsciiIgnoringCase(std::string_view(p, static_cast<std::size_t>(nameEnd - p)), "xml") &&
        (nameEnd == in_.lim || isSpace(*nameEnd) || *nameEnd == '?'))
        malformed(in_.cur, "объявление XML не в начале части");
    in_.cur += 2;
    skipThrough("?>", "инструкция <? не закрыта");
}

// Returns true when a CDATA section's text is ready as a Text event.
bool XmlReader::declarationOrComment(bool report) {
    in_.want(9);
    const std::string_view head(in_.cur, static_cast<std::size_t>(std::min<std::ptrdiff_t>(in_.lim - in_.cur, 9)));
    if (head.substr(0, 4) == "<!--") {
        in_.cur += 4;
        skipThrough("-->", "комментарий не закрыт");
        return false;
    }
    if (head == "<![CDATA[") {
        if (depth_ == 0) malformed(in_.cur, "раздел CDATA вне корневого элемента");
        in_.cur += 9;
        return cdata(report);
    }
    if (head == "<!DOCTYPE") {
        // No part of a workbook has a document type; one is only ever there to declare entities.
        throw damaged(filePath_, partName_, "объявление DTD в части книги не допускается");
    }
    malformed(in_.cur, "неизвестная разметка <!");
}

void XmlReader::skipThrough(std::string_view terminator, const char* unclosed) {
    for (;;) {
        if (const char* found = findSequence(in_.cur, in_.lim, terminator)) {
            in_.cur = const_cast<char*>(found) + terminator.size();
            return;
        }
        if (in_.exhausted()) malformed(in_.cur, unclosed);
        const std::size_t keep = std::min<std::size_t>(terminator.size() - 1, static_cast<std::size_t>(in_.lim - in_.cur));
        in_.cur = in_.lim - keep;
        in_.more();
    }
}

// A CDATA section is taken whole (writers use them rarely and for short texts): no references
// in it, only line ends to normalise.
bool XmlReader::cdata(bool report) {
    decoded_.clear();
    for (;;) {
        const char* found = findSequence(in_.cur, in_.lim, "]]>");
        const char* stop = found ? found : in_.lim - std::min<std::ptrdiff_t>(2, in_.lim - in_.cur);
        if (report) {
            if (decoded_.size() + static_cast<std::size_t>(stop - in_.cur) > kMaxXmlTagBytes)
                throw limitExceeded(filePath_, partName_, "раздел CDATA длиннее " + std::to_string(kMaxXmlTagBytes >> 20) + " МиБ");
            decoded_.append(in_.cur, static_cast<std::size_t>(stop - in_.cur));
        }
        if (found) {
            in_.cur = const_cast<char*>(found) + 3;
            break;
        }
        if (in_.exhausted()) malformed(in_.cur, "раздел CDATA не закрыт");
        in_.cur = const_cast<char*>(stop);
        in_.more();
    }
    if (!report) return false;
    std::size_t w = 0;
    for (std::size_t r = 0; r < decoded_.size(); ++r) {
        if (decoded_[r] == '\r') {
            decoded_[w++] = '\n';
            if (r + 1 < decoded_.size() && decoded_[r + 1] == '\n') ++r;
        } else {
            decoded_[w++] = decoded_[r];
        }
    }
    decoded_.resize(w);
    text_ = decoded_;
    if (checkText_ && !isXmlText(text_)) malformed(in_.cur, "недопустимый знак в разделе CDATA");
    return !text_.empty();
}

// ---- passing over what is not needed ---------------------------------------------------------

void XmlReader::skipElement() {
    if (pendingEnd_) {
        pendingEnd_ = false;
        --depth_;
        return;
    }
    const int target = depth_ - 1;
    while (depth_ > target) {
        const auto* lt = static_cast<char*>(std::memchr(in_.cur, '<', static_cast<std::size_t>(in_.lim - in_.cur)));
        if (!lt) {
            in_.cur = in_.lim;
            if (!in_.more()) malformed(in_.cur, "часть обрывается, элемент <" + std::string(top()) + "> не закрыт");
            continue;
        }
        in_.cur = const_cast<char*>(lt);
        if (!in_.want(2)) malformed(in_.cur, "часть обрывается посреди разметки");
        switch (in_.cur[1]) {
        case '/':
            endTag(false);
            break;
        case '?':
            instruction();
            break;
        case '!':
            declarationOrComment(false);
            break;
        default: {
            // Only the name and the end of the tag matter here; quoted values may hold '>'.
            for (;;) {
                char* p = in_.cur + 1;
                if (!isNameStart(*p)) malformed(p, "неверное имя элемента");
                while (p < in_.lim && isNameChar(*p)) ++p;
                const char* nameEnd = p;
                bool whole = false;
                while (p < in_.lim) {
                    const char c = *p;
                    if (c == '"' || c == '\'') {
                        auto* close = static_cast<char*>(std::memchr(p + 1, c, static_cast<std::size_t>(in_.lim - p - 1)));
                        if (!close) break;
                        p = close + 1;
                    } else if (c == '>') {
                        whole = true;
                        break;
                    } else if (c == '<') {
                        malformed(p, "знак < внутри тега");
                    } else {
                        ++p;
                    }
                }
                if (whole) {
                    if (depth_ >= kMaxXmlDepth)
                        throw limitExceeded(filePath_, partName_, "вложенность элементов глубже " + std::to_string(kMaxXmlDepth));
                    if (p[-1] != '/') {
                        push(std::string_view(in_.cur + 1, static_cast<std::size_t>(nameEnd - in_.cur - 1)));
                        ++depth_;
                    }
                    in_.cur = p + 1;
                    break;
                }
                if (static_cast<std::size_t>(in_.lim - in_.cur) >= kMaxXmlTagBytes)
                    throw limitExceeded(filePath_, partName_, tagLimitText());
                if (!in_.more()) malformed(in_.cur, "часть обрывается посреди тега");
            }
        }
        }
    }
}

bool XmlReader::appendContentText(std::string& out, std::size_t limit) {
    if (pendingEnd_) {
        pendingEnd_ = false;
        --depth_;
        return true;
    }
    // Nearly always the text and then the element's own end: take both at once.
    const std::string_view qualified = top();
    for (;;) {
        const auto* lt = static_cast<char*>(std::memchr(in_.cur, '<', static_cast<std::size_t>(in_.lim - in_.cur)));
        const std::size_t closing = qualified.size() + 3;
        if (!lt || static_cast<std::size_t>(in_.lim - lt) < closing) {
            if (in_.exhausted() || static_cast<std::size_t>(in_.lim - in_.cur) >= kMaxXmlTagBytes) break;
            in_.more();
            continue;
        }
        if (lt[1] != '/' || std::memcmp(lt + 2, qualified.data(), qualified.size()) != 0 || lt[closing - 1] != '>') break;
        char* begin = in_.cur;
        char* end = const_cast<char*>(lt);
        if (std::memchr(begin, '&', static_cast<std::size_t>(end - begin)) || std::memchr(begin, '\r', static_cast<std::size_t>(end - begin)))
            end = decodeInPlace(begin, end, false);
        if (out.size() + static_cast<std::size_t>(end - begin) > limit) return false;
        out.append(begin, static_cast<std::size_t>(end - begin));
        if (checkText_ && !isXmlText(std::string_view(begin, static_cast<std::size_t>(end - begin))))
            malformed(begin, "недопустимый знак в тексте");
        in_.cur = const_cast<char*>(lt) + closing;
        pop();
        --depth_;
        return true;
    }
    // Anything else (child elements, comments, a long text): event by event.
    const int target = depth_ - 1;
    while (depth_ > target) {
        if (next() == Event::Text) {
            if (out.size() + text_.size() > limit) return false;
            out.append(text_);
        }
    }
    return true;
}

}  // namespace terv::formats::xlsx
