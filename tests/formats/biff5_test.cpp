// The BIFF reader on Excel 5.0/95 workbooks (BIFF5/BIFF7): the committed fixtures Gnumeric
// wrote, read against their Excel 97–2003 twins; hand-built records; code pages; damage.

#include "platform/code_page.h"
#include "tests/formats/compound_file_builder.h"
#include "workbookdb/formats/biff/code_page.h"
#include "workbookdb/formats/biff/compound_file.h"
#include "workbookdb/formats/biff/reader.h"
#include "workbookdb/formats/format_error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace terv::formats {
namespace {

using testing::BodyWriter;
using testing::Bytes;
using testing::biffRecord;
using testing::buildBiff5Stream;
using testing::wrapBook;
using K = FormatError::Kind;

// Checks the BIFF5 path of the reader from two sides: workbooks on disk are compared with expected
// tables or with a BIFF8 twin, and small record streams are put together in memory, wrapped in a
// compound file and read back. Expected Want values and the Cells that come back both pass through
// describe, so a comparison of two strings stands for a comparison of two cells. Refusals go
// through expectRefusal, which pins the error's kind and a piece of its message. The damage tests
// use readEverything, because an error in a sheet can surface as late as the reading of its cells.
// The tests share no changing state.
std::string fixturePath(const std::string& name) { return std::string(TERV_FIXTURES_DIR) + "/xls/" + name; }

// An expected cell, holding its own text.
struct Want {
    // The defaults describe an empty cell: kind Empty, number 0, no text. X relies on this, and T
    // and E leave the number at 0, so a text or error cell matches when its own number() is 0 too.
    CellKind kind = CellKind::Empty;
    double number = 0;
    std::string text;
};

// Kind, number and text all enter the string, so equal strings mean equal cells. The names are
// indexed by the numeric value of CellKind and must stay in the order of that enum; a kind added
// there needs a name here, or the lookup runs past the array.
std::string describe(CellKind kind, double value, std::string_view text) {
    static const char* kinds[] = {"Empty", "Text", "Number", "Boolean", "DateTime", "Error"};
    char number[64];
    // Seventeen significant digits tell two different doubles apart, so the comparison is exact.
    // The longest output, such as -1.7976931348623157e+308, takes 24 characters and fits the
    // buffer.
    std::snprintf(number, sizeof number, "%.17g", value);
    return std::string(kinds[static_cast<int>(kind)]) + "(" + number + ", \"" + std::string(text) + "\")";
}
std::string describe(const Cell& c) { return describe(c.kind(), c.number(), c.text()); }
std::string describe(const Want& w) { return describe(w.kind, w.number, w.text); }

Want T(const std::string& text) { return Want{CellKind::Text, 0, text}; }
Want N(double value) { return Want{CellKind::Number, value, {}}; }
Want D(double serial) { return Want{CellKind::DateTime, serial, {}}; }
// A boolean travels in the number field as 1 or 0, while an error travels in the text field as its
// name, for example "#N/A".
Want B(bool value) { return Want{CellKind::Boolean, value ? 1.0 : 0.0, {}}; }
Want E(const std::string& name) { return Want{CellKind::Error, 0, name}; }
const Want X{};

// Rows and columns count from the corner of the range that was read, not from A1. The size checks
// come first because they keep data.at inside the range; when one fails it leaves this helper
// alone, and the calling test goes on.
void expectCells(const RangeData& data, const std::vector<std::vector<Want>>& rows) {
    ASSERT_EQ(data.range.rowCount(), rows.size());
    for (std::uint32_t r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(data.range.colCount(), rows[r].size()) << "row " << r;
        for (std::uint32_t c = 0; c < rows[r].size(); ++c)
            EXPECT_EQ(describe(data.at(r, c)), describe(rows[r][c])) << "row " << r << " col " << c;
    }
}

// The ranges must match before the flat index means anything: cell i stands at the same address in
// both results only if both rectangles have the same corners.
void expectSameCells(const RangeData& got, const RangeData& want, const std::string& what) {
    ASSERT_EQ(got.range, want.range) << what;
    for (std::size_t i = 0; i < want.cells.size(); ++i)
        EXPECT_EQ(describe(got.cells[i]), describe(want.cells[i])) << what << ", cell " << i;
}

// Copies the names into a map, so the result does not depend on the workbook staying open. If a
// name occurs twice, emplace keeps the first one.
std::map<std::string, DefinedName> namesOf(const Workbook& wb) {
    std::map<std::string, DefinedName> out;
    for (const DefinedName& n : wb.definedNames()) out.emplace(n.name, n);
    return out;
}

// Passes when the action throws a FormatError of the given kind whose message contains
// messagePart. An exception of another type is not caught here and fails the test that called.
void expectRefusal(const std::function<void()>& action, K kind, const std::string& messagePart) {
    try {
        action();
        ADD_FAILURE() << "accepted";
    } catch (const FormatError& e) {
        EXPECT_EQ(e.kind(), kind) << e.what();
        EXPECT_NE(std::string(e.what()).find(messagePart), std::string::npos) << e.what();
    }
}

// Opens, lists and reads everything; a refusal must be a FormatError.
void readEverything(std::vector<std::uint8_t> file) {
    auto wb = openBiffWorkbookBytes(std::move(file));
    // Without a rectangle the used area of the sheet is read, which takes the reader through the
    // sheet's cell records. Opening alone would not prove them readable.
    for (std::size_t s = 0; s < wb->sheetNames().size(); ++s) wb->readRange(s, std::nullopt);
    for (const DefinedName& n : wb->definedNames()) wb->readRange(n.sheetIndex, n.range);
}

// Each Excel 5.0/95 fixture is written from the same source as an Excel 97–2003 one: every
// sheet and every listed name reads the same, cell for cell.
TEST(Biff5Fixtures, FormsReadLikeTheirExcel97Twins) {
    struct Twin {
        const char* biff5;
        const char* biff8;
    };
    for (const Twin& twin : {Twin{"form-recognised-95.xls", "form-recognised.xls"},
                             Twin{"form-number-code-95.xls", "form-number-code.xls"}}) {
        SCOPED_TRACE(twin.biff5);
        // The old file goes through format detection and its twin straight to the BIFF reader, so
        // this also shows that detection hands BIFF5 files to the right place.
        auto old = openWorkbook(fixturePath(twin.biff5));
        auto twin8 = openBiffWorkbook(fixturePath(twin.biff8));
        EXPECT_EQ(old->sheetNames(), twin8->sheetNames());
        const auto names = namesOf(*old);
        const auto names8 = namesOf(*twin8);
        // Equal counts, together with finding each twin name in the old file below, mean that the
        // two sets of names are the same and neither has an extra one.
        ASSERT_EQ(names.size(), names8.size());
        for (const auto& [name, where] : names8) {
            const auto found = names.find(name);
            ASSERT_NE(found, names.end()) << name;
            EXPECT_EQ(found->second.sheetIndex, where.sheetIndex) << name;
            EXPECT_EQ(found->second.range, where.range) << name;
            // The fifth long text is a formula's 5000-character result, which Gnumeric writes
            // garbled: it is checked on its own below.
            if (name == "Long") continue;
            expectSameCells(old->readRange(where.sheetIndex, where.range), twin8->readRange(where.sheetIndex, where.range), name);
        }
        // One index serves both workbooks, which works because the sheet lists were compared
        // above.
        for (std::size_t s = 0; s < twin8->sheetNames().size(); ++s) {
            if (twin8->sheetNames()[s] == "Разное") continue;  // holds Long
            expectSameCells(old->readRange(s, std::nullopt), twin8->readRange(s, std::nullopt), twin8->sheetNames()[s]);
        }
    }
}

TEST(Biff5Fixtures, RecognisedFormKeepsEveryCellKind) {
    auto wb = openBiffWorkbook(fixturePath("form-recognised-95.xls"));
    // Taken by value, since the map returned by namesOf is gone at the end of this statement.
    const DefinedName mixed = namesOf(*wb).at("Mixed");
    // The corners are first row, first column, last row, last column, so this is the third column
    // alone, rows 0 to 16: seventeen cells, one for each row of the table below. The date with a
    // time is 13:45, that is 13.75 of 24 hours, and it must match to the last digit.
    const RangeData data = wb->readRange(mixed.sheetIndex, CellRange{0, 2, 16, 2});
    expectCells(data, {{T("Значение")}, {T("Привет, мир")}, {N(3.25)}, {D(45366)}, {D(45366 + 13.75 / 24)}, {D(0.5)},
                       {B(true)}, {B(false)}, {E("#DIV/0!")}, {T("abcгде")}, {B(true)}, {N(42)}, {D(43861)}, {X}, {X},
                       {E("#N/A")}, {N(2)}});
}

TEST(Biff5Fixtures, LongTextsRunAcrossContinueRecords) {
    auto wb = openBiffWorkbook(fixturePath("form-recognised-95.xls"));
    auto twin8 = openBiffWorkbook(fixturePath("form-recognised.xls"));
    const DefinedName longName = namesOf(*wb).at("Long");
    const RangeData texts = wb->readRange(longName.sheetIndex, longName.range);
    const RangeData texts8 = twin8->readRange(longName.sheetIndex, longName.range);
    // Rows 0 to 3 must equal the twin's. Row 4 is left to the checks below.
    for (std::uint32_t r = 0; r < 4; ++r) EXPECT_EQ(texts.at(r, 0).text(), texts8.at(r, 0).text()) << r;
    // The STRING record of REPT("Ж";5000) with its two CONTINUE records: 5000 characters, the
    // first 4000 "Ж" in code page 1251 (Gnumeric turns the rest into "?").
    const std::string_view zhe = texts.at(4, 0).text();
    // Counts characters in UTF-8 by skipping continuation bytes, which have the form 10xxxxxx. "Ж"
    // is the bytes D0 96: D0 is counted and 96 is not, which gives one.
    std::size_t characters = 0;
    for (unsigned char c : zhe) characters += (c & 0xC0) != 0x80;
    EXPECT_EQ(characters, 5000u);
    std::string expectedStart;
    for (int i = 0; i < 4000; ++i) expectedStart += "Ж";
    // The cut is in bytes: 4000 letters of two bytes each make a prefix of 8000. What follows the
    // prefix is covered just by the character count.
    EXPECT_EQ(zhe.substr(0, expectedStart.size()), expectedStart);
}

// A workbook in the 1904 system stores day numbers 1462 lower than the 1900 system does, so the
// date expected as 45366 lies in the file as 43904 and the reader has to add the difference.
TEST(Biff5Fixtures, NumberCodeFormIn1904SystemGivesSerialsOf1900) {
    auto wb = openBiffWorkbook(fixturePath("form-number-code-95.xls"));
    EXPECT_EQ(wb->sheetNames(), (std::vector<std::string>{"Титул", "Проверки"}));
    expectCells(wb->readRange(0, CellRange{3, 2, 8, 2}),
                {{N(606024)}, {T("Сведения о численности и оплате труда")}, {T("ООО «Ромашка»")}, {D(45366)}, {N(42)}, {B(true)}});
}

// Code page 1252, read through the system's conversion rather than the reader's own table.
TEST(Biff5Fixtures, WesternCodePageWorkbook) {
    auto wb = openWorkbook(fixturePath("western-1252-95.xls"));
    EXPECT_EQ(wb->sheetNames(), (std::vector<std::string>{"Données"}));
    // Has to stop the test on failure, because the lines below index the first name.
    ASSERT_EQ(wb->definedNames().size(), 1u);
    EXPECT_EQ(wb->definedNames()[0].name, "Tableau");
    EXPECT_EQ(wb->definedNames()[0].range, (CellRange{0, 0, 4, 1}));
    expectCells(wb->readRange(0, wb->definedNames()[0].range),
                {{T("Libellé"), T("Valeur")},
                 {T("Café crème"), N(3.5)},
                 {T("Prix en €"), T("Größe über 5 °C – «naïve» façade")},
                 {T("Date"), D(45366)},
                 {T("Formule"), T("Olá señor")}});
}

// Hand-built BIFF5 records.
Bytes cellHeader(std::uint16_t row, std::uint16_t col, std::uint16_t xf = 0) {
    // Six bytes that open a cell record: row, column and the index of its XF record. Counted from
    // the start of the record, with its four-byte header, the column stands at 6 and the cell's
    // own data begins at 10; the damage cases below depend on these offsets.
    return BodyWriter().u16(row).u16(col).u16(xf).done();
}
// The length counts bytes in the workbook's code page, not letters, and the bytes go in as given.
// The caller has to pass them already encoded.
Bytes label(std::uint16_t row, std::uint16_t col, const std::string& bytes) {
    return biffRecord(0x0204, BodyWriter().bytes(cellHeader(row, col)).u16(static_cast<std::uint16_t>(bytes.size()))
                                  .bytes(Bytes(bytes.begin(), bytes.end())).done());
}
Bytes number(std::uint16_t row, std::uint16_t col, double v, std::uint16_t xf = 0) {
    return biffRecord(0x0203, BodyWriter().bytes(cellHeader(row, col, xf)).f64(v).done());
}
Bytes codePage(std::uint16_t page) { return biffRecord(0x0042, BodyWriter().u16(page).done()); }
// Cells refer to an XF by its position among the XF records, so the order of these calls in the
// globals decides which number a cell must use.
Bytes xf(std::uint16_t format) { return biffRecord(0x00E0, BodyWriter().u16(0).u16(format).bytes(Bytes(12, 0)).done()); }
// The length of the format code is a single byte here, so a code longer than 255 bytes would be
// written with a wrong length.
Bytes formatRecord(std::uint16_t id, const std::string& code) {
    return biffRecord(0x041E, BodyWriter().u16(id).u8(static_cast<std::uint8_t>(code.size())).bytes(Bytes(code.begin(), code.end())).done());
}
// After the eight-byte cached result come the options, four unused bytes and the token length, 3,
// for the tokens 1E 01 00, the integer 1. The tests expect the cached result and not 1, which
// shows that the reader does not evaluate the expression.
Bytes formula(std::uint16_t row, std::uint16_t col, const Bytes& result8, std::uint16_t xf = 0) {
    return biffRecord(0x0006, BodyWriter().bytes(cellHeader(row, col, xf)).bytes(result8).u16(0).u32(0).u16(3)
                                  .u8(0x1E).u16(1).done());
}
// A result that is not a number has FF FF in its last two bytes. The first byte tells the kind, 0
// for a text and 2 for an error, and the third holds the value: special(2, 0x07) is #DIV/0!. A
// text result holds no text itself; a STRING record after the formula brings it.
Bytes special(std::uint8_t kind, std::uint8_t value) { return {kind, 0, value, 0, 0, 0, 0xFF, 0xFF}; }
Bytes stringRecord(const std::string& bytes) {
    return biffRecord(0x0207, BodyWriter().u16(static_cast<std::uint16_t>(bytes.size())).bytes(Bytes(bytes.begin(), bytes.end())).done());
}
// BIFF5's NAME: the name's bytes follow the header with no flags byte.
Bytes name(const std::string& text, const Bytes& formula, std::uint16_t itab = 0, std::uint16_t flags = 0) {
    // The formula's length comes before the name's bytes, at offset 8 of the record counting its
    // header. An itab of 0 means a name of the whole workbook, another value ties it to one sheet,
    // and flag 0x0020 marks a built-in name.
    return biffRecord(0x0018, BodyWriter().u16(flags).u8(0).u8(static_cast<std::uint8_t>(text.size()))
                                  .u16(static_cast<std::uint16_t>(formula.size())).u16(0).u16(itab).u32(0)
                                  .bytes(Bytes(text.begin(), text.end())).bytes(formula).done());
}
// BIFF5's 3-D tokens: EXTERNSHEET index, eight unused bytes, first and last sheet, the cells.
Bytes area3d(std::int16_t externIndex, std::int16_t sheet1, std::int16_t sheet2, std::uint16_t r1, std::uint16_t r2,
             std::uint8_t c1, std::uint8_t c2, std::uint8_t ptg = 0x3B) {
    // The token takes 21 bytes, with both rows ahead of both columns. Negative indexes are written
    // as 16-bit two's complement, so -1 becomes FFFF.
    return BodyWriter().u8(ptg).u16(static_cast<std::uint16_t>(externIndex)).bytes(Bytes(8, 0))
        .u16(static_cast<std::uint16_t>(sheet1)).u16(static_cast<std::uint16_t>(sheet2)).u16(r1).u16(r2).u8(c1).u8(c2).done();
}
Bytes ref3d(std::int16_t externIndex, std::int16_t sheet, std::uint16_t r, std::uint8_t c) {
    // The row shares its 16 bits with two flags for relative references, set here by 0xC000: row 7
    // is written as C007, and the reader must drop the top two bits to get 7 back. That leaves 14
    // bits, enough for 16384 rows.
    return BodyWriter().u8(0x5A).u16(static_cast<std::uint16_t>(externIndex)).bytes(Bytes(8, 0))
        .u16(static_cast<std::uint16_t>(sheet)).u16(static_cast<std::uint16_t>(sheet)).u16(0xC000 | r).u8(c).done();
}

std::unique_ptr<Workbook> openBook(const Bytes& stream) { return openBiffWorkbookBytes(wrapBook(stream)); }

TEST(Biff5Records, EveryRecordKindGivesItsValue) {
    // XF 0 general, 1 built-in date (14), 2 custom date written as a byte string.
    const std::vector<Bytes> globals = {codePage(1251), formatRecord(164, "dd.mm.yyyy"), xf(0), xf(14), xf(164),
                                        biffRecord(0x0022, BodyWriter().u16(1).done())};  // the 1904 system
    // The low two bits of an RK number are flags: 2 marks an integer in the upper 30 bits and 1 a
    // division by 100, so 12345 with both set gives 123.45. The 0x00BD record packs columns 2 and
    // 3 of one row, with the values 2 and 3 as such integers. The STRING record must come right
    // after the formula it belongs to. The label without text and the blank cell are both expected
    // to read as Empty.
    const std::vector<Bytes> cells = {
        biffRecord(0x0200, BodyWriter().u16(0).u16(4).u16(0).u16(4).u16(0).done()),  // DIMENSION, 16-bit rows
        label(0, 0, "\xD1\xF7\xB8\xF2 \xB9 1"),                                          // "Счёт № 1"
        label(0, 1, ""),
        // RSTRING: the text, then a count of formatting runs and the runs
        biffRecord(0x00D6, BodyWriter().bytes(cellHeader(0, 2)).u16(4).bytes({'R', 'i', 'c', 'h'}).u8(1).u16(0x0102).done()),
        number(1, 0, 2.5), number(1, 1, 45366, 1), number(1, 2, 45366.25, 2),
        biffRecord(0x027E, BodyWriter().bytes(cellHeader(1, 3)).u32((12345u << 2) | 3u).done()),  // RK 123.45
        biffRecord(0x0205, BodyWriter().bytes(cellHeader(2, 0)).u8(1).u8(0).done()),             // TRUE
        biffRecord(0x0205, BodyWriter().bytes(cellHeader(2, 1)).u8(0x2A).u8(1).done()),          // #N/A
        biffRecord(0x00BD, BodyWriter().u16(2).u16(2).u16(0).u32(2u << 2 | 2u).u16(0).u32(3u << 2 | 2u).u16(3).done()),
        formula(3, 0, special(0, 0)), stringRecord("\xD2\xE5\xEA\xF1\xF2"),  // "Текст"
        formula(3, 1, special(2, 0x07)), formula(3, 2, BodyWriter().f64(100).done(), 1),
        biffRecord(0x0201, cellHeader(3, 3)),
    };
    auto wb = openBook(buildBiff5Stream(globals, {{"\xCB\xE8\xF1\xF2", cells}}));  // "Лист"
    EXPECT_EQ(wb->sheetNames(), (std::vector<std::string>{"Лист"}));
    // Dates come in the 1900 system: 1462 days on.
    expectCells(wb->readRange(0, std::nullopt), {
        {T("Счёт № 1"), X, T("Rich"), X},
        {N(2.5), D(45366 + 1462), D(45366.25 + 1462), N(123.45)},
        {B(true), E("#N/A"), N(2), N(3)},
        {T("Текст"), E("#DIV/0!"), D(100 + 1462), X},
    });
}

// Eleven of the sixteen names must be passed over without refusing the workbook. Among the reasons
// are a built-in flag, a sheet scope, a positive EXTERNSHEET index, two different sheets, a
// position past the three sheets, tokens left after the area, and an 11-byte token where BIFF5
// needs 21.
TEST(Biff5Names, OnlyWorkbookNamesOfOneRectangleHereAreListed) {
    // BOUNDSHEET order: First, a chart, Data. A reference into this workbook has a negative
    // EXTERNSHEET index and names the sheets by their BOUNDSHEET position.
    const std::vector<Bytes> globals = {
        codePage(1251),
        name("Area", area3d(-1, 2, 2, 1, 3, 0, 2)),
        name("Cell", ref3d(-2, 2, 7, 4)),
        name("Reversed", area3d(-1, 2, 2, 9, 5, 3, 1, 0x7B)),
        name("\xC8\xEC\xFF_\xE4\xE8\xE0\xEF\xE0\xE7\xEE\xED\xE0", area3d(-1, 0, 0, 0, 0, 0, 255)),  // Имя_диапазона
        name("Columns", area3d(-1, 0, 0, 0, 16383, 0, 1)),  // $A:$B as Excel 5.0/95 writes it
        name("\x06", area3d(-1, 0, 0, 0, 1, 0, 1), 0, 0x0020),  // built-in Print_Area
        name("Scoped", area3d(-1, 0, 0, 0, 1, 0, 1), 1),
        name("External", area3d(1, 0, 0, 0, 1, 0, 1)),
        name("Deleted", area3d(-1, -1, -1, 0, 1, 0, 1)),
        name("Span", area3d(-1, 0, 2, 0, 1, 0, 1)),
        name("OnChart", area3d(-1, 1, 1, 0, 1, 0, 1)),
        name("NoSheet", area3d(-1, 9, 9, 0, 1, 0, 1)),
        name("AreaErr", area3d(-1, 2, 2, 0, 1, 0, 1, 0x3D)),
        name("Biff8Layout", BodyWriter().u8(0x3B).u16(0).u16(0).u16(1).u16(0).u16(1).done()),
        name("Sum", BodyWriter().bytes(area3d(-1, 2, 2, 0, 1, 0, 1)).u8(0x19).u8(0x10).u16(0).done()),
        name("Constant", BodyWriter().u8(0x1E).u16(5).done()),
    };
    const std::vector<Bytes> firstCells = {number(0, 0, 1), number(3, 1, 4)};
    auto wb = openBook(buildBiff5Stream(globals, {{"First", firstCells}, {"Chart", {}, true}, {"Data", {}}}));
    // The chart is not listed, so positions shift: Data is third in BOUNDSHEET order, number 2 in
    // the tokens, but has sheet index 1 here.
    EXPECT_EQ(wb->sheetNames(), (std::vector<std::string>{"First", "Data"}));
    // A token gives rows and then columns, while a range gives its top left and bottom right
    // corners. Reversed is written with rows 9 to 5 and columns 3 to 1 and has to come out as {5,
    // 1, 9, 3}. The names keep the order of their records.
    const std::vector<DefinedName> want = {
        {"Area", 1, {1, 0, 3, 2}},
        {"Cell", 1, {7, 4, 7, 4}},
        {"Reversed", 1, {5, 1, 9, 3}},
        {"Имя_диапазона", 0, {0, 0, 0, 255}},
        {"Columns", 0, {0, 0, 16383, 1}},
    };
    ASSERT_EQ(wb->definedNames().size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(wb->definedNames()[i].name, want[i].name);
        EXPECT_EQ(wb->definedNames()[i].sheetIndex, want[i].sheetIndex) << want[i].name;
        EXPECT_EQ(wb->definedNames()[i].range, want[i].range) << want[i].name;
    }
    // Whole columns of an Excel 5.0/95 sheet end where its cells end.
    const RangeData columns = wb->readRange(0, want[4].range);
    EXPECT_EQ(columns.range, (CellRange{0, 0, 3, 1}));
    EXPECT_EQ(columns.at(3, 1).number(), 4);
}

TEST(Biff5Ranges, CellsBelowExcel95sLastRowAreReadAndBounded) {
    // Writers other than Excel 95 put cells down to BIFF8's last row; the edge of an Excel 95
    // sheet then bounds only what reaches it.
    auto wb = openBook(buildBiff5Stream({}, {{"S", {number(0, 0, 1), number(20000, 0, 2)}}}));
    EXPECT_EQ(wb->readRange(0, std::nullopt).range, (CellRange{0, 0, 20000, 0}));
    // Row 16383 is the last of an Excel 95 sheet, so the rectangle counts as a whole column and is
    // cut to the last filled row within it. The cell in row 20000 lies below, which leaves row 0.
    EXPECT_EQ(wb->readRange(0, CellRange{0, 0, 16383, 0}).range, (CellRange{0, 0, 0, 0}));
    EXPECT_EQ(wb->readRange(0, CellRange{0, 0, 65535, 0}).range, (CellRange{0, 0, 20000, 0}));
    // Row 65534 and column 254 each stop one short of an edge, so nothing is trimmed and the
    // request stays at 65535 by 255, over 16 million cells.
    expectRefusal([&] { wb->readRange(0, CellRange{0, 0, 65534, 254}); }, K::LimitExceeded, "слишком велик");
}

// The text of a LABEL in a workbook whose CODEPAGE record names `page` (none: 0).
std::string labelIn(std::uint16_t page, const std::string& bytes) {
    std::vector<Bytes> globals;
    if (page != 0) globals.push_back(codePage(page));
    auto wb = openBook(buildBiff5Stream(globals, {{"S", {label(0, 0, bytes)}}}));
    // The text is copied into a string because the view points into a result that ends with this
    // statement.
    return std::string(wb->readRange(0, CellRange{0, 0, 0, 0}).at(0, 0).text());
}

TEST(Biff5CodePages, TextIsReadInTheWorkbooksCodePage) {
    struct Case {
        std::uint16_t page;
        std::string bytes;
        std::string text;
    };
    // A digit after a byte escape is written as an escape too: in C++ a hex escape takes as many
    // hex digits as follow, so "\x80" with a plain 5 behind it would be read as one number. Byte
    // 35 is the digit 5.
    const std::vector<Case> cases = {
        {0, "\xCF\xF0\xE8\xE2\xE5\xF2 \xB9\x35", "Привет №5"},          // no CODEPAGE: 1251
        {1251, "\xA8\xEB\xEA\xE0 \x96 \xAB\xF1\xE2\xE5\xF7\xE0\xBB", "Ёлка – «свеча»"},
        {1252, "Caf\xE9 \x80\x35 \xFC", "Café €5 ü"},
        {866, "\x8F\xE0\xA8\xA2\xA5\xE2", "Привет"},                       // DOS Cyrillic
        {20866, "\xF0\xD2\xC9\xD7\xC5\xD4", "Привет"},                      // KOI8-R
        {10007, "\x8F\xF0\xE8\xE2\xE5\xF2", "Привет"},                      // Mac Cyrillic
        {32768, "Caf\x8E", "Café"},                                         // Excel's number for Mac Roman
        {1250, "\x8A\x9D\xB9", "Šťą"},
    };
    for (const Case& c : cases) EXPECT_EQ(labelIn(c.page, c.bytes), c.text) << c.page;
    // Should a file hold two CODEPAGE records, the first counts.
    auto two = openBook(buildBiff5Stream({codePage(1252), codePage(866)}, {{"S", {label(0, 0, "\xE9")}}}));
    // Byte E9 is "é" in 1252 and "щ" in 866, so this one letter tells which record was used.
    EXPECT_EQ(two->readRange(0, CellRange{0, 0, 0, 0}).at(0, 0).text(), "é");
    // 1200 is a real Windows number, for UTF-16, yet it is refused like the unknown 4242: it
    // cannot describe byte strings. The message has to name the number.
    for (const std::uint16_t unknown : {std::uint16_t{1200}, std::uint16_t{4242}})
        expectRefusal([&] { labelIn(unknown, "x"); }, K::NotWorkbook, "кодовой странице " + std::to_string(unknown));
}

TEST(Biff5CodePages, OwnCyrillicTableAgreesWithTheSystem) {
    platform::CodePageDecoder system(1251);
    ASSERT_TRUE(system.available());
    // Bytes are compared one at a time, so a wrong entry in the table is reported by its number.
    // Control characters below 0x20 are left out.
    for (int b = 0x20; b <= 0xFF; ++b) {
        if (b == 0x98) continue;  // undefined in 1251; systems differ on what stands for it
        const std::uint8_t byte = static_cast<std::uint8_t>(b);
        EXPECT_EQ(biff::cp1251ToUtf8(std::span<const std::uint8_t>(&byte, 1)),
                  system.decode(std::string_view(reinterpret_cast<const char*>(&byte), 1))) << b;
    }
    const std::uint8_t undefined = 0x98;
    // The expected bytes are U+FFFD, the replacement character, in UTF-8.
    EXPECT_EQ(biff::cp1251ToUtf8(std::span<const std::uint8_t>(&undefined, 1)), "\xEF\xBF\xBD");
}

TEST(Biff5Container, TheBookStreamAndItsVersionsDecide) {
    const Bytes biff5 = buildBiff5Stream({}, {{"S", {number(0, 0, 7)}}});
    // In a Workbook stream as in a Book stream; beside a BIFF8 Workbook stream, that one is read.
    for (const char* stream : {"Book", "Workbook", "BOOK"}) {
        SCOPED_TRACE(stream);
        auto wb = openBiffWorkbookBytes(testing::buildCompoundFile({{stream, biff5}}));
        EXPECT_EQ(wb->readRange(0, std::nullopt).at(0, 0).number(), 7);
    }
    const Bytes biff8 = testing::buildBiffStream({}, {{"Eight", {number(0, 0, 8)}}});
    auto both = openBiffWorkbookBytes(testing::buildCompoundFile({{"Book", biff5}, {"Workbook", biff8}}));
    // The sheet's name shows which stream was read, although Book comes first in the container.
    EXPECT_EQ(both->sheetNames(), (std::vector<std::string>{"Eight"}));

    // Some writers give a BIFF5 workbook's sheets BIFF8's version in their BOF.
    Bytes sheetAs8 = biff5;
    const std::size_t sheetBof = sheetAs8.size() - 4 - 14 - 4 - 12;  // the sheet: BOF (12), NUMBER (18), EOF (4)
    // The offset is counted back from the end of the stream, so it holds only while the sheet has
    // exactly these records. This check stops the test before the wrong bytes are overwritten.
    ASSERT_EQ(testing::get16(sheetAs8, sheetBof), 0x0809);
    testing::put16(sheetAs8, sheetBof + 4, 0x0600);
    // The version in the workbook's own BOF decides how the sheet is read, so the cell still gives
    // 7.
    EXPECT_EQ(openBook(sheetAs8)->readRange(0, std::nullopt).at(0, 0).number(), 7);
    // A BIFF8 workbook with an older sheet is still refused as old.
    Bytes biff8WithOldSheet = biff8;
    // The same count for BIFF8, where the BOF takes 20 bytes: 4 for EOF, 18 for NUMBER and 20 for
    // BOF place it 42 bytes before the end.
    const std::size_t sheet8Bof = biff8WithOldSheet.size() - 4 - 18 - 20;
    ASSERT_EQ(testing::get16(biff8WithOldSheet, sheet8Bof), 0x0809);
    testing::put16(biff8WithOldSheet, sheet8Bof + 4, 0x0500);
    expectRefusal([&] { readEverything(testing::wrapWorkbook(biff8WithOldSheet)); }, K::OldFormat, "старой версии Excel");
}

// Damage done to a small hand-built Excel 5.0/95 workbook and to the recognised-form fixture.
TEST(Biff5Damage, LyingRecordsAreRefusedWithTheirKind) {
    const std::vector<Bytes> globals = {codePage(1251), name("Data", area3d(-1, 0, 0, 0, 1, 0, 1))};
    const std::vector<Bytes> cells = {biffRecord(0x0200, BodyWriter().u16(0).u16(2).u16(0).u16(2).u16(0).done()),
                                      label(0, 0, "abc"), number(1, 1, 5)};
    const Bytes small = buildBiff5Stream(globals, {{"S", cells}});
    // Walks the stream from header to header, two bytes of type and two of length, and returns the
    // start of the first record of the type. Offsets added to the result therefore include the
    // four header bytes.
    auto at = [](const Bytes& s, std::uint16_t type) {
        for (std::size_t at = 0; at + 4 <= s.size(); at += 4u + testing::get16(s, at + 2))
            if (testing::get16(s, at) == type) return at;
        // Not a FormatError, so a mistake in a test's own stream cannot pass for a refusal by the
        // reader.
        throw std::runtime_error("record not found");
    };
    struct Damage {
        const char* what;
        std::function<void(Bytes&)> apply;
        K kind;
        const char* messagePart;
    };
    // Each case changes one field or cuts one piece. In DIMENSION the column limit stands at
    // offset 10, after the header, two rows and the first column; in NUMBER the column stands at
    // 6, and 256 is one more than the last column, 255.
    const std::vector<Damage> cases = {
        {"FILEPASS after the BOF",
         [](Bytes& s) {
             // The first 12 bytes are the BOF, so the record lands right behind it. It pushes the
             // rest back by eight bytes without correcting the sheet offsets, so the encryption
             // has to be noticed before those are followed.
             const Bytes filepass = biffRecord(0x002F, BodyWriter().u16(0x1234).u16(0x5678).done());
             s.insert(s.begin() + 12, filepass.begin(), filepass.end());
         },
         K::Encrypted, "книга защищена паролем"},
        {"BIFF4 beginning", [](Bytes& s) { testing::put16(s, 0, 0x0409); }, K::OldFormat, "старой версии Excel"},
        {"LABEL longer than its record", [&](Bytes& s) { testing::put16(s, at(s, 0x0204) + 10, 200); }, K::Damaged,
         "строка длиннее своей записи"},
        {"NAME formula longer than its record", [&](Bytes& s) { testing::put16(s, at(s, 0x0018) + 8, 200); }, K::Damaged,
         "обрезана"},
        {"DIMENSION beyond 256 columns", [&](Bytes& s) { testing::put16(s, at(s, 0x0200) + 10, 300); }, K::Damaged,
         "выходят за пределы Excel 5.0/95"},
        {"cell beyond the last column", [&](Bytes& s) { testing::put16(s, at(s, 0x0203) + 6, 256); }, K::Damaged,
         "ячейка за пределами листа Excel 5.0/95"},
        {"CODEPAGE without its number", [](Bytes& s) { s = buildBiff5Stream({biffRecord(0x0042, {})}, {{"S", {}}}); },
         K::Damaged, "короче своего содержимого"},
        {"sheet offset past the stream", [&](Bytes& s) { testing::put32(s, at(s, 0x0085) + 4, 0x00FFFFFF); }, K::Damaged,
         "за концом потока"},
        {"last sheet without EOF", [](Bytes& s) { s.resize(s.size() - 4); }, K::Damaged, "обрывается без записи EOF"},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        // A fresh copy for each case, so one damage does not carry over into the next.
        Bytes stream = small;
        d.apply(stream);
        expectRefusal([&] { readEverything(wrapBook(stream)); }, d.kind, d.messagePart);
    }
}

TEST(Biff5Damage, TruncatedAndBitFlippedBooksNeverCrash) {
    // Reading successfully and refusing with a FormatError are both accepted. Another exception
    // gets through and fails the test.
    auto survive = [](const Bytes& file) {
        try {
            readEverything(file);
        } catch (const FormatError&) {
        }
    };
    // A fixed start makes the flips and steps the same on each run, so a failure can be repeated.
    std::uint32_t seed = 4242;
    auto flipAt = [&seed](const Bytes& original, std::size_t at) {
        // Unsigned arithmetic wraps around by definition, so the sequence is well defined. Bits 16
        // and up then pick which of the eight bits to flip.
        seed = seed * 1103515245 + 12345;
        Bytes flipped = original;
        flipped[at] ^= static_cast<std::uint8_t>(1u << ((seed >> 16) % 8));
        return flipped;
    };
    for (const char* name : {"form-recognised-95.xls", "form-number-code-95.xls", "western-1252-95.xls"}) {
        SCOPED_TRACE(name);
        const Bytes original = testing::readFixture(name);
        // The first cut leaves an empty file. The step is no multiple of the 512-byte sector, so
        // the cuts fall at different places within sectors.
        for (std::size_t cut = 0; cut < original.size(); cut += 1021) survive(Bytes(original.begin(), original.begin() + cut));
        // The Book stream alone, wrapped anew: every flip lands in BIFF5 records.
        const Bytes stream = CompoundFile(original).readStream("Book");
        // Steps run from 1 to twice the stride, about the stride on average, which gives roughly
        // 200 flips whatever the size. For 20000 bytes the stride is 101 and a step is 1 to 202.
        // The added 1 keeps the modulus above zero for a short stream.
        const std::size_t stride = stream.size() / 200 + 1;
        for (std::size_t at = 0; at < stream.size(); at += 1 + (seed >> 8) % (2 * stride)) survive(wrapBook(flipAt(stream, at)));
    }
}

}  // namespace
}  // namespace terv::formats
