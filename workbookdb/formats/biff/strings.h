#pragma once
// Text as BIFF8 stores it: a character count, a flags byte, then the characters, either
// "compressed" (one byte each, the low byte of UTF-16) or UTF-16LE. A character array split
// over CONTINUE records restarts in each new piece with its own flags byte, so one string may
// switch between the two forms at every split.

#include "workbookdb/formats/biff/records.h"

#include <cstddef>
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

// The shared string table: its declared unique count is checked against what the record can
// hold before anything is reserved.
std::vector<std::string> readSharedStrings(const Record& sst);

}  // namespace biff
}  // namespace terv::formats
