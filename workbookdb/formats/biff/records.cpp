#include "workbookdb/formats/biff/records.h"

#include "workbookdb/formats/format_error.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

namespace terv::formats::biff {
namespace {

std::string hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
    return text;
}

}  // namespace

std::size_t Record::size() const {
    std::size_t total = 0;
    for (const auto& piece : pieces) total += piece.size();
    return total;
}

RecordReader::RecordReader(std::span<const std::uint8_t> stream, std::size_t offset)
    : stream_(stream), position_(offset) {
    if (offset > stream.size())
        throw FormatError(FormatError::Kind::Damaged,
                          "книга повреждена: ссылка на смещение " + std::to_string(offset) + " за концом потока Workbook");
}

bool RecordReader::next(Record& out) {
    out.pieces.clear();
    bool first = true;
    while (true) {
        const std::size_t left = stream_.size() - position_;
        if (left == 0) return !first;
        if (left < 4) {
            if (!first) return true;
            throw FormatError(FormatError::Kind::Damaged, "книга повреждена: поток Workbook обрывается посреди записи");
        }
        const std::uint8_t* header = stream_.data() + position_;
        const std::uint16_t type = static_cast<std::uint16_t>(header[0] | (header[1] << 8));
        const std::uint16_t length = static_cast<std::uint16_t>(header[2] | (header[3] << 8));
        if (!first && type != record::kContinue) return true;
        if (length > left - 4)
            throw FormatError(FormatError::Kind::Damaged,
                              "книга повреждена: запись 0x" + hex4(type) + " по смещению " +
                                  std::to_string(position_) + " длиннее остатка потока Workbook");
        if (first) {
            out.type = type;
            out.offset = position_;
            first = false;
        }
        out.pieces.emplace_back(header + 4, length);
        position_ += 4u + length;
    }
}

RecordCursor::RecordCursor(const Record& record) : record_(record), total_(record.size()) {}

// Steps over finished (or empty) pieces; only called when bytes remain, so a later piece has some.
void RecordCursor::advanceToData() {
    while (pos_ == record_.pieces[piece_].size()) {
        ++piece_;
        pos_ = 0;
    }
}

void failRecord(std::uint16_t type, std::size_t offset, const std::string& what) {
    throw FormatError(FormatError::Kind::Damaged, "книга повреждена: запись 0x" + hex4(type) + " по смещению " +
                                                      std::to_string(offset) + " в потоке Workbook: " + what);
}

void RecordCursor::fail(const std::string& what) const { failRecord(record_.type, record_.offset, what); }

std::size_t RecordCursor::remaining() const { return total_ - consumed_; }

std::size_t RecordCursor::leftInPiece() const {
    if (piece_ >= record_.pieces.size()) return 0;
    return record_.pieces[piece_].size() - pos_;
}

void RecordCursor::nextPiece() {
    // Skipping what is left of this piece is never wanted: callers arrive here at its end.
    if (piece_ + 1 >= record_.pieces.size()) fail("строка длиннее своей записи");
    consumed_ += leftInPiece();
    ++piece_;
    pos_ = 0;
}

std::uint8_t RecordCursor::u8() {
    if (remaining() < 1) fail("запись короче своего содержимого");
    advanceToData();
    const std::uint8_t value = record_.pieces[piece_][pos_];
    ++pos_;
    ++consumed_;
    return value;
}

// Fields nearly always lie whole in the current piece: read them there at once.
const std::uint8_t* RecordCursor::inPiece(std::size_t count) {
    if (piece_ >= record_.pieces.size() || record_.pieces[piece_].size() - pos_ < count) return nullptr;
    const std::uint8_t* bytes = record_.pieces[piece_].data() + pos_;
    pos_ += count;
    consumed_ += count;
    return bytes;
}

std::uint16_t RecordCursor::u16() {
    if (const std::uint8_t* p = inPiece(2)) return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    const std::uint16_t low = u8();
    return static_cast<std::uint16_t>(low | (u8() << 8));
}

std::uint32_t RecordCursor::u32() {
    if (const std::uint8_t* p = inPiece(4))
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
               (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    const std::uint32_t low = u16();
    return low | (static_cast<std::uint32_t>(u16()) << 16);
}

double RecordCursor::f64() {
    double value;
    if (const std::uint8_t* p = inPiece(8)) {
        std::uint64_t bits = 0;
        for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    std::uint64_t bits = u32();
    bits |= static_cast<std::uint64_t>(u32()) << 32;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::span<const std::uint8_t> RecordCursor::take(std::size_t count) {
    if (count > leftInPiece()) fail("запись короче своего содержимого");
    auto bytes = record_.pieces[piece_].subspan(pos_, count);
    pos_ += count;
    consumed_ += count;
    return bytes;
}

void RecordCursor::skip(std::size_t count) {
    if (count > remaining()) fail("запись короче своего содержимого");
    while (count > 0) {
        advanceToData();
        const std::size_t step = std::min(count, leftInPiece());
        pos_ += step;
        consumed_ += step;
        count -= step;
    }
}

}  // namespace terv::formats::biff
