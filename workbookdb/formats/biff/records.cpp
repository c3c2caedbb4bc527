#include "workbookdb/formats/biff/records.h"

#include "workbookdb/formats/biff/little_endian.h"
#include "workbookdb/formats/format_error.h"
#include "workbookdb/formats/limits.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace terv::formats::biff {
namespace {

// Read ahead this much at a time: records are small and read in order.
constexpr std::size_t kReadAhead = 64 * 1024;

std::string hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
    return text;
}

[[noreturn]] void streamCutShort() {
    throw FormatError(FormatError::Kind::Damaged, "книга повреждена: поток Workbook обрывается посреди записи");
}

}  // namespace

// Counts bodies only: the four-byte headers between pieces are not part of the spans.
std::size_t Record::size() const {
    std::size_t total = 0;
    for (const auto& piece : pieces) total += piece.size();
    return total;
}

void failRecord(std::uint16_t type, std::size_t offset, const std::string& what) {
    throw FormatError(FormatError::Kind::Damaged, "книга повреждена: запись 0x" + hex4(type) + " по смещению " +
                                                      std::to_string(offset) + " в потоке Workbook: " + what);
}

namespace {

// The windows of a workbook are opened one after another (its globals, a sheet, its strings),
// each wanting its read-ahead: one buffer serves them in turn, rather than sixteen fresh pages
// faulted in for each. One grown for an unusually long record is let go.
thread_local std::vector<std::uint8_t> spareWindow;
constexpr std::size_t kLargestSpareWindow = 4 * kReadAhead;

}  // namespace

StreamWindow::StreamWindow(const CompoundStream& stream) : stream_(stream) { buffer_.swap(spareWindow); }

StreamWindow::~StreamWindow() {
    if (buffer_.capacity() <= kLargestSpareWindow && buffer_.capacity() > spareWindow.capacity()) spareWindow.swap(buffer_);
}

const std::uint8_t* StreamWindow::at(std::uint64_t from, std::size_t count) {
    if (const std::uint8_t* bytes = held(from, count)) return bytes;
    // Every reader checks its lengths against the stream before it asks.
    if (from > stream_.size() || count > stream_.size() - from)
        throw FormatError(FormatError::Kind::Damaged, "книга повреждена: чтение за концом потока Workbook");
    // Takes at least the read-ahead, more for a larger request, and never past the stream's end:
    // asking for 4 bytes with 1000 left loads 1000, while asking for 70000 with plenty left loads
    // 70000.
    const std::size_t size =
        static_cast<std::size_t>(std::min<std::uint64_t>(std::max(count, kReadAhead), stream_.size() - from));
    // The buffer grows but never shrinks, so size_, not buffer_.size(), says how many bytes are
    // current. Growing may move the buffer, and the read overwrites it, so earlier pointers end
    // here.
    if (buffer_.size() < size) buffer_.resize(size);
    stream_.read(from, buffer_.data(), size);
    at_ = from;
    size_ = size;
    return buffer_.data();
}

RecordReader::RecordReader(const CompoundStream& stream, std::uint64_t offset)
    : stream_(stream), position_(offset), window_(stream) {
    // An offset equal to the size is accepted and simply means no records. Keeping position_
    // within the size also stops the later "size minus position" subtractions from wrapping.
    if (offset > stream.size())
        throw FormatError(FormatError::Kind::Damaged,
                          "книга повреждена: ссылка на смещение " + std::to_string(offset) + " за концом потока Workbook");
}

bool RecordReader::extent(RecordExtent& out, bool headersOnly) {
    std::uint64_t at = position_;
    out.offset = position_;
    out.bodySize = 0;
    bool first = true;
    for (;;) {
        const std::uint64_t left = stream_.size() - at;
        if (left == 0) {
            if (first) return false;
            break;
        }
        if (left < 4) {
            // Up to three stray bytes after a complete record end that record normally; the next
            // call starts on them and throws.
            if (!first) break;
            streamCutShort();
        }
        // A record passed over is not read: only the headers of its pieces, four bytes each.
        std::uint8_t own[4];
        const std::uint8_t* header = own;
        if (headersOnly) {
            stream_.read(at, own, sizeof own);
        } else {
            header = window_.at(at, 4);
        }
        const std::uint16_t pieceType = le16(header);
        const std::uint16_t length = le16(header + 2);
        // Here `at` still points to the foreign header, so the extent ends just before it and the
        // next record starts there.
        if (!first && pieceType != record::kContinue) break;
        if (length > left - 4)
            throw FormatError(FormatError::Kind::Damaged, "книга повреждена: запись 0x" + hex4(pieceType) + " по смещению " +
                                                              std::to_string(at) + " длиннее остатка потока Workbook");
        if (first) out.type = pieceType;
        first = false;
        // A body of 8000 bytes with a CONTINUE of 100 moves `at` by 8004 + 104 = 8108, while
        // bodySize becomes 8100.
        at += 4u + length;
        out.bodySize += length;
    }
    out.end = at;
    return true;
}

bool RecordReader::peekType(std::uint16_t& type) {
    const std::uint64_t left = stream_.size() - position_;
    if (left == 0) return false;
    if (left < 4) streamCutShort();
    type = le16(window_.at(position_, 4));
    return true;
}

// At the stream's end the position stays put and the result has type 0, end 0 and bodySize 0.
RecordExtent RecordReader::skip() {
    RecordExtent where;
    if (extent(where, true)) position_ = where.end;
    return where;
}

bool RecordReader::next(Record& out) {
    out.pieces.clear();
    // Nearly every record is one piece whose next record is already in the window.
    if (const std::uint8_t* header = window_.held(position_, 4)) {
        const std::uint64_t end = position_ + 4 + le16(header + 2);
        // The window is contiguous, so holding the following header proves that the whole body
        // before it is held too, and no separate length check is needed.
        const std::uint8_t* following = window_.held(end, 4);
        if (following && le16(following) != record::kContinue) {
            out.type = le16(header);
            out.offset = static_cast<std::size_t>(position_);
            out.pieces.emplace_back(header + 4, le16(header + 2));
            position_ = end;
            return true;
        }
    }
    RecordExtent where;
    if (!extent(where, false)) return false;
    // Checked before the window is asked for the record, so an oversized one never makes the
    // buffer grow. The span measured includes the piece headers.
    if (where.end - position_ > kMaxHeldRecordBytes)
        throw FormatError(FormatError::Kind::LimitExceeded,
                          "книга отклонена: запись 0x" + hex4(where.type) + " по смещению " + std::to_string(position_) +
                              " вместе с продолжениями длиннее " + std::to_string(kMaxHeldRecordBytes >> 20) + " МиБ");
    // The record and its pieces are held together, so a cursor may read across them.
    const std::uint8_t* base = window_.at(position_, static_cast<std::size_t>(where.end - position_));
    out.type = where.type;
    out.offset = static_cast<std::size_t>(position_);
    for (std::uint64_t at = 0; at < where.end - position_;) {
        const std::uint16_t length = le16(base + at + 2);
        out.pieces.emplace_back(base + at + 4, length);
        at += 4u + length;
    }
    position_ = where.end;
    return true;
}

// Keeps a pointer to the record, which must outlive the cursor with its pieces unchanged.
RecordCursor::RecordCursor(const Record& record)
    : record_(&record), type_(record.type), offset_(record.offset), total_(record.size()) {
    if (!record.pieces.empty()) {
        piece_ = record.pieces.front().data();
        pieceSize_ = record.pieces.front().size();
    }
}

RecordCursor::RecordCursor(StreamWindow& window, const RecordExtent& extent)
    : window_(&window), nextPieceAt_(extent.offset), end_(extent.end), type_(extent.type),
      offset_(static_cast<std::size_t>(extent.offset)), total_(extent.bodySize) {
    // nextPieceAt_ starts at the record's own header, so the first piece is entered just like a
    // CONTINUE. An extent from the stream's end has end 0 and enters nothing.
    if (hasNextPiece()) enterNextPiece();
}

bool RecordCursor::hasNextPiece() const {
    return record_ ? pieceIndex_ + 1 < record_->pieces.size() : nextPieceAt_ < end_;
}

// Only called when hasNextPiece().
void RecordCursor::enterNextPiece() {
    if (record_) {
        const auto& piece = record_->pieces[++pieceIndex_];
        piece_ = piece.data();
        pieceSize_ = piece.size();
    } else {
        // The lengths were checked against the stream when the record's extent was taken; the
        // whole piece is in the window until the next one is entered.
        const std::uint16_t length = le16(window_->at(nextPieceAt_, 4) + 2);
        // This call may refill the buffer, so the length was copied out first and the header
        // pointer is not reused.
        piece_ = window_->at(nextPieceAt_, 4u + length) + 4;
        pieceSize_ = length;
        nextPieceAt_ += 4u + length;
    }
    pos_ = 0;
}

// Steps over finished (or empty) pieces; only called when bytes remain, so a later piece has some.
void RecordCursor::advanceToData() {
    while (pos_ == pieceSize_) enterNextPiece();
}

void RecordCursor::fail(const std::string& what) const { failRecord(type_, offset_, what); }

void RecordCursor::nextPiece() {
    // Skipping what is left of this piece is never wanted: callers arrive here at its end.
    if (!hasNextPiece()) fail("строка длиннее своей записи");
    // Counts any unread rest as consumed, which keeps remaining() equal to the bytes of the later
    // pieces.
    consumed_ += leftInPiece();
    enterNextPiece();
}

std::uint8_t RecordCursor::u8Across() {
    if (remaining() < 1) fail("запись короче своего содержимого");
    advanceToData();
    const std::uint8_t value = piece_[pos_];
    ++pos_;
    ++consumed_;
    return value;
}

// On null the position is unchanged, so the caller can fall back to smaller reads.
const std::uint8_t* RecordCursor::inPiece(std::size_t count) {
    if (pieceSize_ - pos_ < count) return nullptr;
    return advance(count);
}

std::uint16_t RecordCursor::u16Across() {
    // Low byte first, in its own statement to fix the order: a piece ending in 0x34 followed by
    // one starting with 0x12 gives 0x1234.
    const std::uint16_t low = u8();
    return static_cast<std::uint16_t>(low | (u8() << 8));
}

std::uint32_t RecordCursor::u32Across() {
    const std::uint32_t low = u16();
    return low | (static_cast<std::uint32_t>(u16()) << 16);
}

double RecordCursor::f64() {
    double value;
    if (const std::uint8_t* p = inPiece(8)) {
        const std::uint64_t bits = le64(p);
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    std::uint64_t bits = u32();
    bits |= static_cast<std::uint64_t>(u32()) << 32;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::span<const std::uint8_t> RecordCursor::take(std::size_t count) {
    // Does not cross pieces, even when later ones hold enough bytes; the caller moves on with
    // nextPiece() first.
    if (count > leftInPiece()) fail("запись короче своего содержимого");
    const std::span<const std::uint8_t> bytes(piece_ + pos_, count);
    pos_ += count;
    consumed_ += count;
    return bytes;
}

void RecordCursor::skip(std::uint64_t count) {
    // Checking the total up front means a failed skip moves nothing. Skipping 10 with 4 left in
    // the piece takes 4, then 6 from the next.
    if (count > remaining()) fail("запись короче своего содержимого");
    while (count > 0) {
        advanceToData();
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(count, leftInPiece()));
        pos_ += step;
        consumed_ += step;
        count -= step;
    }
}

}  // namespace terv::formats::biff
