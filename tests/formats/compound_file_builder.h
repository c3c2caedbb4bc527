#pragma once
// Writes small OLE2 compound files for the tests: any sector size the format allows, streams
// in the mini stream or in regular sectors, and a FAT padded out so that its sector list spills
// into DIFAT sectors. The layout it chose is reported so a test can damage exactly one part.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace terv::formats::testing {

using Bytes = std::vector<std::uint8_t>;

struct StreamData {
    std::string name;  // ASCII, may start with a control character ("\x05SummaryInformation")
    Bytes data;
};

struct CompoundFileLayout {
    std::uint32_t sectorSize = 512;
    std::vector<std::uint32_t> fatSectors;
    std::vector<std::uint32_t> difatSectors;
    std::uint32_t directoryStart = 0;
    std::uint32_t miniFatStart = 0;
    std::uint32_t miniStreamStart = 0;
    // Per stream, in the order given: its first sector (a mini sector when inMini).
    std::vector<std::uint32_t> streamStart;
    std::vector<bool> inMini;

    std::size_t sectorOffset(std::uint32_t sector) const { return (std::size_t{sector} + 1) * sectorSize; }
    std::size_t fatEntryOffset(std::uint32_t sector) const;
    std::size_t miniFatEntryOffset(std::uint32_t miniSector) const;
    // Directory entry 0 is the root; stream i is entry i + 1.
    std::size_t directoryEntryOffset(std::uint32_t entry) const;
};

Bytes buildCompoundFile(const std::vector<StreamData>& streams, std::uint32_t sectorSize = 512,
                        std::uint32_t minimumFatSectors = 0, CompoundFileLayout* layout = nullptr);

void put16(Bytes& bytes, std::size_t offset, std::uint16_t value);
void put32(Bytes& bytes, std::size_t offset, std::uint32_t value);
std::uint16_t get16(const Bytes& bytes, std::size_t offset);
std::uint32_t get32(const Bytes& bytes, std::size_t offset);

// A BIFF record: type, length, body.
Bytes biffRecord(std::uint16_t type, const Bytes& body);

// Little-endian body building.
class BodyWriter {
public:
    BodyWriter& u8(std::uint8_t v);
    BodyWriter& u16(std::uint16_t v);
    BodyWriter& u32(std::uint32_t v);
    BodyWriter& f64(double v);
    BodyWriter& bytes(const Bytes& b);
    // Characters as BIFF stores them: one byte each (compressed) or UTF-16LE.
    BodyWriter& chars(const std::u16string& text, bool highByte);
    Bytes done() const { return out_; }

private:
    Bytes out_;
};

// A minimal BIFF8 workbook: the globals (BOF, the given records, one BOUNDSHEET per sheet, EOF)
// then each sheet (BOF, the given records, EOF), with the sheets' offsets filled in.
struct SheetRecords {
    std::string name;  // ASCII; for BIFF5, any bytes in the workbook's code page
    std::vector<Bytes> records;
    bool chart = false;  // a chart sheet: no cells, not listed among the sheets
};
Bytes buildBiffStream(const std::vector<Bytes>& globalRecords, const std::vector<SheetRecords>& sheets);

// The same in the layout of Excel 5.0/95 (BIFF5/BIFF7): BOF version 0x0500, sheet names as
// byte strings.
Bytes buildBiff5Stream(const std::vector<Bytes>& globalRecords, const std::vector<SheetRecords>& sheets);

// A compound file holding `stream` as "Workbook".
Bytes wrapWorkbook(const Bytes& stream);
// A compound file holding `stream` as "Book", as Excel 5.0/95 names it.
Bytes wrapBook(const Bytes& stream);

// The fixture folder's file read whole.
Bytes readFixture(const std::string& name);

}  // namespace terv::formats::testing
