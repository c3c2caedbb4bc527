// The BIFF reader on hand-built records (what LibreOffice never writes) and on damaged files.

#include "tests/formats/compound_file_builder.h"
#include "tests/support/temp_dir.h"
#include "workbookdb/formats/biff/reader.h"
#include "workbookdb/formats/biff/strings.h"
#include "workbookdb/formats/biff/reader.h"
#include "workbookdb/formats/biff/compound_file.h"
#include "workbookdb/formats/format_error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace terv::formats {
namespace {

using testing::BodyWriter;
using testing::Bytes;
using testing::SheetRecords;
using testing::biffRecord;
using testing::buildBiffStream;
using testing::wrapWorkbook;
using K = FormatError::Kind;

// Row, column and XF index, two bytes each: the six bytes that open the bodies of the single-cell
// records built here. The XF index counts the xf() records in the globals from 0, so their order
// there decides which format a cell gets.
Bytes cellHeader(std::uint16_t row, std::uint16_t col, std::uint16_t xf = 0) {
    return BodyWriter().u16(row).u16(col).u16(xf).done();
}
Bytes number(std::uint16_t row, std::uint16_t col, double v, std::uint16_t xf = 0) {
    return biffRecord(0x0203, BodyWriter().bytes(cellHeader(row, col, xf)).f64(v).done());
}
// The value goes in already encoded: the caller sets the two flag bits, nothing here converts a
// number.
Bytes rk(std::uint16_t row, std::uint16_t col, std::uint32_t value, std::uint16_t xf = 0) {
    return biffRecord(0x027E, BodyWriter().bytes(cellHeader(row, col, xf)).u32(value).done());
}
// The length counts UTF-16 units, not bytes, and the flag byte has to agree with the form the
// characters are written in; both come from highByte. With highByte false the text must hold no
// character above U+00FF.
Bytes label(std::uint16_t row, std::uint16_t col, const std::u16string& text, bool highByte) {
    return biffRecord(0x0204, BodyWriter().bytes(cellHeader(row, col)).u16(static_cast<std::uint16_t>(text.size()))
                                  .u8(highByte ? 1 : 0).chars(text, highByte).done());
}
// result8 must be exactly eight bytes, either a double or what special() gives. Nothing checks it,
// and another size would shift the token count and the tokens behind it.
Bytes formula(std::uint16_t row, std::uint16_t col, const Bytes& result8, std::uint16_t xf = 0) {
    // The token array is irrelevant to the reader: one PtgInt.
    return biffRecord(0x0006, BodyWriter().bytes(cellHeader(row, col, xf)).bytes(result8).u16(0).u32(0).u16(3)
                                  .u8(0x1E).u16(1).done());
}
// The eight result bytes of a formula whose result is not a number. The 0xFF 0xFF at the end is
// what tells them from a double, since those top bits belong to a NaN. The first byte is the kind:
// 0 text (in a STRING record that follows), 1 boolean, 2 error, 3 empty text. The third byte is
// the boolean or the error code, so special(2, 0x17) reads as #REF!.
Bytes special(std::uint8_t kind, std::uint8_t value) { return {kind, 0, value, 0, 0, 0, 0xFF, 0xFF}; }
Bytes stringRecord(const std::u16string& text) {
    return biffRecord(0x0207, BodyWriter().u16(static_cast<std::uint16_t>(text.size())).u8(1).chars(text, true).done());
}
// The number format's id lies at offset 2 of the body. The 16 zero bytes after it only bring the
// record to its BIFF8 length of 20.
Bytes xf(std::uint16_t format) { return biffRecord(0x00E0, BodyWriter().u16(0).u16(format).bytes(Bytes(16, 0)).done()); }
// The code is widened byte by byte, so it must be ASCII: a UTF-8 sequence would turn into several
// wrong characters.
Bytes formatRecord(std::uint16_t id, const std::string& code) {
    std::u16string text(code.begin(), code.end());
    return biffRecord(0x041E, BodyWriter().u16(id).u16(static_cast<std::uint16_t>(text.size())).u8(0).chars(text, false).done());
}

std::unique_ptr<Workbook> openStream(const Bytes& stream) { return openBiffWorkbookBytes(wrapWorkbook(stream)); }

// Opens, lists and reads everything; a refusal must be a FormatError.
void readEverything(std::vector<std::uint8_t> file) {
    auto wb = openBiffWorkbookBytes(std::move(file));
    // Opening does not check the cell records, so damage among them shows only when the sheet is
    // read in full.
    for (std::size_t s = 0; s < wb->sheetNames().size(); ++s) wb->readRange(s, std::nullopt);
    // A name's sheetIndex counts in the same order as sheetNames(), chart sheets left out, so it
    // goes to readRange as it is.
    for (const DefinedName& n : wb->definedNames()) wb->readRange(n.sheetIndex, n.range);
}

// Passes only if the action throws a FormatError of this kind whose text contains messagePart.
// Another exception type is not caught here and fails the test by itself. A missing refusal is
// recorded without ending the test, so the remaining cases of a table still run.
void expectRefusal(const std::function<void()>& action, K kind, const std::string& messagePart) {
    try {
        action();
        ADD_FAILURE() << "accepted";
    } catch (const FormatError& e) {
        EXPECT_EQ(e.kind(), kind) << e.what();
        EXPECT_NE(std::string(e.what()).find(messagePart), std::string::npos) << e.what();
    }
}

TEST(BiffCells, EveryRecordKindGivesItsValue) {
    // XF 0 general, 1 built-in date (14), 2 custom date, 3 custom number with a quoted "d".
    const std::vector<Bytes> globals = {formatRecord(164, "yyyy\\-mm\\-dd"), formatRecord(165, "0.00\" d\""),
                                        xf(0), xf(14), xf(164), xf(165)};
    // Each cell stands where the table of wanted values looks for it. The same serial 45366 comes
    // once under XF 1 and has to be a date (15 March 2024), while 7 under XF 3 has to stay a
    // number: the "d" in that format is quoted text, not a day.
    const std::vector<Bytes> cells = {
        number(0, 0, 2.5), number(0, 1, 45366, 1), number(0, 2, 45366.25, 2), number(0, 3, 7, 3),
        biffRecord(0x0205, BodyWriter().bytes(cellHeader(1, 0)).u8(1).u8(0).done()),     // TRUE
        biffRecord(0x0205, BodyWriter().bytes(cellHeader(1, 1)).u8(0x2A).u8(1).done()),  // #N/A
        biffRecord(0x0205, BodyWriter().bytes(cellHeader(1, 2)).u8(0x07).u8(1).done()),  // #DIV/0!
        biffRecord(0x0205, BodyWriter().bytes(cellHeader(1, 3)).u8(0).u8(0).done()),     // FALSE
        label(2, 0, u"Label", false), label(2, 1, u"Метка", true), label(2, 2, u"", false),
        // RSTRING: the text, then its formatting runs
        biffRecord(0x00D6, BodyWriter().bytes(cellHeader(2, 3)).u16(4).u8(0).chars(u"Rich", false).u16(1)
                               .u32(0x00010002).done()),
        formula(3, 0, special(0, 0)), biffRecord(0x04BC, Bytes(10, 0)), stringRecord(u"Текст формулы"),
        formula(3, 1, special(0, 0)), number(3, 2, 9),  // text result whose STRING never came
        formula(3, 3, special(3, 0)),                    // ""
        formula(4, 0, special(1, 1)), formula(4, 1, special(2, 0x17)),
        formula(4, 2, BodyWriter().f64(45366).done(), 1), formula(4, 3, BodyWriter().f64(-1.25).done()),
        biffRecord(0x0201, cellHeader(5, 0)),
        biffRecord(0x00BE, BodyWriter().u16(5).u16(1).u16(0).u16(0).u16(2).done()),
        // An embedded chart's substream: its records are not cells of this sheet.
        biffRecord(0x0809, BodyWriter().u16(0x0600).u16(0x0020).bytes(Bytes(12, 0)).done()), number(0, 0, 999),
        biffRecord(0x000A, {}),
    };
    auto wb = openStream(buildBiffStream(globals, {{"S", cells}}));
    const RangeData d = wb->readRange(0, std::nullopt);
    // Row 5 holds blank records only and still belongs to the range that was read, so blanks count
    // towards the used area although their cells are Empty.
    ASSERT_EQ(d.range, (CellRange{0, 0, 5, 3}));
    // All three accessors are compared for each cell, so a value left in a field its kind does not
    // use also fails: an error must have number 0, a number must have no text.
    struct Want {
        std::uint32_t row, col;
        CellKind kind;
        double number;
        std::string text;
    };
    // Empty text gives an Empty cell, not a Text one, whether it comes from a label (2,2), from a
    // formula's empty result (3,3) or from a text result without its STRING (3,1). In the last
    // case the number right behind it, at (3,2), must still be read. The 999 of the chart's
    // substream would show at (0,0) in place of 2.5.
    const std::vector<Want> want = {
        {0, 0, CellKind::Number, 2.5, ""},        {0, 1, CellKind::DateTime, 45366, ""},
        {0, 2, CellKind::DateTime, 45366.25, ""}, {0, 3, CellKind::Number, 7, ""},
        {1, 0, CellKind::Boolean, 1, ""},         {1, 1, CellKind::Error, 0, "#N/A"},
        {1, 2, CellKind::Error, 0, "#DIV/0!"},    {1, 3, CellKind::Boolean, 0, ""},
        {2, 0, CellKind::Text, 0, "Label"},       {2, 1, CellKind::Text, 0, "Метка"},
        {2, 2, CellKind::Empty, 0, ""},           {2, 3, CellKind::Text, 0, "Rich"},
        {3, 0, CellKind::Text, 0, "Текст формулы"}, {3, 1, CellKind::Empty, 0, ""},
        {3, 2, CellKind::Number, 9, ""},          {3, 3, CellKind::Empty, 0, ""},
        {4, 0, CellKind::Boolean, 1, ""},         {4, 1, CellKind::Error, 0, "#REF!"},
        {4, 2, CellKind::DateTime, 45366, ""},    {4, 3, CellKind::Number, -1.25, ""},
        {5, 0, CellKind::Empty, 0, ""},           {5, 1, CellKind::Empty, 0, ""},
        {5, 2, CellKind::Empty, 0, ""},           {5, 3, CellKind::Empty, 0, ""},
    };
    for (const Want& w : want) {
        const Cell& c = d.at(w.row, w.col);
        EXPECT_EQ(c.kind(), w.kind) << w.row << "," << w.col;
        EXPECT_EQ(c.number(), w.number) << w.row << "," << w.col;
        EXPECT_EQ(c.text(), w.text) << w.row << "," << w.col;
    }
}

// The low two bits of an RK are flags: bit 0 divides the value by 100, bit 1 says the upper 30
// bits are a signed integer. Without bit 1 they are the top 30 bits of a double whose remaining
// bits are zero.
TEST(BiffCells, RkNumbersDecodeExactly) {
    // Keeps the upper half of the double. This is exact only for values whose lower 34 bits are
    // zero, as those used below are; a value such as 0.1 would lose digits and run into the flag
    // bits.
    auto floatRk = [](double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return static_cast<std::uint32_t>(bits >> 32);
    };
    struct Case {
        std::uint32_t rk;
        double value;
    };
    // Traced: 1234 << 2 | 3 is 4939; shifted back it gives 1234, and bit 0 makes it 12.34. For -5
    // the unsigned shift gives 0xFFFFFFEC, with the flag 0xFFFFFFEE, and only a sign-keeping shift
    // right by two brings -5 back. The value 150 with bit 0 set gives 1.5. The comparison is
    // exact, so a result one rounding step away fails.
    const std::vector<Case> cases = {
        {(42u << 2) | 2, 42},
        {(static_cast<std::uint32_t>(-5) << 2) | 2, -5},
        {(1234u << 2) | 3, 12.34},
        {(static_cast<std::uint32_t>(-1) << 2) | 3, -0.01},
        {(536870911u << 2) | 2, 536870911},  // the largest 30-bit integer
        {floatRk(0.5), 0.5},
        {floatRk(-1024.75), -1024.75},
        {floatRk(150.0) | 1, 1.5},
        {0, 0},
    };
    std::vector<Bytes> cells;
    for (std::size_t i = 0; i < cases.size(); ++i) cells.push_back(rk(static_cast<std::uint16_t>(i), 0, cases[i].rk));
    // MULRK: the same numbers side by side in one row
    BodyWriter mulrk;
    // Row 20 keeps clear of the single RK cells in rows 0 to 8, and first column 1 shifts each
    // case to column i + 1.
    mulrk.u16(20).u16(1);
    for (const Case& c : cases) mulrk.u16(0).u32(c.rk);
    // A MULRK ends with its last column: first column 1 plus 9 cells minus 1 is 9, which equals
    // the number of cases only because the row starts at column 1. The reader refuses a record
    // whose last column does not fit its length.
    mulrk.u16(static_cast<std::uint16_t>(cases.size()));
    cells.push_back(biffRecord(0x00BD, mulrk.done()));

    auto wb = openStream(buildBiffStream({}, {{"S", cells}}));
    const RangeData d = wb->readRange(0, std::nullopt);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(d.at(static_cast<std::uint32_t>(i), 0).kind(), CellKind::Number);
        EXPECT_EQ(d.at(static_cast<std::uint32_t>(i), 0).number(), cases[i].value) << "RK " << i;
        EXPECT_EQ(d.at(20, static_cast<std::uint32_t>(i + 1)).number(), cases[i].value) << "MULRK " << i;
    }
}

// The shared string table split over CONTINUE records at awkward places.
TEST(BiffStrings, SharedStringsFollowEveryContinueRule) {
    BodyWriter first;
    // The total number of references and the number of distinct strings, both six. The second has
    // to match the strings written below.
    first.u32(6).u32(6);
    first.u16(5).u8(0).chars(u"Hello", false);
    // rich (2 runs) and phonetic (6 bytes) parts are read past
    first.u16(4).u8(0x0C).u16(2).u32(6).chars(u"Rich", false).u32(0).u32(0x00010002).bytes(Bytes(6, 0xAB));
    // a string whose characters switch form at each split: 4 compressed | 3 UTF-16 | 3 compressed
    first.u16(10).u8(0).chars(u"abcd", false);
    // A record that goes on in the middle of a string's characters opens with a flags byte for the
    // form of its own part. The length is not repeated: 4 units before the split, 3 here and 3 in
    // the next record make up the 10 declared.
    BodyWriter second;
    second.u8(1).chars(u"ЖЗИ", true);
    BodyWriter third;
    third.u8(0).chars(u"xyz", false);
    // the next string starts exactly at this record's end: its header opens the next piece,
    // with no flags byte of the continuation in front of it
    BodyWriter fourth;
    // The first two bytes are the string's length, and the 1 after them is its own flag. A reader
    // that expected a continuation flag here would swallow the low byte of the length and lose its
    // place for the rest of the table.
    fourth.u16(3).u8(1).chars(u"Юля", true);
    // a rich string whose formatting runs straddle the split: no flags byte there either
    fourth.u16(2).u8(0x08).u16(2).chars(u"ok", false).u32(0x00000001);
    BodyWriter fifth;
    // The second of the two formatting runs, four bytes each. Taking its first byte for a flag
    // would leave the next string one byte off.
    fifth.u32(0x00020003);
    // a string that starts in UTF-16 and goes on compressed
    fifth.u16(4).u8(1).chars(u"Яз", true);
    BodyWriter sixth;
    sixth.u8(0).chars(u"ab", false);

    // The pieces have to follow the string table record at once and in this order, because a
    // CONTINUE belongs to the record before it.
    const std::vector<Bytes> globals = {biffRecord(0x00FC, first.done()), biffRecord(0x003C, second.done()),
                                        biffRecord(0x003C, third.done()), biffRecord(0x003C, fourth.done()),
                                        biffRecord(0x003C, fifth.done()), biffRecord(0x003C, sixth.done())};
    std::vector<Bytes> cells;
    // Row i asks for string i, so a string that was skipped or split in two shows as a shift in
    // all the rows after it.
    for (std::uint16_t i = 0; i < 6; ++i) cells.push_back(biffRecord(0x00FD, BodyWriter().bytes(cellHeader(i, 0)).u32(i).done()));
    auto wb = openStream(buildBiffStream(globals, {{"S", cells}}));
    const RangeData d = wb->readRange(0, std::nullopt);
    const std::vector<std::string> want = {"Hello", "Rich", "abcdЖЗИxyz", "Юля", "ok", "Язab"};
    for (std::uint32_t i = 0; i < want.size(); ++i) EXPECT_EQ(d.at(i, 0).text(), want[i]) << i;
}

TEST(BiffStrings, Utf16BecomesUtf8WithSurrogatePairs) {
    // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, four bytes in UTF-8. A
    // surrogate without its partner becomes U+FFFD, and the character after it must survive: the
    // "x" is still there.
    const std::vector<std::pair<std::u16string, std::string>> cases = {
        {u"", ""},
        {u"abc", "abc"},
        {u"Ёлка", "Ёлка"},
        {u"\u00e9\u20ac", "é€"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {std::u16string(1, char16_t(0xD83D)) + u"x", "\xEF\xBF\xBDx"},  // a lone high surrogate
        {std::u16string(1, char16_t(0xDE00)), "\xEF\xBF\xBD"},          // a lone low surrogate
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(utf16ToUtf8(in), out);
}

TEST(BiffStrings, SharedStringsDecodeAsTheGeneralConversionDoes) {
    // Strings whole in one record take a quicker way than those split over records: every
    // width of character, at every place in a run of four, must come out the same.
    const std::u16string hi(1, char16_t(0xD83D)), lo(1, char16_t(0xDE00));
    // The flag says whether the text is stored in two bytes per character; it may be false only
    // when no character is above U+00FF. The characters 7F, 80, 7FF and 800 sit on both sides of
    // the points where UTF-8 goes from one byte to two and from two to three.
    const std::vector<std::pair<std::u16string, bool>> cases = {
        {u"Проверка суммы", true},
        {u"abcdЖЗИЙ", true},
        {u"ЖЗИЙabcd", true},
        {u"Раздел 1: строка 01 - итог", true},
        {u"a\u007F\u0080 \u07FFЖ1Йb", true},
        {u"Ж 2\u2014ЙК", true},
        {u"aЖЗИЙbcdefgh", true},
        {u"\u0080\u07FF\u0800\u07FF\u0080\u00FF\u0100\u0400", true},
        {u"ЖЗИ\u20acЙКЛМ", true},
        {u"ЖЗ\U0001F600ИЙ", true},
        {u"ЖЗИ\U0001F600", true},
        {u"ЖЗИЙ" + hi, true},
        {hi + u"ЖЗИЙ", true},
        {u"ab" + lo + u"cdЖЗИЙ", true},
        {u"ЖЗИЙ" + hi + hi + lo, true},
        {u"caf\u00e9 \u00e0 la cr\u00e8me", false},
        {u"plain text", false},
    };
    BodyWriter sst;
    sst.u32(static_cast<std::uint32_t>(cases.size())).u32(static_cast<std::uint32_t>(cases.size()));
    for (const auto& [text, wide] : cases)
        sst.u16(static_cast<std::uint16_t>(text.size())).u8(wide ? 1 : 0).chars(text, wide);
    std::vector<Bytes> cells;
    for (std::uint16_t i = 0; i < cases.size(); ++i)
        cells.push_back(biffRecord(0x00FD, BodyWriter().bytes(cellHeader(i, 0)).u32(i).done()));
    auto wb = openStream(buildBiffStream({biffRecord(0x00FC, sst.done())}, {{"S", cells}}));
    const RangeData d = wb->readRange(0, std::nullopt);
    // The expected text comes from utf16ToUtf8 itself, so this only shows that both conversions
    // agree. That the general one is right rests on the literal bytes in the test before this one.
    for (std::uint32_t i = 0; i < cases.size(); ++i) EXPECT_EQ(d.at(i, 0).text(), utf16ToUtf8(cases[i].first)) << i;
}

TEST(BiffCells, A1904WorkbookMovesItsDatesButNotItsTimesOfDay) {
    // DATEMODE 1: serials count from 1 January 1904. A value under a day is a time alone.
    const std::vector<Bytes> globals = {biffRecord(0x0022, BodyWriter().u16(1).done()), xf(0), xf(14)};
    auto wb = openStream(buildBiffStream(globals, {{"S", {number(0, 0, 0, 1), number(0, 1, 0.5, 1), number(0, 2, 1, 1),
                                                          number(0, 3, 59.25, 1), number(0, 4, 59.25)}}}));
    const RangeData d = wb->readRange(0, std::nullopt);
    // The two date systems lie 1462 days apart, so 1 becomes 1463 and 59.25 becomes 1521.25. The
    // values 0 and 0.5 are below one day and stay. The last cell has the general format: it is a
    // plain number and must not be moved, although its serial is the same.
    const std::vector<std::pair<CellKind, double>> want = {
        {CellKind::DateTime, 0}, {CellKind::DateTime, 0.5}, {CellKind::DateTime, 1463},
        {CellKind::DateTime, 1521.25}, {CellKind::Number, 59.25}};
    for (std::uint32_t col = 0; col < want.size(); ++col) {
        EXPECT_EQ(d.at(0, col).kind(), want[col].first) << col;
        EXPECT_EQ(d.at(0, col).number(), want[col].second) << col;
    }
}

TEST(BiffNames, OnlyWorkbookNamesOfOneRectangleHereAreListed) {
    // The name's length takes one byte, and the formula's size is given before the text, while the
    // tokens come after it. A scope (itab) of 0 means the whole workbook; otherwise it is the
    // sheet's number counted from 1.
    auto name = [](const std::u16string& text, const Bytes& formula, std::uint16_t itab = 0, std::uint16_t flags = 0,
                   bool highByte = false) {
        return biffRecord(0x0018, BodyWriter().u16(flags).u8(0).u8(static_cast<std::uint8_t>(text.size()))
                                      .u16(static_cast<std::uint16_t>(formula.size())).u16(0).u16(itab).u32(0)
                                      .u8(highByte ? 1 : 0).chars(text, highByte).bytes(formula).done());
    };
    // One 11-byte token: its code, an index into the EXTERNSHEET entries, then both rows before
    // both columns. DefinedName's range lists row and column of the first corner and then of the
    // last, so the arguments 1, 3, 0, 2 are expected as {1, 0, 3, 2}.
    auto area3d = [](std::uint16_t ixti, std::uint16_t r1, std::uint16_t r2, std::uint16_t c1, std::uint16_t c2,
                     std::uint8_t ptg = 0x3B) { return BodyWriter().u8(ptg).u16(ixti).u16(r1).u16(r2).u16(c1).u16(c2).done(); };
    // The top two bits of the column field are flags, so column 4 is stored as 0xC004 and the
    // reader has to mask them off to get 4.
    auto ref3d = [](std::uint16_t ixti, std::uint16_t r, std::uint16_t c) {
        return BodyWriter().u8(0x5A).u16(ixti).u16(r).u16(0xC000 | c).done();  // relative flags set
    };
    // Order matters here: EXTERNSHEET entries name a SUPBOOK by its position, and the names'
    // tokens name an EXTERNSHEET entry by its position. "Area" goes through entry 0 to the third
    // sheet. "Sum" opens with a valid area but has another token after it, so looking at the first
    // token alone would wrongly list it. "WideColumn" ends at column 300, past the last column,
    // 255.
    const std::vector<Bytes> globals = {
        biffRecord(0x01AE, BodyWriter().u16(3).u16(0x0401).done()),  // this workbook
        biffRecord(0x01AE, BodyWriter().u16(1).u16(5).u8(0).chars(u"other", false).u16(1).u8(0).chars(u"S", false).done()),
        biffRecord(0x0017, BodyWriter().u16(6)
                               .u16(0).u16(2).u16(2)            // 0: the third sheet ("Data"; the second is a chart)
                               .u16(0).u16(0xFFFE).u16(0xFFFE)  // 1: the workbook as a whole
                               .u16(0).u16(0).u16(2)            // 2: a span of sheets
                               .u16(1).u16(0).u16(0)            // 3: another workbook
                               .u16(0).u16(0xFFFF).u16(0xFFFF)  // 4: a deleted sheet
                               .u16(0).u16(1).u16(1)            // 5: the chart sheet
                               .done()),
        name(u"Area", area3d(0, 1, 3, 0, 2)),
        name(u"Cell", ref3d(0, 7, 4)),
        name(u"Reversed", area3d(0, 9, 5, 3, 1, 0x7B)),
        name(u"Имя_диапазона", area3d(0, 0, 0, 0, 255), 0, 0, true),
        name(u"\x06", area3d(0, 0, 1, 0, 1), 0, 0x0020),  // built-in Print_Area
        name(u"Scoped", area3d(0, 0, 1, 0, 1), 3),
        name(u"Whole", area3d(1, 0, 1, 0, 1)),
        name(u"Span", area3d(2, 0, 1, 0, 1)),
        name(u"External", area3d(3, 0, 1, 0, 1)),
        name(u"Deleted", area3d(4, 0, 1, 0, 1)),
        name(u"OnChart", area3d(5, 0, 1, 0, 1)),
        name(u"AreaErr", area3d(0, 0, 1, 0, 1, 0x3D)),
        name(u"BadIndex", area3d(99, 0, 1, 0, 1)),
        name(u"Plain", BodyWriter().u8(0x25).u16(0).u16(1).u16(0).u16(1).done()),
        name(u"WideColumn", area3d(0, 0, 1, 0, 300)),
        name(u"Sum", BodyWriter().bytes(area3d(0, 0, 1, 0, 1)).u8(0x19).u8(0x10).u16(0).done()),
        name(u"Constant", BodyWriter().u8(0x1E).u16(5).done()),
    };
    auto wb = openStream(buildBiffStream(globals, {{"First", {}}, {"Chart", {}, true}, {"Data", {}}}));
    EXPECT_EQ(wb->sheetNames(), (std::vector<std::string>{"First", "Data"}));
    // The index is 1 although "Data" is the third sheet of the file, because the chart sheet is
    // not counted. "Reversed" was written with rows 9 to 5 and columns 3 to 1 and comes out with
    // its corners in order.
    const std::vector<DefinedName> want = {
        {"Area", 1, {1, 0, 3, 2}},
        {"Cell", 1, {7, 4, 7, 4}},
        {"Reversed", 1, {5, 1, 9, 3}},
        {"Имя_диапазона", 1, {0, 0, 0, 255}},
    };
    // Stops the test on a different count, since the loop below indexes the list by the size of
    // the expected one.
    ASSERT_EQ(wb->definedNames().size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(wb->definedNames()[i].name, want[i].name);
        EXPECT_EQ(wb->definedNames()[i].sheetIndex, want[i].sheetIndex) << want[i].name;
        EXPECT_EQ(wb->definedNames()[i].range, want[i].range) << want[i].name;
    }
}

TEST(BiffRows, RowsOutOfOrderAreReadToTheEnd) {
    auto row = [](std::uint16_t r) { return biffRecord(0x0208, BodyWriter().u16(r).u16(0).u16(1).bytes(Bytes(10, 0)).done()); };
    // A writer that puts row 5 after row 40 inside one block: the reader must not stop at the
    // next block thinking row 10 is behind it.
    const std::vector<Bytes> cells = {row(0), row(5), row(40), number(0, 0, 1), number(40, 0, 40), number(5, 0, 5),
                                      row(50), number(50, 0, 50), biffRecord(0x00D7, Bytes(4, 0))};
    auto wb = openStream(buildBiffStream({}, {{"S", cells}}));
    // The cell of row 40 comes before that of row 5, so a read that ended at the first row past 10
    // would return row 5 empty.
    const RangeData d = wb->readRange(0, CellRange{0, 0, 10, 0});
    EXPECT_EQ(d.at(0, 0).number(), 1);
    EXPECT_EQ(d.at(5, 0).number(), 5);
}

TEST(BiffRows, ExcelRowBlocksEndedByDbCellStopTheRead) {
    auto row = [](std::uint16_t r) { return biffRecord(0x0208, BodyWriter().u16(r).u16(0).u16(1).bytes(Bytes(10, 0)).done()); };
    const Bytes dbcell = biffRecord(0x00D7, Bytes(6, 0));
    // A tripwire: the cell asks for a shared string although the workbook has no table, so
    // whichever read reaches it is refused. The two narrow reads below succeed only because they
    // stop before row 70.
    const Bytes broken = biffRecord(0x00FD, BodyWriter().bytes(cellHeader(70, 0)).u32(12345).done());  // no SST at all
    const std::vector<Bytes> cells = {row(0), row(1), number(0, 0, 1), number(1, 0, 2), dbcell,
                                      row(32), row(33), number(32, 0, 3), number(33, 0, 4), dbcell,
                                      row(70), broken, dbcell};
    auto wb = openStream(buildBiffStream({}, {{"S", cells}}));
    EXPECT_EQ(wb->readRange(0, CellRange{0, 0, 1, 0}).at(1, 0).number(), 2);
    // Positions in the result count from the rectangle's first row, so sheet row 32 is row 2 here.
    EXPECT_EQ(wb->readRange(0, CellRange{30, 0, 32, 0}).at(2, 0).number(), 3);
    // The full read does get to row 70. This proves that the broken cell is really refused, and so
    // that the two reads above did stop early.
    expectRefusal([&] { wb->readRange(0, std::nullopt); }, K::Damaged, "вне таблицы строк");
}

TEST(BiffRanges, WholeColumnsAndRowsEndWhereTheCellsEnd) {
    auto wb = openStream(buildBiffStream({}, {{"S", {number(0, 0, 1), number(3, 1, 2), number(5, 4, 3)}}}));
    struct Case {
        CellRange rect;
        CellRange read;
    };
    // The end is found from the cells inside the rectangle, not from the sheet's used area:
    // columns 0 and 1 end at row 3 although the sheet goes on to (5,4). Only a side that reaches
    // the sheet's edge is cut. With no cell at all the first row stays, and so do the columns that
    // were asked for.
    const std::vector<Case> cases = {
        {{0, 0, 65535, 1}, {0, 0, 3, 1}},         // $A:$B in an .xls
        {{0, 0, kMaxRows - 1, 1}, {0, 0, 3, 1}},  // the same as an .xlsx would give it
        {{2, 0, 3, 255}, {2, 0, 3, 1}},           // $3:$4
        {{1, 2, 65535, 3}, {1, 2, 1, 3}},         // no cell there: one row remains
        {{0, 0, 65535, 255}, {0, 0, 5, 4}},       // the whole sheet
        {{0, 0, 9, 9}, {0, 0, 9, 9}},             // away from the edges nothing is clipped
    };
    for (const Case& c : cases) {
        const RangeData d = wb->readRange(0, c.rect);
        EXPECT_EQ(d.range, c.read) << c.rect.firstRow << ":" << c.rect.lastRow << "," << c.rect.firstCol << ":" << c.rect.lastCol;
        // The result holds a cell for each position, empty ones included. The product is taken in
        // size_t.
        EXPECT_EQ(d.cells.size(), std::size_t{c.read.rowCount()} * c.read.colCount());
    }
    const RangeData columns = wb->readRange(0, CellRange{0, 0, 65535, 1});
    EXPECT_EQ(columns.at(0, 0).number(), 1);
    EXPECT_EQ(columns.at(3, 1).number(), 2);
}

TEST(BiffRanges, HugeRectanglesAreRefusedBeforeAllocating) {
    auto wb = openStream(buildBiffStream({}, {{"S", {number(0, 0, 1)}}}));
    // One row and one column short of the edges, so the rectangle is not clipped to the single
    // cell present and stays at 65535 × 255, or 16,711,425 cells.
    expectRefusal([&] { wb->readRange(0, CellRange{0, 0, 65534, 254}); }, K::LimitExceeded, "слишком велик");
    // Cells far apart make a used area too big to hold.
    auto sparse = openStream(buildBiffStream({}, {{"S", {number(0, 0, 1), number(65535, 255, 2)}}}));
    expectRefusal([&] { sparse->readRange(0, std::nullopt); }, K::LimitExceeded, "слишком велик");
    // The limit applies to the rectangle asked for, not to the sheet, so a single far cell can
    // still be read from a sheet too big to read whole.
    EXPECT_EQ(sparse->readRange(0, CellRange{65535, 255, 65535, 255}).at(0, 0).number(), 2);
}

TEST(BiffContainer, WhatTheCompoundFileHoldsDecidesTheAnswer) {
    const Bytes biff = buildBiffStream({}, {{"S", {number(0, 0, 1)}}});
    // Excel 5.0/95 workbooks are read (biff5_test.cpp); a BIFF8-style BOF claiming an older
    // version than theirs is not.
    Bytes biff4 = biff;
    // Offset 4 is the first field of the BOF body, behind the record's type and length: the
    // version. The rest of the stream stays valid BIFF8, so the version alone must bring the
    // refusal.
    testing::put16(biff4, 4, 0x0400);
    const Bytes biff2 = biffRecord(0x0009, BodyWriter().u16(2).u16(0x10).done());
    struct Case {
        const char* what;
        std::vector<testing::StreamData> streams;
        K kind;
        const char* messagePart;
    };
    // The streams of the first three cases are filler, so those answers have to come from the
    // stream names alone.
    const std::vector<Case> cases = {
        {"encrypted .xlsx", {{"EncryptionInfo", Bytes(200, 1)}, {"EncryptedPackage", Bytes(5000, 2)}}, K::Encrypted,
         "книга защищена паролем"},
        {"Word document", {{"WordDocument", Bytes(5000, 1)}, {"1Table", Bytes(5000, 2)}}, K::NotWorkbook, "документ Word"},
        {"no workbook stream", {{"Contents", Bytes(100, 1)}}, K::NotWorkbook, "нет потока Workbook"},
        {"version before BIFF5 in a Book stream", {{"Book", biff4}}, K::OldFormat, "старой версии Excel"},
        {"version before BIFF5 in a Workbook stream", {{"Workbook", biff4}}, K::OldFormat, "старой версии Excel"},
        {"BIFF2 records", {{"Workbook", biff2}}, K::OldFormat, "старой версии Excel"},
        {"empty Workbook stream", {{"Workbook", {}}}, K::Damaged, "пуст"},
        {"not a BOF first", {{"Workbook", number(0, 0, 1)}}, K::Damaged, "BOF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectRefusal([&] { readEverything(testing::buildCompoundFile(c.streams)); }, c.kind, c.messagePart);
    }
    // A Workbook stream beside summary streams in lower case still counts.
    EXPECT_NO_THROW(readEverything(testing::buildCompoundFile({{"\x05SummaryInformation", Bytes(300, 0)}, {"WORKBOOK", biff}})));
}

// Damage done to the Workbook stream of the recognised-form fixture.
struct StreamDamage {
    const char* what;
    std::function<void(Bytes&)> apply;
    K kind;
    const char* messagePart;
};

// Walks the records from the start of the stream and returns the offset of the header, so a body
// field lies 4 bytes further than its place in the body. skip passes over that many matches: with
// 1, the first match lowers it to 0 and the second is returned. It goes down only on records of
// the wanted type. A missing type throws, so a damage case can't quietly change nothing.
std::size_t recordAt(const Bytes& stream, std::uint16_t type, int skip = 0) {
    for (std::size_t at = 0; at + 4 <= stream.size();) {
        if (testing::get16(stream, at) == type && skip-- == 0) return at;
        at += 4u + testing::get16(stream, at + 2);
    }
    throw std::runtime_error("record not found");
}

TEST(BiffDamage, LyingRecordsAreRefusedWithTheirKind) {
    const Bytes original = CompoundFile(testing::readFixture("form-recognised.xls")).readStream("Workbook");
    // Offsets are the record's 4 header bytes plus the field's place in the body. In the string
    // table +8 is the distinct count and +12 the first string's length; in a shared string cell
    // +10 is the index after the six-byte cell header; in DIMENSION +8 and +14 are the row and
    // column just past the last ones; in NAME +8 is the formula's size. The 20 used as a sheet
    // offset is where the record after the BOF starts.
    const std::vector<StreamDamage> cases = {
        {"FILEPASS after the BOF",
         [](Bytes& s) {
             const Bytes filepass = biffRecord(0x002F, BodyWriter().u16(1).u16(1).bytes(Bytes(48, 0)).done());
             // The BOF takes 4 + 16 = 20 bytes, so the new record becomes the second one. The
             // sheet offsets stored later are not moved along by its 56 bytes, so the refusal has
             // to come before they are used.
             s.insert(s.begin() + 20, filepass.begin(), filepass.end());
         },
         K::Encrypted, "книга защищена паролем"},
        {"record length past the stream's end", [](Bytes& s) { s.resize(recordAt(s, 0x00FC) + 100); }, K::Damaged,
         "длиннее остатка потока"},
        {"stream ends inside a record header", [](Bytes& s) { s.resize(recordAt(s, 0x00FC) + 2); }, K::Damaged,
         "обрывается посреди записи"},
        {"SST count far beyond its record",
         [](Bytes& s) { testing::put32(s, recordAt(s, 0x00FC) + 8, 0x7FFFFFFF); }, K::Damaged, "таблица строк объявляет"},
        // The table is read only as far as the cells need it: a count one too many shows when
        // a cell asks for the string that is not there.
        {"SST count one too many",
         [](Bytes& s) {
             // With N strings in the table, N + 1 are declared and the first cell asks for index
             // N. That passes the range check, and the reader then runs out of data while looking
             // for the string.
             const std::size_t at = recordAt(s, 0x00FC) + 8;
             const std::uint32_t count = testing::get32(s, at);
             testing::put32(s, at, count + 1);
             testing::put32(s, recordAt(s, 0x00FD) + 10, count);
         },
         K::Damaged, "короче своего содержимого"},
        {"string longer than its record", [](Bytes& s) { testing::put16(s, recordAt(s, 0x00FC) + 12, 60000); },
         K::Damaged, "строка длиннее своей записи"},
        {"shared string index out of range", [](Bytes& s) { testing::put32(s, recordAt(s, 0x00FD) + 10, 1000000); },
         K::Damaged, "вне таблицы строк"},
        {"DIMENSION beyond 65,536 rows", [](Bytes& s) { testing::put32(s, recordAt(s, 0x0200) + 8, 70000); },
         K::Damaged, "выходят за пределы"},
        {"DIMENSION beyond 256 columns", [](Bytes& s) { testing::put16(s, recordAt(s, 0x0200) + 14, 257); },
         K::Damaged, "выходят за пределы"},
        {"NAME formula longer than its record", [](Bytes& s) { testing::put16(s, recordAt(s, 0x0018) + 8, 200); },
         K::Damaged, "обрезана"},
        {"sheet offset past the stream", [](Bytes& s) { testing::put32(s, recordAt(s, 0x0085) + 4, 0x00FFFFFF); },
         K::Damaged, "за концом потока"},
        {"sheet offset on another record", [](Bytes& s) { testing::put32(s, recordAt(s, 0x0085) + 4, 20); },
         K::Damaged, "нет его начала"},
        {"globals without EOF", [](Bytes& s) { s.resize(recordAt(s, 0x000A)); }, K::Damaged, "без записи EOF"},
        {"last sheet without EOF", [](Bytes& s) { s.resize(s.size() - 4); }, K::Damaged, "обрывается без записи EOF"},
        {"MULRK whose last column disagrees",
         [](Bytes& s) {
             const std::size_t at = recordAt(s, 0x00BD);
             // The last two bytes of the record are its last column. Raising it by one promises
             // one more cell than the record's length has room for.
             const std::size_t end = at + 4 + testing::get16(s, at + 2);
             testing::put16(s, end - 2, testing::get16(s, end - 2) + 1);
         },
         K::Damaged, "не сходится"},
        {"formula result of an unknown kind",
         [](Bytes& s) {
             // From here the offset counts in the body: the result takes bytes 6 to 13. Setting
             // the last two to 0xFF makes it a special result, and 7 is none of the kinds 0 to 3.
             const std::size_t at = recordAt(s, 0x0006) + 4;
             s[at + 6] = 7;
             s[at + 12] = 0xFF;
             s[at + 13] = 0xFF;
         },
         K::Damaged, "неизвестный вид результата"},
    };
    for (const StreamDamage& d : cases) {
        SCOPED_TRACE(d.what);
        // Each case damages its own copy, and the copy is then wrapped in a new container. The
        // container is therefore sound and the refusal has to come from the records.
        Bytes stream = original;
        d.apply(stream);
        expectRefusal([&] { readEverything(wrapWorkbook(stream)); }, d.kind, d.messagePart);
    }
}

TEST(BiffDamage, TruncatedAndBitFlippedFixturesNeverCrash) {
    // Each variant must either read or be refused with a FormatError; anything else (a crash,
    // a hang, another exception) fails the test. Run under the sanitizers this also catches
    // reads out of bounds. Flips land at about a thousand spread positions per file, the first
    // sectors (header, FAT, directory) at every byte.
    auto survive = [](const Bytes& file) {
        // Reading and a FormatError both count as survival; another exception leaves this function
        // and fails the test.
        try {
            readEverything(file);
        } catch (const FormatError&) {
        }
    };
    // Flips one bit of a copy and moves the seed on for the caller. The generator starts from a
    // fixed value and wraps at 32 bits, so the same bits flip on each run, and adding or removing
    // a flip changes those after it. The bit number comes from the seed's upper half, since the
    // low bits of such a generator repeat after a few steps.
    auto flipAt = [](const Bytes& original, std::size_t at, std::uint32_t& seed) {
        seed = seed * 1103515245 + 12345;
        Bytes flipped = original;
        flipped[at] ^= static_cast<std::uint8_t>(1u << ((seed >> 16) % 8));
        return flipped;
    };
    std::uint32_t seed = 12345;
    for (const char* name : {"form-recognised.xls", "form-number-code.xls", "form-template.xlt"}) {
        SCOPED_TRACE(name);
        const Bytes original = testing::readFixture(name);
        // Starts with the empty file. As 509 is three less than a 512-byte sector, each cut falls
        // three bytes earlier within its sector than the one before.
        for (std::size_t cut = 0; cut < original.size(); cut += 509) survive(Bytes(original.begin(), original.begin() + cut));
        // A fixture must be at least 1024 bytes long, since flipAt does not check the position.
        for (std::size_t at = 0; at < 1024; ++at) survive(flipAt(original, at, seed));
        // The added 1 keeps the stride above zero for small files, where the loop would otherwise
        // stand still.
        const std::size_t stride = original.size() / 400 + 1;
        for (std::size_t at = 1024 + seed % stride; at < original.size(); at += stride) survive(flipAt(original, at, seed));
    }
    // The Workbook stream alone, wrapped anew: every flip lands in BIFF records.
    const Bytes stream = CompoundFile(testing::readFixture("form-recognised.xls")).readStream("Workbook");
    const std::size_t stride = stream.size() / 1500 + 1;
    // The step is between 1 and twice the stride, close to the stride on average. For a stream of
    // 15,000 bytes the stride is 11 and the steps run from 1 to 22, which makes about 1300 flips.
    // The seed is read after flipAt has moved it on, so the steps vary.
    for (std::size_t at = 0; at < stream.size(); at += 1 + (seed >> 8) % (2 * stride)) survive(wrapWorkbook(flipAt(stream, at, seed)));
}

TEST(BiffFiles, PathsThatAreNotWorkbooksAreNamed) {
    testsupport::TempDir dir;
    testsupport::writeBytes(dir.file("empty.xls"), "");
    testsupport::writeBytes(dir.file("text.xls"), "ID_Element;Name;Val\n");
    std::filesystem::create_directory(dir.file("folder.xls"));
    struct Case {
        std::string path;
        K kind;
    };
    // "missing.xls" is deliberately not created above. The empty file has its own kind and is not
    // reported as a wrong format.
    const std::vector<Case> cases = {
        {dir.utf8("missing.xls"), K::NotFound},
        {dir.utf8("folder.xls"), K::NotAFile},
        {dir.utf8("empty.xls"), K::EmptyFile},
        {dir.utf8("text.xls"), K::NotWorkbook},
    };
    // The first three refusals must name the path, so the user can tell which file is meant; a
    // file of the wrong format must mention the container it lacks.
    for (const Case& c : cases) expectRefusal([&] { openBiffWorkbook(c.path); }, c.kind, c.kind == K::NotWorkbook ? "OLE2" : c.path);
}

TEST(BiffFiles, CyrillicPathsOpen) {
    testsupport::TempDir dir;
    const Bytes bytes = testing::readFixture("form-number-code.xls");
    testsupport::writeBytes(dir.file("Отчёт за 2024 год.xls"), std::string(bytes.begin(), bytes.end()));
    // Goes through openBiffWorkbook and a path, unlike the tests that open bytes in memory, so the
    // name itself has to reach the file system intact.
    EXPECT_EQ(openBiffWorkbook(dir.utf8("Отчёт за 2024 год.xls"))->sheetNames().size(), 2u);
}

}  // namespace
}  // namespace terv::formats
