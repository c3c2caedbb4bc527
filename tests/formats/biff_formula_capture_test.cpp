// What the BIFF reader keeps of a sheet's formulas, on hand-built records: the cases no writer
// at hand produces (a shared formula's first cell outside the rectangle read, marks without
// their block, lying lengths) beside the plain ones.

#include "tests/formats/compound_file_builder.h"
#include "workbookdb/formats/biff/reader.h"
#include "workbookdb/formats/workbook.h"

#include <gtest/gtest.h>

#include <string>

namespace terv::formats {
namespace {

using testing::BodyWriter;
using testing::Bytes;
using testing::biffRecord;
using testing::buildBiff5Stream;
using testing::buildBiffStream;
using testing::wrapBook;
using testing::wrapWorkbook;

const Bytes kNumberResult = BodyWriter().f64(7).done();

// A FORMULA record of these tokens (and their extra data), its result a number.
Bytes formula(std::uint16_t row, std::uint16_t col, const Bytes& tokens, std::uint16_t tokenCount) {
    return biffRecord(0x0006, BodyWriter().u16(row).u16(col).u16(0).bytes(kNumberResult).u16(0).u32(0).u16(tokenCount).bytes(tokens).done());
}
Bytes formula(std::uint16_t row, std::uint16_t col, const Bytes& tokens) {
    return formula(row, col, tokens, static_cast<std::uint16_t>(tokens.size()));
}
// ptgExp: the mark of a cell of a shared or array formula whose first cell is (row, col).
Bytes mark(std::uint16_t row, std::uint16_t col) { return BodyWriter().u8(0x01).u16(row).u16(col).done(); }
Bytes shrfmla(std::uint16_t firstRow, std::uint16_t lastRow, std::uint8_t firstCol, std::uint8_t lastCol, const Bytes& tokens) {
    return biffRecord(0x04BC, BodyWriter().u16(firstRow).u16(lastRow).u8(firstCol).u8(lastCol).u8(0).u8(3)
                                  .u16(static_cast<std::uint16_t>(tokens.size())).bytes(tokens).done());
}
Bytes arrayRecord(std::uint16_t firstRow, std::uint16_t lastRow, std::uint8_t firstCol, std::uint8_t lastCol, const Bytes& tokens) {
    return biffRecord(0x0221, BodyWriter().u16(firstRow).u16(lastRow).u8(firstCol).u8(lastCol).u16(0).u32(0)
                                  .u16(static_cast<std::uint16_t>(tokens.size())).bytes(tokens).done());
}
const Bytes kOne = BodyWriter().u8(0x1E).u16(1).done();  // ptgInt 1
// ptgRefN one row up, same column: what a shared formula's cells compute from.
const Bytes kCellAbove = BodyWriter().u8(0x2C).u16(0xFFFF).u16(0xC000).done();

std::string described(const RangeData& d) {
    std::string out;
    for (const CellFormula& f : d.formulas) {
        out += std::to_string(f.row) + "," + std::to_string(f.col) + ":";
        out += f.shape == FormulaShape::Shared ? "shared" : f.shape == FormulaShape::Array ? "array" : "single";
        if (f.shape == FormulaShape::Array)
            out += "[" + std::to_string(f.array.firstRow) + "," + std::to_string(f.array.firstCol) + "-" + std::to_string(f.array.lastRow) + "," +
                   std::to_string(f.array.lastCol) + "]";
        out += ":" + std::to_string(f.tokenBytes) + "/" + std::to_string(f.source.size()) + " ";
    }
    return out;
}

struct SheetCase {
    const char* name;
    std::vector<Bytes> cells;
    std::optional<CellRange> rect;
    const char* expected;  // described()
};

void PrintTo(const SheetCase& c, std::ostream* os) { *os << c.name; }

class BiffFormulaCapture : public ::testing::TestWithParam<SheetCase> {};

TEST_P(BiffFormulaCapture, KeepsWhatTheSheetHolds) {
    const SheetCase& c = GetParam();
    const auto book = openBiffWorkbookBytes(wrapWorkbook(buildBiffStream({}, {{"S", c.cells}})));
    const RangeData d = book->readRange(0, c.rect);
    EXPECT_EQ(described(d), c.expected);
    for (const CellFormula& f : d.formulas) {
        EXPECT_EQ(f.notation, FormulaNotation::Biff8Tokens);
        EXPECT_TRUE(f.hasSavedValue);
    }
    // The values stay as the records give them.
    for (std::uint32_t r = 0; r < d.range.rowCount(); ++r)
        for (std::uint32_t col = 0; col < d.range.colCount(); ++col)
            if (d.formulaAt(d.range.firstRow + r, d.range.firstCol + col)) {
                EXPECT_EQ(d.at(r, col).number(), 7);
            }
}

INSTANTIATE_TEST_SUITE_P(
    Sheets, BiffFormulaCapture,
    ::testing::Values(
        SheetCase{"OwnTokensWithTheirExtraData", {formula(0, 0, BodyWriter().bytes(kOne).u8(0).u8(0).done(), 3)}, std::nullopt, "0,0:single:3/5 "},
        SheetCase{"SharedBlock",
                  {formula(1, 0, mark(1, 0)), shrfmla(1, 3, 0, 0, kCellAbove), formula(2, 0, mark(1, 0)), formula(3, 0, mark(1, 0))},
                  std::nullopt, "1,0:shared:5/5 2,0:shared:5/5 3,0:shared:5/5 "},
        SheetCase{"SharedBlockWhoseFirstCellLiesAboveTheRectangle",
                  {formula(1, 0, mark(1, 0)), shrfmla(1, 3, 0, 0, kCellAbove), formula(2, 0, mark(1, 0)), formula(3, 0, mark(1, 0))},
                  CellRange{2, 0, 3, 0}, "2,0:shared:5/5 3,0:shared:5/5 "},
        SheetCase{"MarkWithoutItsBlock", {formula(0, 0, mark(5, 5)), formula(1, 0, kOne)}, std::nullopt, "1,0:single:3/3 "},
        SheetCase{"MarkOutsideTheBlockItNames", {formula(1, 0, mark(1, 0)), shrfmla(1, 2, 0, 0, kOne), formula(3, 0, mark(1, 0))},
                  std::nullopt, "1,0:shared:3/3 "},
        SheetCase{"ArrayKeptAtItsFirstCell",
                  {formula(0, 1, mark(0, 1)), arrayRecord(0, 1, 1, 2, kOne), formula(0, 2, mark(0, 1)), formula(1, 1, mark(0, 1)),
                   formula(1, 2, mark(0, 1))},
                  std::nullopt, "0,1:array[0,1-1,2]:3/3 "},
        SheetCase{"TokenCountPastTheRecord", {formula(0, 0, kOne, 200), formula(1, 0, kOne)}, std::nullopt, "1,0:single:3/3 "},
        SheetCase{"NoTokens", {formula(0, 0, {}, 0)}, std::nullopt, ""},
        SheetCase{"MarkCutShort", {formula(0, 0, BodyWriter().u8(0x01).u16(0).done())}, std::nullopt, ""},
        SheetCase{"BlockOfNoCells", {formula(1, 0, mark(1, 0)), shrfmla(3, 1, 0, 0, kOne)}, std::nullopt, ""},
        SheetCase{"OnlyCellsInsideTheRectangle", {formula(0, 0, kOne), formula(0, 1, kOne), formula(1, 1, kOne)}, CellRange{0, 1, 1, 1},
                  "0,1:single:3/3 1,1:single:3/3 "}),
    [](const ::testing::TestParamInfo<SheetCase>& info) { return std::string(info.param.name); });

// A text result lies in the STRING record after its formula: without one, no value was saved.
TEST(BiffFormulaCapture, TextResultIsSavedWhenItsStringRecordFollows) {
    const auto textFormula = [](std::uint16_t row, const Bytes& tokens) {
        return biffRecord(0x0006, BodyWriter().u16(row).u16(0).u16(0).bytes({0, 0, 0, 0, 0, 0, 0xFF, 0xFF}).u16(0).u32(0)
                                      .u16(static_cast<std::uint16_t>(tokens.size())).bytes(tokens).done());
    };
    const Bytes string = biffRecord(0x0207, BodyWriter().u16(2).u8(0).chars(u"ab", false).done());
    const auto book = openBiffWorkbookBytes(wrapWorkbook(buildBiffStream(
        {}, {{"S",
              {textFormula(0, kOne), string,                                                  // saved
               textFormula(1, kOne), formula(2, 0, kOne),                                     // no STRING came
               textFormula(3, mark(3, 0)), shrfmla(3, 4, 0, 0, kOne), string,                 // the block's first cell, saved
               textFormula(4, mark(3, 0))}}})));                                              // its second, whose STRING never came
    const RangeData d = book->readRange(0, std::nullopt);
    std::string saved;
    for (const CellFormula& f : d.formulas) saved += std::to_string(f.row) + (f.hasSavedValue ? "+" : "-");
    EXPECT_EQ(saved, "0+1-2+3+4-");
    EXPECT_EQ(d.at(0, 0).text(), "ab");
}

// Every NAME record is in the workbook's formula context, in order, with its tokens; the
// external sheets resolve to the workbook's own sheets.
TEST(BiffFormulaContext, EveryNameAndExternalSheet) {
    const auto name = [](std::uint16_t flags, std::uint16_t scope, const std::string& text, const Bytes& tokens) {
        return biffRecord(0x0018, BodyWriter().u16(flags).u8(0).u8(static_cast<std::uint8_t>(text.size())).u16(static_cast<std::uint16_t>(tokens.size()))
                                      .u16(0).u16(scope).u32(0).u8(0).chars(std::u16string(text.begin(), text.end()), false).bytes(tokens).done());
    };
    const Bytes area3d = BodyWriter().u8(0x3B).u16(0).u16(0).u16(4).u16(0).u16(2).done();
    const std::vector<Bytes> globals = {
        biffRecord(0x01AE, BodyWriter().u16(2).u16(0x0401).done()),  // SUPBOOK: this workbook
        biffRecord(0x01AE, BodyWriter().u16(1).u16(0x3A01).done()),  // SUPBOOK: the add-ins
        // EXTERNSHEET: sheet B of this workbook; the add-ins; a deleted sheet
        biffRecord(0x0017, BodyWriter().u16(3).u16(0).u16(1).u16(1).u16(1).u16(0xFFFE).u16(0xFFFE).u16(0).u16(0xFFFF).u16(0xFFFF).done()),
        name(0, 0, "Table", area3d),
        name(0x0020, 0, std::string(1, '\x06'), area3d),  // a built-in name: Print_Area
        name(0, 2, "Local", kOne),
        name(0, 0, "Rate", BodyWriter().u8(0x1F).f64(0.13).done()),
    };
    const auto book = openBiffWorkbookBytes(wrapWorkbook(buildBiffStream(globals, {{"A", {}}, {"B", {}}})));
    const FormulaContext& c = book->formulaContext();
    ASSERT_EQ(c.names.size(), 4u);
    EXPECT_EQ(c.names[0].name, "Table");
    EXPECT_FALSE(c.names[0].sheet.has_value());
    EXPECT_EQ(c.names[0].tokenBytes, area3d.size());
    EXPECT_EQ(c.names[0].source, std::string(area3d.begin(), area3d.end()));
    EXPECT_TRUE(c.names[1].builtIn);
    EXPECT_EQ(c.names[1].name, "\x06");
    EXPECT_EQ(c.names[2].name, "Local");
    EXPECT_EQ(c.names[2].sheet, std::optional<std::size_t>(1));
    EXPECT_EQ(c.names[3].name, "Rate");
    ASSERT_EQ(c.externalSheets.size(), 3u);
    EXPECT_EQ(c.externalSheets[0].book, ExternalSheets::Book::This);
    EXPECT_EQ(c.externalSheets[0].firstSheet, 1);
    EXPECT_EQ(c.externalSheets[1].book, ExternalSheets::Book::AddIns);
    EXPECT_EQ(c.externalSheets[2].firstSheet, ExternalSheets::kNoSheet);
    // The workbook's tables are as they were: the one rectangle of this workbook.
    ASSERT_EQ(book->definedNames().size(), 1u);
    EXPECT_EQ(book->definedNames()[0].name, "Table");
}

// Excel 5.0/95 keeps its formulas the same way, in its own notation.
// Its EXTERNSHEET records each name one entry, encoded in its first character; one cut short
// names nothing and refuses nothing.
TEST(BiffFormulaContext, Biff5FormulasAreMarkedAsSuch) {
    const std::vector<Bytes> globals = {
        biffRecord(0x0017, {}),
        biffRecord(0x0017, BodyWriter().u8(2).u8(0x03).u8('S').done()),
        biffRecord(0x0017, BodyWriter().u8(1).u8(':').done()),
        biffRecord(0x0017, BodyWriter().u8(5).u8(0x01).u8('x').done()),  // another workbook, its path cut short
    };
    const auto book = openBiffWorkbookBytes(wrapBook(buildBiff5Stream(globals, {{"S", {formula(0, 0, kOne)}}})));
    const RangeData d = book->readRange(0, std::nullopt);
    ASSERT_EQ(d.formulas.size(), 1u);
    EXPECT_EQ(d.formulas[0].notation, FormulaNotation::Biff5Tokens);
    const FormulaContext& c = book->formulaContext();
    EXPECT_EQ(c.codePage, 1251);
    ASSERT_EQ(c.externalSheets.size(), 4u);
    EXPECT_EQ(c.externalSheets[0].book, ExternalSheets::Book::Other);
    EXPECT_EQ(c.externalSheets[1].book, ExternalSheets::Book::This);
    EXPECT_EQ(c.externalSheets[1].firstSheet, 0);
    EXPECT_EQ(c.externalSheets[2].book, ExternalSheets::Book::AddIns);
    EXPECT_EQ(c.externalSheets[3].book, ExternalSheets::Book::Other);
    EXPECT_EQ(c.sheetOfPosition, (std::vector<std::int32_t>{0}));
}

}  // namespace
}  // namespace terv::formats
