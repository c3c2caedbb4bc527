// The zip container as the reader meets it: the layouts writers produce (stored and deflated
// members, zip64 records, an archive comment, sizes after the data) read back byte for byte,
// and every way a package's records can lie is refused with the reason named.
#include "tests/support/temp_dir.h"
#include "tests/support/zip_package.h"
#include "workbookdb/formats/format_error.h"
#include "workbookdb/formats/xlsx/package.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace terv::formats::xlsx {
namespace {

using testsupport::TempDir;
using Kind = FormatError::Kind;

// Builds zip files byte by byte, writes them to a temporary directory and reads them back through
// ZipPackage. A test fills RawMember and RawPackage with honest or false values, build() turns
// them into local headers, data, directory and end records through the little-endian put helpers,
// and the members are then read as streams. Layout tests compare the bytes that come back; refusal
// tests catch a FormatError and check its kind and message. The tests share no state, since each
// package goes into its own TempDir.
void put16(std::string& out, unsigned value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}
// The low half goes first, so the local header signature 0x04034b50 lands in the file as 50 4B 03
// 04, which is "PK" followed by 3 and 4.
void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}
void put64(std::string& out, std::uint64_t value) {
    put32(out, static_cast<std::uint32_t>(value));
    put32(out, static_cast<std::uint32_t>(value >> 32));
}

// Compresses in one call: deflateBound() gives an output buffer large enough for a single
// Z_FINISH. Negative window bits select a raw deflate stream without the zlib header and trailer,
// which is the form a zip member holds.
std::string deflated(const std::string& data, int level = 9, int strategy = Z_DEFAULT_STRATEGY) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, strategy);
    // The bound depends on the level and strategy, so it is asked for after deflateInit2().
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    // Without the cut, the unused NUL bytes of the buffer would be counted in the member's stored
    // size.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// One member as a hand-built package stores it; the fields a test lies about are its own.
struct RawMember {
    std::string name;
    // The uncompressed content; build() takes the uncompressed size and the default checksum from
    // it even when editStored changes the stored bytes.
    std::string data;
    // Only 8 makes build() compress. Another value is written to both headers while the data stay
    // as they are, so 12 or 99 merely labels plain bytes.
    std::uint16_t method = 8;
    std::uint16_t flags = 0;
    std::function<void(std::string&)> editStored = {};  // changes the stored bytes after compression
    std::optional<std::uint32_t> crc = {};              // the checksum the records claim
    bool zip64 = false;                            // sizes and offset in the zip64 extra field
    bool badLocalSignature = false;                     // spoils only the signature of the local header
    std::optional<std::uint32_t> localHeaderAt = {};    // where the directory says the local header is
};

RawMember member(std::string name, std::string data, std::uint16_t method = 8, std::uint16_t flags = 0) {
    RawMember m;
    m.name = std::move(name);
    m.data = std::move(data);
    m.method = method;
    m.flags = flags;
    return m;
}

// Works on a copy, so one plain member can serve several cases, each with its own lie.
template <typename Edit>
RawMember edited(RawMember m, Edit edit) {
    edit(m);
    return m;
}

struct RawPackage {
    std::vector<RawMember> members = {};
    bool zip64End = false;        // zip64 end record and locator before the end record
    std::string comment = {};     // the archive comment after the end record
    // Also written as the disk where the directory starts. With zip64End it goes to the zip64
    // record instead, and the end record holds 0xFFFF.
    unsigned disk = 0;            // this disk's number in the end record
    std::uint64_t truncateTo = 0; // cut the file to this many bytes (0: keep it whole)
};

// Lays out local headers with data, then the directory, then the end records. The directory grows
// in a string of its own because its entries need the offsets of headers already placed in the
// file.
std::string build(const RawPackage& package) {
    std::string file, directory;
    for (const RawMember& m : package.members) {
        std::string stored = m.method == 8 ? deflated(m.data) : m.data;
        // Runs before the sizes are written, so the headers give the true length of the edited
        // bytes and the damage is found in the content alone.
        if (m.editStored) m.editStored(stored);
        // Taken over the uncompressed data, so a member whose stored bytes were edited still
        // claims the checksum of the original text.
        const std::uint32_t crc = m.crc.value_or(
            static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), static_cast<uInt>(m.data.size()))));
        const std::uint64_t offset = file.size();
        std::string local;
        // The low byte is written first, so the spoiled signature starts with "Q" instead of "P"
        // and the rest of the header stays valid.
        put32(local, m.badLocalSignature ? 0x04034b51 : 0x04034b50);
        put16(local, 20);
        put16(local, m.flags);
        put16(local, m.method);
        put32(local, 0);
        put32(local, crc);
        put32(local, static_cast<std::uint32_t>(stored.size()));
        put32(local, static_cast<std::uint32_t>(m.data.size()));
        put16(local, static_cast<unsigned>(m.name.size()));
        put16(local, 0);
        file += local + m.name + stored;

        std::string extra;
        // The extra field has id 1 and 24 bytes: three 64-bit values in the fixed order
        // uncompressed size, stored size, offset. All three are needed because the matching 32-bit
        // directory fields below are set to all ones.
        if (m.zip64) {
            put16(extra, 0x0001);
            put16(extra, 24);
            put64(extra, m.data.size());
            put64(extra, stored.size());
            put64(extra, offset);
        }
        put32(directory, 0x02014b50);
        put16(directory, 45);
        put16(directory, 45);
        put16(directory, m.flags);
        put16(directory, m.method);
        put32(directory, 0);
        put32(directory, crc);
        put32(directory, m.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(stored.size()));
        put32(directory, m.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(m.data.size()));
        put16(directory, static_cast<unsigned>(m.name.size()));
        put16(directory, static_cast<unsigned>(extra.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        // A zip64 member ignores localHeaderAt: its offset comes from the extra field.
        put32(directory, m.zip64 ? 0xFFFFFFFF : m.localHeaderAt.value_or(static_cast<std::uint32_t>(offset)));
        directory += m.name + extra;
    }
    const std::uint64_t directoryAt = file.size();
    file += directory;
    const std::uint64_t count = package.members.size();
    if (package.zip64End) {
        const std::uint64_t recordAt = file.size();
        put32(file, 0x06064b50);
        // Counts the record after this field: 2 + 2 + 4 + 4 + 4 * 8 = 44 bytes.
        put64(file, 44);
        put16(file, 45);
        put16(file, 45);
        put32(file, package.disk);
        put32(file, package.disk);
        put64(file, count);
        put64(file, count);
        put64(file, directory.size());
        put64(file, directoryAt);
        // The locator leads from the end record back to the zip64 record, so it stands directly
        // before the end record and carries the offset noted in recordAt.
        put32(file, 0x07064b50);
        put32(file, 0);
        put64(file, recordAt);
        put32(file, 1);
    }
    put32(file, 0x06054b50);
    // All ones send the reader to the zip64 record for the real value, so a disk number of 2 there
    // is visible nowhere else.
    put16(file, package.zip64End ? 0xFFFF : package.disk);
    put16(file, package.zip64End ? 0xFFFF : package.disk);
    put16(file, package.zip64End ? 0xFFFF : static_cast<unsigned>(count));
    put16(file, package.zip64End ? 0xFFFF : static_cast<unsigned>(count));
    put32(file, package.zip64End ? 0xFFFFFFFF : static_cast<std::uint32_t>(directory.size()));
    put32(file, package.zip64End ? 0xFFFFFFFF : static_cast<std::uint32_t>(directoryAt));
    put16(file, static_cast<unsigned>(package.comment.size()));
    file += package.comment;
    if (package.truncateTo) file.resize(package.truncateTo);
    return file;
}

// Reads until a read returns 0. A FormatError from opening or reading passes through to the
// caller, which is what the refusal tests wait for.
std::string readWhole(const ZipPackage& package, const std::string& member) {
    const auto stream = package.open(member);
    std::string out;
    char buffer[1000];  // smaller than the members, so they come in several pieces
    while (const std::size_t got = stream->read(buffer, sizeof buffer)) out.append(buffer, got);
    return out;
}

// Makes repeatable cell markup whose numbers change, such as <c r="A2"><v>14</v></c> for i = 2,
// and cuts it to exactly the size asked for, possibly inside a tag.
std::string text(std::size_t size) {
    std::string out;
    for (std::size_t i = 0; out.size() < size; ++i) out += "<c r=\"A" + std::to_string(i) + "\"><v>" + std::to_string(i * 7) + "</v></c>";
    out.resize(size);
    return out;
}

TEST(ZipLayouts, ReadBackByteForByte) {
    const std::string sheet = text(50000);
    const std::string strings = text(3000);
    struct Case {
        const char* label;
        RawPackage package;
    };
    const auto wide = [](RawMember& m) { m.zip64 = true; };
    RawPackage zip64{{edited(member("xl/a.xml", sheet), wide), edited(member("xl/b.xml", strings, 0), wide)}};
    zip64.zip64End = true;
    RawPackage commented{{member("xl/a.xml", sheet), member("xl/b.xml", strings)}};
    // A search backwards from the file's end meets this signature before the real one, so finding
    // the four bytes is not enough to accept an end record.
    commented.comment = std::string("note PK\x05\x06 inside");
    RawPackage longComment{{member("xl/a.xml", sheet), member("xl/b.xml", strings)}};
    longComment.zip64End = true;
    // Puts the end record 40022 bytes before the file's end; the comment length is a 16-bit field,
    // so 65535 is the most it could hold.
    longComment.comment = std::string(40000, 'c');
    const Case cases[] = {
        {"a zip64 end record behind a comment longer than the first look at the tail", longComment},
        {"deflated and stored", {{member("xl/a.xml", sheet), member("xl/b.xml", strings, 0)}}},
        {"zip64 records", zip64},
        {"a comment after the end record that holds its signature", commented},
        {"sizes after the data (flag 3)", {{member("xl/a.xml", sheet, 8, 0x0008), member("xl/b.xml", strings, 8, 0x0008)}}},
        {"an empty member", {{member("xl/a.xml", sheet), member("xl/b.xml", "")}}},
        {"a local header whose signature is spoiled",
         {{member("xl/a.xml", sheet), edited(member("xl/b.xml", strings), [](RawMember& m) { m.badLocalSignature = true; })}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        testsupport::writeBytes(dir.file("p.xlsx"), build(c.package));
        const ZipPackage package(dir.utf8("p.xlsx"));
        EXPECT_EQ(readWhole(package, "xl/a.xml"), sheet);
        // The name differs from the stored one in letter case and separator and must still match.
        // The expected data are taken by position, so xl/b.xml has to stay the second member in
        // the cases.
        EXPECT_EQ(readWhole(package, "XL\\B.xml"), c.package.members[1].data);
        EXPECT_FALSE(package.contains("xl/c.xml"));
    }
}

// However the caller cuts its reads, the bytes are the member's: an inflater may decode ahead
// of what it hands out (and hold the last of it after the stored bytes are used up), and a
// read of one byte at a time must still get every byte, the checksum agreeing.
TEST(ZipLayouts, AMemberReadInPiecesOfAnySizeGivesItsBytes) {
    // The three parts make 115000 bytes, more than the 65535 a single stored deflate block can
    // hold, so level 0 has to produce several blocks.
    std::string data = text(70000);
    data += std::string(40000, 'x');  // a run: long matches that end past a small read
    data += text(5000);
    struct Compression {
        const char* label;
        int level;
        int strategy;
    };
    const Compression compressions[] = {
        {"stored blocks inside the deflated stream", 0, Z_DEFAULT_STRATEGY},
        {"fastest", 1, Z_DEFAULT_STRATEGY},
        {"smallest", 9, Z_DEFAULT_STRATEGY},
        {"Huffman codes alone", 6, Z_HUFFMAN_ONLY},
        {"runs", 6, Z_RLE},
    };
    for (const Compression& c : compressions) {
        RawMember m = member("xl/a.xml", data);
        // Replaces the level 9 stream build() made with one of the wanted kind. The sizes and
        // checksum still fit, as both streams hold the same data.
        m.editStored = [&](std::string& stored) { stored = deflated(data, c.level, c.strategy); };
        TempDir dir;
        testsupport::writeBytes(dir.file("p.xlsx"), build({{m}}));
        const ZipPackage package(dir.utf8("p.xlsx"));
        // The sizes run from one byte per read to a buffer ten bytes larger than the member, where
        // a single call may ask for more than there is.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}, data.size() + 10}) {
            SCOPED_TRACE(std::string(c.label) + ", pieces of " + std::to_string(piece));
            const auto stream = package.open("xl/a.xml");
            std::string out, buffer(piece, '\0');
            while (const std::size_t got = stream->read(buffer.data(), piece)) out.append(buffer, 0, got);
            EXPECT_EQ(out.size(), data.size());
            // Compared as a truth value so that a failure does not print two strings of 115000
            // bytes.
            EXPECT_TRUE(out == data);
        }
    }
}

// The writer here is independent of build(), so a mistake about the format shared by build() and
// the reader would show.
TEST(ZipLayouts, PackagesWrittenByLibzipReadBack) {
    TempDir dir;
    const std::string sheet = text(200000);
    testsupport::writeZip(dir.file("p.xlsx"), {{"xl/a.xml", sheet}, {"xl/b.xml", "stored text", true}, {"xl/c.xml", ""}});
    const ZipPackage package(dir.utf8("p.xlsx"));
    EXPECT_EQ(readWhole(package, "xl/a.xml"), sheet);
    EXPECT_EQ(readWhole(package, "xl/b.xml"), "stored text");
    EXPECT_EQ(readWhole(package, "xl/c.xml"), "");
}

// Where a lying package is refused: when it is opened, or when the member is opened or read.
enum class Stage { Package, Member };

struct Refusal {
    const char* label;
    RawPackage package;
    Stage stage;
    Kind kind;
    const char* messagePart;
};

TEST(ZipRefusals, NameTheProblem) {
    const std::string sheet = text(50000);
    auto one = [](RawMember m) { return RawPackage{{std::move(m)}}; };
    const RawMember plain = member("xl/a.xml", sheet);
    RawPackage multiDisk = one(plain);
    multiDisk.disk = 1;
    RawPackage multiDisk64 = one(plain);
    multiDisk64.zip64End = true;
    multiDisk64.disk = 2;
    RawPackage cut = one(plain);
    // build() runs while truncateTo is still 0 and so measures the whole file. One byte less
    // leaves 21 of the end record's 22 bytes.
    cut.truncateTo = build(cut).size() - 1;
    const auto crcOff = [](RawMember& m) { m.crc = 0x12345678; };
    // A halved stream is reported as a checksum mismatch, while a garbled one is reported as
    // spoiled data: 0xFF in its first byte asks for the reserved deflate block type 3. Flag 0x0040
    // without bit 0 must not count as encryption, so that member fails on its compression method.
    const std::vector<Refusal> cases = {
        {"checksum", one(edited(plain, crcOff)), Stage::Member, Kind::Damaged, "xl/a.xml: контрольная сумма не сходится"},
        {"stored checksum", one(edited(member("xl/a.xml", sheet, 0), crcOff)), Stage::Member, Kind::Damaged,
         "контрольная сумма не сходится"},
        {"deflated stream cut short",
         one(edited(plain, [](RawMember& m) { m.editStored = [](std::string& s) { s.resize(s.size() / 2); }; })),
         Stage::Member, Kind::Damaged, "xl/a.xml: контрольная сумма не сходится"},
        {"deflated stream garbled",
         one(edited(plain, [](RawMember& m) { m.editStored = [](std::string& s) { s.replace(0, 8, 8, '\xff'); }; })),
         Stage::Member, Kind::Damaged, "xl/a.xml: сжатые данные испорчены"},
        {"traditional encryption", one(member("xl/a.xml", sheet, 8, 0x0001)), Stage::Member, Kind::Encrypted,
         "зашифрована: часть xl/a.xml"},
        {"AES encryption", one(member("xl/a.xml", sheet, 99, 0x0001)), Stage::Member, Kind::Encrypted, "защищена паролем"},
        {"bzip2 with a flag that is no encryption", one(member("xl/a.xml", sheet, 12, 0x0040)), Stage::Member, Kind::Damaged,
         "неизвестный способ сжатия"},
        {"bzip2", one(member("xl/a.xml", sheet, 12)), Stage::Member, Kind::Damaged, "xl/a.xml: неизвестный способ сжатия"},
        {"local header beyond the file", one(edited(plain, [](RawMember& m) { m.localHeaderAt = 0x7FFFFFF0; })),
         Stage::Member, Kind::Damaged, "xl/a.xml: часть не открывается (заголовок испорчен)"},
        {"several disks", multiDisk, Stage::Package, Kind::Damaged, "многотомный zip-архив не поддерживается"},
        {"several disks, zip64", multiDisk64, Stage::Package, Kind::Damaged, "многотомный"},
        {"no end record", cut, Stage::Package, Kind::Damaged, "оглавление zip-архива не читается"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        testsupport::writeBytes(dir.file("p.xlsx"), build(c.package));
        try {
            const ZipPackage package(dir.utf8("p.xlsx"));
            // Reached when the constructor accepted the package, which is wrong for a case that
            // expects refusal at opening.
            ASSERT_EQ(c.stage, Stage::Member) << "opened a package that must be refused";
            readWhole(package, "xl/a.xml");
            FAIL() << "read";
        } catch (const FormatError& error) {
            EXPECT_EQ(error.kind(), c.kind) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.messagePart), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(dir.utf8("p.xlsx")), std::string::npos) << error.what();
        }
    }
}

TEST(ZipRefusals, AMemberRunningPastTheFilesEndIsCaughtWhileReading) {
    // The directory is intact and says the member's bytes go on where the file has the
    // directory itself and then ends.
    const std::string sheet = text(300000);
    // Stored without compression, so no end mark inside the data can stop the read early; the
    // claimed size alone decides how far it goes.
    RawPackage package{{member("xl/a.xml", sheet, 0)}};
    std::string bytes = build(package);
    // Claim twice the stored size in both records: 22 + 46 + 8 bytes of directory follow the data.
    const std::uint32_t claimed = static_cast<std::uint32_t>(sheet.size() * 2);
    const std::size_t directoryAt = bytes.size() - 22 - 46 - 8;
    // The sizes lie at 18 and 22 in the local header, which starts the file, and at 20 and 24 in
    // the directory entry. The claimed 600000 is 0x927C0 and goes in as C0 27 09 00.
    for (const std::size_t at : {std::size_t{18}, std::size_t{22}, directoryAt + 20, directoryAt + 24})
        for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((claimed >> (8 * i)) & 0xFF);
    TempDir dir;
    testsupport::writeBytes(dir.file("p.xlsx"), bytes);
    // Stands outside the try block because opening must succeed; the lie may come to light only
    // while the member is read.
    const ZipPackage zip(dir.utf8("p.xlsx"));
    try {
        readWhole(zip, "xl/a.xml");
        FAIL() << "read";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.kind(), Kind::Damaged) << error.what();
        EXPECT_NE(std::string(error.what()).find("xl/a.xml: сжатые данные испорчены"), std::string::npos) << error.what();
    }
}

}  // namespace
}  // namespace terv::formats::xlsx
