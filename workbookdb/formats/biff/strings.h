#pragma once
// Text as BIFF8 stores it (BIFF5/BIFF7 byte strings at the end): a character count, a flags byte, then the characters, either
// "compressed" (one byte each, the low byte of UTF-16) or UTF-16LE. A character array split
// over CONTINUE records restarts in each new piece with its own flags byte, so one string may
// switch between the two forms at every split.

#include "workbookdb/formats/biff/code_page.h"
#include "workbookdb/formats/biff/records.h"
#include "workbookdb/formats/workbook.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace terv::formats {

// Unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);

namespace biff {

// Reads `count` characters whose flags byte has been read already.
std::string readCharacters(RecordCursor& cursor, std::size_t count, bool highByte);

// A string with a count of `countBytes` (1 or 2) bytes and a flags byte; rich-text runs and
// phonetic data announced by the flags are read past.
std::string readString(RecordCursor& cursor, int countBytes);

// A byte string of BIFF5/BIFF7: a count of `countBytes` (1 or 2) bytes, then that many bytes
// of text in the workbook's code page.
std::string readByteString(RecordCursor& cursor, int countBytes, const CodePageText& codePage);

// `count` bytes of text in the workbook's code page.
std::string readBytes(RecordCursor& cursor, std::size_t count, const CodePageText& codePage);

// The shared string table (the SST record at `sst`, read in place): the strings at `wanted`
// (ascending, no repeats), in that order, their texts kept in `texts`. The walk stops after
// the last of them; those before are read past without being decoded. Throws FormatError for
// a damaged table up to there.
std::vector<std::string_view> readWantedSharedStrings(const CompoundStream& stream, const RecordExtent& sst,
                                                      const std::vector<std::uint32_t>& wanted, TextStore& texts);

}  // namespace biff
}  // namespace terv::formats
