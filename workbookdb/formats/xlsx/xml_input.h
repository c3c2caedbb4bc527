#pragma once
// The input of the XML reader: a part's bytes, pulled from the inflating member, decoded into
// UTF-8 (from UTF-16 or Latin-1 where the part is so written) and held in a window the
// tokenizer reads and refills. Line and column of a byte in the window, for messages.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace terv::formats::xlsx {

inline constexpr std::size_t kXmlChunkSize = 64 * 1024;

// Fills up to `size` bytes of `buffer`; 0 only at the end of the part.
using XmlSource = std::function<std::size_t(char* buffer, std::size_t size)>;

// A window [cur, lim) on the part as UTF-8, refilled from the source as reading moves on.
// Bytes before `cur` are consumed: a refill may drop them and move the rest, so every pointer
// into the window dies at a refill.
class XmlInput {
public:
    XmlInput(const XmlSource& source, const std::string& partName, const std::string& filePath);

    char* cur = nullptr;
    char* lim = nullptr;

    // Makes at least `count` bytes available from `cur`. False when the part ends first.
    bool want(std::size_t count) { return static_cast<std::size_t>(lim - cur) >= count || refill(count); }
    // At least one byte more than now; false at the part's end.
    bool more() { return want(static_cast<std::size_t>(lim - cur) + 1); }
    bool exhausted() const { return exhausted_; }

    // Line (from 1) and column (from 1, in bytes) of a position in the window.
    std::pair<std::uint64_t, std::uint64_t> where(const char* at) const;
    // A line feed at `at` that the reader overwrites is counted as if it were still there.
    void hideLineFeed() { ++linesHidden_; }

private:
    enum class Encoding : std::uint8_t { Utf8, Utf16LE, Utf16BE, Latin1 };

    bool refill(std::size_t count);
    void chooseEncoding();
    std::size_t fetch(char* out, std::size_t room);
    std::size_t fetchRaw(char* out, std::size_t room);
    std::size_t transcodeUtf16(char* out, std::size_t room);

    const XmlSource& source_;
    const std::string& partName_;
    const std::string& filePath_;
    Encoding encoding_ = Encoding::Utf8;
    std::unique_ptr<char[]> buffer_;
    std::size_t bufferSize_;
    std::string raw_;                  // bytes read but not yet decoded
    std::size_t rawAt_ = 0;
    bool sourceDone_ = false;
    bool exhausted_ = false;
    std::uint64_t linesDropped_ = 0;   // line feeds in the bytes dropped so far
    std::uint64_t linesHidden_ = 0;
    std::uint64_t columnDropped_ = 0;  // bytes dropped since the last line feed
};

}  // namespace terv::formats::xlsx
