/*
 * Builds OLE2 compound files and BIFF record streams in memory, byte by byte, so tests can read
 * them back or damage a chosen field. buildCompoundFile first works out how many sectors each part
 * takes, then hands out sector numbers in one fixed order, and only then fills a zeroed buffer.
 * The offset helpers of CompoundFileLayout serve both the builder and the tests, so both agree on
 * where a field lies. The BIFF half frames bodies as records, joins them into a workbook stream
 * and patches the sheet offsets afterwards; wrapWorkbook and wrapBook put such a stream into a
 * compound file.
 */
#include "tests/formats/compound_file_builder.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace terv::formats::testing {
namespace {

// The top sector numbers are marks, not places in the file: a chain's last entry holds
// kEndOfChain, and a part with no sectors has it as its start.
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFree = 0xFFFFFFFF;
constexpr std::uint32_t kFatMark = 0xFFFFFFFD;
constexpr std::uint32_t kDifatMark = 0xFFFFFFFC;
// Streams of 1 to 4095 bytes go into the mini stream, and the same limit is written to the header
// so that a reader draws the line at the same size.
constexpr std::uint32_t kMiniCutoff = 4096;
constexpr std::uint32_t kMini = 64;

// Rounds up, in 64 bits so that the added b - 1 can't wrap: 6000 bytes in 512-byte sectors give
// 12, and 0 gives 0. b must not be zero.
std::uint32_t ceilDiv(std::uint64_t a, std::uint64_t b) { return static_cast<std::uint32_t>((a + b - 1) / b); }

}  // namespace

// Low byte first on any host. at() makes an offset past the end throw std::out_of_range instead of
// writing outside the buffer.
void put16(Bytes& bytes, std::size_t offset, std::uint16_t value) {
    bytes.at(offset) = static_cast<std::uint8_t>(value);
    bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

void put32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    put16(bytes, offset, static_cast<std::uint16_t>(value));
    put16(bytes, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

std::uint16_t get16(const Bytes& bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes.at(offset) | (bytes.at(offset + 1) << 8));
}

std::uint32_t get32(const Bytes& bytes, std::size_t offset) {
    // The upper half is widened before the shift; as a promoted int, a value of 0x8000 or more
    // would be shifted into the sign bit.
    return get16(bytes, offset) | (static_cast<std::uint32_t>(get16(bytes, offset + 2)) << 16);
}

// Goes through fatSectors to find the FAT sector that holds the entry. With 512-byte sectors, 128
// entries fit in each, so sector 200 is entry 72 of fatSectors[1], 288 bytes in.
std::size_t CompoundFileLayout::fatEntryOffset(std::uint32_t sector) const {
    const std::uint32_t perSector = sectorSize / 4;
    return sectorOffset(fatSectors.at(sector / perSector)) + (sector % perSector) * 4;
}

// Needs no sector list because the builder lays the mini FAT in consecutive sectors. Valid only
// for a layout that has a mini FAT; otherwise miniFatStart is the end mark.
std::size_t CompoundFileLayout::miniFatEntryOffset(std::uint32_t miniSector) const {
    const std::uint32_t perSector = sectorSize / 4;
    return sectorOffset(miniFatStart + miniSector / perSector) + (miniSector % perSector) * 4;
}

// Entries are 128 bytes and the directory's sectors are consecutive: with 512-byte sectors, entry
// 5 is at byte 640, so 128 bytes into the second directory sector.
std::size_t CompoundFileLayout::directoryEntryOffset(std::uint32_t entry) const {
    const std::size_t at = std::size_t{entry} * 128;
    return sectorOffset(directoryStart + static_cast<std::uint32_t>(at / sectorSize)) + at % sectorSize;
}

Bytes buildCompoundFile(const std::vector<StreamData>& streams, std::uint32_t sectorSize,
                        std::uint32_t minimumFatSectors, CompoundFileLayout* layoutOut) {
    // The header fields below are chosen between exactly these two sizes, so any other is refused
    // before work starts.
    if (sectorSize != 512 && sectorSize != 4096) throw std::invalid_argument("sector size");
    const std::uint32_t perFat = sectorSize / 4;
    CompoundFileLayout layout;
    layout.sectorSize = sectorSize;

    std::uint64_t miniBytes = 0;
    std::uint32_t bigSectors = 0;
    for (const auto& s : streams) {
        // An empty stream counts as neither kind: it is not mini, and it adds zero regular
        // sectors.
        const bool mini = !s.data.empty() && s.data.size() < kMiniCutoff;
        layout.inMini.push_back(mini);
        // Each small stream fills whole mini sectors, so 300 bytes take 5 of them, or 320 bytes of
        // the mini stream.
        if (mini) miniBytes += std::uint64_t{ceilDiv(s.data.size(), kMini)} * kMini;
        else bigSectors += ceilDiv(s.data.size(), sectorSize);
    }
    const std::uint32_t miniSectors = static_cast<std::uint32_t>(miniBytes / kMini);
    const std::uint32_t miniFatSectors = ceilDiv(miniSectors, perFat);
    const std::uint32_t miniStreamSectors = ceilDiv(miniBytes, sectorSize);
    // One entry more than the streams, for the root: four streams need 640 bytes, hence two
    // 512-byte sectors.
    const std::uint32_t directorySectors = ceilDiv((streams.size() + 1) * 128, sectorSize);
    const std::uint32_t dataSectors = directorySectors + miniFatSectors + miniStreamSectors + bigSectors;

    // The FAT must also cover its own sectors and the DIFAT's, so its size depends on itself. The
    // loop adds one FAT sector at a time until the entries suffice for everything.
    std::uint32_t fatCount = std::max<std::uint32_t>(minimumFatSectors, 1);
    std::uint32_t difatCount = 0;
    while (true) {
        // The header lists 109 FAT sectors. Each DIFAT sector lists perFat - 1 more, its last slot
        // being the link to the next: 400 FAT sectors of 512 bytes leave 291, which at 127 each
        // need 3.
        difatCount = fatCount > 109 ? ceilDiv(fatCount - 109, perFat - 1) : 0;
        if (std::uint64_t{fatCount} * perFat >= std::uint64_t{fatCount} + difatCount + dataSectors) break;
        ++fatCount;
    }
    const std::uint32_t total = fatCount + difatCount + dataSectors;
    // From here next is the first unassigned sector. The large streams take theirs later, in the
    // copying loop, so nothing may change next in between.
    std::uint32_t next = 0;
    for (std::uint32_t i = 0; i < fatCount; ++i) layout.fatSectors.push_back(next++);
    for (std::uint32_t i = 0; i < difatCount; ++i) layout.difatSectors.push_back(next++);
    layout.directoryStart = next;
    next += directorySectors;
    layout.miniFatStart = miniFatSectors ? next : kEndOfChain;
    next += miniFatSectors;
    layout.miniStreamStart = miniStreamSectors ? next : kEndOfChain;
    next += miniStreamSectors;

    // Entries beyond the last real sector stay free, including those of FAT sectors added only to
    // reach minimumFatSectors.
    std::vector<std::uint32_t> fat(std::size_t{fatCount} * perFat, kFree);
    // FAT and DIFAT sectors carry their own marks instead of chain links; they are found through
    // the header's list and the DIFAT.
    for (std::uint32_t s : layout.fatSectors) fat[s] = kFatMark;
    for (std::uint32_t s : layout.difatSectors) fat[s] = kDifatMark;
    // Chains count consecutive sectors: each entry names the next one and the last holds the end
    // mark. A count of 0 writes nothing.
    auto link = [&fat](std::uint32_t first, std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i) fat[first + i] = i + 1 < count ? first + i + 1 : kEndOfChain;
    };
    link(layout.directoryStart, directorySectors);
    if (miniFatSectors) link(layout.miniFatStart, miniFatSectors);
    if (miniStreamSectors) link(layout.miniStreamStart, miniStreamSectors);

    // The extra sector is the header, which takes a full sector even at 4096 bytes; sectorOffset
    // adds the same one. The zero fill also pads the tail of each stream's last sector.
    Bytes file(std::size_t{sectorSize} * (total + 1), 0);
    std::vector<std::uint32_t> miniFat(std::size_t{miniFatSectors} * perFat, kFree);
    std::uint32_t nextMini = 0;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const Bytes& data = streams[i].data;
        if (data.empty()) {
            layout.streamStart.push_back(kEndOfChain);
        } else if (layout.inMini[i]) {
            const std::uint32_t count = ceilDiv(data.size(), kMini);
            // For a small stream the start is a mini sector number, counted from the beginning of
            // the mini stream, not a sector of the file.
            layout.streamStart.push_back(nextMini);
            for (std::uint32_t k = 0; k < count; ++k)
                miniFat[nextMini + k] = k + 1 < count ? nextMini + k + 1 : kEndOfChain;
            // A plain multiplication finds the place only because the mini stream's own sectors
            // are consecutive.
            const std::size_t at = layout.sectorOffset(layout.miniStreamStart) + std::size_t{nextMini} * kMini;
            std::copy(data.begin(), data.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
            nextMini += count;
        } else {
            const std::uint32_t count = ceilDiv(data.size(), sectorSize);
            layout.streamStart.push_back(next);
            link(next, count);
            std::copy(data.begin(), data.end(), file.begin() + static_cast<std::ptrdiff_t>(layout.sectorOffset(next)));
            next += count;
        }
    }

    // Header
    const std::uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    // The header says the sector size twice over: version 3 with shift 9 for 512 bytes, version 4
    // with shift 12 for 4096. The shift of 6 gives the 64-byte mini sector and must match kMini.
    std::memcpy(file.data(), signature, 8);
    put16(file, 24, 0x003E);
    put16(file, 26, sectorSize == 512 ? 3 : 4);
    put16(file, 28, 0xFFFE);
    put16(file, 30, sectorSize == 512 ? 9 : 12);
    put16(file, 32, 6);
    // Version 3 files keep the directory sector count at zero; only version 4 fills it in.
    put32(file, 40, sectorSize == 512 ? 0 : directorySectors);
    put32(file, 44, fatCount);
    put32(file, 48, layout.directoryStart);
    put32(file, 56, kMiniCutoff);
    put32(file, 60, layout.miniFatStart);
    put32(file, 64, miniFatSectors);
    put32(file, 68, difatCount ? layout.difatSectors.front() : kEndOfChain);
    put32(file, 72, difatCount);
    for (std::uint32_t i = 0; i < 109; ++i) put32(file, 76 + 4 * i, i < fatCount ? layout.fatSectors[i] : kFree);
    // DIFAT sectors: the FAT sector numbers past the header's 109, then the next DIFAT sector.
    std::uint32_t listed = std::min<std::uint32_t>(fatCount, 109);
    // listed carries on from the header's 109 across all DIFAT sectors, and slots left over in the
    // last one are marked free.
    for (std::uint32_t d = 0; d < difatCount; ++d) {
        const std::size_t at = layout.sectorOffset(layout.difatSectors[d]);
        for (std::uint32_t k = 0; k < perFat - 1; ++k)
            put32(file, at + 4 * k, listed < fatCount ? layout.fatSectors[listed++] : kFree);
        put32(file, at + 4 * (perFat - 1), d + 1 < difatCount ? layout.difatSectors[d + 1] : kEndOfChain);
    }
    for (std::uint32_t s = 0; s < fat.size(); ++s) put32(file, layout.fatEntryOffset(s), fat[s]);
    for (std::uint32_t m = 0; m < miniFat.size(); ++m) put32(file, layout.miniFatEntryOffset(m), miniFat[m]);

    // Directory: the root, then the streams chained as right siblings.
    const std::uint32_t entries = directorySectors * (sectorSize / 128);
    for (std::uint32_t e = 0; e < entries; ++e) {
        const std::size_t at = layout.directoryEntryOffset(e);
        // The left, right and child links start as "none" in unused entries too, since a zero
        // there would point at the root.
        put32(file, at + 68, kFree);
        put32(file, at + 72, kFree);
        put32(file, at + 76, kFree);
        if (e > streams.size()) continue;
        const std::string name = e == 0 ? "Root Entry" : streams[e - 1].name;
        // Each byte becomes one UTF-16 unit; the cast through uint8_t keeps bytes above 0x7F from
        // being sign-extended. The field has 64 bytes, so a name may have at most 31 characters
        // plus the terminator.
        for (std::size_t k = 0; k < name.size(); ++k) put16(file, at + 2 * k, static_cast<std::uint8_t>(name[k]));
        // The length is in bytes and counts the terminating zero: "Workbook" gives 18.
        put16(file, at + 64, static_cast<std::uint16_t>((name.size() + 1) * 2));
        file[at + 66] = e == 0 ? 5 : 2;
        file[at + 67] = 1;
        if (e == 0) {
            if (!streams.empty()) put32(file, at + 76, 1);
            // The root's start and size describe the mini stream as a whole, the size being a
            // multiple of 64.
            put32(file, at + 116, layout.miniStreamStart);
            put32(file, at + 120, static_cast<std::uint32_t>(miniBytes));
        } else {
            // Entry 1 hangs from the root and each entry links right to the next, so walking the
            // siblings gives the streams in the order passed in.
            if (e < streams.size()) put32(file, at + 72, e + 1);
            put32(file, at + 116, layout.streamStart[e - 1]);
            put32(file, at + 120, static_cast<std::uint32_t>(streams[e - 1].data.size()));
        }
    }
    if (layoutOut) *layoutOut = layout;
    return file;
}

// The length field has 16 bits, hence the check. Long bodies aren't split here; a caller that
// wants CONTINUE records makes them itself.
Bytes biffRecord(std::uint16_t type, const Bytes& body) {
    if (body.size() > 0xFFFF) throw std::invalid_argument("record body too long");
    Bytes out(4 + body.size());
    put16(out, 0, type);
    put16(out, 2, static_cast<std::uint16_t>(body.size()));
    std::copy(body.begin(), body.end(), out.begin() + 4);
    return out;
}

BodyWriter& BodyWriter::u8(std::uint8_t v) {
    out_.push_back(v);
    return *this;
}
BodyWriter& BodyWriter::u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v)).u8(static_cast<std::uint8_t>(v >> 8)); }
BodyWriter& BodyWriter::u32(std::uint32_t v) { return u16(static_cast<std::uint16_t>(v)).u16(static_cast<std::uint16_t>(v >> 16)); }
BodyWriter& BodyWriter::f64(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return u32(static_cast<std::uint32_t>(bits)).u32(static_cast<std::uint32_t>(bits >> 32));
}
BodyWriter& BodyWriter::bytes(const Bytes& b) {
    out_.insert(out_.end(), b.begin(), b.end());
    return *this;
}
// Writes neither a count nor a flags byte, which the caller must add. Without highByte only the
// low byte of each character is kept, so text above 0xFF needs highByte.
BodyWriter& BodyWriter::chars(const std::u16string& text, bool highByte) {
    for (char16_t c : text) {
        if (highByte) u16(static_cast<std::uint16_t>(c));
        else u8(static_cast<std::uint8_t>(c));
    }
    return *this;
}

namespace {

// A sheet's offset is known only once the globals and the sheets before it are written. So each
// BOUNDSHEET gets a zero first, and the second loop patches it.
Bytes buildStream(const std::vector<Bytes>& globalRecords, const std::vector<SheetRecords>& sheets, bool biff5) {
    auto bof = [biff5](std::uint16_t kind) {
        if (biff5) return biffRecord(0x0809, BodyWriter().u16(0x0500).u16(kind).u16(0).u16(0).done());
        return biffRecord(0x0809, BodyWriter().u16(0x0600).u16(kind).u16(0).u16(0).u32(0).u32(0x0600).done());
    };
    Bytes out = bof(0x0005);
    for (const Bytes& r : globalRecords) out.insert(out.end(), r.begin(), r.end());
    std::vector<std::size_t> offsetFields;
    for (const SheetRecords& sheet : sheets) {
        // Taken before the record is appended: out.size() is where its header will start, and the
        // offset field is the first thing after those 4 bytes.
        offsetFields.push_back(out.size() + 4);
        BodyWriter body;
        body.u32(0).u8(0).u8(sheet.chart ? 2 : 0).u8(static_cast<std::uint8_t>(sheet.name.size()));
        if (biff5) {
            body.bytes(Bytes(sheet.name.begin(), sheet.name.end()));
        } else {
            body.u8(0).chars(std::u16string(sheet.name.begin(), sheet.name.end()), false);
        }
        Bytes r = biffRecord(0x0085, body.done());
        out.insert(out.end(), r.begin(), r.end());
    }
    Bytes eof = biffRecord(0x000A, {});
    out.insert(out.end(), eof.begin(), eof.end());
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        // Must come before the sheet's BOF is appended, while the stream's size is still that
        // sheet's starting position.
        put32(out, offsetFields[i], static_cast<std::uint32_t>(out.size()));
        Bytes b = bof(sheets[i].chart ? 0x0020 : 0x0010);
        out.insert(out.end(), b.begin(), b.end());
        for (const Bytes& r : sheets[i].records) out.insert(out.end(), r.begin(), r.end());
        out.insert(out.end(), eof.begin(), eof.end());
    }
    return out;
}

}  // namespace

Bytes buildBiffStream(const std::vector<Bytes>& globalRecords, const std::vector<SheetRecords>& sheets) {
    return buildStream(globalRecords, sheets, false);
}

Bytes buildBiff5Stream(const std::vector<Bytes>& globalRecords, const std::vector<SheetRecords>& sheets) {
    return buildStream(globalRecords, sheets, true);
}

// Uses the default 512-byte sectors, so a stream below 4096 bytes ends up in the mini stream.
Bytes wrapWorkbook(const Bytes& stream) { return buildCompoundFile({{"Workbook", stream}}); }

Bytes wrapBook(const Bytes& stream) { return buildCompoundFile({{"Book", stream}}); }

Bytes readFixture(const std::string& name) {
    std::ifstream in(std::string(TERV_FIXTURES_DIR) + "/xls/" + name, std::ios::binary);
    if (!in) throw std::runtime_error("missing fixture " + name);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace terv::formats::testing
