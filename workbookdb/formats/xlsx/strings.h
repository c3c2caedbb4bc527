#pragma once
// Texts of the package: the shared strings table and the rich text of shared and inline strings.

#include "workbookdb/formats/limits.h"
#include "workbookdb/formats/workbook.h"
#include "workbookdb/formats/xlsx/package.h"
#include "workbookdb/formats/xlsx/xml_reader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace terv::formats::xlsx {

// Reads the text of the string element (<si> or <is>) the reader has just started, through
// its end: its own <t>, or the <t> of each rich-text run <r> joined; the phonetic guide
// (<rPh>) is left out. Appends to `out` as stored ("_xHHHH_" escapes not decoded, not
// checked); false when it grows past kMaxStringBytes.
bool readRichText(XmlReader& reader, std::string& out);

// "_x000D_" stands for a carriage return, "_x005F_" for the underscore itself.
std::string decodeEscapedText(std::string_view text);

// The shared strings a read needs and no others. The part's count attributes are never
// trusted: nothing is reserved by them, and memory grows only with the strings kept. The
// texts themselves lie in the store the read was given: the range's, which its cells point into.
class SharedStrings {
public:
    SharedStrings() = default;

    struct Entry {
        std::uint32_t index;
        std::string_view text;
    };
    // The strings found, in ascending order of index; an index the table lacks is not there.
    const std::vector<Entry>& entries() const { return entries_; }

private:
    friend class SharedStringReader;
    std::vector<Entry> entries_;
};

// The shared strings of one workbook read by one read after another. The part is left open
// where the last read stopped: a later read whose strings all lie further on goes on from
// there instead of inflating the part again from its start. The plain strings passed on the
// way are held as stored, up to kHeldStringBytes in all, so that a later read wanting one
// behind that place (a sheet read after another that shares its texts) takes it from them;
// only a string not held sends the part back to its start.
class SharedStringReader {
public:
    SharedStringReader(const ZipPackage& package, std::string member);
    ~SharedStringReader();
    SharedStringReader(const SharedStringReader&) = delete;
    SharedStringReader& operator=(const SharedStringReader&) = delete;

    // The strings at `wanted` (ascending, no repeats), their texts kept in `texts`. Streams
    // the part no further than the last of them. Throws FormatError for a damaged part or a
    // string over the bound.
    SharedStrings read(const std::vector<std::uint32_t>& wanted, TextStore& texts);

    // What the strings passed may hold, their texts and their places together: enough for the
    // strings in front of a form's own tables; a workbook with more inflates its part again
    // rather than holding megabytes. Under the C library's threshold for mapping a block of its
    // own, so that a run over many workbooks reuses the same pages instead of faulting in new
    // ones for each.
    static constexpr std::size_t kHeldStringBytes = 120 * 1024;

private:
    void readOn(const std::vector<std::uint32_t>& wanted, std::size_t next, SharedStrings& table, TextStore& texts);
    void keep(std::uint32_t index, std::string_view stored, SharedStrings& table, TextStore& texts) const;
    // Holds the string at nextIndex_ (a hole when `stored` is null or the room is spent).
    void pass(const std::string_view* stored);
    bool held(std::uint32_t index) const { return index < passed_.size() && passed_[index].held; }

    struct Passed {
        std::uint32_t end;  // in heldText_, where the string's text ends
        bool held;
    };
    // The strings from the part's start in order, as far as the part has been read; those not
    // held (rich text, escaped characters, past the room) are holes.
    std::vector<Passed> passed_;
    std::string heldText_;
    bool roomSpent_ = false;  // no string further on is held

    const ZipPackage& package_;
    std::string member_;
    std::unique_ptr<MemberStream> stream_;
    XmlSource source_;
    std::unique_ptr<XmlReader> reader_;
    std::uint32_t nextIndex_ = 0;  // of the next string the reader meets
};

}  // namespace terv::formats::xlsx
