#pragma once
// The Workbook stream read from its compound file as it is needed: records through a window
// that holds little more than the record being read, and the shared string table walked in
// place, decoding only the strings asked for. A large workbook is never held whole.

#include "workbookdb/formats/biff/records.h"
#include "workbookdb/formats/biff/compound_file.h"

#include <cstdint>
#include <string>
#include <vector>

namespace terv::formats::biff {

class StreamRecordReader {
public:
    StreamRecordReader(const CompoundStream& stream, std::uint64_t offset);

    // The next record with its CONTINUE pieces, held until the next call; false at the
    // stream's end. Checks and messages as RecordReader's.
    bool next(Record& out);
    // The type of the next record, without moving on; false at the stream's end.
    bool peekType(std::uint16_t& type);
    // Moves past the next record and its CONTINUE pieces without holding them. `bodySize`
    // counts the bodies of all its pieces.
    void skip(std::uint64_t& offset, std::uint64_t& bodySize);

private:
    // Walks the headers of the next record and its pieces: where it ends, its type.
    bool extent(std::uint16_t& type, std::uint64_t& end, std::uint64_t& bodySize, bool headersOnly);
    const std::uint8_t* window(std::uint64_t from, std::size_t count);

    const CompoundStream& stream_;
    std::uint64_t position_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t bufferAt_ = 0;
    std::size_t bufferSize_ = 0;
};

// The shared string table whose SST record lies at `sstOffset`, its bodies `bodySize` bytes
// in all: the strings at `wanted` (ascending, no repeats), in that order. The walk stops after
// the last of them; a damaged table up to there throws FormatError as readSharedStrings does.
std::vector<std::string> readWantedSharedStrings(const CompoundStream& stream, std::uint64_t sstOffset,
                                                 std::uint64_t bodySize, const std::vector<std::uint32_t>& wanted);

}  // namespace terv::formats::biff
