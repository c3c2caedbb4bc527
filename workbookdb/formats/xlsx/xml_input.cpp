/*
 * Turns a stream of bytes in UTF-8, UTF-16 or Latin-1 into a UTF-8 window between cur and lim. The
 * constructor reads the head of the part into raw_ to choose the encoding, and those bytes are
 * handed out before the source is asked for more. refill slides the window forward and tops it up
 * through fetch, which picks the decoder. It also counts the lines and columns it discards, so
 * that where can still give positions in the whole part.
 */
#include "workbookdb/formats/xlsx/xml_input.h"

#include "workbookdb/formats/xlsx/package.h"
#include "workbookdb/formats/xlsx/xml_chars.h"

#include <algorithm>
#include <cstring>

namespace terv::formats::xlsx {

XmlInput::XmlInput(const XmlSource& source, const std::string& partName, const std::string& filePath)
    : source_(source), partName_(partName), filePath_(filePath),
      buffer_(new char[kXmlChunkSize]), bufferSize_(kXmlChunkSize) {
    cur = lim = buffer_.get();
    chooseEncoding();
}

void XmlInput::chooseEncoding() {
    // The first bytes tell UTF-16 from the rest; an 8-bit part may declare its encoding.
    raw_.resize(1024);
    std::size_t got = 0;
    while (got < raw_.size()) {
        // A source may return fewer bytes than asked, so a short read is not the end; zero is.
        const std::size_t n = source_(raw_.data() + got, raw_.size() - got);
        if (n == 0) {
            sourceDone_ = true;
            break;
        }
        got += n;
    }
    raw_.resize(got);
    const std::string_view head(raw_);
    // Past the end it gives 0x100, which equals no byte. With 0 instead, a part holding a lone '<'
    // would pass for UTF-16LE.
    const auto byte = [&](std::size_t i) { return i < head.size() ? static_cast<unsigned char>(head[i]) : 0x100u; };
    if (byte(0) == 0xFF && byte(1) == 0xFE) {
        encoding_ = Encoding::Utf16LE, rawAt_ = 2;
    } else if (byte(0) == 0xFE && byte(1) == 0xFF) {
        encoding_ = Encoding::Utf16BE, rawAt_ = 2;
    } else if (byte(0) == '<' && byte(1) == 0) {
        // There is no byte order mark here: the '<' is already text, so rawAt_ stays put and
        // nothing is skipped.
        encoding_ = Encoding::Utf16LE;
    } else if (byte(0) == 0 && byte(1) == '<') {
        encoding_ = Encoding::Utf16BE;
    } else {
        if (head.substr(0, 3) == "\xEF\xBB\xBF") rawAt_ = 3;
        const std::string_view rest = head.substr(rawAt_);
        if (rest.substr(0, 5) != "<?xml") return;
        const std::string_view declaration = rest.substr(0, rest.find("?>"));
        const auto at = declaration.find("encoding");
        if (at == std::string_view::npos) return;
        std::size_t p = at + 8;
        while (p < declaration.size() && (xmlchars::isSpace(declaration[p]) || declaration[p] == '=')) ++p;
        if (p >= declaration.size() || (declaration[p] != '"' && declaration[p] != '\'')) return;
        const auto close = declaration.find(declaration[p], p + 1);
        if (close == std::string_view::npos) return;
        const std::string_view name = declaration.substr(p + 1, close - p - 1);
        if (xmlchars::equalsAsciiIgnoringCase(name, "utf-8")) return;
        // ASCII is a subset of Latin-1, so one decoder serves both.
        if (xmlchars::equalsAsciiIgnoringCase(name, "iso-8859-1") || xmlchars::equalsAsciiIgnoringCase(name, "latin1") ||
            xmlchars::equalsAsciiIgnoringCase(name, "us-ascii") || xmlchars::equalsAsciiIgnoringCase(name, "ascii")) {
            encoding_ = Encoding::Latin1;
            return;
        }
        throw damaged(filePath_, partName_, "кодировка «" + std::string(name) + "» не поддерживается (нужна UTF-8 или UTF-16)");
    }
}

std::size_t XmlInput::fetchRaw(char* out, std::size_t room) {
    if (rawAt_ < raw_.size()) {
        const std::size_t n = std::min(room, raw_.size() - rawAt_);
        std::memcpy(out, raw_.data() + rawAt_, n);
        rawAt_ += n;
        return n;
    }
    if (sourceDone_) return 0;
    const std::size_t n = source_(out, room);
    if (n == 0) sourceDone_ = true;
    return n;
}

std::size_t XmlInput::transcodeUtf16(char* out, std::size_t room) {
    char* w = out;
    for (;;) {
        // Keep at least a surrogate pair's four bytes on hand while the source has more.
        if (raw_.size() - rawAt_ < 4 && !sourceDone_) {
            raw_.erase(0, rawAt_);
            rawAt_ = 0;
            const std::size_t held = raw_.size();
            raw_.resize(held + kXmlChunkSize);
            const std::size_t n = source_(raw_.data() + held, kXmlChunkSize);
            raw_.resize(held + n);
            if (n == 0) sourceDone_ = true;
            continue;
        }
        // Four bytes is the longest UTF-8 sequence, so a character is begun only if it surely
        // fits; the rest stays in raw_ for the next call.
        if (raw_.size() - rawAt_ < 2 || static_cast<std::size_t>(w - out) + 4 > room) break;
        const auto unit = [&](std::size_t at) {
            const auto a = static_cast<unsigned char>(raw_[at]);
            const auto b = static_cast<unsigned char>(raw_[at + 1]);
            return static_cast<std::uint32_t>(encoding_ == Encoding::Utf16LE ? (a | (b << 8)) : ((a << 8) | b));
        };
        std::uint32_t code = unit(rawAt_);
        if (code >= 0xD800 && code <= 0xDBFF) {
            // The top of the loop has already topped up raw_, so fewer than four bytes here means
            // that the source has ended.
            if (raw_.size() - rawAt_ < 4) throw damaged(filePath_, partName_, "текст UTF-16 обрывается посреди знака");
            const std::uint32_t low = unit(rawAt_ + 2);
            if (low < 0xDC00 || low > 0xDFFF) throw damaged(filePath_, partName_, "неверная суррогатная пара UTF-16");
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            rawAt_ += 4;
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            throw damaged(filePath_, partName_, "неверная суррогатная пара UTF-16");
        } else {
            rawAt_ += 2;
        }
        w = xmlchars::putUtf8(w, code);
    }
    // An odd last byte is reported in a call that decoded nothing else, so the text before it
    // reaches the reader first.
    if (w == out && raw_.size() - rawAt_ == 1) throw damaged(filePath_, partName_, "текст UTF-16 обрывается посреди знака");
    return static_cast<std::size_t>(w - out);
}

std::size_t XmlInput::fetch(char* out, std::size_t room) {
    switch (encoding_) {
    case Encoding::Utf8:
        return fetchRaw(out, room);
    case Encoding::Latin1: {
        // Each byte becomes at most two: read into the far half and widen from the front.
        const std::size_t half = room / 2;
        // After k bytes are widened the writer is at most at 2k and the next unread byte at half +
        // k or later, so with k up to half no unread byte is overwritten.
        char* far = out + room - half;
        const std::size_t n = fetchRaw(far, half);
        char* w = out;
        for (std::size_t i = 0; i < n; ++i) w = xmlchars::putUtf8(w, static_cast<unsigned char>(far[i]));
        return static_cast<std::size_t>(w - out);
    }
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        return transcodeUtf16(out, room);
    }
    return 0;
}

// Tries to make count bytes available from cur on. The contents move and the buffer may be
// replaced, so pointers into the window are invalid afterwards. Once the input has ended it
// returns false at once, whatever is still held.
bool XmlInput::refill(std::size_t count) {
    if (exhausted_) return false;
    // Drop what is consumed, counting its lines for the positions in messages.
    char* base = buffer_.get();
    const char* lastFeed = nullptr;
    for (const char* p = base; p < cur;) {
        const auto* feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(cur - p)));
        if (!feed) break;
        ++linesDropped_;
        lastFeed = feed;
        p = feed + 1;
    }
    // The column is the number of bytes dropped since the last line feed: dropping "ab\ncd" leaves
    // 2, and dropping "ef" next makes it 4.
    if (lastFeed) {
        columnDropped_ = static_cast<std::uint64_t>(cur - lastFeed - 1);
    } else {
        columnDropped_ += static_cast<std::uint64_t>(cur - base);
    }
    const auto held = static_cast<std::size_t>(lim - cur);
    std::memmove(base, cur, held);
    if (bufferSize_ < count || bufferSize_ - held < kXmlChunkSize / 2) {
        // Left uninitialised: every byte is written before it is read, and a part that never
        // fills the window never touches its pages.
        const std::size_t size = std::max(bufferSize_ * 2, count + kXmlChunkSize);
        std::unique_ptr<char[]> grown(new char[size]);
        std::memcpy(grown.get(), base, held);
        buffer_ = std::move(grown);
        bufferSize_ = size;
        base = buffer_.get();
    }
    cur = base;
    lim = base + held;
    while (static_cast<std::size_t>(lim - cur) < count && !exhausted_) {
        const std::size_t got = fetch(lim, bufferSize_ - static_cast<std::size_t>(lim - base));
        // Zero from fetch means the end of the input; a short result just makes another round.
        if (got == 0) exhausted_ = true;
        lim += got;
    }
    return static_cast<std::size_t>(lim - cur) >= count;
}

// The pointer must lie within the filled part of the buffer. Line and column are one-based, and
// columns count UTF-8 bytes, not characters.
std::pair<std::uint64_t, std::uint64_t> XmlInput::where(const char* at) const {
    const char* base = buffer_.get();
    std::uint64_t feeds = 0;
    for (const char* p = base; p < at; ++p) feeds += *p == '\n';
    const std::uint64_t line = linesDropped_ + linesHidden_ + feeds + 1;
    // With no feed before the pointer, the line may have begun in dropped text, so its dropped
    // bytes are added.
    if (feeds == 0) return {line, columnDropped_ + static_cast<std::uint64_t>(at - base) + 1};
    return {line, static_cast<std::uint64_t>(at - xmlchars::lastOf(base, at, '\n'))};
}

}  // namespace terv::formats::xlsx
