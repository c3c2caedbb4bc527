#pragma once
// The record layer of the Workbook stream (BIFF8) and of the Book stream (BIFF5/BIFF7): a record
// is a 16-bit type, a 16-bit length and its body; a body too long for one record goes on in the
// CONTINUE records right after it.
// Records are read from the compound file as they are needed, through a window that holds
// little more than the record being read, so a large workbook is never held whole.

#include "workbookdb/formats/biff/compound_file.h"
#include "workbookdb/formats/biff/little_endian.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace terv::formats::biff {

namespace record {
inline constexpr std::uint16_t kFormula = 0x0006;
inline constexpr std::uint16_t kEof = 0x000A;
inline constexpr std::uint16_t kExternSheet = 0x0017;
inline constexpr std::uint16_t kName = 0x0018;
inline constexpr std::uint16_t kDateMode = 0x0022;
inline constexpr std::uint16_t kFilePass = 0x002F;
inline constexpr std::uint16_t kContinue = 0x003C;
inline constexpr std::uint16_t kCodePage = 0x0042;
inline constexpr std::uint16_t kBoundSheet = 0x0085;
inline constexpr std::uint16_t kMulRk = 0x00BD;
inline constexpr std::uint16_t kMulBlank = 0x00BE;
inline constexpr std::uint16_t kRString = 0x00D6;
inline constexpr std::uint16_t kDbCell = 0x00D7;
inline constexpr std::uint16_t kXf = 0x00E0;
inline constexpr std::uint16_t kSst = 0x00FC;
inline constexpr std::uint16_t kLabelSst = 0x00FD;
inline constexpr std::uint16_t kSupBook = 0x01AE;
inline constexpr std::uint16_t kDimension = 0x0200;
inline constexpr std::uint16_t kBlank = 0x0201;
inline constexpr std::uint16_t kRow = 0x0208;
inline constexpr std::uint16_t kNumber = 0x0203;
inline constexpr std::uint16_t kLabel = 0x0204;
inline constexpr std::uint16_t kBoolErr = 0x0205;
inline constexpr std::uint16_t kString = 0x0207;
inline constexpr std::uint16_t kRk = 0x027E;
inline constexpr std::uint16_t kFormat = 0x041E;
inline constexpr std::uint16_t kBof = 0x0809;
// Beginning-of-file records of the versions before BIFF5 that this reader refuses.
inline constexpr std::uint16_t kBofBiff2 = 0x0009;
inline constexpr std::uint16_t kBofBiff3 = 0x0209;
inline constexpr std::uint16_t kBofBiff4 = 0x0409;
}  // namespace record

// A record held whole.
struct Record {
    std::uint16_t type = 0;
    std::size_t offset = 0;  // of the record's header in the stream
    // The record's own body, then the body of each CONTINUE record that follows it.
    std::vector<std::span<const std::uint8_t>> pieces;

    std::size_t size() const;
};

// Where a record lies in the stream, without its content.
struct RecordExtent {
    std::uint16_t type = 0;
    std::uint64_t offset = 0;    // of the record's header
    std::uint64_t end = 0;       // just past its last CONTINUE piece
    std::uint64_t bodySize = 0;  // the bodies of all its pieces
};

// Throws FormatError(Damaged) naming the record of this type at this offset of the stream.
[[noreturn]] void failRecord(std::uint16_t type, std::size_t offset, const std::string& what);

// A window on a stream, refilled forward as reading moves on.
class StreamWindow {
public:
    explicit StreamWindow(const CompoundStream& stream);
    ~StreamWindow();
    StreamWindow(const StreamWindow&) = delete;
    StreamWindow& operator=(const StreamWindow&) = delete;

    // `count` bytes at `from`, which lie within the stream; valid until the next call.
    const std::uint8_t* at(std::uint64_t from, std::size_t count);
    // The same when the window holds them already, otherwise null.
    const std::uint8_t* held(std::uint64_t from, std::size_t count) const {
        return from >= at_ && from + count <= at_ + size_ ? buffer_.data() + (from - at_) : nullptr;
    }

private:
    const CompoundStream& stream_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t at_ = 0;
    std::size_t size_ = 0;
};

// Walks the records of a stream from a given offset. Every length is checked against the
// stream; a record that claims to run past its end is an error, not a short read.
class RecordReader {
public:
    RecordReader(const CompoundStream& stream, std::uint64_t offset);

    // The next record with its CONTINUE pieces, held until the next call; false at the
    // stream's end. A record longer than kMaxHeldRecordBytes is refused.
    bool next(Record& out);
    // The type of the next record, without moving on; false at the stream's end.
    bool peekType(std::uint16_t& type);
    // Moves past the next record and its CONTINUE pieces without holding them: where it lies,
    // for a RecordCursor to read it in place later.
    RecordExtent skip();

private:
    // Walks the headers of the next record and its pieces; false at the stream's end.
    bool extent(RecordExtent& out, bool headersOnly);

    const CompoundStream& stream_;
    std::uint64_t position_;
    StreamWindow window_;
};

// Reads a record's body as one run of bytes across its pieces. Strings need to know where a
// piece ends (each CONTINUE restarts the character array with a flags byte), hence the piece
// accessors.
class RecordCursor {
public:
    // A record held whole.
    explicit RecordCursor(const Record& record);
    // A record read in place, its pieces taken through `window` one at a time as reading
    // reaches them: the shared string table, which may be far longer than a record is held.
    RecordCursor(StreamWindow& window, const RecordExtent& extent);

    // Fields nearly always lie whole in the current piece: read there in line, across pieces out of line.
    std::uint8_t u8() {
        if (pos_ < pieceSize_) {
            ++consumed_;
            return piece_[pos_++];
        }
        return u8Across();
    }
    std::uint16_t u16() {
        if (pieceSize_ - pos_ >= 2) return le16(advance(2));
        return u16Across();
    }
    std::uint32_t u32() {
        if (pieceSize_ - pos_ >= 4) return le32(advance(4));
        return u32Across();
    }
    std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
    double f64();
    void skip(std::uint64_t count);
    // The next `count` bytes, which must lie in the current piece (count <= leftInPiece()).
    std::span<const std::uint8_t> take(std::size_t count);

    std::uint64_t remaining() const { return total_ - consumed_; }
    // Bytes left in the current piece; reads move on to the next piece by themselves, so this
    // is 0 exactly when the last read ended a piece.
    std::size_t leftInPiece() const { return pieceSize_ - pos_; }
    // Moves to the start of the next piece; throws when there is none.
    void nextPiece();

    // Throws FormatError(Damaged) describing the record as too short for what it claims.
    [[noreturn]] void fail(const std::string& what) const;

private:
    std::uint8_t u8Across();
    std::uint16_t u16Across();
    std::uint32_t u32Across();
    // Moves `count` bytes on in the current piece, which holds them; where they start.
    const std::uint8_t* advance(std::size_t count) {
        const std::uint8_t* bytes = piece_ + pos_;
        pos_ += count;
        consumed_ += count;
        return bytes;
    }
    bool hasNextPiece() const;
    void enterNextPiece();
    void advanceToData();
    // `count` bytes in the current piece and moves past them; null when it holds fewer.
    const std::uint8_t* inPiece(std::size_t count);

    // A held record, or the window and the place of the next piece of one read in place.
    const Record* record_ = nullptr;
    std::size_t pieceIndex_ = 0;
    StreamWindow* window_ = nullptr;
    std::uint64_t nextPieceAt_ = 0;
    std::uint64_t end_ = 0;

    std::uint16_t type_;
    std::size_t offset_;
    const std::uint8_t* piece_ = nullptr;
    std::size_t pieceSize_ = 0;
    std::size_t pos_ = 0;
    std::uint64_t consumed_ = 0;
    std::uint64_t total_;
};

}  // namespace terv::formats::biff
