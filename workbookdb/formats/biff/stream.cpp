/*
 * Walks the records of a workbook stream one at a time and pulls chosen strings out of the shared
 * string table without holding that table whole. StreamRecordReader moves a position from record
 * to record: next() hands out bodies in place, while skip() reports where a record lies so that it
 * can be read later. readWantedSharedStrings takes such an offset and body size and decodes the
 * table through TableCursor, which crosses CONTINUE pieces over its own Window. Both paths read
 * through a buffer that a refill overwrites, so pointers into it are short-lived.
 */
#include "workbookdb/formats/biff/stream.h"

#include "workbookdb/formats/biff/strings.h"
#include "workbookdb/formats/format_error.h"
#include "workbookdb/formats/limits.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace terv::formats::biff {

namespace {

// Read ahead this much at a time: records are small and read in order.
constexpr std::size_t kReadAhead = 64 * 1024;

// Bits of a string's flags byte: two bytes per character instead of one, a 32-bit size of a
// trailing block present, a 16-bit count of formatting runs present. In the flags byte that
// restarts characters in a CONTINUE piece, readCharacters looks at the first bit alone.
constexpr std::uint8_t kHighByte = 0x01;
constexpr std::uint8_t kExtended = 0x04;
constexpr std::uint8_t kRich = 0x08;

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::string hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
    return text;
}

// A window on the stream, refilled forward as reading moves on.
class Window {
public:
    explicit Window(const CompoundStream& stream) : stream_(stream) {}

    // `count` bytes at `from`, which lie within the stream; valid until the next call.
    const std::uint8_t* at(std::uint64_t from, std::size_t count) {
        if (from >= at_ && from + count <= at_ + size_) return buffer_.data() + (from - at_);
        // Compared by subtraction, since from + count could wrap round for a huge offset; the
        // first test keeps the subtraction itself from wrapping.
        if (from > stream_.size() || count > stream_.size() - from)
            throw FormatError(FormatError::Kind::Damaged, "книга повреждена: таблица строк выходит за конец потока Workbook");
        // At least the read-ahead, but no further than the stream's end: 4 bytes asked for with
        // 1000 left reads 1000.
        const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(std::max(count, kReadAhead), stream_.size() - from));
        // The buffer grows but does not shrink, so size_, not buffer_.size(), tells how many bytes
        // are valid.
        if (buffer_.size() < size) buffer_.resize(size);
        stream_.read(from, buffer_.data(), size);
        at_ = from;
        size_ = size;
        return buffer_.data();
    }

private:
    const CompoundStream& stream_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t at_ = 0;
    std::size_t size_ = 0;
};

// The pieces of the shared string table read one after another, as RecordCursor reads a held
// record: reads move on to the next piece by themselves.
class TableCursor {
public:
    // bodySize must be the sum of the bodies of the table's record and its CONTINUE pieces,
    // headers left out, as StreamRecordReader::skip reports it.
    TableCursor(const CompoundStream& stream, std::uint64_t sstOffset, std::uint64_t bodySize)
        : window_(stream), offset_(sstOffset), total_(bodySize) {
        const std::uint8_t* header = window_.at(sstOffset, 4);
        pos_ = sstOffset + 4;
        pieceEnd_ = pos_ + le16(header + 2);
    }

    // Errors name the table's own record and offset, even when the trouble lies in a later
    // CONTINUE piece.
    [[noreturn]] void fail(const std::string& what) const { failRecord(0x00FC, static_cast<std::size_t>(offset_), what); }

    std::uint64_t remaining() const { return total_ - consumed_; }
    std::uint64_t leftInPiece() const { return pieceEnd_ - pos_; }

    // Moves on explicitly, where the caller must see the piece boundary; u8 and skip cross it
    // silently. With a total of 20 and a first piece of 12, the move is allowed at its end because
    // 12 < 20; from the last piece it fails.
    void nextPiece() {
        if (consumed_ + leftInPiece() >= total_) fail("строка длиннее своей записи");
        consumed_ += leftInPiece();
        pos_ = pieceEnd_;
        enterPiece();
    }

    // The remaining() check comes first: it means a later piece still has a byte, so the loop can
    // step over empty pieces and stop.
    std::uint8_t u8() {
        if (remaining() < 1) fail("запись короче своего содержимого");
        while (pos_ == pieceEnd_) enterPiece();
        const std::uint8_t value = *window_.at(pos_, 1);
        ++pos_;
        ++consumed_;
        return value;
    }
    std::uint16_t u16() {
        // The low byte is read in a statement of its own, because the order of two u8() calls in
        // one expression is not fixed. Going byte by byte also lets the number straddle two
        // pieces.
        const std::uint16_t low = u8();
        return static_cast<std::uint16_t>(low | (u8() << 8));
    }
    std::uint32_t u32() {
        const std::uint32_t low = u16();
        return low | (static_cast<std::uint32_t>(u16()) << 16);
    }

    // The next `count` bytes, all in the current piece.
    const std::uint8_t* take(std::size_t count) {
        if (count > leftInPiece()) fail("запись короче своего содержимого");
        const std::uint8_t* bytes = window_.at(pos_, count);
        pos_ += count;
        consumed_ += count;
        return bytes;
    }

    void skip(std::uint64_t count) {
        if (count > remaining()) fail("запись короче своего содержимого");
        while (count > 0) {
            while (pos_ == pieceEnd_) enterPiece();
            const std::uint64_t step = std::min(count, leftInPiece());
            pos_ += step;
            consumed_ += step;
            count -= step;
        }
    }

private:
    // At a piece's end with bytes still to come: the CONTINUE record there holds them.
    void enterPiece() {
        // pos_ counts stream bytes, headers included, while consumed_ counts body bytes, so
        // stepping over a header leaves consumed_ alone.
        const std::uint8_t* header = window_.at(pos_, 4);
        if (le16(header) != record::kContinue) fail("строка длиннее своей записи");
        const std::uint64_t start = pos_ + 4;
        pieceEnd_ = start + le16(header + 2);
        pos_ = start;
    }

    Window window_;
    std::uint64_t offset_;
    std::uint64_t total_;
    std::uint64_t consumed_ = 0;
    std::uint64_t pos_ = 0;
    std::uint64_t pieceEnd_ = 0;
};

// `count` characters whose flags byte has been read; kept in `out` as UTF-8 when it is given.
void readCharacters(TableCursor& cursor, std::size_t count, bool highByte, std::string* out, std::u16string& units) {
    // A character takes at least one byte, so this bounds `count` by the data present before units
    // is resized.
    if (count > cursor.remaining()) cursor.fail("строка длиннее своей записи");
    if (out) units.resize(count);
    std::size_t filled = 0;
    while (filled < count) {
        // Characters that go on in a new piece start with a fresh flags byte, and the width may
        // change there. Of 10 one-byte characters with 6 bytes left, 6 are taken here; if the next
        // flags byte is 0x01, the other 4 take 8 bytes. The loop then starts again, as the new
        // piece may hold nothing after its flags.
        if (cursor.leftInPiece() == 0) {
            cursor.nextPiece();
            highByte = (cursor.u8() & kHighByte) != 0;
            continue;
        }
        const std::size_t width = highByte ? 2 : 1;
        const std::size_t here = static_cast<std::size_t>(std::min<std::uint64_t>(count - filled, cursor.leftInPiece() / width));
        // Happens when one byte is left in the piece and characters are two bytes wide: 1 / 2
        // gives 0.
        if (here == 0) cursor.fail("символ строки разрезан между записями");
        const std::uint8_t* bytes = cursor.take(here * width);
        if (out) {
            char16_t* to = units.data() + filled;
            if (highByte) {
                for (std::size_t i = 0; i < here; ++i) to[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
            } else {
                // One-byte characters are the low halves of UTF-16 units, so widening them is the
                // whole conversion.
                for (std::size_t i = 0; i < here; ++i) to[i] = bytes[i];
            }
        }
        filled += here;
    }
    if (out) *out = utf16ToUtf8(units);
}

}  // namespace

StreamRecordReader::StreamRecordReader(const CompoundStream& stream, std::uint64_t offset)
    : stream_(stream), position_(offset) {
    // An offset equal to the size is accepted and reads as the stream's end. Keeping position_
    // within the stream is what lets the later size() - position_ subtractions not wrap.
    if (offset > stream.size())
        throw FormatError(FormatError::Kind::Damaged,
                          "книга повреждена: ссылка на смещение " + std::to_string(offset) + " за концом потока Workbook");
}

// The range must lie within the stream: callers check it first, and nothing here does. A refill
// invalidates pointers given out before, including the pieces of a Record.
const std::uint8_t* StreamRecordReader::window(std::uint64_t from, std::size_t count) {
    if (from >= bufferAt_ && from + count <= bufferAt_ + bufferSize_) return buffer_.data() + (from - bufferAt_);
    const std::size_t size =
        static_cast<std::size_t>(std::min<std::uint64_t>(std::max(count, kReadAhead), stream_.size() - from));
    if (buffer_.size() < size) buffer_.resize(size);
    stream_.read(from, buffer_.data(), size);
    bufferAt_ = from;
    bufferSize_ = size;
    return buffer_.data();
}

// Leaves position_ alone; callers move it once they accept the record. A body of 10 followed by a
// CONTINUE of 6 gives bodySize 16 and an end 24 bytes on, two headers included.
bool StreamRecordReader::extent(std::uint16_t& type, std::uint64_t& end, std::uint64_t& bodySize, bool headersOnly) {
    std::uint64_t at = position_;
    bodySize = 0;
    bool first = true;
    for (;;) {
        const std::uint64_t left = stream_.size() - at;
        if (left == 0) {
            if (first) return false;
            break;
        }
        if (left < 4) {
            // One to three stray bytes after a complete record do not spoil it; they become an
            // error when the next record is asked for.
            if (!first) break;
            throw FormatError(FormatError::Kind::Damaged, "книга повреждена: поток Workbook обрывается посреди записи");
        }
        // A record passed over is not read: only the headers of its pieces, four bytes each.
        std::uint8_t own[4];
        const std::uint8_t* header = own;
        if (headersOnly) {
            stream_.read(at, own, sizeof own);
        } else {
            header = window(at, 4);
        }
        const std::uint16_t pieceType = le16(header);
        const std::uint16_t length = le16(header + 2);
        if (!first && pieceType != record::kContinue) break;
        if (length > left - 4)
            throw FormatError(FormatError::Kind::Damaged, "книга повреждена: запись 0x" + hex4(pieceType) + " по смещению " +
                                                              std::to_string(at) + " длиннее остатка потока Workbook");
        if (first) type = pieceType;
        first = false;
        at += 4u + length;
        bodySize += length;
    }
    end = at;
    return true;
}

// May refill the window, so finish with the record last returned by next() before calling this.
bool StreamRecordReader::peekType(std::uint16_t& type) {
    const std::uint64_t left = stream_.size() - position_;
    if (left == 0) return false;
    if (left < 4) throw FormatError(FormatError::Kind::Damaged, "книга повреждена: поток Workbook обрывается посреди записи");
    type = le16(window(position_, 4));
    return true;
}

// At the stream's end nothing moves: offset is the end itself and bodySize is 0.
void StreamRecordReader::skip(std::uint64_t& offset, std::uint64_t& bodySize) {
    std::uint16_t type = 0;
    std::uint64_t end = 0;
    offset = position_;
    if (extent(type, end, bodySize, true)) position_ = end;
}

bool StreamRecordReader::next(Record& out) {
    out.pieces.clear();
    // Nearly every record is one piece whose next record is already in the window.
    if (position_ >= bufferAt_ && position_ + 4 <= bufferAt_ + bufferSize_) {
        const std::uint8_t* header = buffer_.data() + (position_ - bufferAt_);
        const std::uint64_t end = position_ + 4 + le16(header + 2);
        // The following header must be in the window too, as it alone shows that no CONTINUE comes
        // next. Otherwise, as for the stream's last record, the slower path below decides.
        if (end + 4 <= bufferAt_ + bufferSize_ && le16(buffer_.data() + (end - bufferAt_)) != record::kContinue) {
            out.type = le16(header);
            out.offset = static_cast<std::size_t>(position_);
            out.pieces.emplace_back(header + 4, le16(header + 2));
            position_ = end;
            return true;
        }
    }
    std::uint16_t type = 0;
    std::uint64_t end = 0;
    std::uint64_t bodySize = 0;
    if (!extent(type, end, bodySize, false)) return false;
    // The limit counts the piece headers as well as the bodies, and is checked before the buffer
    // grows to hold them.
    if (end - position_ > kMaxHeldRecordBytes)
        throw FormatError(FormatError::Kind::LimitExceeded,
                          "книга отклонена: запись 0x" + hex4(type) + " по смещению " + std::to_string(position_) +
                              " вместе с продолжениями длиннее " + std::to_string(kMaxHeldRecordBytes >> 20) + " МиБ");
    // The record and its pieces are held together, so a cursor may read across them.
    const std::uint8_t* base = window(position_, static_cast<std::size_t>(end - position_));
    out.type = type;
    out.offset = static_cast<std::size_t>(position_);
    for (std::uint64_t at = 0; at < end - position_;) {
        const std::uint16_t length = le16(base + at + 2);
        out.pieces.emplace_back(base + at + 4, length);
        at += 4u + length;
    }
    position_ = end;
    return true;
}

// `wanted` must be strictly ascending: the table is walked once, and an index repeated or out of
// order would not be met again, so the walk would run on to the table's end and fail. The result
// matches `wanted` place for place: for {2, 5}, strings 0, 1, 3 and 4 are passed over, 2 and 5
// land in places 0 and 1, and reading stops.
std::vector<std::string> readWantedSharedStrings(const CompoundStream& stream, std::uint64_t sstOffset,
                                                 std::uint64_t bodySize, const std::vector<std::uint32_t>& wanted) {
    std::vector<std::string> strings(wanted.size());
    if (wanted.empty()) return strings;
    TableCursor cursor(stream, sstOffset, bodySize);
    cursor.u32();  // total references to the table: not needed
    cursor.u32();  // the count, checked against the record when the workbook was opened
    std::u16string units;
    std::size_t next = 0;
    for (std::uint32_t index = 0; next < wanted.size(); ++index) {
        const std::size_t count = cursor.u16();
        const std::uint8_t flags = cursor.u8();
        std::uint64_t runs = 0;
        std::uint64_t extended = 0;
        // These two fields come in this order, before the characters, though the data they measure
        // comes after them.
        if (flags & kRich) runs = cursor.u16();
        if (flags & kExtended) extended = cursor.u32();
        const bool keep = wanted[next] == index;
        readCharacters(cursor, count, (flags & kHighByte) != 0, keep ? &strings[next] : nullptr, units);
        if (keep) ++next;
        // Formatting runs are four bytes each; the phonetic block is skipped whole.
        const std::uint64_t trailing = runs * 4 + extended;
        if (trailing > cursor.remaining()) cursor.fail("оформление строки длиннее своей записи");
        cursor.skip(trailing);
    }
    return strings;
}

}  // namespace terv::formats::biff
