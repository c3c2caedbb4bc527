#pragma once
// The zip container of an .xlsx workbook, read member by member straight from the file.
// Every member is inflated in chunks with its size counted as it comes, so a header that
// lies about sizes, or a member built to inflate without end, is refused before it costs
// memory or time.

#include "workbookdb/formats/format_error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

struct zip;
struct zip_file;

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
    MemberStream(const ZipPackage& package, zip_file* file, std::string name, std::uint64_t declaredSize,
                 std::uint64_t compressedSize);

    const ZipPackage& package_;
    zip_file* file_;
    std::string name_;
    std::uint64_t declaredSize_;
    std::uint64_t compressedSize_;
    std::uint64_t inflated_ = 0;
};

class ZipPackage {
public:
    // Opens the file at the UTF-8 path. Throws FormatError (Unreadable, NotWorkbook, Damaged).
    explicit ZipPackage(const std::string& utf8Path);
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
    // The entry holding a member, or -1.
    std::int64_t locate(std::string_view member) const;

    std::string path_;
    zip* archive_ = nullptr;
    std::unordered_map<std::string, std::uint64_t> entries_;  // by the normalised name
};

}  // namespace terv::formats::xlsx
