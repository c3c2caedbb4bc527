#pragma once
// The BIFF8 record layer of the Workbook stream: a record is a 16-bit type, a 16-bit length and
// its body; a body too long for one record goes on in the CONTINUE records right after it.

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
// Beginning-of-file records of the versions before BIFF8 that this reader refuses.
inline constexpr std::uint16_t kBofBiff2 = 0x0009;
inline constexpr std::uint16_t kBofBiff3 = 0x0209;
inline constexpr std::uint16_t kBofBiff4 = 0x0409;
}  // namespace record

struct Record {
    std::uint16_t type = 0;
    std::size_t offset = 0;  // of the record's header in the stream
    // The record's own body, then the body of each CONTINUE record that follows it.
    std::vector<std::span<const std::uint8_t>> pieces;

    std::size_t size() const;
};

// Throws FormatError(Damaged) naming the record of this type at this offset of the stream.
[[noreturn]] void failRecord(std::uint16_t type, std::size_t offset, const std::string& what);

// Walks the records of a stream from a given offset. Every length is checked against the
// stream; a record that claims to run past its end is an error, not a short read.
class RecordReader {
public:
    explicit RecordReader(std::span<const std::uint8_t> stream, std::size_t offset = 0);

    // Reads the next record with its CONTINUE pieces into `out`; false at the stream's end.
    bool next(Record& out);
    std::size_t position() const { return position_; }

private:
    std::span<const std::uint8_t> stream_;
    std::size_t position_;
};

// Reads a record's body as one run of bytes across its pieces. Strings need to know where a
// piece ends (each CONTINUE restarts the character array with a flags byte), hence the piece
// accessors.
class RecordCursor {
public:
    explicit RecordCursor(const Record& record);

    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
    double f64();
    void skip(std::size_t count);
    // The next `count` bytes, which must lie in the current piece (count <= leftInPiece()).
    std::span<const std::uint8_t> take(std::size_t count);

    std::size_t remaining() const;
    // Bytes left in the current piece; reads move on to the next piece by themselves, so this
    // is 0 exactly when the last read ended a piece.
    std::size_t leftInPiece() const;
    // Moves to the start of the next piece; throws when there is none.
    void nextPiece();

    // Throws FormatError(Damaged) describing the record as too short for what it claims.
    [[noreturn]] void fail(const std::string& what) const;

private:
    void advanceToData();
    // `count` bytes in the current piece and moves past them; null when it holds fewer.
    const std::uint8_t* inPiece(std::size_t count);

    const Record& record_;
    std::size_t piece_ = 0;
    std::size_t pos_ = 0;
    std::size_t consumed_ = 0;
    std::size_t total_ = 0;
};

}  // namespace terv::formats::biff
