/*
 * Checks the compound file reader two ways: real fixtures and freshly built files must give back
 * their streams, and files with one deliberate piece of damage must be refused with the right
 * error. Built files come with a layout that says where each table, chain and directory entry
 * landed, so a test can overwrite a few bytes at a computed offset before handing the bytes to
 * CompoundFile. The damage cases are rows of a table that all run through one helper. The offsets
 * are tied to the builder's stream order and sizes, so changing either means recomputing them.
 */
#include "tests/formats/compound_file_builder.h"
#include "workbookdb/formats/biff/compound_file.h"
#include "workbookdb/formats/format_error.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace terv::formats {
namespace {

using testing::Bytes;
using testing::CompoundFileLayout;
using testing::StreamData;
using testing::buildCompoundFile;
using testing::get32;
using testing::put32;

// The link value that closes a sector chain. Written into a DIFAT sector below, it cuts that chain
// short while the header's count stays as built.
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;

// The i / 251 term keeps sectors apart: i * 7 alone repeats every 256 bytes, which would make all
// 512-byte sectors of a stream equal. With it, byte 0 is seed and byte 512 is seed + 2, so a
// reader that swaps or repeats neighbouring sectors fails the comparison.
Bytes pattern(std::size_t size, std::uint8_t seed) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 251);
    return b;
}

TEST(CompoundFile, ReadsTheStreamsLibreOfficeWrites) {
    // form-number-code is small enough for its Workbook stream to live in the mini stream.
    for (const char* name : {"form-recognised.xls", "form-number-code.xls", "form-template.xlt"}) {
        SCOPED_TRACE(name);
        CompoundFile file(testing::readFixture(name));
        EXPECT_TRUE(file.hasStream("Workbook"));
        // Stream names match without regard to case; the read through "workbook" below relies on
        // the same rule.
        EXPECT_TRUE(file.hasStream("WORKBOOK"));
        EXPECT_FALSE(file.hasStream("Book"));
        Bytes stream = file.readStream("workbook");
        // Fatal on purpose: the two get16 calls below read up to byte 5 and must not run past a
        // short stream.
        ASSERT_GE(stream.size(), 8u);
        EXPECT_EQ(testing::get16(stream, 0), 0x0809);  // BIFF's beginning-of-file record
        EXPECT_EQ(testing::get16(stream, 4), 0x0600);  // BIFF8
        EXPECT_EQ(file.readStream("Workbook"), stream) << "a stream can be read more than once";
    }
}

struct RoundTrip {
    std::uint32_t sectorSize;
    std::size_t streamSize;
    std::uint32_t minimumFatSectors;  // > 109 pushes the FAT's sector list into DIFAT sectors
};
// GoogleTest finds this by its name and argument type and uses it to describe the parameter, in
// place of a raw byte dump.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.sectorSize << "-byte sectors, " << c.streamSize << "-byte stream, " << c.minimumFatSectors << " FAT sectors"; }

class CompoundFileRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(CompoundFileRoundTrip, ReturnsEveryByteOfEveryStream) {
    const RoundTrip p = GetParam();
    // Around the varying first stream stand a 200-byte one for the mini stream, an empty one with
    // no bytes to chain, and a 9000-byte one for regular sectors, so each layout exercises both
    // kinds of storage. The \x05 escape ends where it should because S is not a hex digit.
    const std::vector<StreamData> streams = {
        {"Workbook", pattern(p.streamSize, 1)},
        {"\x05SummaryInformation", pattern(200, 2)},
        {"Empty", {}},
        {"Big", pattern(9000, 3)},
    };
    CompoundFileLayout layout;
    CompoundFile file(buildCompoundFile(streams, p.sectorSize, p.minimumFatSectors, &layout));
    // The header itself lists 109 FAT sectors. This confirms that the builder produced DIFAT
    // sectors exactly when a case asks for more, so those cases do test that path.
    ASSERT_EQ(layout.difatSectors.empty(), p.minimumFatSectors <= 109);
    for (const auto& s : streams) {
        EXPECT_TRUE(file.hasStream(s.name)) << s.name;
        EXPECT_EQ(file.readStream(s.name), s.data) << s.name;
    }
}

// Sizes sit on both sides of the limits: 63 and 64 for a mini sector, 4095 to 4097 for the
// 4096-byte cutoff below which a stream goes to the mini stream. With 240 FAT sectors of 512
// bytes, 131 are left over from the header; a DIFAT sector holds 127 and a link, so two are
// chained.
INSTANTIATE_TEST_SUITE_P(Layouts, CompoundFileRoundTrip,
                         ::testing::Values(RoundTrip{512, 1, 0}, RoundTrip{512, 63, 0}, RoundTrip{512, 64, 0},
                                           RoundTrip{512, 4095, 0}, RoundTrip{512, 4096, 0},
                                           RoundTrip{512, 4097, 0}, RoundTrip{512, 70000, 0},
                                           RoundTrip{4096, 100, 0}, RoundTrip{4096, 4096, 0},
                                           RoundTrip{4096, 50000, 0}, RoundTrip{512, 5000, 240},
                                           RoundTrip{4096, 5000, 112}));

TEST(CompoundFile, IgnoresTheSizeHighHalfInVersion3) {
    const Bytes data = pattern(5000, 9);
    CompoundFileLayout layout;
    Bytes bytes = buildCompoundFile({{"Workbook", data}}, 512, 0, &layout);
    // Entry 1 is the first stream; its size is at 120 and the high half at 124. With 512-byte
    // sectors that half may hold garbage, so the read must still return 5000 bytes.
    put32(bytes, layout.directoryEntryOffset(1) + 124, 0xDEADBEEF);
    CompoundFile file(bytes);
    EXPECT_EQ(file.readStream("Workbook"), data);
}

// Damage done to a freshly built file with two big streams and one small one.
struct Damage {
    const char* what;
    std::function<void(Bytes&, const CompoundFileLayout&)> apply;
    FormatError::Kind kind;
    // A fragment the message must contain. It ties the refusal to the intended check, since many
    // cases share the kind Damaged.
    const char* messagePart;
    // These two come last with defaults so that a row names them only when it needs DIFAT sectors
    // or larger sectors.
    std::uint32_t sectorSize = 512;
    std::uint32_t minimumFatSectors = 0;
};

// Opening and reading share one try block because some damage may show up at construction and some
// only when a chain is followed. Streams are looked up first, so one hidden by the damage does not
// raise a missing-stream error instead.
void expectRefused(const Damage& d) {
    SCOPED_TRACE(d.what);
    CompoundFileLayout layout;
    Bytes bytes = buildCompoundFile(
        {{"Workbook", pattern(6000, 1)}, {"Other", pattern(5000, 2)}, {"Small", pattern(300, 3)}},
        d.sectorSize, d.minimumFatSectors, &layout);
    d.apply(bytes, layout);
    try {
        CompoundFile file(bytes);
        for (const char* name : {"Workbook", "Other", "Small"})
            if (file.hasStream(name)) file.readStream(name);
        ADD_FAILURE() << "accepted";
    } catch (const FormatError& e) {
        EXPECT_EQ(e.kind(), d.kind) << e.what();
        EXPECT_NE(std::string(e.what()).find(d.messagePart), std::string::npos) << e.what();
    }
}

TEST(CompoundFile, RefusesDamagedStructures) {
    using K = FormatError::Kind;
    // Each row patches a new file. Stream i is directory entry i + 1, so entry 2 is "Other". Steps
    // such as first + 11 count on the builder placing a stream's sectors consecutively.
    const std::vector<Damage> cases = {
        {"no signature", [](Bytes& b, auto&) { b[0] = 'P'; }, K::NotWorkbook, "OLE2"},
        {"header cut short", [](Bytes& b, auto&) { b.resize(300); }, K::Damaged, "заголовок"},
        {"sector size 1024", [](Bytes& b, auto&) { testing::put16(b, 30, 10); }, K::Damaged, "размер сектора"},
        {"sector size 128", [](Bytes& b, auto&) { testing::put16(b, 30, 7); }, K::Damaged, "размер сектора"},
        {"byte order mark", [](Bytes& b, auto&) { testing::put16(b, 28, 0xFEFF); }, K::Damaged, "порядок байтов"},
        {"FAT sector count zero", [](Bytes& b, auto&) { put32(b, 44, 0); }, K::Damaged, "таблицы размещения"},
        {"FAT sector count beyond the file", [](Bytes& b, auto&) { put32(b, 44, 0x10000000); }, K::Damaged,
         "таблицы размещения"},
        {"chain loops back to its start",
         [](Bytes& b, const CompoundFileLayout& l) {
             // The twelfth sector's link, which would end the chain, leads back to the first.
             const std::uint32_t first = l.streamStart[0];
             put32(b, l.fatEntryOffset(first + 11), first);  // 6000 bytes = 12 sectors
         },
         K::Damaged, "потока «Workbook» замкнута в кольцо"},
        {"chain points past the end",
         [](Bytes& b, const CompoundFileLayout& l) { put32(b, l.fatEntryOffset(l.streamStart[0] + 3), 100000); },
         K::Damaged, "за концом файла"},
        {"chain runs into a free sector",
         [](Bytes& b, const CompoundFileLayout& l) { put32(b, l.fatEntryOffset(l.streamStart[0] + 3), 0xFFFFFFFF); },
         K::Damaged, "«Workbook»"},
        {"two streams share a sector",
         [](Bytes& b, const CompoundFileLayout& l) {
             put32(b, l.directoryEntryOffset(2) + 116, l.streamStart[0] + 2);  // Other starts inside Workbook
         },
         K::Damaged, "используется дважды"},
        {"a stream runs into the directory",
         [](Bytes& b, const CompoundFileLayout& l) {
             // The ninth sector now links to the directory, so the chain still supplies a tenth
             // sector and a length check alone would not notice.
             put32(b, l.fatEntryOffset(l.streamStart[1] + 8), l.directoryStart);  // 5000 bytes = 10 sectors
         },
         K::Damaged, "и в цепочке каталога"},
        {"stream longer than its chain",
         [](Bytes& b, const CompoundFileLayout& l) { put32(b, l.directoryEntryOffset(1) + 120, 6000 + 512 * 40); },
         K::Damaged, "«Workbook» длиннее своей цепочки"},
        {"file cut inside a stream", [](Bytes& b, const CompoundFileLayout& l) { b.resize(l.sectorOffset(l.streamStart[0] + 5)); },
         K::Damaged, "за концом файла"},
        {"mini chain loops",
         [](Bytes& b, const CompoundFileLayout& l) {
             put32(b, l.miniFatEntryOffset(l.streamStart[2] + 4), l.streamStart[2]);  // 300 bytes = 5 mini sectors
         },
         K::Damaged, "«Small» замкнута в кольцо"},
        {"mini stream claims more than its chain",
         [](Bytes& b, const CompoundFileLayout& l) { put32(b, l.directoryEntryOffset(0) + 120, 3000); },
         K::Damaged, "мини-поток длиннее"},
        {"directory sibling points at itself",
         [](Bytes& b, const CompoundFileLayout& l) { put32(b, l.directoryEntryOffset(2) + 72, 2); }, K::Damaged,
         "замкнуто в кольцо"},
        {"directory sibling points back at the first child",
         [](Bytes& b, const CompoundFileLayout& l) { put32(b, l.directoryEntryOffset(3) + 68, 1); }, K::Damaged,
         "замкнуто в кольцо"},
        {"directory sibling out of range",
         [](Bytes& b, const CompoundFileLayout& l) { put32(b, l.directoryEntryOffset(3) + 72, 5000); }, K::Damaged,
         "несуществующую запись"},
        {"directory name length odd",
         [](Bytes& b, const CompoundFileLayout& l) { testing::put16(b, l.directoryEntryOffset(1) + 64, 17); },
         K::Damaged, "длина имени"},
        {"root entry missing",
         [](Bytes& b, const CompoundFileLayout& l) { b[l.directoryEntryOffset(0) + 66] = 2; }, K::Damaged, "корнем"},
        {"directory chain loops",
         [](Bytes& b, const CompoundFileLayout& l) { put32(b, l.fatEntryOffset(l.directoryStart), l.directoryStart); },
         K::Damaged, "каталога замкнута в кольцо"},
        {"DIFAT chain loops",
         [](Bytes& b, const CompoundFileLayout& l) {
             // 400 FAT sectors leave 291 beyond the header, at 127 each three DIFAT sectors. The
             // link is the last four bytes, at 508; here the second points back to the first.
             put32(b, l.sectorOffset(l.difatSectors[1]) + 508, l.difatSectors[0]);
         },
         K::Damaged, "DIFAT", 512, 400},
        {"DIFAT chain ends early",
         [](Bytes& b, const CompoundFileLayout& l) { put32(b, l.sectorOffset(l.difatSectors[0]) + 508, kEndOfChain); },
         K::Damaged, "DIFAT", 512, 400},
        {"DIFAT count smaller than the chain needs", [](Bytes& b, auto&) { put32(b, 72, 1); }, K::Damaged, "DIFAT",
         512, 400},
        {"4096-byte sectors: chain loops",
         [](Bytes& b, const CompoundFileLayout& l) { put32(b, l.fatEntryOffset(l.streamStart[0] + 1), l.streamStart[0]); },
         K::Damaged, "замкнута в кольцо", 4096},
    };
    // The helper's checks are non-fatal, so one failing row does not hide the rest.
    for (const Damage& d : cases) expectRefused(d);
}

// Absence is an ordinary answer from hasStream but an exception from readStream, whose message
// must name the requested stream.
TEST(CompoundFile, ReportsAMissingStreamByName) {
    CompoundFile file(buildCompoundFile({{"WordDocument", pattern(5000, 1)}}));
    EXPECT_FALSE(file.hasStream("Workbook"));
    try {
        file.readStream("Workbook");
        FAIL() << "accepted";
    } catch (const FormatError& e) {
        EXPECT_NE(std::string(e.what()).find("«Workbook»"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace terv::formats
