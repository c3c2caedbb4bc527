// Workbooks come from outside: damaged, truncated, or built to exhaust the reader. Each is
// refused with a FormatError that names the problem; nothing crashes, hangs or overruns.
#include "tests/support/form_workbook.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_package.h"
#include "workbookdb/formats/format_error.h"
#include "workbookdb/formats/limits.h"
#include "workbookdb/formats/workbook.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>

namespace terv::formats {
namespace {

using testsupport::CellSpec;
using testsupport::TempDir;
using testsupport::ZipMember;
using Kind = FormatError::Kind;

// Spliced into the root tags of the workbook, sheet and string parts built below. The r prefix has
// to be bound here because workbookXml writes r:id, and an unbound prefix would itself be an XML
// namespace error.
const std::string kMainNs = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
const std::string kRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// The prolog goes in front of the root element, the only place where XML allows a declaration or a
// DOCTYPE. The sheet's r:id must equal the Id that relsXml gives to the worksheet.
std::string workbookXml(const std::string& prolog = {}) {
    return prolog + "<workbook " + kMainNs +
           "><sheets><sheet name=\"Лист1\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
           "<definedNames><definedName name=\"Data_Adr\">Лист1!$A$1:$B$2</definedName></definedNames></workbook>";
}

// The default target is relative to xl/, so it resolves to the xl/worksheets/sheet1.xml that
// package() writes. A target of ../../../etc/passwd reaches the package root with its first step
// up and leaves it with the second.
std::string relsXml(const std::string& sheetTarget = "worksheets/sheet1.xml") {
    return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" Type=\"" + kRelType + "worksheet\" Target=\"" + sheetTarget + "\"/>"
           "<Relationship Id=\"rId2\" Type=\"" + kRelType + "sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
}

// The rows are pasted in as they are, so a case can pass broken markup and still get a well-formed
// frame around it.
std::string sheetXml(const std::string& rows, const std::string& prolog = {}) {
    return prolog + "<worksheet " + kMainNs + "><sheetData>" + rows + "</sheetData></worksheet>";
}

// The part declares four billion strings and holds one. As package() uses it by default, most
// cases also check that the declared count is not taken as a size to reserve or as the bound for
// indexes: 3999999999 fits the claim but must be reported as missing.
const std::string kStrings = "<sst " + kMainNs + " count=\"1\" uniqueCount=\"4000000000\"><si><t>одна</t></si></sst>";
// Each level repeats the one before ten times, so lol3 would expand to 1000 copies of lol, 3000
// letters. No part refers to these entities, so the refusal has to come from the declaration
// itself and not from an expansion that grew too large.
const std::string kLaughs =
    "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
    "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
    "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">"
    "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]>";
// The sheet case refers to &x; while the relationships case only declares it. Both must be
// refused, so the declaration alone has to be enough.
const std::string kExternal = "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>";

// The tags balance, so depth is the only thing wrong. Opening and closing tags are collected in
// one loop without recursion; a depth of 100000 gives about 700 KB of XML, small enough that no
// size limit explains the refusal. The ordinary row in front shows that the sheet starts out
// readable.
std::string deepNesting(int depth) {
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
        open += "<x>";
        close += "</x>";
    }
    return "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><extLst>" + open + close + "</extLst>";
}

// Where a hostile package is refused: when it is opened, or when its sheet is read.
enum class Stage { Open, Read };

// One row of the table behind HostilePackage. The label also becomes the test's name, so labels
// must still differ once their punctuation and blanks have turned into underscores.
struct HostileCase {
    const char* label;
    std::vector<ZipMember> members;
    Stage stage;
    Kind kind;
    const char* messagePart;  // the member or the problem the message must name
};
// GoogleTest finds this through the argument's namespace and prints the label for a failed case;
// without it the struct would be dumped as raw bytes.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.label; }

// Builds the smallest package the cases need, with one argument for each part they spoil.
std::vector<ZipMember> package(std::string workbook, std::string rels, std::string sheet, std::string strings = kStrings) {
    std::vector<ZipMember> members{{"xl/workbook.xml", std::move(workbook)}, {"xl/_rels/workbook.xml.rels", std::move(rels)},
                                   {"xl/sharedStrings.xml", std::move(strings)}};
    // An empty string leaves the member out altogether while the relationships still point to it.
    // A case that wants a part which exists but holds no XML passes a single blank instead.
    if (!sheet.empty()) members.push_back({"xl/worksheets/sheet1.xml", std::move(sheet)});
    return members;
}

std::vector<HostileCase> hostileCases() {
    // Its only cell shows shared string 0, so reading this sheet needs the string table. That is
    // how the cases with a spoiled sharedStrings.xml reach their refusal at the Read stage.
    const std::string okSheet = sheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>");
    // Limits are probed just past their edge: XFE is column (24*26+6)*26+5 = 16385, one after XFD,
    // and row 1048577 is 2^20+1. The overlong row number does not fit in 64 bits, so it must be
    // reported and not wrapped. The two corner cells are valid one by one, but the rectangle they
    // span has 2^20 * 2^14 = 2^34 cells, about 17 billion.
    return {
        {"billion laughs in the workbook", package(workbookXml(kLaughs), relsXml(), okSheet), Stage::Open, Kind::Damaged, "DTD"},
        {"external entity in a sheet",
         package(workbookXml(), relsXml(), sheetXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&x;</t></is></c></row>", kExternal)),
         Stage::Read, Kind::Damaged, "xl/worksheets/sheet1.xml: объявление DTD"},
        {"entities in the shared strings", package(workbookXml(), relsXml(), okSheet, kLaughs + kStrings), Stage::Read,
         Kind::Damaged, "xl/sharedStrings.xml: объявление DTD"},
        {"entities in the relationships", package(workbookXml(), kExternal + relsXml(), okSheet), Stage::Open,
         Kind::Damaged, "workbook.xml.rels"},
        {"deep nesting", package(workbookXml(), relsXml(), sheetXml(deepNesting(100000))), Stage::Read,
         Kind::LimitExceeded, "вложенность"},
        {"column beyond XFD", package(workbookXml(), relsXml(), sheetXml("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>")),
         Stage::Read, Kind::LimitExceeded, "XFE1"},
        {"row beyond the sheet",
         package(workbookXml(), relsXml(), sheetXml("<row r=\"1048577\"><c r=\"A1048577\"><v>1</v></c></row>")),
         Stage::Read, Kind::LimitExceeded, "1048577"},
        {"row number overflowing",
         package(workbookXml(), relsXml(), sheetXml("<row r=\"99999999999999999999999\"><c><v>1</v></c></row>")),
         Stage::Read, Kind::LimitExceeded, "строки"},
        {"malformed cell reference", package(workbookXml(), relsXml(), sheetXml("<row r=\"1\"><c r=\"1A\"><v>1</v></c></row>")),
         Stage::Read, Kind::Damaged, "1A"},
        {"missing shared string",
         package(workbookXml(), relsXml(), sheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>3999999999</v></c></row>")),
         Stage::Read, Kind::Damaged, "3999999999"},
        {"negative shared string", package(workbookXml(), relsXml(), sheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>-1</v></c></row>")),
         Stage::Read, Kind::Damaged, "-1"},
        {"unknown cell type", package(workbookXml(), relsXml(), sheetXml("<row r=\"1\"><c r=\"A1\" t=\"q\"><v>1</v></c></row>")),
         Stage::Read, Kind::Damaged, "\"q\""},
        {"number that is not one", package(workbookXml(), relsXml(), sheetXml("<row r=\"1\"><c r=\"B1\"><v>1,5</v></c></row>")),
         Stage::Read, Kind::Damaged, "B1"},
        {"boolean that is not one", package(workbookXml(), relsXml(), sheetXml("<row r=\"1\"><c r=\"A1\" t=\"b\"><v>2</v></c></row>")),
         Stage::Read, Kind::Damaged, "A1"},
        {"date that is not one", package(workbookXml(), relsXml(), sheetXml("<row r=\"1\"><c r=\"A1\" t=\"d\"><v>вчера</v></c></row>")),
         Stage::Read, Kind::Damaged, "вчера"},
        {"unclosed element", package(workbookXml(), relsXml(), sheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></row>")),
         Stage::Read, Kind::Damaged, "строке 1"},
        {"empty sheet part", package(workbookXml(), relsXml(), " "), Stage::Read, Kind::Damaged, "sheet1.xml"},
        {"foreign encoding",
         package(workbookXml("<?xml version=\"1.0\" encoding=\"windows-1251\"?>"), relsXml(), okSheet), Stage::Open,
         Kind::Damaged, "xl/workbook.xml"},
        {"missing sheet part", package(workbookXml(), relsXml(), ""), Stage::Read, Kind::Damaged,
         "xl/worksheets/sheet1.xml: нет такой части"},
        {"sheet without relationship", package(workbookXml(), "<Relationships/>", okSheet), Stage::Open, Kind::Damaged, "rId1"},
        {"relationship out of the package", package(workbookXml(), relsXml("../../../etc/passwd"), okSheet), Stage::Open,
         Kind::Damaged, "за пределы пакета"},
        {"cells at opposite corners of the sheet",
         package(workbookXml(), relsXml(),
                 sheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                          "<row r=\"1048576\"><c r=\"XFD1048576\"><v>2</v></c></row>")),
         Stage::Read, Kind::LimitExceeded, "ячеек"},
        {"text longer than a cell holds",
         package(workbookXml(), relsXml(),
                 sheetXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + std::string(1100000, 'a') + "</t></is></c></row>")),
         Stage::Read, Kind::LimitExceeded, "A1"},
        {"shared string longer than a cell holds",
         package(workbookXml(), relsXml(), okSheet, "<sst " + kMainNs + "><si><t>" + std::string(1100000, 'a') + "</t></si></sst>"),
         Stage::Read, Kind::LimitExceeded, "xl/sharedStrings.xml"},
    };
}

class HostilePackage : public ::testing::TestWithParam<HostileCase> {};

// Checks the kind, the file's name and the telling part of the message, so a refusal for the wrong
// reason fails as well. An exception of another type is not caught here and fails the case through
// GoogleTest.
TEST_P(HostilePackage, IsRefusedNamingTheProblem) {
    const HostileCase& c = GetParam();
    TempDir dir;
    testsupport::writeZip(dir.file("форма.xlsx"), c.members);
    try {
        auto book = openWorkbook(dir.utf8("форма.xlsx"));
        // Reached only when opening succeeded, so a case marked Open fails here. ASSERT and FAIL
        // return from the test instead of throwing FormatError, so the catch below does not
        // swallow them.
        ASSERT_EQ(c.stage, Stage::Read) << "opened a package that must be refused on opening";
        book->readRange(0, std::nullopt);
        FAIL() << "read";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.kind(), c.kind) << error.what();
        const std::string message = error.what();
        // The name is Cyrillic, so this also checks that the path gets into the message as intact
        // UTF-8.
        EXPECT_NE(message.find(dir.utf8("форма.xlsx")), std::string::npos) << message;
        EXPECT_NE(message.find(c.messagePart), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(Packages, HostilePackage, ::testing::ValuesIn(hostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                             std::string name;
                             // GoogleTest accepts only ASCII letters, digits and underscores in
                             // these names: "deep nesting" becomes deep_nesting. The cast matters
                             // because isalnum is undefined for a negative char.
                             for (const char ch : std::string(info.param.label))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// Shows the difference between a huge rectangle, which is refused, and whole columns, which are
// cut down to the data. The second read uses the same book, so a refused range must leave it
// usable.
TEST(HostileRange, ARectangleTooBigToHoldIsRefusedBeforeReading) {
    TempDir dir;
    testsupport::FormWorkbookSpec layout;
    layout.sheet("Лист1").set("A1", 1);
    testsupport::writeFormXlsx(dir.file("книга.xlsx"), layout);
    auto book = openWorkbook(dir.utf8("книга.xlsx"));
    try {
        // Corners are zero-based and inclusive, in the order first row, first column, last row,
        // last column. Stopping one row and one column short of the sheet's edge keeps this from
        // counting as whole columns.
        book->readRange(0, CellRange{0, 0, kMaxRows - 2, kMaxCols - 2});
        FAIL() << "read";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.kind(), Kind::LimitExceeded) << error.what();
    }
    // The same sheet through whole columns is small: its data end at A1.
    EXPECT_EQ(book->readRange(0, CellRange{0, 0, kMaxRows - 1, kMaxCols - 1}).range, (CellRange{0, 0, 0, 0}));
}

// A column of `cells` cells that all show one shared string of `bytes` letters.
std::string writeSharedTextColumn(const TempDir& dir, std::size_t bytes, std::uint32_t cells) {
    // Each row costs a few dozen bytes however long the text is, since the cells only repeat index
    // 0. That keeps the package small while the text shown grows as bytes times cells.
    std::string rows;
    for (std::uint32_t r = 1; r <= cells; ++r)
        rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" t=\"s\"><v>0</v></c></row>";
    testsupport::writeZip(dir.file("общая.xlsx"),
                          package(workbookXml(), relsXml(), sheetXml(rows),
                                  "<sst " + kMainNs + " count=\"1\" uniqueCount=\"1\"><si><t>" + std::string(bytes, 'x') + "</t></si></sst>"));
    return dir.utf8("общая.xlsx");
}

// Tests both sides of the limit, so an off-by-one in either direction shows up.
TEST(HostileRange, TheTextItsCellsShowIsBoundedAsShownNotAsStored) {
    // Half a mebibyte stored once: 32 cells show the bound exactly, 33 one text more.
    constexpr std::size_t kText = std::size_t{1} << 19;
    // Derived from the limit so that the pair of cases follows it: 16 MiB / 512 KiB = 32. The
    // exact edge is hit only while the limit stays a multiple of kText.
    const auto cellsAtTheBound = static_cast<std::uint32_t>(kMaxRangeTextBytes / kText);
    struct Case {
        std::uint32_t cells;
        bool refused;
    };
    for (const Case c : {Case{cellsAtTheBound, false}, Case{cellsAtTheBound + 1, true}}) {
        TempDir dir;
        auto book = openWorkbook(writeSharedTextColumn(dir, kText, c.cells));
        // The last row is inclusive, hence the minus one: 32 cells are rows 0 to 31.
        const CellRange column{0, 0, c.cells - 1, 0};
        if (!c.refused) {
            const RangeData data = book->readRange(0, column);
            // The last cell is the one that brings the total to the limit, so its full length
            // shows that nothing was cut off to fit.
            EXPECT_EQ(data.at(c.cells - 1, 0).text().size(), kText);
            continue;
        }
        try {
            book->readRange(0, column);
            // Records the failure without leaving the test, so the whole-column read below is
            // still tried.
            ADD_FAILURE() << c.cells << " cells read";
        } catch (const FormatError& error) {
            EXPECT_EQ(error.kind(), Kind::LimitExceeded);
            // Compares the whole message, figure included, so a change to kMaxRangeTextBytes needs
            // a change here too.
            EXPECT_EQ(std::string(error.what()), "ячейки диапазона показывают больше 16 МиБ текста");
        }
        // Whole columns end where the cells end: the same refusal.
        EXPECT_THROW(book->readRange(0, CellRange{0, 0, kMaxRows - 1, kMaxCols - 1}), FormatError);
    }
}

// A real form workbook with several parts worth damaging.
std::string writeRealForm(const TempDir& dir) {
    // The tables mix text, numbers, a date, formulas with stored results and an error value, so
    // that damage can land in different kinds of cell. The tests below rely on the first sheet
    // being stored as xl/worksheets/sheet1.xml.
    testsupport::FormWorkbookSpec layout;
    layout.table("Data_Adr", "Титул", "A1", {{"ID_Element", "Name", "Val"},
                                           {"P_OKUD", "Код по ОКУД", "0606024"},
                                           {"P_FormName", "Форма", "Сведения о численности"},
                                           {"P_Date", "Дата", CellSpec::date({2024, 1, 31})}});
    layout.table("T_Check", "Контроль", "A1", {{"ID_Form", "ID_Section", "ID_Rule", "ID_Check", "Name", "Result"},
                                             {1, 1, 1, 1, "Строка 1 = сумме строк 2-5", CellSpec::formula("=0", 0)},
                                             {1, 1, 1, 2, "Итог не меньше нуля", CellSpec::formula("=1", 1)},
                                             {1, 2, 1, 1, CellSpec::formula("=\"а\"", "а"), CellSpec::formula("=1/0", CellSpec::error("#DIV/0!"))}});
    testsupport::writeFormXlsx(dir.file("настоящая.xlsx"), layout);
    return testsupport::readBytes(dir.file("настоящая.xlsx"));
}

// Opens and reads everything the file offers. Success and FormatError are both fine; any
// other exception fails the test, and a crash or overrun fails the whole run (and the
// sanitizer build).
void readEverything(const std::string& path, const std::string& label) {
    try {
        auto book = openWorkbook(path);
        // The first refused read ends the whole pass, so the defined names are tried only if all
        // the sheets could be read.
        for (std::size_t i = 0; i < book->sheetNames().size(); ++i) book->readRange(i, std::nullopt);
        for (const auto& name : book->definedNames()) book->readRange(name.sheetIndex, name.range);
    } catch (const FormatError&) {
    } catch (const std::exception& other) {
        ADD_FAILURE() << label << ": not a FormatError: " << other.what();
    }
}

TEST(DamagedCopy, TruncatedAnywhereIsRefusedOrRead) {
    TempDir dir;
    const std::string bytes = writeRealForm(dir);
    // The fixed cuts aim at edges of the zip format: inside and just after the 4-byte signature,
    // either side of the 30 fixed bytes of a local header, and near the end, where 22 bytes is the
    // length of the closing record when it carries no comment.
    std::vector<std::size_t> cuts{1, 3, 4, 29, 30, 100, bytes.size() / 2, bytes.size() - 22, bytes.size() - 1};
    // Adds evenly spaced cuts: a file of 6000 bytes gets a step of 100 and cuts from 100 to 5900.
    // The file must have at least 60 bytes, or the step would be zero and the loop would not end.
    // A cut that repeats a fixed one does no harm, as the final count is compared with the list's
    // length.
    for (std::size_t step = bytes.size() / 60, cut = step; cut < bytes.size(); cut += step) cuts.push_back(cut);
    int refused = 0;
    for (const std::size_t cut : cuts) {
        testsupport::writeBytes(dir.file("обрезана.xlsx"), bytes.substr(0, cut));
        try {
            openWorkbook(dir.utf8("обрезана.xlsx"));
        } catch (const FormatError& error) {
            ++refused;
            // A very short piece may no longer be recognisable as a workbook at all, so either
            // kind is accepted.
            EXPECT_TRUE(error.kind() == Kind::Damaged || error.kind() == Kind::NotWorkbook) << cut << ": " << error.what();
        }
    }
    // Without its central directory at the end no truncated copy can be opened.
    EXPECT_EQ(refused, static_cast<int>(cuts.size()));
}

TEST(DamagedCopy, BitFlipsAreRefusedOrRead) {
    TempDir dir;
    const std::string bytes = writeRealForm(dir);
    // The fixed seed makes a failure repeatable. The generator's numbers are set by the C++
    // standard, but the distributions are not, so the positions may differ between standard
    // libraries.
    std::mt19937 random(20240305);
    std::uniform_int_distribution<std::size_t> position(0, bytes.size() - 1);
    std::uniform_int_distribution<int> bit(0, 7);
    for (int round = 0; round < 400; ++round) {
        // Starts from the intact bytes in each round, so damage does not pile up and a failure can
        // be traced to that round's flips alone.
        std::string damaged = bytes;
        const std::size_t at = position(random);
        // Flips a single bit: 0x50 with bit 0 becomes 0x51. The XOR is done in int, hence the cast
        // back.
        damaged[at] = static_cast<char>(damaged[at] ^ (1 << bit(random)));
        if (round % 4 == 0) {  // a few flips at once, too
            // Happens in 100 of the 400 rounds and inverts a whole byte. If it picks the same
            // position again, seven bits end up changed, so the first flip never cancels out. The
            // label passed below names only the first position.
            const std::size_t more = position(random);
            damaged[more] = static_cast<char>(~damaged[more]);
        }
        testsupport::writeBytes(dir.file("испорчена.xlsx"), damaged);
        readEverything(dir.utf8("испорчена.xlsx"), "flip at " + std::to_string(at));
    }
}

// A sheet that opens well and then goes on with blanks, which the XML parser accepts for
// as long as they come: only counting the inflated bytes stops it. Made on the fly, so the
// test never holds more than libzip asks for.
struct Blanks {
    // Total length in bytes, with the prefix counted in.
    std::uint64_t size;
    std::uint64_t position = 0;
    // Leaves both elements open on purpose: blanks are valid content there, so the parser finds
    // nothing to object to until the data ends.
    std::string prefix = "<worksheet " + kMainNs + "><sheetData>";
};

// Follows libzip's callback protocol: the command says what is wanted and what data points to, and
// the result is a byte count, zero or -1. The state is the Blanks object owned by putBlanks.
zip_int64_t blanksSource(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto& blanks = *static_cast<Blanks*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        // Rewinds, so the same bytes come out again if libzip opens the source more than once.
        blanks.position = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        // Near the end this gives what is left and then 0, which libzip takes as the end of the
        // data.
        const zip_uint64_t n = std::min<zip_uint64_t>(length, blanks.size - blanks.position);
        auto* out = static_cast<char*>(data);
        std::memset(out, ' ', n);
        // Lays the prefix over the blanks wherever this read overlaps it, so a prefix split
        // between reads still comes out whole. With a 200-byte prefix and reads of 128 bytes, the
        // second read puts prefix bytes 128 to 199 at out[0] to out[71]. The position may move on
        // only after this loop, which computes its offsets from it.
        for (std::uint64_t at = blanks.position; at < blanks.prefix.size() && at < blanks.position + n; ++at)
            out[at - blanks.position] = blanks.prefix[at];
        blanks.position += n;
        return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        // Only the size is marked as known, so libzip does not rely on the other fields.
        st->valid = ZIP_STAT_SIZE;
        st->size = blanks.size;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return 2 * sizeof(int);
    case ZIP_SOURCE_CLOSE:
    // Nothing to release: the state is a local variable of putBlanks.
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        // The list must end with -1. Seeking is left out because the bytes are only ever produced
        // from front to back.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        return -1;
    }
}

// libzip takes UTF-8 names on every system; path::c_str() is UTF-16 on Windows.
zip_t* openZip(const std::filesystem::path& path) {
    // Kept in a variable because zip_open gets a pointer into it. The flags are 0, so a missing
    // file is not created and the result is null, which the callers check.
    const std::u8string name = path.u8string();
    int error = 0;
    return zip_open(reinterpret_cast<const char*>(name.c_str()), 0, &error);
}

// Replaces a member of a real workbook by `size` bytes of blank sheet, deflated as hard as zlib can.
void putBlanks(const std::filesystem::path& path, const std::string& member, std::uint64_t size) {
    zip_t* archive = openZip(path);
    ASSERT_NE(archive, nullptr);
    // Has to live until zip_close: adding the member only registers the source, and libzip pulls
    // the bytes from it while it writes the archive.
    Blanks blanks{size};
    zip_source_t* source = zip_source_function(archive, blanksSource, &blanks);
    const zip_int64_t index = zip_file_add(archive, member.c_str(), source, ZIP_FL_OVERWRITE);
    ASSERT_GE(index, 0);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
    // This is where the deflating and writing take place. When closing fails the archive stays
    // open, so its error text can still be read.
    ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

// Writes the least significant byte first, as zip headers store numbers: 3 MiB, 0x00300000,
// becomes 00 00 30 00.
void putLe32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t le32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    // Goes from the highest byte down, the reverse of putLe32. The unsigned cast stops a byte such
    // as 0xFF from being sign-extended over the bits already gathered.
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// Makes the zip's headers claim `size` inflated bytes for the member (both the central
// directory and the local header lie alike).
std::string withDeclaredSize(std::string bytes, const std::string& member, std::uint32_t size) {
    const std::string central("PK\x01\x02", 4);
    // Looks for the signature of central directory entries instead of stepping from entry to entry
    // by their lengths; the name comparison below decides which hit is the right one.
    for (std::size_t at = bytes.find(central); at != std::string::npos; at = bytes.find(central, at + 4)) {
        const std::size_t nameLength = static_cast<unsigned char>(bytes[at + 28]) | (static_cast<unsigned char>(bytes[at + 29]) << 8);
        // Comparing exactly nameLength bytes with the whole member name accepts only a full match,
        // not a name that merely begins the same way.
        if (bytes.compare(at + 46, nameLength, member) != 0) continue;
        putLe32(bytes, at + 24, size);
        // The central entry holds the offset of the member's local header at byte 42, and the
        // inflated size sits 22 bytes into that header. The packed size and the data keep their
        // true values, so only the claim about the inflated length is false.
        putLe32(bytes, le32(bytes, at + 42) + 22, size);
        return bytes;
    }
    ADD_FAILURE() << "no " << member << " in the central directory";
    return bytes;
}

// Keeps the costly archive in static members shared by the tests. They work on copies, so neither
// bomb_ nor the real form changes from one test to the next.
class ZipBomb : public ::testing::Test {
protected:
    // Half a gigabyte of blank sheet (twice the bound) as the first sheet, built once:
    // deflating it takes seconds.
    static void SetUpTestSuite() {
        // Held by pointer so that the directory is created and removed by the suite's hooks and
        // not during the program's static setup and exit.
        dir_ = new TempDir;
        writeRealForm(*dir_);
        // Works on a copy because the last ZipBomb test needs the real form undamaged.
        std::filesystem::copy_file(dir_->file("настоящая.xlsx"), dir_->file("бомба.xlsx"));
        putBlanks(dir_->file("бомба.xlsx"), "xl/worksheets/sheet1.xml", 512ull << 20);
        bomb_ = testsupport::readBytes(dir_->file("бомба.xlsx"));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    static FormatError refusalOf(const std::string& bytes) {
        testsupport::writeBytes(dir_->file("вариант.xlsx"), bytes);
        // Outside the try on purpose: an oversized sheet must not prevent opening, so a
        // FormatError thrown here escapes and fails the test.
        auto book = openWorkbook(dir_->utf8("вариант.xlsx"));
        try {
            book->readRange(0, std::nullopt);
        } catch (const FormatError& error) {
            return error;
        }
        ADD_FAILURE() << "the bomb was read";
        // Only gives the function something to return; the failure is already recorded by this
        // point.
        return FormatError(Kind::Damaged, "");
    }

    static TempDir* dir_;
    // The archive's bytes, filled once by SetUpTestSuite and only copied afterwards.
    static std::string bomb_;
};

TempDir* ZipBomb::dir_ = nullptr;
std::string ZipBomb::bomb_;

// The headers state the true 512 MiB, so the limit can be applied to the declared size.
TEST_F(ZipBomb, HonestHeadersAreRefusedByTheirSize) {
    const FormatError error = refusalOf(bomb_);
    EXPECT_EQ(error.kind(), Kind::LimitExceeded) << error.what();
    EXPECT_NE(std::string(error.what()).find("xl/worksheets/sheet1.xml"), std::string::npos) << error.what();
}

TEST_F(ZipBomb, HeadersThatUnderstateTheSizeAreCaughtWhileInflating) {
    // Small claims pass the checks on the headers; inflating stops one byte past the claim.
    for (const std::uint32_t claimed : {3u << 20, 60u << 20}) {
        SCOPED_TRACE(claimed);
        const FormatError error = refusalOf(withDeclaredSize(bomb_, "xl/worksheets/sheet1.xml", claimed));
        // Damaged and not LimitExceeded: both claims are within the limit, and what is wrong is
        // that the data contradicts its own header.
        EXPECT_EQ(error.kind(), Kind::Damaged) << error.what();
        EXPECT_NE(std::string(error.what()).find("xl/worksheets/sheet1.xml: часть длиннее, чем объявлено"),
                  std::string::npos)
            << error.what();
    }
}

TEST_F(ZipBomb, ASmallMemberThatCompressesTooWellIsRefused) {
    testsupport::writeBytes(dir_->file("сжатая.xlsx"), testsupport::readBytes(dir_->file("настоящая.xlsx")));
    // 64 MiB is well below the limit on a part's size, but deflate shrinks blanks by about a
    // thousand to one, to some 64 KiB. The refusal therefore has to come from the ratio. The sheet
    // itself stays intact, and reading it is what brings in the shared strings.
    putBlanks(dir_->file("сжатая.xlsx"), "xl/sharedStrings.xml", 64ull << 20);
    auto book = openWorkbook(dir_->utf8("сжатая.xlsx"));
    try {
        book->readRange(0, std::nullopt);
        FAIL() << "read";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.kind(), Kind::LimitExceeded) << error.what();
        EXPECT_NE(std::string(error.what()).find("xl/sharedStrings.xml"), std::string::npos) << error.what();
    }
}

TEST(EncryptedMember, IsReportedAsEncrypted) {
    if (!zip_encryption_method_supported(ZIP_EM_AES_256, 1)) GTEST_SKIP() << "libzip built without AES";
    // The workbook part is needed for opening, the sheet part only for reading. Both calls stand
    // in the same try below, so either moment of refusal is accepted.
    for (const std::string member : {"xl/workbook.xml", "xl/worksheets/sheet1.xml"}) {
        SCOPED_TRACE(member);
        TempDir dir;
        writeRealForm(dir);
        zip_t* archive = openZip(dir.file("настоящая.xlsx"));
        ASSERT_NE(archive, nullptr);
        const zip_int64_t index = zip_name_locate(archive, member.c_str(), 0);
        ASSERT_GE(index, 0);
        // The password is used only for writing and is never given to the reader. The encryption
        // itself is carried out by zip_close, so the file must be closed before it is opened as a
        // workbook.
        ASSERT_EQ(zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, "пароль"), 0);
        ASSERT_EQ(zip_close(archive), 0);
        try {
            openWorkbook(dir.utf8("настоящая.xlsx"))->readRange(0, std::nullopt);
            FAIL() << "read";
        } catch (const FormatError& e) {
            EXPECT_EQ(e.kind(), Kind::Encrypted) << e.what();
            EXPECT_NE(std::string(e.what()).find("зашифрована"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace terv::formats
