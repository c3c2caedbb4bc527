#pragma once
// The zip container of an .xlsx workbook, read member by member straight from the file.
// Every member is inflated in chunks with its size counted as it comes, so a header that
// lies about sizes, or a member built to inflate without end, is refused before it costs
// memory or time. Only what workbooks use is read: one disk, zip64, stored and deflated
// members; an encrypted member is refused, never decrypted.

#include "workbookdb/formats/format_error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace terv::platform {
class InputFile;
}

namespace terv::formats::xlsx {

// The texts of this reader's refusals. `member` may be empty when the whole package is meant.
FormatError damaged(const std::string& file, const std::string& member, const std::string& detail);
FormatError limitExceeded(const std::string& file, const std::string& member, const std::string& detail);

class ZipPackage;

// One member being inflated. Reads fail with FormatError, never with a short count.
class MemberStream {
public:
    MemberStream(const MemberStream&) = delete;
    MemberStream& operator=(const MemberStream&) = delete;
    ~MemberStream();

    // Up to `size` bytes; 0 only at the member's end.
    std::size_t read(char* buffer, std::size_t size);
    const std::string& name() const { return name_; }
    std::uint64_t declaredSize() const { return declaredSize_; }

private:
    friend class ZipPackage;
    struct Data;
    MemberStream(const ZipPackage& package, std::unique_ptr<Data> data, std::string name, std::uint64_t declaredSize,
                 std::uint64_t compressedSize);
    // The member's bytes as stored, inflated: up to `size`, 0 at their end. Throws FormatError.
    std::size_t produce(char* buffer, std::size_t size);

    const ZipPackage& package_;
    std::unique_ptr<Data> data_;
    std::string name_;
    std::uint64_t declaredSize_;
    std::uint64_t compressedSize_;
    std::uint64_t inflated_ = 0;
};

class ZipPackage {
public:
    // Opens the file at the UTF-8 path. Throws FormatError (Unreadable, NotWorkbook, Damaged).
    explicit ZipPackage(const std::string& utf8Path);
    // The same for a file already opened from that path (its first bytes may have been read to
    // tell its format): the package reads it from there on, and the file is not opened again.
    ZipPackage(const std::string& utf8Path, std::unique_ptr<platform::InputFile> file);
    ~ZipPackage();
    ZipPackage(const ZipPackage&) = delete;
    ZipPackage& operator=(const ZipPackage&) = delete;

    const std::string& path() const { return path_; }
    // Member names compare without regard to letter case, as the package format wants, and
    // with "\\" taken for "/", as some Windows tools store them.
    bool contains(const std::string& member) const;
    // Throws FormatError when the member is missing, encrypted, or its sizes are refused.
    std::unique_ptr<MemberStream> open(const std::string& member) const;

private:
    friend class MemberStream;
    // One member as the central directory describes it.
    struct Entry {
        std::uint64_t size = 0;        // inflated
        std::uint64_t compressed = 0;  // as stored
        std::uint64_t localHeader = 0; // offset of the member's local header
        std::uint32_t crc = 0;
        std::uint16_t flags = 0;
        std::uint16_t method = 0;
    };

    // The entry holding a member, or -1.
    std::int64_t locate(std::string_view member) const;
    void readDirectory(std::uint64_t fileSize);
    // Reads exactly `size` bytes at `offset`; false at the file's end or when reading fails.
    bool readAt(std::uint64_t offset, void* out, std::size_t size) const;
    // The member's next stored bytes, up to `size`; 0 only when none are left. Throws FormatError
    // when the file ends or fails before they do.
    std::size_t readStored(MemberStream::Data& data, void* out, std::size_t size, const std::string& member) const;

    std::string path_;
    std::unique_ptr<platform::InputFile> file_;
    std::uint64_t fileSize_ = 0;
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::uint64_t> byName_;  // index into entries_ by the normalised name
};

}  // namespace terv::formats::xlsx
