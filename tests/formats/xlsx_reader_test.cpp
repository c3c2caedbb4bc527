// The .xlsx reader over workbooks written by libxlsxwriter, and over small packages written
// directly where a form needs parts no spreadsheet writer produces.
#include "tests/support/form_workbook.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_package.h"
#include "workbookdb/formats/format_error.h"
#include "workbookdb/formats/workbook.h"
#include "workbookdb/formats/xlsx/strings.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace terv::formats {
namespace {

using testsupport::CellSpec;
using testsupport::DateTimeValue;
using testsupport::FormWorkbookSpec;
using testsupport::TempDir;
using testsupport::ZipMember;

// Writes a workbook, opens it with openWorkbook() and compares what the reader reports with tables
// of strings. A test describes the workbook as a FormWorkbookSpec or as raw XML members; the
// fixture stores it in its temporary directory and returns the opened book. Defined names lead to
// a sheet index and a rectangle, readRange() fetches that rectangle, and table() renders its cells
// through describe(). findName() gives null for an absent name, so the tests assert the pointer
// before using it.
const DefinedName* findName(const Workbook& book, const std::string& name) {
    for (const auto& n : book.definedNames())
        if (n.name == name) return &n;
    return nullptr;
}

// Puts the cell's kind before its value, so the number 10 and the text "10" cannot pass for each
// other. std::to_string prints six decimals, hence number:606024.000000, and smaller differences
// do not show.
std::string describe(const Cell& cell) {
    switch (cell.kind()) {
    case CellKind::Empty: return "empty";
    case CellKind::Text: return "text:" + std::string(cell.text());
    case CellKind::Number: return "number:" + std::to_string(cell.number());
    case CellKind::Boolean: return cell.number() != 0 ? "bool:true" : "bool:false";
    case CellKind::DateTime: return "date:" + std::to_string(cell.number());
    case CellKind::Error: return "error:" + std::string(cell.text());
    }
    // The switch has no default, so this serves a value outside the listed kinds.
    return "?";
}

// Indexes run from the top left of the range returned, not of the sheet: for a range starting at
// B3, the cell at row 0 and column 0 is B3. Empty cells keep their place as "empty", so the result
// is a full rectangle.
std::vector<std::vector<std::string>> table(const RangeData& data) {
    std::vector<std::vector<std::string>> rows;
    for (std::uint32_t r = 0; r < data.range.rowCount(); ++r) {
        rows.emplace_back();
        for (std::uint32_t c = 0; c < data.range.colCount(); ++c) rows.back().push_back(describe(data.at(r, c)));
    }
    return rows;
}

// A minimal package around the given sheet XML (and optional shared strings and styles parts).
std::vector<ZipMember> minimalPackage(const std::string& sheetData, const std::string& sharedStrings = {},
                                      const std::string& styles = {}, const std::string& workbookPr = {}) {
    // The second namespace binds the r prefix, without which the r:id that ties the sheet to its
    // relationship would be invalid.
    const std::string ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                       "<Relationship Id=\"rId1\" Type=\"" + rel + "worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    // An empty argument leaves out both this relationship and the member added below. The two
    // conditions must stay alike, or the package would point to a part it lacks or hold one that
    // nothing names.
    if (!sharedStrings.empty())
        rels += "<Relationship Id=\"rId2\" Type=\"" + rel + "sharedStrings\" Target=\"sharedStrings.xml\"/>";
    if (!styles.empty()) rels += "<Relationship Id=\"rId3\" Type=\"" + rel + "styles\" Target=\"styles.xml\"/>";
    rels += "</Relationships>";
    // The arguments are pasted in as raw XML without escaping, which lets a test pass markup that
    // is deliberately broken. workbookPr goes before the sheets element.
    std::vector<ZipMember> members{
        {"xl/workbook.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook " + ns + ">" + workbookPr +
                                "<sheets><sheet name=\"Лист1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", rels},
        {"xl/worksheets/sheet1.xml", "<worksheet " + ns + "><sheetData>" + sheetData + "</sheetData></worksheet>"},
    };
    if (!sharedStrings.empty()) members.push_back({"xl/sharedStrings.xml", sharedStrings});
    if (!styles.empty()) members.push_back({"xl/styles.xml", styles});
    return members;
}

// Each test gets its own fixture object and so its own directory. write() goes through the form
// writer, writeRaw() zips the given members as they are, and both return the file opened by the
// reader.
class XlsxReaderTest : public ::testing::Test {
protected:
    // The default name is Cyrillic, so tests that use it also open a path outside ASCII.
    // dir.file() serves the writer and dir.utf8() the reader, both for the same file.
    std::unique_ptr<Workbook> write(const FormWorkbookSpec& layout, const std::string& fileName = "книга.xlsx") {
        const auto path = dir.file(fileName);
        testsupport::writeFormXlsx(path, layout);
        return openWorkbook(dir.utf8(fileName));
    }
    // A second call with the same name in one test writes to the same path, so a test that makes
    // several packages passes a name for each.
    std::unique_ptr<Workbook> writeRaw(const std::vector<ZipMember>& members, const std::string& fileName = "raw.xlsx") {
        testsupport::writeZip(dir.file(fileName), members);
        return openWorkbook(dir.utf8(fileName));
    }
    // Lasts as long as the fixture, so a test can open a file again by name after the first
    // workbook is gone.
    TempDir dir;
};

TEST_F(XlsxReaderTest, ListsWorkbookNamesWithTheirSheetsAndRectangles) {
    FormWorkbookSpec layout;
    layout.sheet("Титул");
    layout.sheet("Лист с 'кавычкой' 2");
    layout.sheet("Sheet3");
    layout.defineName("Data_Adr", "='Титул'!$A$1:$C$4");
    // A quote inside a quoted sheet name is doubled in the formula and must come out single when
    // it is matched with the sheet's name.
    layout.defineName("Quoted", "='Лист с ''кавычкой'' 2'!$B$2:$D$9");
    layout.defineName("Relative", "=Sheet3!A1:C20");
    layout.defineName("OneCell", "=Sheet3!$E$7");
    layout.defineName("Backwards", "=Sheet3!$C$5:$A$1");
    layout.defineName("Columns", "=Sheet3!$B:$C");
    layout.defineName("Rows", "=Sheet3!$2:$5");
    // None of these is a rectangle of this workbook, so none is a table.
    layout.defineName("Local", "=Sheet3!$A$1:$B$2", "Sheet3");
    layout.defineName("Broken", "=#REF!");
    layout.defineName("BrokenCell", "=Sheet3!#REF!");
    layout.defineName("Other", "=[1]Sheet3!$A$1");
    layout.defineName("TwoAreas", "=Sheet3!$A$1,Sheet3!$C$3");
    layout.defineName("Constant", "=0.5");
    layout.defineName("Formula", "=SUM(Sheet3!$A$1:$A$4)");
    layout.defineName("NoSheet", "='Нет такого'!$A$1");
    layout.defineName("ThreeD", "=Титул:Sheet3!$A$1");
    auto book = write(layout);

    // The order of the sheets is what the sheet indexes of the defined names refer to.
    EXPECT_EQ(book->sheetNames(), (std::vector<std::string>{"Титул", "Лист с 'кавычкой' 2", "Sheet3"}));
    struct Expected {
        std::string name;
        std::size_t sheet;
        CellRange range;
    };
    // Backwards checks that corners given as $C$5:$A$1 are put in order, giving rows 0 to 4 and
    // columns 0 to 2. Whole columns and rows keep the sheet's full extent here; they are shortened
    // when they are read.
    const std::vector<Expected> expected{
        {"Data_Adr", 0, {0, 0, 3, 2}},
        {"Quoted", 1, {1, 1, 8, 3}},
        {"Relative", 2, {0, 0, 19, 2}},
        {"OneCell", 2, {6, 4, 6, 4}},
        {"Backwards", 2, {0, 0, 4, 2}},
        {"Columns", 2, {0, 1, kMaxRows - 1, 2}},
        {"Rows", 2, {1, 0, 4, kMaxCols - 1}},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const DefinedName* found = findName(*book, e.name);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->sheetIndex, e.sheet);
        EXPECT_EQ(found->range, e.range);
    }
    // The loop above finds the seven good names, so an equal count proves that none of the nine
    // others was let in.
    EXPECT_EQ(book->definedNames().size(), expected.size());
}

TEST_F(XlsxReaderTest, ReadsEveryKindOfCellAndFormulaResult) {
    FormWorkbookSpec layout;
    // Columns F and G gather the ways of holding nothing: an empty text, a formatted blank, a
    // formula without a result and a formula that yields an empty string.
    layout.sheet("Данные")
        .set("A1", "Текст с пробелом ")
        .set("B1", 606024)
        .set("C1", -1.25)
        .set("D1", true)
        .set("E1", false)
        .set("F1", "")
        .set("G1", CellSpec::blank("0.00"))
        .set("A2", CellSpec::formula("=B1&\"\"", "606024"))
        .set("B2", CellSpec::formula("=B1*2", 1212048))
        .set("C2", CellSpec::formula("=1=1", true))
        .set("D2", CellSpec::formula("=1/0", CellSpec::error("#DIV/0!")))
        .set("E2", CellSpec::formula("=NA()", CellSpec::error("#N/A")))
        .set("F2", CellSpec::formula("=A1", CellSpec()))
        .set("G2", CellSpec::formula("=\"\"", ""));
    auto book = write(layout);
    // Without a rectangle the read covers the area that holds values.
    const RangeData data = book->readRange(0, std::nullopt);
    EXPECT_EQ(data.range, (CellRange{0, 0, 1, 4}));  // F and G hold no value in either row
    EXPECT_EQ(table(data),
              (std::vector<std::vector<std::string>>{
                  {"text:Текст с пробелом ", "number:606024.000000", "number:-1.250000", "bool:true", "bool:false"},
                  {"text:606024", "number:1212048.000000", "bool:true", "error:#DIV/0!", "error:#N/A"},
              }));
    // A rectangle asked for by its bounds keeps its size even where the sheet holds no values, so
    // F1:G2 comes back as two rows of two empty cells.
    EXPECT_EQ(table(book->readRange(0, CellRange{0, 5, 1, 6})),
              (std::vector<std::vector<std::string>>{{"empty", "empty"}, {"empty", "empty"}}));
}

TEST_F(XlsxReaderTest, ReadsDatesByTheirFormatInBothDateSystems) {
    // 2024-03-05 is serial 45356 and 10:30 is 0.4375 of a day in the 1900 system.
    for (const bool date1904 : {false, true}) {
        SCOPED_TRACE(date1904 ? "1904" : "1900");
        FormWorkbookSpec layout;
        layout.date1904 = date1904;
        // The format decides the kind: 45356 is a date under built-in format 14 but a number under
        // 0.00. Letters inside quotes, as in H1, and the E of the exponent in I1 must not be taken
        // for date codes.
        layout.sheet("Даты")
            .set("A1", CellSpec::date({2024, 3, 5}))
            .set("B1", CellSpec::date({2024, 3, 5, 10, 30}, "dd/mm/yyyy hh:mm"))
            .set("C1", CellSpec::date({2024, 3, 5, 10, 30}, "[h]:mm"))
            .set("D1", CellSpec::date({2024, 3, 5}, "[$-419]d mmmm yyyy \"г.\""))
            .set("E1", CellSpec::formula("=TODAY()", CellSpec::date({2024, 3, 5})))
            .set("F1", CellSpec::numberBuiltin(45356, 14))
            .set("G1", CellSpec::number(45356, "0.00"))
            .set("H1", CellSpec::number(45356, "#,##0 \"дней\""))
            .set("I1", CellSpec::number(45356, "0.0E+00"));
        auto book = write(layout, date1904 ? "1904.xlsx" : "1900.xlsx");
        const RangeData data = book->readRange(0, std::nullopt);
        // Dates are reported in the 1900 system. A plain 45356 in a 1904 workbook lies 1462 days
        // later there, so F1 becomes 46818. G1 to I1 are not dates and keep their value in both
        // runs.
        const double offset1904 = date1904 ? 1462 : 0;  // F1..I1 were written as plain serials
        EXPECT_EQ(table(data)[0],
                  (std::vector<std::string>{
                      "date:45356.000000", "date:45356.437500", "date:45356.437500", "date:45356.000000",
                      "date:45356.000000", "date:" + std::to_string(45356 + offset1904),
                      "number:45356.000000", "number:45356.000000", "number:45356.000000"}));
    }
}

TEST_F(XlsxReaderTest, ReadsTablesOnAnySheetAndOnlyTheirRectangle) {
    FormWorkbookSpec layout;
    layout.sheet("Пусто").set("A1", "не то");
    // Four rows of three columns placed at B3 fill B3:D6, which is {2, 1, 5, 3} from zero. One row
    // is wholly empty and another has a gap in the middle.
    layout.table("Data_Adr", "Титул", "B3", {{"ID_Element", "Name", "Val"},
                                           {"P_OKUD", "Код формы", "0606024"},
                                           {},
                                           {"P_Name", CellSpec(), 12.5}});
    // Adds a value directly against each side of the table, so a rectangle that is one row or
    // column too large would bring in a foreign text.
    layout.sheet("Титул").set("A3", "слева").set("E3", "справа").set("B2", "выше").set("B7", "ниже");
    auto book = write(layout);
    const DefinedName* name = findName(*book, "Data_Adr");
    ASSERT_NE(name, nullptr);
    // The name must lead to the second sheet; the first holds a different text in A1 that would
    // betray a read of the wrong sheet.
    ASSERT_EQ(name->sheetIndex, 1u);
    const RangeData data = book->readRange(name->sheetIndex, name->range);
    EXPECT_EQ(data.range, (CellRange{2, 1, 5, 3}));
    // The empty row inside the table is kept, so the row after it stays at its own position.
    EXPECT_EQ(table(data), (std::vector<std::vector<std::string>>{
                               {"text:ID_Element", "text:Name", "text:Val"},
                               {"text:P_OKUD", "text:Код формы", "text:0606024"},
                               {"empty", "empty", "empty"},
                               {"text:P_Name", "empty", "number:12.500000"},
                           }));
}

TEST_F(XlsxReaderTest, WholeColumnsAndRowsEndWhereTheSheetsDataEnd) {
    FormWorkbookSpec layout;
    auto& sheet = layout.sheet("Лист1");
    // C9 is the last value in columns B and C, and F3 the last in rows 2 and 3. A12 lies lower
    // than C9 and outside those columns, so it must not lengthen them.
    sheet.set("B2", "b2").set("C9", 9).set("F3", "вне столбцов").set("A12", "вне строк");
    sheet.set("B20", CellSpec::blank("0.00"));  // a formatted cell holds no value and extends nothing
    auto book = write(layout);

    // The last row asked for is the sheet's last; the range returned stops at row index 8, where
    // C9 is. Its columns start at B, so B2 is found at (1, 0) and C9 at (8, 1).
    const RangeData columns = book->readRange(0, CellRange{0, 1, kMaxRows - 1, 2});  // $B:$C
    EXPECT_EQ(columns.range, (CellRange{0, 1, 8, 2}));
    EXPECT_EQ(describe(columns.at(1, 0)), "text:b2");
    EXPECT_EQ(describe(columns.at(8, 1)), "number:9.000000");

    // The same cut applies to columns: F3 sets the last one to index 5, while the first stays at A
    // even though that column is empty in these rows.
    const RangeData rows = book->readRange(0, CellRange{1, 0, 2, kMaxCols - 1});  // $2:$3
    EXPECT_EQ(rows.range, (CellRange{1, 0, 2, 5}));
    EXPECT_EQ(describe(rows.at(1, 5)), "text:вне столбцов");

    // A whole column without data is one row of nothing, not a million.
    const RangeData empty = book->readRange(0, CellRange{0, 10, kMaxRows - 1, 10});
    EXPECT_EQ(empty.range, (CellRange{0, 10, 0, 10}));
    EXPECT_EQ(describe(empty.at(0, 0)), "empty");
}

TEST_F(XlsxReaderTest, StopsReadingAfterTheRectanglesLastRow) {
    // Everything after row 3 is garbage: a read that ends at row 3 never sees it.
    const std::string rows = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                             "<row r=\"3\"><c r=\"A3\"><v>3</v></c></row>"
                             "<row r=\"4\"><c r=\"A4\" t=\"нет такого\"><v>4</v></c></row><row r=\"5\"><c";
    auto book = writeRaw(minimalPackage(rows));
    const RangeData data = book->readRange(0, CellRange{0, 0, 2, 0});
    // Row 2 is missing from the XML and must appear as an empty row, so that the value of A3 stays
    // in the third place.
    EXPECT_EQ(table(data), (std::vector<std::vector<std::string>>{{"number:1.000000"}, {"empty"}, {"number:3.000000"}}));
    // One row more takes in the cell of unknown type. The refusal shows that the garbage is
    // noticed once the read gets that far, so the success above is due to stopping early.
    EXPECT_THROW(book->readRange(0, CellRange{0, 0, 3, 0}), FormatError);
}

TEST_F(XlsxReaderTest, ReadsSharedInlineAndRichStrings) {
    // The entries cover text joined from formatted runs, a phonetic reading that is not part of
    // the text, an empty string and escapes. In the last one _x005F_ becomes an underscore, so
    // _x0041_ is left as literal text and not turned into "A".
    const std::string sst =
        "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"5\" uniqueCount=\"5\">"
        "<si><t>простая</t></si>"
        "<si><r><rPr><b/></rPr><t>жир</t></r><r><t xml:space=\"preserve\">ный и </t></r><r><t>обычный</t></r></si>"
        "<si><t>漢字</t><rPh sb=\"0\" eb=\"2\"><t>かんじ</t></rPh><phoneticPr fontId=\"1\"/></si>"
        "<si><t/></si>"
        "<si><t>строка_x000D_перевод _x005F_x0041_</t></si>"
        "</sst>";
    const std::string rows =
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\" t=\"s\"><v>2</v></c>"
        "<c r=\"D1\" t=\"s\"><v>3</v></c><c r=\"E1\" t=\"s\"><v>4</v></c></row>"
        "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>встроенная</t></is></c>"
        "<c r=\"B2\" t=\"inlineStr\"><is><r><t>со</t></r><r><t>ставная</t></r><rPh><t>x</t></rPh></is></c>"
        "<c r=\"C2\" t=\"inlineStr\"><is><t></t></is></c>"
        "<c r=\"D2\" t=\"str\"><f>A1</f><v>результат</v></c>"
        "<c r=\"E2\" t=\"d\"><v>2024-03-05T06:00:00</v></c>"
        // An inline string that a writer also gave a cached value: the text is the cell's.
        "<c r=\"F2\" t=\"inlineStr\"><v>1.0</v><is><t>1.</t></is></c></row>";
    auto book = writeRaw(minimalPackage(rows, sst));
    // An empty string counts as an empty cell, whether shared or inline. The first row ends at E1,
    // but F2 widens the range, so F1 is filled in as empty.
    EXPECT_EQ(table(book->readRange(0, std::nullopt)),
              (std::vector<std::vector<std::string>>{
                  {"text:простая", "text:жирный и обычный", "text:漢字", "empty", "text:строка\rперевод _x0041_", "empty"},
                  {"text:встроенная", "text:составная", "empty", "text:результат", "date:45356.250000", "text:1."},
              }));
}

TEST_F(XlsxReaderTest, AReadWantingStringsBehindAnEarlierOneGetsWhatAFreshReadGets) {
    // Plain strings passed by one read are held for the next; a string with a reference, rich
    // text, and a string whose text is not UTF-8 are not, and must still come out as a read
    // of a freshly opened workbook gives them, the refusal included.
    const std::string sst =
        "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<si><t>первая</t></si>"
        "<si><t>ООО &quot;Ромашка&quot;</t></si>"
        "<si><r><t>бо</t></r><r><t>гатая</t></r></si>"
        "<si><t xml:space=\"preserve\"> с пробелом </t></si>"
        "<si><t>знак_x000D_возврата</t></si>"
        "<si><t>испорчена \xFF</t></si>"
        "<si><t>шестая</t></si>"
        "<si><t>седьмая</t></si>"
        "</sst>";
    // Builds a row of shared string cells from column A on, one for each index given: row(4, {0,
    // 5}) puts string 0 in A4 and string 5 in B4.
    const auto row = [](int r, std::vector<int> strings) {
        std::string xml = "<row r=\"" + std::to_string(r) + "\">";
        for (std::size_t c = 0; c < strings.size(); ++c)
            xml += "<c r=\"" + std::string(1, static_cast<char>('A' + c)) + std::to_string(r) + "\" t=\"s\"><v>" +
                   std::to_string(strings[c]) + "</v></c>";
        return xml + "</row>";
    };
    // Row 1 wants strings far on, rows 2 and 3 the ones behind them, row 4 the broken one.
    const std::string rows = row(1, {6, 0, 7}) + row(2, {0, 1, 2, 3, 4}) + row(3, {3, 7, 6}) + row(4, {0, 5});
    // Only the file matters here, so the returned workbook is dropped; the reads below open
    // raw.xlsx themselves.
    writeRaw(minimalPackage(rows, sst));
    // Turns a refusal into a table holding its message, so that refusals and results are compared
    // in the same way, wording included.
    const auto readRow = [](Workbook& book, std::uint32_t r) -> std::vector<std::vector<std::string>> {
        try {
            return table(book.readRange(0, CellRange{r, 0, r, 4}));
        } catch (const FormatError& e) {
            return {{std::string("refused: ") + e.what()}};
        }
    };
    std::vector<std::vector<std::vector<std::string>>> fresh;
    // Opens the workbook anew for each row, so nothing held from an earlier read can influence the
    // reference results.
    for (std::uint32_t r = 0; r < 4; ++r) fresh.push_back(readRow(*openWorkbook(dir.utf8("raw.xlsx")), r));
    // The reference itself is pinned down first: the loops below compare reads with each other,
    // and two equally wrong results would agree.
    ASSERT_EQ(fresh[1], (std::vector<std::vector<std::string>>{
                            {"text:первая", "text:ООО \"Ромашка\"", "text:богатая", "text: с пробелом ", "text:знак\rвозврата"}}));
    ASSERT_EQ(fresh[3].size(), 1u);
    // The broken string has index 5 counted from zero, and the message has to name it.
    ASSERT_NE(fresh[3][0][0].find("строка 5"), std::string::npos) << fresh[3][0][0];

    // The orders place the refused row last, in the middle and first, and repeat rows, so a failed
    // read must leave the workbook fit for the next and a repeated one must give the same again.
    const std::vector<std::vector<std::uint32_t>> orders{{0, 1, 2, 3}, {0, 3, 1, 2}, {2, 0, 1, 3}, {3, 0, 3, 1, 2}, {1, 1, 0, 3}};
    for (const auto& order : orders) {
        // One workbook serves the whole order, so what earlier reads hold is carried into the
        // later ones.
        auto book = openWorkbook(dir.utf8("raw.xlsx"));
        std::string trace;
        for (const std::uint32_t r : order) {
            trace += " " + std::to_string(r + 1);
            EXPECT_EQ(readRow(*book, r), fresh[r]) << "rows read in the order" << trace;
        }
    }
}

TEST_F(XlsxReaderTest, StringsPastTheRoomForThoseHeldAreReadAgainFromThePart) {
    // More text than the reader holds: a later read wanting strings on both sides of where
    // the holding stopped gets each right.
    const std::size_t each = 1000;
    // Twice as many strings as fill the limit by their text, so about half of them cannot be held.
    // Taking the number from the reader's own constant keeps this true if the limit changes.
    const std::size_t count = 2 * xlsx::SharedStringReader::kHeldStringBytes / each;
    std::string sst = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    // Each string is its index padded with x to 1000 bytes, as "12" and 998 times x, so a string
    // taken from the wrong index cannot match.
    const auto text = [&](std::size_t i) { return std::to_string(i) + std::string(each - std::to_string(i).size(), 'x'); };
    for (std::size_t i = 0; i < count; ++i) sst += "<si><t>" + text(i) + "</t></si>";
    sst += "</sst>";
    // Two indexes lie in the first half of the table, one just past its middle and one near the
    // end, so a single read needs strings from both sides of the limit.
    const std::vector<std::size_t> behind{0, count / 4, count / 2 + 1, count - 2};
    std::string rows = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>" + std::to_string(count - 1) + "</v></c></row><row r=\"2\">";
    for (std::size_t c = 0; c < behind.size(); ++c)
        rows += "<c r=\"" + std::string(1, static_cast<char>('A' + c)) + "2\" t=\"s\"><v>" + std::to_string(behind[c]) + "</v></c>";
    rows += "</row>";
    auto book = writeRaw(minimalPackage(rows, sst));
    // Asks for the last string first, so the reader passes all the others before the second read
    // wants four of them.
    EXPECT_EQ(table(book->readRange(0, CellRange{0, 0, 0, 0})), (std::vector<std::vector<std::string>>{{"text:" + text(count - 1)}}));
    std::vector<std::string> expected;
    for (const std::size_t i : behind) expected.push_back("text:" + text(i));
    EXPECT_EQ(table(book->readRange(0, CellRange{1, 0, 1, 3})), (std::vector<std::vector<std::string>>{expected}));
}

TEST_F(XlsxReaderTest, FindsPartsThroughRelationshipsAndNamespacePrefixes) {
    // Another writer's habits: prefixed elements, absolute targets, parts in unusual folders,
    // rows and cells without references.
    const std::string ns = "xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    auto book = writeRaw({
        {"xl/workbook.xml", "<x:workbook " + ns + "><x:sheets><x:sheet name=\"Первый\" sheetId=\"3\" r:id=\"a\"/>"
                            "<x:sheet name=\"Диаграмма\" sheetId=\"4\" r:id=\"b\"/><x:sheet name=\"Второй\" sheetId=\"5\" r:id=\"c\"/>"
                            "</x:sheets><x:definedNames><x:definedName name=\"T_Check\" hidden=\"1\">Второй!$A$1:$B$2"
                            "</x:definedName><x:definedName name=\"_xlnm.Print_Area\">Второй!$A$1:$B$2</x:definedName>"
                            "</x:definedNames></x:workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"a\" Type=\"" + rel + "worksheet\" Target=\"/data/one%20sheet.xml\"/>"
         "<Relationship Id=\"b\" Type=\"" + rel + "chartsheet\" Target=\"chartsheets/sheet1.xml\"/>"
         "<Relationship Id=\"c\" Type=\"" + rel + "worksheet\" Target=\"./sheets/../sheets/two.xml\"/>"
         "<Relationship Id=\"s\" Type=\"" + rel + "sharedStrings\" Target=\"../strings/table.xml\"/>"
         "</Relationships>"},
        {"data/one sheet.xml", "<x:worksheet " + ns + "><x:sheetData><x:row><x:c><x:v>1</x:v></x:c></x:row></x:sheetData></x:worksheet>"},
        {"xl/sheets/two.xml", "<x:worksheet " + ns + "><x:sheetData><x:row><x:c t=\"s\"><x:v>0</x:v></x:c><x:c><x:v>2</x:v></x:c></x:row>"
                              "<x:row><x:c t=\"b\"><x:v>0</x:v></x:c></x:row></x:sheetData></x:worksheet>"},
        {"strings/table.xml", "<x:sst " + ns + "><x:si><x:t>из таблицы</x:t></x:si></x:sst>"},
    });
    // The chart sheet is left out though the workbook lists it between the other two, so the third
    // entry gets index 1.
    EXPECT_EQ(book->sheetNames(), (std::vector<std::string>{"Первый", "Второй"}));
    // Of the two names with the same rectangle, the built-in print area is dropped, while the
    // hidden attribute does not keep T_Check out.
    ASSERT_EQ(book->definedNames().size(), 1u);
    EXPECT_EQ(book->definedNames()[0].name, "T_Check");
    EXPECT_EQ(book->definedNames()[0].sheetIndex, 1u);
    EXPECT_EQ(table(book->readRange(0, std::nullopt)), (std::vector<std::vector<std::string>>{{"number:1.000000"}}));
    // Rows and cells without references take the next free position, which puts the boolean in A2.
    // B2 is not in the XML but lies inside the name's rectangle, so it comes back empty.
    EXPECT_EQ(table(book->readRange(1, book->definedNames()[0].range)),
              (std::vector<std::vector<std::string>>{{"text:из таблицы", "number:2.000000"}, {"bool:false", "empty"}}));
}

TEST_F(XlsxReaderTest, FindsTheWorkbookWhereverThePackageSaysItIs) {
    // relType ends with a slash because the kind of relationship is appended to it; relNs is the
    // same address without the slash, as a namespace is compared whole.
    struct Names {
        std::string ns, relNs, relType;
    };
    const Names transitional{"http://schemas.openxmlformats.org/spreadsheetml/2006/main",
                             "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
                             "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"};
    const Names strict{"http://purl.oclc.org/ooxml/spreadsheetml/main",
                       "http://purl.oclc.org/ooxml/officeDocument/relationships",
                       "http://purl.oclc.org/ooxml/officeDocument/relationships/"};
    // A package whose workbook part is `workbook`, its sheet `sheetTarget` as the workbook's
    // relationships name it, stored at `sheetMember`; `rootTarget` is what _rels/.rels says (none if empty).
    const auto package = [](const Names& n, const std::string& workbook, const std::string& workbookRels,
                            const std::string& sheetTarget, const std::string& sheetMember, const std::string& rootTarget) {
        // The namespace of the relationships parts is the same for both sets of names; only the
        // types inside them differ.
        const std::string relationships = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
        std::vector<ZipMember> members{
            {workbook, "<workbook xmlns=\"" + n.ns + "\" xmlns:r=\"" + n.relNs + "\"><sheets><sheet name=\"Лист1\" "
                       "sheetId=\"1\" r:id=\"rId1\"/></sheets><definedNames><definedName name=\"T_Check\">Лист1!$A$1:$B$1"
                       "</definedName></definedNames></workbook>"},
            {workbookRels, relationships + "<Relationship Id=\"rId1\" Type=\"" + n.relType + "worksheet\" Target=\"" +
                               sheetTarget + "\"/></Relationships>"},
            {sheetMember, "<worksheet xmlns=\"" + n.ns + "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>"
                          "найден</t></is></c><c r=\"B1\"><v>7</v></c></row></sheetData></worksheet>"}};
        if (!rootTarget.empty())
            members.push_back({"_rels/.rels", relationships + "<Relationship Id=\"rId1\" Type=\"" + n.relType +
                                                  "officeDocument\" Target=\"" + rootTarget + "\"/></Relationships>"});
        return members;
    };
    struct Case {
        const char* label;
        std::vector<ZipMember> members;
    };
    // Targets are resolved from the folder of the workbook part: for data/my book.xml,
    // ../sheets/./one.xml means sheets/one.xml. Entry names may differ from the targets in case or
    // separator. With no package relationship, or one to a part that does not exist, the workbook
    // is still found at xl/workbook.xml.
    const Case cases[] = {
        {"usual", package(transitional, "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "worksheets/sheet1.xml",
                          "xl/worksheets/sheet1.xml", "xl/workbook.xml")},
        {"workbook at the root", package(transitional, "workbook.xml", "_rels/workbook.xml.rels", "sheets/first.xml",
                                         "sheets/first.xml", "/workbook.xml")},
        {"elsewhere, escaped and climbing", package(transitional, "data/my book.xml", "data/_rels/my book.xml.rels",
                                                    "../sheets/./one.xml", "sheets/one.xml", "data/my%20book.xml")},
        {"backslashes in entry names", package(transitional, "xl\\workbook.xml", "xl\\_rels\\workbook.xml.rels",
                                               "worksheets/sheet1.xml", "xl\\worksheets\\sheet1.xml", "xl/workbook.xml")},
        {"letter case", package(transitional, "XL/Workbook.xml", "XL/_rels/Workbook.xml.rels", "Worksheets/Sheet1.XML",
                                "xl/worksheets/sheet1.xml", "/xl/workbook.xml")},
        {"strict", package(strict, "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "worksheets/sheet1.xml",
                           "xl/worksheets/sheet1.xml", "xl/workbook.xml")},
        {"no package relationships", package(transitional, "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                                             "worksheets/sheet1.xml", "xl/worksheets/sheet1.xml", "")},
        {"package relationship to a missing part", package(transitional, "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                                                           "worksheets/sheet1.xml", "xl/worksheets/sheet1.xml", "wb.xml")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A separate file for each case keeps one package from being written over another.
        auto book = writeRaw(c.members, "package" + std::to_string(++n) + ".xlsx");
        EXPECT_EQ(book->sheetNames(), (std::vector<std::string>{"Лист1"}));
        const DefinedName* check = findName(*book, "T_Check");
        ASSERT_NE(check, nullptr);
        // The name's own sheet index and rectangle are used for the read, so workbook,
        // relationships, sheet and cells must all have been found through the names of the case.
        EXPECT_EQ(table(book->readRange(check->sheetIndex, check->range)),
                  (std::vector<std::vector<std::string>>{{"text:найден", "number:7.000000"}}));
    }
}

TEST_F(XlsxReaderTest, StylesDecideDatesOnlyForNumbers) {
    // A cell's s attribute counts the entries of cellXfs from zero. The entry in cellStyleXfs uses
    // a date format but belongs to another list, and mixing the two up would shift the indexes. A
    // definition in numFmts takes precedence over the built-in meaning of its id, as with 14.
    const std::string styles =
        "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<numFmts><numFmt numFmtId=\"14\" formatCode=\"0.00\"/><numFmt numFmtId=\"200\" formatCode=\"yyyy\\-mm\"/></numFmts>"
        "<cellStyleXfs><xf numFmtId=\"22\"/></cellStyleXfs>"
        "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"200\"/><xf numFmtId=\"31\"/><xf numFmtId=\"49\"/></cellXfs>"
        "</styleSheet>";
    // s=1 is id 14 redefined as "0.00"; s=5 does not exist; a text with a date style stays text.
    const std::string rows = "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>10</v></c><c r=\"B1\" s=\"2\"><v>10</v></c>"
                             "<c r=\"C1\" s=\"3\"><v>10</v></c><c r=\"D1\" s=\"4\"><v>10</v></c>"
                             "<c r=\"E1\" s=\"5\"><v>10</v></c><c r=\"F1\" s=\"2\" t=\"str\"><v>10</v></c></row>";
    // The 1904 flag is given as the word "true", which must work like 1.
    auto book = writeRaw(minimalPackage(rows, {}, styles, "<workbookPr date1904=\"true\"/>"));
    // Dates move to the 1900 system, 10 + 1462 = 1472, while plain numbers stay 10. A style index
    // past the end of the list leaves the cell a number instead of failing the read.
    EXPECT_EQ(table(book->readRange(0, std::nullopt))[0],
              (std::vector<std::string>{"number:10.000000", "date:1472.000000", "date:1472.000000", "number:10.000000",
                                        "number:10.000000", "text:10"}));
}

}  // namespace
}  // namespace terv::formats
