#pragma once
// The OLE2 compound file ("structured storage") that wraps every Excel 97–2003 workbook: a
// little FAT file system inside one file. Read whole from memory; every sector number and
// every length in it comes from outside and is checked before use.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace terv::formats {

class CompoundFile {
public:
    // Parses the header, the FAT (through the header's DIFAT and any DIFAT sectors), the mini
    // FAT and the directory. Throws FormatError: NotWorkbook without the signature, Damaged on
    // any inconsistency.
    explicit CompoundFile(std::vector<std::uint8_t> bytes);

    static bool hasSignature(std::span<const std::uint8_t> bytes);

    // Names of the streams stored directly in the root storage, in directory order.
    std::vector<std::string> rootStreamNames() const;

    // Stream names compare ignoring letter case, as the format requires; the names this
    // program looks for are ASCII, so ASCII folding is all that is needed.
    bool hasStream(std::string_view name) const;

    // The whole content of a root-level stream. Throws FormatError (Damaged, naming the stream)
    // when its sector chain loops, leaves the file, is shorter than the stream's size, or uses
    // a sector that another stream or the file's own tables already use.
    std::vector<std::uint8_t> readStream(std::string_view name);

private:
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

    std::span<const std::uint8_t> sector(std::uint32_t index, const std::string& owner) const;
    std::vector<std::uint32_t> chain(std::uint32_t start, const std::vector<std::uint32_t>& table,
                                     std::uint32_t limit, const std::string& owner) const;
    void claim(std::vector<std::uint32_t>& owners, const std::vector<std::uint32_t>& sectors,
               const std::string& owner, bool mini);
    void readFat(std::uint32_t fatSectorCount, std::uint32_t firstDifat, std::uint32_t difatCount);
    void readDirectory(std::uint32_t firstSector);
    void readMiniStorage(std::uint32_t firstMiniFat);
    void collectRootEntries();
    const Entry* findRootStream(std::string_view name) const;

    std::vector<std::uint8_t> bytes_;
    std::uint32_t sectorSize_ = 512;
    std::uint32_t sectorCount_ = 0;    // sectors that begin inside the file
    bool version3_ = true;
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
