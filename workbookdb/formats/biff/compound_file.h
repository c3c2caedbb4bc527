#pragma once
// The OLE2 compound file ("structured storage") that wraps every Excel 97–2003 workbook: a
// little FAT file system inside one file. Its tables are read once; the sectors of a stream
// are read from the file when a reader asks for them, so a large workbook is never held
// whole. Every sector number and every length in it comes from outside and is checked before
// use.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace terv::formats {

// Where a compound file's bytes come from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Exactly `count` bytes at `offset`, which lie within size(). Throws FormatError
    // (Unreadable) when the system cannot read them.
    virtual void read(std::uint64_t offset, std::uint8_t* out, std::size_t count) = 0;
};

std::unique_ptr<ByteSource> memorySource(std::vector<std::uint8_t> bytes);
// Keeps the file open for reading until the source goes. Throws FormatError (Unreadable).
std::unique_ptr<ByteSource> fileSource(const std::string& utf8Path);

class CompoundFile;

// A stream of the compound file, read piece by piece from its sectors.
class CompoundStream {
public:
    std::uint64_t size() const { return size_; }
    const std::string& name() const { return name_; }
    // `count` bytes at `offset` of the stream (offset + count <= size()). Throws FormatError
    // (Damaged) when the file ends before the stream does.
    void read(std::uint64_t offset, std::uint8_t* out, std::size_t count) const;

private:
    friend class CompoundFile;
    const CompoundFile* file_ = nullptr;
    std::string name_;
    std::uint64_t size_ = 0;
    bool mini_ = false;
    std::vector<std::uint32_t> sectors_;
};

class CompoundFile {
public:
    // Parses the header, the FAT (through the header's DIFAT and any DIFAT sectors), the mini
    // FAT and the directory. Throws FormatError: NotWorkbook without the signature, Damaged on
    // any inconsistency.
    explicit CompoundFile(std::unique_ptr<ByteSource> source);
    explicit CompoundFile(std::vector<std::uint8_t> bytes);

    static bool hasSignature(std::span<const std::uint8_t> bytes);

    // Stream names compare ignoring letter case, as the format requires; the names this
    // program looks for are ASCII, so ASCII folding is all that is needed.
    bool hasStream(std::string_view name) const;

    // The whole content of a root-level stream. Throws FormatError (Damaged, naming the stream)
    // when its sector chain loops, leaves the file, is shorter than the stream's size, or uses
    // a sector that another stream or the file's own tables already use.
    std::vector<std::uint8_t> readStream(std::string_view name);
    // The same checks, and the stream to read from as it is needed.
    CompoundStream openStream(std::string_view name);

private:
    friend class CompoundStream;
    struct Entry {
        std::string name;         // UTF-8
        std::uint8_t type = 0;    // 0 unused, 1 storage, 2 stream, 5 root
        std::uint32_t left = 0;
        std::uint32_t right = 0;
        std::uint32_t child = 0;
        std::uint32_t start = 0;
        std::uint64_t size = 0;
        bool claimed = false;     // its sectors are already recorded as in use
    };

    // A whole sector of one of the file's own tables.
    std::vector<std::uint8_t> tableSector(std::uint32_t index, const std::string& owner) const;
    // The bytes of a sector that lie inside the file (the last one may be cut short).
    std::uint64_t sectorBytesInFile(std::uint32_t index) const;
    std::vector<std::uint32_t> chain(std::uint32_t start, const std::vector<std::uint32_t>& table,
                                     std::uint32_t limit, const std::string& owner) const;
    void claim(std::vector<std::uint32_t>& owners, const std::vector<std::uint32_t>& sectors,
               const std::string& owner, bool mini);
    void readFat(std::uint32_t fatSectorCount, std::uint32_t firstDifat, std::uint32_t difatCount);
    void readDirectory(std::uint32_t firstSector);
    void readMiniStorage(std::uint32_t firstMiniFat);
    void collectRootEntries();
    const Entry* findRootStream(std::string_view name) const;

    std::unique_ptr<ByteSource> source_;
    std::uint64_t fileSize_ = 0;
    std::uint32_t sectorSize_ = 512;
    std::uint32_t sectorCount_ = 0;    // sectors that begin inside the file
    bool version3_ = true;
    std::vector<std::uint8_t> headerDifat_;  // while the FAT is read
    std::vector<std::uint32_t> fat_;
    std::vector<std::uint32_t> miniFat_;
    std::vector<std::uint8_t> miniStream_;
    std::uint32_t miniSectorCount_ = 0;
    std::vector<Entry> entries_;
    std::vector<std::size_t> rootEntries_;
    // Who uses each sector and mini sector: 0 for nobody, otherwise 1 + an index into owners_.
    std::vector<std::uint32_t> sectorOwner_;
    std::vector<std::uint32_t> miniSectorOwner_;
    std::vector<std::string> owners_;
};

}  // namespace terv::formats
