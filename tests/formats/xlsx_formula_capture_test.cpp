// What the .xlsx reader keeps of formulas: workbooks written by libxlsxwriter (formulas with
// and without a result of their own), by LibreOffice and by openpyxl (committed fixtures), and
// sheets written here for what none of them writes (shared formulas, as Excel saves them).

#include "tests/support/temp_dir.h"
#include "tests/support/zip_package.h"
#include "workbookdb/formats/workbook.h"

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <string>
#include <vector>

namespace terv::formats {
namespace {

using testsupport::TempDir;
using testsupport::ZipMember;

// Turns a zero-based row and column into the A1 form used by the expected strings, so (1, 1) gives
// "B2". The row needs only a plus one. The column has no zero digit in its letters, which is why
// the loop works on n - 1 at each step.
std::string cellName(std::uint32_t row, std::uint32_t col) {
    std::string letters;
    // Letters come out last first, hence the insert at the front. For col 27, n starts at 28: 27 %
    // 26 is 1 and gives 'B', then n becomes 27 / 26 = 1 and gives 'A', so the result is "AB". The
    // counter is 64 bits wide because col + 1 would wrap to 0 for the largest 32-bit column and
    // leave the name without letters.
    for (std::uint64_t n = std::uint64_t{col} + 1; n > 0; n = (n - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    return letters + std::to_string(row + 1);
}

// One formula as a line: place, shape (a shared one with where it was written, an array with
// its cells), saved or not, the source.
std::string described(const CellFormula& f) {
    std::string out = cellName(f.row, f.col);
    // The origin is the cell that holds the shared text. It has to be shown because the source is
    // reported as written there and not shifted to this cell.
    if (f.shape == FormulaShape::Shared) out += " shared from " + cellName(f.originRow, f.originCol);
    if (f.shape == FormulaShape::Array) out += " array " + cellName(f.array.firstRow, f.array.firstCol) + ":" + cellName(f.array.lastRow, f.array.lastCol);
    // Tells a formula whose file carried a result from one without, which the cell's value alone
    // would not show when it reads Empty.
    out += f.hasSavedValue ? " saved " : " unsaved ";
    return out + std::string(f.source);
}

// Lists the formulas in the order the reader gave them, so comparing the result with an expected
// vector checks order as well as content. It also checks what holds for every .xlsx formula; those
// checks are non-fatal, so the list is still completed and compared when one fails.
std::vector<std::string> described(const RangeData& d) {
    std::vector<std::string> out;
    for (const CellFormula& f : d.formulas) {
        EXPECT_EQ(f.notation, FormulaNotation::XlsxText);
        // Both sides count bytes, not characters, so a Cyrillic letter in UTF-8 adds two to each.
        EXPECT_EQ(f.tokenBytes, f.source.size());
        // A formula that is not shared is its own origin. For a shared one the origin may be
        // another cell, and the line built below shows which.
        if (f.shape != FormulaShape::Shared) {
            EXPECT_TRUE(f.originRow == f.row && f.originCol == f.col);
        }
        out.push_back(described(f));
    }
    return out;
}

std::string fixture(const std::string& name) { return std::string(TERV_FIXTURES_DIR) + "/formulas/" + name; }

// Writes a workbook, closes it and reads it back. The expected lines show what the reader drops
// from the text handed to the library: the leading "=" and the braces around an array formula.
TEST(XlsxFormulaCapture, LibxlsxwriterFormulasWithAndWithoutTheirOwnResult) {
    TempDir dir;
    // The non-ASCII file name makes the same UTF-8 path go through both the writer and the reader.
    const std::string path = dir.utf8("формулы.xlsx");
    lxw_workbook* book = workbook_new(path.c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Лист1");
    worksheet_write_number(sheet, 0, 0, 4, nullptr);
    worksheet_write_number(sheet, 1, 0, 5, nullptr);
    worksheet_write_formula(sheet, 0, 1, "=A1+A2", nullptr);  // saved as 0: libxlsxwriter never calculates
    worksheet_write_formula_num(sheet, 1, 1, "=A1*A2", nullptr, 20);
    worksheet_write_formula_str(sheet, 2, 1, "=\"a\"&\"б\"", nullptr, "aб");
    worksheet_write_formula(sheet, 3, 1, "=IF(A1<>A2,\"<>\",'Лист1'!A1)", nullptr);
    // Rows and columns are zero-based, so rows 4 to 5 of column 1 are B5:B6. The array is expected
    // once, at B5 with its block, and B6 gets no entry of its own.
    worksheet_write_array_formula(sheet, 4, 1, 5, 1, "{=A1:A2*2}", nullptr);
    // Closing is what writes the file and frees the book, so it must come before openWorkbook, and
    // neither book nor sheet may be used afterwards. A failed write ends the test here.
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);

    const auto wb = openWorkbook(path);
    const RangeData d = wb->readRange(0, std::nullopt);
    EXPECT_EQ(described(d), (std::vector<std::string>{
                                "B1 saved A1+A2",
                                "B2 saved A1*A2",
                                "B3 saved \"a\"&\"б\"",
                                "B4 saved IF(A1<>A2,\"<>\",'Лист1'!A1)",
                                "B5 array B5:B6 saved A1:A2*2",
                            }));
    EXPECT_EQ(d.formulaAt(1, 1)->source, "A1*A2");
    // Row 1, column 0 is A2, a plain number, and a cell without a formula gives a null pointer.
    EXPECT_EQ(d.formulaAt(1, 0), nullptr);
    EXPECT_EQ(d.at(1, 1).number(), 20);  // the value is the saved one, as before
}

// openpyxl writes formulas and leaves every value empty, the way an office filling its forms
// by a script hands them in.
TEST(XlsxFormulaCapture, ScriptWrittenFormulasHaveNoSavedValue) {
    const auto wb = openWorkbook(fixture("script-written.xlsx"));
    const RangeData form = wb->readRange(0, std::nullopt);
    // The order is row by row, so E1 comes before D2 although its column is further right.
    EXPECT_EQ(described(form), (std::vector<std::string>{
                                   "E1 unsaved \"0609\"&\"540\"",
                                   "D2 unsaved IF(B2<>C2,1,0)",
                                   "E2 unsaved SUM(B2:B4)",
                                   "D3 unsaved IF(B3<>C3,1,0)",
                                   "D4 unsaved IF(B4<>C4,1,0)",
                               }));
    // Without a value the cell reads Empty, as it always did, and the range ends where the values end.
    EXPECT_EQ(form.range, (CellRange{0, 0, 3, 2}));
    // The rectangle A1:A2 is named outright here, because on a sheet where no formula has a value
    // a range that ends with the values would not reach these cells.
    const RangeData checks = wb->readRange(1, CellRange{0, 0, 1, 0});
    EXPECT_EQ(described(checks), (std::vector<std::string>{"A1 unsaved Форма!D3", "A2 unsaved SUM(Форма!D2:D4)"}));
    EXPECT_EQ(checks.at(0, 0).kind(), CellKind::Empty);
    const auto& names = wb->formulaContext().names;
    // Fatal on purpose, since the lines after it index names[0].
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].name, "Checks");
    EXPECT_EQ(names[0].source, "Контроль!$A$1:$A$2");
    // No sheet means that the name belongs to the whole workbook.
    EXPECT_FALSE(names[0].sheet.has_value());
}

TEST(XlsxFormulaCapture, LibreOfficeFormulasAndNames) {
    const auto wb = openWorkbook(fixture("formulas.xlsx"));
    // Rows 0 to 7 and columns 3 to 4 are D1:E8, which leaves out the data in A1:B5 that the
    // formulas refer to.
    const RangeData d = wb->readRange(0, CellRange{0, 3, 7, 4});
    // E1 stands between D1 and D2 because the list runs along each row. The array over E1:E2
    // appears only at its first cell, so there is no line for E2.
    const std::vector<std::string> expected = {
        "D1 saved SUM(A1:A5)",
        "E1 array E1:E2 saved A1:A2*2",
        "D2 saved IF(A1>0,\"да\",\"нет\")",
        "D3 saved ROUND(A2/3,2)",
        "D4 saved 'Лист 2'!B2*2",
        "D5 saved Rate*10",
        "D6 saved COUNTIF(A1:A5,\">2\")",
        "D7 saved VLOOKUP(3,A1:B5,2,0)",
        "D8 saved \"x\"&\"y\"",
    };
    EXPECT_EQ(described(d), expected);
    std::vector<std::string> names;
    // A name can stand for a constant as well as a range: Rate has the source 0.5, and D5 above
    // uses it.
    for (const FormulaName& n : wb->formulaContext().names) names.push_back(n.name + "=" + n.source);
    EXPECT_EQ(names, (std::vector<std::string>{"Data=Данные!$A$1:$B$5", "Rate=0.5"}));
}

// A package around one sheet's cells, for what no writer at hand produces.
std::string writeSheet(const TempDir& dir, const std::string& sheetData, const std::string& definedNames = {}) {
    // Declares the main namespace and the r prefix. Without the prefix the r:id attributes that
    // tie each sheet to its relationship would not be well-formed.
    const std::string ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    // Sheet 1 gets the caller's rows and sheet 2 stays empty, there so that names can refer to a
    // second sheet. The ids rId1 and rId2 must agree between the workbook and its relationships.
    // The definedNames element is left out altogether when the caller passes none.
    testsupport::writeZip(dir.file("книга.xlsx"),
                          {
                              {"xl/workbook.xml", "<workbook " + ns + "><sheets><sheet name=\"Лист1\" sheetId=\"1\" r:id=\"rId1\"/>"
                                                  "<sheet name=\"Лист2\" sheetId=\"2\" r:id=\"rId2\"/></sheets>" +
                                                      (definedNames.empty() ? "" : "<definedNames>" + definedNames + "</definedNames>") +
                                                      "</workbook>"},
                              {"xl/_rels/workbook.xml.rels",
                               "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                               "<Relationship Id=\"rId1\" Type=\"" + rel + "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                               "<Relationship Id=\"rId2\" Type=\"" + rel + "worksheet\" Target=\"worksheets/sheet2.xml\"/></Relationships>"},
                              {"xl/worksheets/sheet1.xml", "<worksheet " + ns + "><sheetData>" + sheetData + "</sheetData></worksheet>"},
                              {"xl/worksheets/sheet2.xml", "<worksheet " + ns + "><sheetData/></worksheet>"},
                          });
    return dir.utf8("книга.xlsx");
}

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// made of letters and digits. The sheetData goes in as raw XML, so its entities must already be
// escaped. No rect means reading the whole sheet, and an empty expected list means that the reader
// must report no formula at all.
struct SheetCase {
    const char* name;
    std::string sheetData;
    std::optional<CellRange> rect;
    std::vector<std::string> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SheetCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const SheetCase& c, std::ostream* os) { *os << c.name; }

// Excel's shared formulas: the block's first cell holds the text and the block (ref), each
// other cell only the block's number (si).
const std::string kSharedBlock =
    "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><f t=\"shared\" ref=\"B1:B3\" si=\"0\">A1*2</f><v>2</v></c></row>"
    "<row r=\"2\"><c r=\"A2\"><v>2</v></c><c r=\"B2\"><f t=\"shared\" si=\"0\"/><v>4</v></c></row>"
    "<row r=\"3\"><c r=\"A3\"><v>3</v></c><c r=\"B3\"><f t=\"shared\" si=\"0\"/><v>6</v></c></row>";

// Must stay below kSharedBlock, which it copies during start-up. Shared text is never shifted: B3
// of the block still reads A1*2, with B1 as its origin. The rectangle {1, 1, 2, 1} is B2:B3, so
// the reader has to remember B1 though it lies outside. When a block number is taken again, the
// later text holds from there on, so B4 follows B3 and not B1. An empty value counts as saved for
// a text result but not for a number. Unknown blocks, arrays without a fitting ref and data tables
// yield nothing.
const SheetCase kSheets[] = {
    {"SharedBlock", kSharedBlock, std::nullopt,
     {"B1 shared from B1 saved A1*2", "B2 shared from B1 saved A1*2", "B3 shared from B1 saved A1*2"}},
    {"SharedBlockWhoseFirstCellLiesOutsideTheRectangle", kSharedBlock, CellRange{1, 1, 2, 1},
     {"B2 shared from B1 saved A1*2", "B3 shared from B1 saved A1*2"}},
    {"SharedFirstCellReadTheGeneralWay",  // attributes in single quotes leave the fast lane
     "<row r='1'><c r='B1' t='str'><f t='shared' ref='B1:B2' si='3'>A1&amp;\"x\"</f><v>1x</v></c></row>"
     "<row r=\"2\"><c r=\"B2\" t=\"str\"><f t=\"shared\" si=\"3\"/><v>2x</v></c></row>",
     CellRange{1, 1, 1, 1}, {"B2 shared from B1 saved A1&\"x\""}},
    {"TwoBlocksSideBySide",
     "<row r=\"1\"><c r=\"B1\"><f t=\"shared\" ref=\"B1:B2\" si=\"0\">A1+1</f><v>1</v></c>"
     "<c r=\"C1\"><f t=\"shared\" ref=\"C1:C2\" si=\"1\">A1+2</f><v>2</v></c></row>"
     "<row r=\"2\"><c r=\"B2\"><f t=\"shared\" si=\"0\"/><v>1</v></c><c r=\"C2\"><f t=\"shared\" si=\"1\"/><v>2</v></c></row>",
     std::nullopt, {"B1 shared from B1 saved A1+1", "C1 shared from C1 saved A1+2", "B2 shared from B1 saved A1+1", "C2 shared from C1 saved A1+2"}},
    {"BlockNumberTakenAgain",
     "<row r=\"1\"><c r=\"B1\"><f t=\"shared\" ref=\"B1:B2\" si=\"0\">A1+1</f><v>1</v></c></row>"
     "<row r=\"2\"><c r=\"B2\"><f t=\"shared\" si=\"0\"/><v>1</v></c></row>"
     "<row r=\"3\"><c r=\"B3\"><f t=\"shared\" ref=\"B3:B4\" si=\"0\">A1+2</f><v>2</v></c></row>"
     "<row r=\"4\"><c r=\"B4\"><f t=\"shared\" si=\"0\"/><v>2</v></c></row>",
     std::nullopt,
     {"B1 shared from B1 saved A1+1", "B2 shared from B1 saved A1+1", "B3 shared from B3 saved A1+2", "B4 shared from B3 saved A1+2"}},
    {"SharedCellOfAnUnknownBlock", "<row r=\"1\"><c r=\"B1\"><f t=\"shared\" si=\"9\"/><v>1</v></c></row>", std::nullopt, {}},
    {"SharedBlockNumberThatIsNoNumber",
     "<row r=\"1\"><c r=\"B1\"><f t=\"shared\" ref=\"B1:B2\" si=\"x\">A1</f><v>1</v></c></row>", std::nullopt, {}},
    {"EntitiesOfTheFastLane", "<row r=\"1\"><c r=\"A1\"><f>IF(B1&lt;&gt;C1,&quot;&lt;&apos;&amp;&quot;,0)</f><v>0</v></c></row>",
     std::nullopt, {"A1 saved IF(B1<>C1,\"<'&\",0)"}},
    {"CharacterReferenceReadTheGeneralWay", "<row r=\"1\"><c r=\"A1\"><f>&#1046;1+1</f><v>0</v></c></row>", std::nullopt,
     {"A1 saved Ж1+1"}},
    {"LineBreakInAFormula", "<row r=\"1\"><c r=\"A1\"><f>1+\r\n2</f><v>3</v></c></row>", std::nullopt, {"A1 saved 1+\n2"}},
    {"NoValue", "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><f>A1*2</f></c></row>", std::nullopt, {"B1 unsaved A1*2"}},
    {"EmptyValueOfANumber", "<row r=\"1\"><c r=\"A1\"><f>1+1</f><v></v></c></row>", std::nullopt, {"A1 unsaved 1+1"}},
    {"EmptyTextResultIsAValue", "<row r=\"1\"><c r=\"A1\" t=\"str\"><f>\"\"</f><v></v></c></row>", std::nullopt, {"A1 saved \"\""}},
    {"EmptyFormulaElement", "<row r=\"1\"><c r=\"A1\"><f/><v>1</v></c></row>", std::nullopt, {}},
    {"ArrayWhoseBlockStartsElsewhere", "<row r=\"1\"><c r=\"B1\"><f t=\"array\" ref=\"A1:B2\">1</f><v>1</v></c></row>",
     std::nullopt, {}},
    {"ArrayWithoutItsBlock", "<row r=\"1\"><c r=\"B1\"><f t=\"array\">1</f><v>1</v></c></row>", std::nullopt, {}},
    {"DataTable", "<row r=\"1\"><c r=\"B1\"><f t=\"dataTable\" ref=\"B1:B2\" dt2D=\"0\" dtr=\"0\" r1=\"A1\"/><v>1</v></c></row>",
     std::nullopt, {}},
    {"OnlyTheRectanglesCells", "<row r=\"1\"><c r=\"A1\"><f>1</f><v>1</v></c><c r=\"B1\"><f>2</f><v>2</v></c></row>"
     "<row r=\"2\"><c r=\"A2\"><f>3</f><v>3</v></c></row>",
     CellRange{0, 1, 1, 1}, {"B1 saved 2"}},
};

class XlsxSheetFormulas : public ::testing::TestWithParam<SheetCase> {};

// Each case gets its own temporary directory, since writeSheet always uses the same file name.
TEST_P(XlsxSheetFormulas, AreKeptAsWritten) {
    const SheetCase& c = GetParam();
    TempDir dir;
    const auto wb = openWorkbook(writeSheet(dir, c.sheetData));
    EXPECT_EQ(described(wb->readRange(0, c.rect)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Sheets, XlsxSheetFormulas, ::testing::ValuesIn(kSheets),
                         [](const ::testing::TestParamInfo<SheetCase>& info) { return std::string(info.param.name); });

// A formula past the last value of a range open at its side is listed, and the range reads as
// it always did.
TEST(XlsxFormulaCapture, FormulaWithoutValuePastTheLastValueOfAnOpenRange) {
    TempDir dir;
    const auto wb = openWorkbook(writeSheet(dir, "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"5\"><c r=\"A5\"><f>A1</f></c></row>"));
    // Column A down to the last possible row. The range read back shrinks to A1, the only cell
    // with a value, yet the formula in A5 must still be listed.
    const RangeData d = wb->readRange(0, CellRange{0, 0, kMaxRows - 1, 0});
    EXPECT_EQ(d.range, (CellRange{0, 0, 0, 0}));
    EXPECT_EQ(described(d), (std::vector<std::string>{"A5 unsaved A1"}));
}

// Covers names of the workbook, of one sheet and built in. "Nowhere" is expected to be dropped,
// because its localSheetId of 7 points past the two sheets of this book.
TEST(XlsxFormulaContext, EveryNameWithItsSheet) {
    TempDir dir;
    const auto wb = openWorkbook(writeSheet(dir, "",
                                            "<definedName name=\"Table\">Лист1!$A$1:$B$2</definedName>"
                                            "<definedName name=\"Local\" localSheetId=\"1\">Лист2!$A$1*2</definedName>"
                                            "<definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">Лист1!$A$1:$C$3</definedName>"
                                            "<definedName name=\"Nowhere\" localSheetId=\"7\">1</definedName>"
                                            "<definedName name=\"Rate\">0.13</definedName>"));
    std::vector<std::string> names;
    // The test on n.sheet asks whether a sheet is present, not whether its index is non-zero, so
    // the print area of the first sheet shows as "@0".
    for (const FormulaName& n : wb->formulaContext().names)
        names.push_back(n.name + (n.sheet ? "@" + std::to_string(*n.sheet) : "") + (n.builtIn ? " built-in" : "") + " = " + n.source);
    EXPECT_EQ(names, (std::vector<std::string>{"Table = Лист1!$A$1:$B$2", "Local@1 = Лист2!$A$1*2",
                                               "_xlnm.Print_Area@0 built-in = Лист1!$A$1:$C$3", "Rate = 0.13"}));
    // This second list takes in less than formulaContext: of the five names written only Table, a
    // plain range of the whole workbook, is in it.
    ASSERT_EQ(wb->definedNames().size(), 1u);  // the tables are as they were
    EXPECT_EQ(wb->definedNames()[0].name, "Table");
}


// A read that wants values alone gets the same cells and no formulas, in every format.
class ValuesAlone : public ::testing::TestWithParam<const char*> {};

// Reads each sheet twice, with formulas by default and then with Formulas::Skip, and compares the
// cells one by one.
TEST_P(ValuesAlone, SameCellsWithoutFormulas) {
    const auto wb = openWorkbook(fixture(GetParam()));
    for (std::size_t sheet = 0; sheet < wb->sheetNames().size(); ++sheet) {
        const RangeData kept = wb->readRange(sheet, std::nullopt);
        const RangeData skipped = wb->readRange(sheet, std::nullopt, Formulas::Skip);
        EXPECT_TRUE(skipped.formulas.empty());
        // Fatal because the loop below indexes both cell lists with one counter, which makes sense
        // only if both reads cover the same range.
        ASSERT_EQ(skipped.range, kept.range);
        for (std::size_t i = 0; i < kept.cells.size(); ++i) {
            // Kind, number and text are compared for every cell whatever its kind. The message
            // gives the sheet and the position in the cell list, as the values alone would not
            // tell where they differ.
            EXPECT_EQ(skipped.cells[i].kind(), kept.cells[i].kind()) << sheet << ":" << i;
            EXPECT_EQ(skipped.cells[i].number(), kept.cells[i].number()) << sheet << ":" << i;
            EXPECT_EQ(skipped.cells[i].text(), kept.cells[i].text()) << sheet << ":" << i;
        }
    }
    // Guards against an empty success: if the default read found no formulas either, the checks
    // above would prove nothing about skipping.
    EXPECT_FALSE(wb->readRange(0, std::nullopt).formulas.empty());
}

INSTANTIATE_TEST_SUITE_P(Formats, ValuesAlone, ::testing::Values("formulas.xls", "formulas.xlsx", "formulas.ods", "script-written.xlsx"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // GoogleTest does not accept dots or dashes in a test name, so
                             // "script-written.xlsx" becomes "script_written_xlsx". The extension
                             // is kept because it alone tells the three "formulas" files apart,
                             // and names must be unique.
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '.' || c == '-') c = '_';
                             return name;
                         });
}  // namespace
}  // namespace terv::formats
