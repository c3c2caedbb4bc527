// The OpenDocument spreadsheet reader: the fixtures LibreOffice saved (a table of cell types,
// repeated and covered cells, the forms that also exist as .xls and .xlsx), packages made here
// for what LibreOffice does not write, and hostile ones.

#include "tests/support/temp_dir.h"
#include "tests/support/zip_package.h"
#include "workbookdb/formats/format_error.h"
#include "workbookdb/formats/limits.h"
#include "workbookdb/formats/ods/values.h"
#include "workbookdb/formats/workbook.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <map>
#include <tuple>

namespace terv::formats {
namespace {

using testsupport::TempDir;
using testsupport::ZipMember;
using Kind = FormatError::Kind;

// Reads spreadsheets from two sources: files under the fixtures directory, found through this
// function, and small packages that sheet(), content(), package() and write() put together in a
// temporary directory. Both go through openWorkbook, and describe(), rowsOf() and
// describedFormulas() turn what was read into short texts that the tables of cases can state.
// Refusals are compared by kind and message. Some tests near the end call the address, date and
// duration parsers directly, without a file.
std::string fixture(const std::string& relative) { return std::string(TERV_FIXTURES_DIR) + "/" + relative; }

// Turns a label into a name GoogleTest accepts: "xls/form-recognised.xls" becomes
// xls_form_recognised_xls. Labels within one suite must stay distinct after that, and a label in
// Cyrillic would lose its letters, which is why the suites with such labels number their cases
// instead.
std::string testName(const std::string& label) {
    std::string name;
    for (const char c : label) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// A cell as a short text: 'text', 42.5, D45366, TRUE, #N/A!, or - for an empty cell.
std::string describe(const Cell& cell) {
    // Formatted before the switch because both Number and DateTime use it. Ten significant digits
    // hide the noise of the last bits: a half second past six, 45366.2500058, shows as
    // 45366.25001.
    char number[64];
    std::snprintf(number, sizeof number, "%.10g", cell.number());
    switch (cell.kind()) {
    case CellKind::Empty: return "-";
    // The quotes keep a text apart from a number of the same look: '7' is text and 7 is a number.
    case CellKind::Text: return "'" + std::string(cell.text()) + "'";
    case CellKind::Number: return number;
    case CellKind::Boolean: return cell.number() != 0 ? "TRUE" : "FALSE";
    case CellKind::DateTime: return std::string("D") + number;
    // The mark is added to the error's own text, so #DIV/0! shows as "#DIV/0!!" and cannot be
    // taken for a text cell, which would have quotes.
    case CellKind::Error: return std::string(cell.text()) + "!";
    }
    return "?";
}

// The rows of a range, cells joined by " | ".
std::vector<std::string> rowsOf(const RangeData& data) {
    // Rows and columns count from the corner of data.range, not from A1, and the size is that of
    // the range returned, which may be smaller than the one asked for.
    std::vector<std::string> rows;
    for (std::uint32_t r = 0; r < data.range.rowCount(); ++r) {
        std::string row;
        for (std::uint32_t c = 0; c < data.range.colCount(); ++c) row += (c ? " | " : "") + describe(data.at(r, c));
        rows.push_back(row);
    }
    return rows;
}

// Returns a reference to an entry of the workbook's own list, so the workbook must outlive it. An
// unknown name throws, which ends the test with the name in the report.
const DefinedName& nameOf(const Workbook& book, const std::string& name) {
    for (const auto& defined : book.definedNames())
        if (defined.name == name) return defined;
    throw std::runtime_error("no name " + name);
}

// Passes on the rectangle as the name states it. For whole columns or rows the result's range is
// cut at the last cell inside, so tests compare data.range separately.
RangeData readName(Workbook& book, const std::string& name) {
    const DefinedName& defined = nameOf(book, name);
    return book.readRange(defined.sheetIndex, defined.range);
}

// ---- cells.ods ---------------------------------------------------------------------------------

class CellsFixture : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture object for each test, so the file is opened afresh every time
    // and no test sees what another has read.
    std::unique_ptr<Workbook> book = openWorkbook(fixture("ods/cells.ods"));
};

// The map makes the order of the names irrelevant while a name too many or too few still fails.
// Ranges are first row, first column, last row, last column, counted from 0 with both ends
// included: {0, 0, 19, 1} is A1:B20. Whole columns and rows are listed at their full extent here;
// only reading cuts them.
TEST_F(CellsFixture, ListsTheSheetsAndTheWorkbooksRectangles) {
    EXPECT_EQ(book->sheetNames(), (std::vector<std::string>{"Типы", "Повторы", "Объединения"}));
    std::map<std::string, std::tuple<std::size_t, CellRange>> names;
    for (const auto& name : book->definedNames()) names[name.name] = {name.sheetIndex, name.range};
    // Rate, Two_Areas, Across and the sheet's own Локальное are no rectangle of the workbook.
    const std::map<std::string, std::tuple<std::size_t, CellRange>> expected{
        {"Types", {0, CellRange{0, 0, 19, 1}}},
        {"Repeats", {1, CellRange{0, 0, 9, 3}}},
        {"Whole_Columns", {1, CellRange{0, 1, kMaxRows - 1, 2}}},
        {"Whole_Rows", {1, CellRange{1, 0, 2, 1023}}},
        {"Merged", {2, CellRange{0, 0, 2, 2}}},
    };
    EXPECT_EQ(names, expected);
}

// The label is looked up in column A when the test runs, so the cases do not depend on the order
// of the rows in the fixture.
struct TypeCase {
    const char* label;  // column A of the sheet Типы
    const char* value;  // column B as describe() shows it
};
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.label; }

// The parameter comes from WithParamInterface and not from TestWithParam, because CellsFixture
// already brings testing::Test and a second copy of that base would make the class ambiguous.
class CellTypes : public CellsFixture, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(CellTypes, ReadAsTheOtherFormatsReadThem) {
    const RangeData types = readName(*book, "Types");
    // Starts at 1 because row 0 holds no case: the range has 20 rows and the table below 19
    // entries.
    for (std::uint32_t row = 1; row < types.range.rowCount(); ++row) {
        if (types.at(row, 0).text() != GetParam().label) continue;
        EXPECT_EQ(describe(types.at(row, 1)), GetParam().value);
        // Leaves at the first match, so the failure below is reached only when no row carries the
        // label.
        return;
    }
    FAIL() << "no row " << GetParam().label;
}

// Dates are days counted from 30 December 1899, with the time as a fraction: 15 March 2024 is
// 45366, half past twelve is 0.5208333333, and a duration of 36 hours is 1.5. A formula appears by
// its saved result, and an empty text as an empty cell.
INSTANTIATE_TEST_SUITE_P(
    Types, CellTypes,
    ::testing::Values(TypeCase{"число", "42.5"}, TypeCase{"процент", "0.13"}, TypeCase{"деньги", "1234.5"},
                      TypeCase{"дата", "D45366"}, TypeCase{"дата и время", "D45366.57326"},
                      TypeCase{"время", "D0.5208333333"}, TypeCase{"долгое время", "D1.5"}, TypeCase{"истина", "TRUE"},
                      TypeCase{"ложь", "FALSE"}, TypeCase{"текст", "'Привет, мир'"}, TypeCase{"абзацы", "'Первый\nВторой'"},
                      TypeCase{"пробелы", "' два  пробела'"}, TypeCase{"оформление", "'жирный и ссылка'"},
                      TypeCase{"примечание", "'с примечанием'"}, TypeCase{"ошибка", "#DIV/0!!"}, TypeCase{"пустой текст", "-"},
                      TypeCase{"формула-текст", "'абвг'"}, TypeCase{"формула-число", "85"}, TypeCase{"формула-дата", "D1"}),
    [](const ::testing::TestParamInfo<TypeCase>& info) { return "row" + std::to_string(info.index); });

// One row stands for three here and one cell for several, and the gap of five empty rows must keep
// its height, or the last row would move up from its place at index 9. Read without a rectangle,
// the sheet gives the same extent as the name.
TEST_F(CellsFixture, RepeatedCellsFillEveryPlaceTheyCover) {
    EXPECT_EQ(rowsOf(readName(*book, "Repeats")),
              (std::vector<std::string>{"'Повтор' | 7 | 7 | 7", "'ряд' | 1.5 | 1.5 | -", "'ряд' | 1.5 | 1.5 | -",
                                        "'ряд' | 1.5 | 1.5 | -", "- | - | - | -", "- | - | - | -", "- | - | - | -",
                                        "- | - | - | -", "- | - | - | -", "'после' | - | - | 'конец'"}));
    const RangeData sheet = book->readRange(1, std::nullopt);
    EXPECT_EQ(sheet.range, (CellRange{0, 0, 9, 3}));
}

// The cut looks only at cells inside the rectangle. The sheet goes on to row index 9, but that row
// has values in columns A and D alone, so columns B and C end at row index 3. Likewise the 1024
// columns of the two whole rows shrink to three.
TEST_F(CellsFixture, WholeColumnsAndRowsEndAtTheLastCellInside) {
    const RangeData columns = readName(*book, "Whole_Columns");
    EXPECT_EQ(columns.range, (CellRange{0, 1, 3, 2}));
    EXPECT_EQ(rowsOf(columns), (std::vector<std::string>{"7 | 7", "1.5 | 1.5", "1.5 | 1.5", "1.5 | 1.5"}));
    const RangeData rows = readName(*book, "Whole_Rows");
    EXPECT_EQ(rows.range, (CellRange{1, 0, 2, 2}));
}

// The 5 in the middle sits under the merged area. It is returned as the cell holds it, neither
// dropped nor replaced by the value of the first cell.
TEST_F(CellsFixture, MergedCellsKeepTheirValueInTheFirstAndCoveredCellsTheirOwn) {
    EXPECT_EQ(rowsOf(readName(*book, "Merged")),
              (std::vector<std::string>{"'общая' | - | 'справа'", "- | 5 | -", "'ниже' | - | -"}));
}

// ---- the same form as .ods, .xls and .xlsx -------------------------------------------------------

class SameForm : public ::testing::TestWithParam<const char*> {};

TEST_P(SameForm, ReadsAsTheOdsCellByCell) {
    const auto ods = openWorkbook(fixture("ods/form-recognised.ods"));
    const auto other = openWorkbook(fixture(GetParam()));
    ASSERT_EQ(ods->sheetNames(), other->sheetNames());
    std::map<std::string, std::tuple<std::size_t, CellRange>> odsNames, otherNames;
    for (const auto& name : ods->definedNames()) odsNames[name.name] = {name.sheetIndex, name.range};
    for (const auto& name : other->definedNames()) otherNames[name.name] = {name.sheetIndex, name.range};
    ASSERT_EQ(odsNames, otherNames);

    // The assertion on the ranges returns only from this lambda, so one differing range does not
    // stop the others from being compared. It must stay before the loop: the cells are walked by
    // one flat index, which means the same place in both only when the ranges are equal.
    const auto compare = [&](std::size_t sheet, const std::optional<CellRange>& rect, const std::string& what) {
        const RangeData a = ods->readRange(sheet, rect);
        const RangeData b = other->readRange(sheet, rect);
        ASSERT_EQ(a.range, b.range) << what;
        for (std::size_t i = 0; i < a.cells.size(); ++i) {
            const Cell& x = a.cells[i];
            const Cell& y = b.cells[i];
            EXPECT_EQ(x.kind(), y.kind()) << what << " cell " << i << ": " << describe(x) << " against " << describe(y);
            EXPECT_EQ(x.text(), y.text()) << what << " cell " << i;
            // A time of day travels as a fraction of a day: equal to the last few bits.
            EXPECT_NEAR(x.number(), y.number(), 1e-9 * std::max(1.0, std::fabs(y.number()))) << what << " cell " << i;
        }
    };
    // Names first, at their own rectangles, then every sheet without one, which also reaches cells
    // that no name covers and checks that both readers find the same used extent.
    for (const auto& name : ods->definedNames()) compare(name.sheetIndex, name.range, name.name);
    for (std::size_t sheet = 0; sheet < ods->sheetNames().size(); ++sheet) compare(sheet, std::nullopt, ods->sheetNames()[sheet]);
}

INSTANTIATE_TEST_SUITE_P(Formats, SameForm, ::testing::Values("xls/form-recognised.xls", "ods/form-recognised.xlsx"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return testName(info.param); });

// ---- packages made here --------------------------------------------------------------------------

const std::string kMimetype = "application/vnd.oasis.opendocument.spreadsheet";

// The pieces are joined as they stand, with nothing escaped, so callers write XML: a quote inside
// an attribute has to be &quot;. Without names the element for them is left out altogether.
std::string content(const std::string& tables, const std::string& names = {}) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
           "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\" "
           "office:version=\"1.3\"><office:automatic-styles/><office:body><office:spreadsheet>" +
           tables + (names.empty() ? "" : "<table:named-expressions>" + names + "</table:named-expressions>") +
           "</office:spreadsheet></office:body></office:document-content>";
}

// The column element declares 1024 columns but does not bind the rows, and some tests below give
// rows far wider than that. Changing its length would move the position expected by the "cut
// short" case.
std::string sheet(const std::string& name, const std::string& rows) {
    return "<table:table table:name=\"" + name + "\"><table:table-column table:number-columns-repeated=\"1024\"/>" + rows +
           "</table:table>";
}

// The mimetype leads the list, since OpenDocument wants it as the package's first entry. Its text
// can be replaced to make a template; the refused packages list their members themselves.
std::vector<ZipMember> package(const std::string& contentXml, const std::string& mimetype = kMimetype) {
    return {{"mimetype", mimetype, true}, {"content.xml", contentXml}};
}

// Packs the members under the given name and returns the UTF-8 path for openWorkbook. The file
// lives only as long as dir does.
std::string write(const TempDir& dir, const std::string& name, const std::vector<ZipMember>& members) {
    testsupport::writeZip(dir.file(name), members);
    return dir.utf8(name);
}

// One cell at B1 of a sheet Лист1, after a label in A1.
std::string oneCell(const std::string& cellXml) {
    // The label in A1 makes the tested cell the second in its row, so its column has to be
    // counted, and an error message must say B1 and not A1.
    return content(sheet("Лист1", "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>метка</text:p>"
                                  "</table:table-cell>" + cellXml + "</table:table-row>"));
}

// The cell is the whole element, because some cases need another element than kCell opens, such as
// a covered cell.
struct ValueCase {
    const char* label;
    std::string cell;      // the B1 element
    const char* expected;  // B1 as describe() shows it
};
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.label; }

class CellValues : public ::testing::TestWithParam<ValueCase> {};

// The rectangle holds B1 alone, which is why the cell is then at(0, 0). Naming it, instead of
// reading the used extent, guarantees there is a cell to describe even when the expected answer is
// "-".
TEST_P(CellValues, ReadFromTheCellsAttributesAndParagraphs) {
    TempDir dir;
    const auto book = openWorkbook(write(dir, "книга.ods", package(oneCell(GetParam().cell))));
    const RangeData data = book->readRange(0, CellRange{0, 1, 0, 1});
    EXPECT_EQ(describe(data.at(0, 0)), GetParam().expected);
}

// Ends inside the open tag: a case goes on with its attributes and closes with "/>", or with ">",
// paragraphs and kEnd.
const std::string kCell = "<table:table-cell ";
const std::string kEnd = "</table:table-cell>";

// An explicit string value wins over the paragraphs, an error mark wins over the type beside it
// wherever it stands, and a typed number without its value is empty even if a paragraph shows one.
// Runs of white space shrink to one space, but three asked for by text:s stay three. Serials
// before the starting day are negative, 1 January 1900 is 2, and minus six hours is -0.25.
INSTANTIATE_TEST_SUITE_P(
    Cells, CellValues,
    ::testing::Values(
        ValueCase{"tab and line break", kCell + "office:value-type=\"string\"><text:p>a<text:tab/>b<text:line-break/>c</text:p>" + kEnd, "'a\tb\nc'"},
        ValueCase{"white space collapses", kCell + "office:value-type=\"string\"><text:p>  много \n  пробелов </text:p>" + kEnd, "' много пробелов '"},
        ValueCase{"spaces kept by text s", kCell + "office:value-type=\"string\"><text:p><text:span>x</text:span><text:s text:c=\"3\"/>y</text:p>" + kEnd, "'x   y'"},
        ValueCase{"empty paragraph between", kCell + "office:value-type=\"string\"><text:p>a</text:p><text:p/><text:p>b</text:p>" + kEnd, "'a\n\nb'"},
        ValueCase{"string value over paragraphs", kCell + "office:value-type=\"string\" office:string-value=\"из атрибута\"><text:p>показ</text:p>" + kEnd, "'из атрибута'"},
        ValueCase{"text without a type", kCell + "><text:p>просто текст</text:p>" + kEnd, "'просто текст'"},
        ValueCase{"empty string", kCell + "office:value-type=\"string\"><text:p></text:p>" + kEnd, "-"},
        ValueCase{"error in LibreOffice's attribute", kCell + "office:value-type=\"string\" office:string-value=\"\" calcext:value-type=\"error\"><text:p>#N/A</text:p>" + kEnd, "#N/A!"},
        ValueCase{"error named first", kCell + "calcext:value-type=\"error\" office:value-type=\"float\" office:value=\"0\"><text:p>#VALUE!</text:p>" + kEnd, "#VALUE!!"},
        ValueCase{"float without value", kCell + "office:value-type=\"float\"><text:p>1</text:p>" + kEnd, "-"},
        ValueCase{"void", kCell + "office:value-type=\"void\"/>", "-"},
        ValueCase{"float with plus and exponent", kCell + "office:value-type=\"float\" office:value=\" +1.5E3 \"/>", "1500"},
        ValueCase{"date before 1900", kCell + "office:value-type=\"date\" office:date-value=\"1812-09-07\"/>", "D-31890"},
        ValueCase{"first day of 1900", kCell + "office:value-type=\"date\" office:date-value=\"1900-01-01\"/>", "D2"},
        ValueCase{"date and time with a fraction", kCell + "office:value-type=\"date\" office:date-value=\"2024-03-15T06:00:00.5\"/>", "D45366.25001"},
        ValueCase{"negative duration", kCell + "office:value-type=\"time\" office:time-value=\"-PT6H\"/>", "D-0.25"},
        ValueCase{"duration with days", kCell + "office:value-type=\"time\" office:time-value=\"P1DT12H\"/>", "D1.5"},
        ValueCase{"boolean as digit", kCell + "office:value-type=\"boolean\" office:boolean-value=\"1\"/>", "TRUE"},
        ValueCase{"covered cell", "<table:covered-table-cell office:value-type=\"float\" office:value=\"3\"/>", "3"},
        ValueCase{"comment left out", kCell + "office:value-type=\"string\"><office:annotation><text:p>нет</text:p></office:annotation><text:p>да</text:p>" + kEnd, "'да'"}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return testName(info.param.label); });

// ---- calculation settings ----------------------------------------------------------------------

struct SettingsCase {
    const char* label;
    std::string settings;  // what stands before the sheets in office:spreadsheet
    const char* expected;  // as describeSettings() shows them
};
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.label; }

// Names a setting when it is on, except two: case sensitivity shows in both states, and whole-cell
// matching shows only when it is off. A workbook that leaves everything out therefore reads
// "регистр, выражения".
std::string describeSettings(const CalculationSettings& s) {
    std::string out = std::string(s.caseSensitive ? "регистр" : "без регистра") + (s.wildcards ? ", шаблоны" : "") +
                      (s.regularExpressions ? ", выражения" : "") + (s.wholeCell ? "" : ", часть ячейки") +
                      (s.precisionAsShown ? ", как на экране" : "") + (s.iterations ? ", итерации" : "");
    // The null date is itself a serial counted from 30 December 1899, so 0 is the usual start and
    // adds nothing, while 1 January 1904 adds 1462.
    if (s.nullDate != 0) out += ", от " + std::to_string(static_cast<long long>(s.nullDate));
    return out;
}

class CalculationSettingsRead : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(CalculationSettingsRead, EachLeftOutAtTheFormatsDefault) {
    TempDir dir;
    // The settings are put in front of the sheet, within the same spreadsheet element. The sheet
    // has one empty cell, as only the settings are of interest.
    const std::string xml = content(GetParam().settings + sheet("Лист1", "<table:table-row><table:table-cell/></table:table-row>"));
    const auto book = openWorkbook(write(dir, "книга.ods", package(xml)));
    EXPECT_EQ(describeSettings(book->formulaContext().calculation), GetParam().expected);
}

// Left open like kCell, so that a case can add attributes and either end the element or put the
// null date and iteration inside it.
const std::string kSettings = "<table:calculation-settings ";

// Wildcards switch regular expressions off when both are on. Iteration needs its status to say
// "enable"; the bare element leaves it off. A value that cannot be read counts as left out and
// does not damage the workbook: "1" is no boolean here, although a boolean cell accepts it, and a
// thirteenth month leaves the null date at 0.
INSTANTIATE_TEST_SUITE_P(
    Settings, CalculationSettingsRead,
    ::testing::Values(
        SettingsCase{"none at all", "", "регистр, выражения"},
        SettingsCase{"empty element", kSettings + "/>", "регистр, выражения"},
        SettingsCase{"a new LibreOffice document",
                     kSettings + "table:automatic-find-labels=\"false\" table:use-regular-expressions=\"false\" table:use-wildcards=\"true\"/>",
                     "регистр, шаблоны"},
        SettingsCase{"wildcards win over regular expressions", kSettings + "table:use-regular-expressions=\"true\" table:use-wildcards=\"true\"/>",
                     "регистр, шаблоны"},
        SettingsCase{"every other setting flipped",
                     kSettings + "table:case-sensitive=\"false\" table:use-regular-expressions=\"false\" "
                                 "table:search-criteria-must-apply-to-whole-cell=\"false\" table:precision-as-shown=\"true\"/>",
                     "без регистра, часть ячейки, как на экране"},
        SettingsCase{"null date of 1904", kSettings + "><table:null-date table:date-value=\"1904-01-01\"/><table:iteration/></table:calculation-settings>",
                     "регистр, выражения, от 1462"},
        SettingsCase{"null date of 1900", kSettings + "><table:iteration table:status=\"enable\"/><table:null-date table:date-value=\"1900-01-01\"/></table:calculation-settings>",
                     "регистр, выражения, итерации, от 2"},
        SettingsCase{"a flag that is no boolean", kSettings + "table:case-sensitive=\"да\" table:use-wildcards=\"1\"/>", "регистр, выражения"},
        SettingsCase{"a null date that is no date", kSettings + "><table:null-date table:date-value=\"1904-13-01\"/></table:calculation-settings>",
                     "регистр, выражения"}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return testName(info.param.label); });

// Holds the whole content.xml and not one cell, because some faults lie in the row, in the sheet
// or in the XML itself.
struct DamagedCase {
    const char* label;
    std::string content;
    Kind kind;
    const char* message;  // the whole text after the file's name
};
void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.label; }

class DamagedContent : public ::testing::TestWithParam<DamagedCase> {};

// Opening and reading share one try block, so a case does not depend on which of the two steps
// meets the damage. The message is compared whole, from the path to the quoted value, so any
// change to the wording shows here.
TEST_P(DamagedContent, IsRefusedWithAMessageNamingThePlace) {
    TempDir dir;
    const std::string path = write(dir, "книга.ods", package(GetParam().content));
    try {
        auto book = openWorkbook(path);
        book->readRange(0, std::nullopt);
        FAIL() << "read";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.kind(), GetParam().kind);
        EXPECT_EQ(std::string(error.what()), "Книга \"" + path + "\" " + GetParam().message);
    }
}

// Places are given as a user counts them: the first row is 1 and the second cell B1. The last case
// cuts the text after 700 bytes, inside a closing tag, and expects an exact position, so a change
// to what content(), sheet() or oneCell() writes before the cut moves it and needs new numbers.
INSTANTIATE_TEST_SUITE_P(
    Contents, DamagedContent,
    ::testing::Values(
        DamagedCase{"not a number", oneCell(kCell + "office:value-type=\"float\" office:value=\"сорок\"/>"), Kind::Damaged,
                    "повреждена: content.xml: лист «Лист1», ячейка B1: неверное число \"сорок\""},
        DamagedCase{"no such day", oneCell(kCell + "office:value-type=\"date\" office:date-value=\"2023-02-29\"/>"), Kind::Damaged,
                    "повреждена: content.xml: лист «Лист1», ячейка B1: неверная дата \"2023-02-29\""},
        DamagedCase{"empty duration", oneCell(kCell + "office:value-type=\"time\" office:time-value=\"PT\"/>"), Kind::Damaged,
                    "повреждена: content.xml: лист «Лист1», ячейка B1: неверное время \"PT\""},
        DamagedCase{"boolean word", oneCell(kCell + "office:value-type=\"boolean\" office:boolean-value=\"да\"/>"), Kind::Damaged,
                    "повреждена: content.xml: лист «Лист1», ячейка B1: неверное логическое значение \"да\""},
        DamagedCase{"unknown type", oneCell(kCell + "office:value-type=\"complex\" office:value=\"1\"/>"), Kind::Damaged,
                    "повреждена: content.xml: лист «Лист1», ячейка B1: неизвестный тип значения \"complex\""},
        DamagedCase{"zero repeat", oneCell(kCell + "table:number-columns-repeated=\"0\"/>"), Kind::Damaged,
                    "повреждена: content.xml: лист «Лист1», ячейка B1: неверное число повторов \"0\""},
        DamagedCase{"row repeat", content(sheet("Лист1", "<table:table-row table:number-rows-repeated=\"-1\"/>")), Kind::Damaged,
                    "повреждена: content.xml: лист «Лист1», строка 1: неверное число повторов \"-1\""},
        DamagedCase{"sheet without a name", content("<table:table><table:table-row/></table:table>"), Kind::Damaged,
                    "повреждена: content.xml: у листа 1 нет имени"},
        DamagedCase{"cut short", oneCell(kCell + "office:value-type=\"float\" office:value=\"1\"/>").substr(0, 700), Kind::Damaged,
                    "повреждена: content.xml: ошибка XML в строке 1, позиции 697 (часть обрывается посреди закрывающего тега)"}),
    [](const ::testing::TestParamInfo<DamagedCase>& info) { return testName(info.param.label); });

// A form of a few rows, then the rest of the grid as the writers of formatted sheets give it:
// empty rows and columns repeated to the sheet's end and far past it.
TEST(OdsRepeats, EmptyRowsAndColumnsRepeatedPastTheGridCarryNothing) {
    TempDir dir;
    // The first row and the 1048575 after it fill the grid's 1048576 exactly, so the last two rows
    // lie wholly outside. Their count does not fit in 32 bits, and there are two of them so that a
    // row is also added to a position already far past the end.
    const std::string rows =
        "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>Код</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"float\" office:value=\"1\"/><table:table-cell table:number-columns-repeated=\"1000000000\"/></table:table-row>"
        "<table:table-row table:number-rows-repeated=\"1048575\"><table:table-cell table:number-columns-repeated=\"16384\"/></table:table-row>"
        "<table:table-row table:number-rows-repeated=\"99999999999999\"><table:table-cell table:number-columns-repeated=\"99999999999999\"/></table:table-row>"
        "<table:table-row table:number-rows-repeated=\"99999999999999\"><table:table-cell table:number-columns-repeated=\"99999999999999\"/></table:table-row>";
    // The name covers whole columns A to C, one more than has values, to show below what is cut
    // and what is kept.
    const auto book = openWorkbook(write(dir, "форма.ods", package(content(sheet("Лист1", rows),
        "<table:named-range table:name=\"Columns\" table:base-cell-address=\"$Лист1.$A$1\" table:cell-range-address=\"$Лист1.$A:.$C\"/>"))));
    // Read without a rectangle the sheet shrinks to A1:B1. The name keeps its three columns and
    // loses only the empty rows, so the third cell appears as "-".
    EXPECT_EQ(rowsOf(book->readRange(0, std::nullopt)), std::vector<std::string>{"'Код' | 1"});
    EXPECT_EQ(rowsOf(readName(*book, "Columns")), std::vector<std::string>{"'Код' | 1 | -"});
}

// An empty rect reads the sheet's used extent. The second case sets one, so that its number of
// cells is known and small.
struct RefusedRepeat {
    const char* label;
    std::string rows;
    std::optional<CellRange> rect;
    const char* messagePart;
};
void PrintTo(const RefusedRepeat& c, std::ostream* os) { *os << c.label; }

class OdsRepeatBombs : public ::testing::TestWithParam<RefusedRepeat> {};

// Opening stands outside the try block: the workbook must open, and only the request for too much
// may be refused. The small read afterwards uses the same object, so a refusal must leave the
// workbook usable.
TEST_P(OdsRepeatBombs, AreRefusedBeforeTheyAreLaidOut) {
    TempDir dir;
    const auto book = openWorkbook(write(dir, "бомба.ods", package(content(sheet("Лист1", GetParam().rows)))));
    try {
        book->readRange(0, GetParam().rect);
        FAIL() << "read";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.kind(), Kind::LimitExceeded);
        EXPECT_NE(std::string(error.what()).find(GetParam().messagePart), std::string::npos) << error.what();
    }
    // A rectangle inside the bomb is as small as it was asked.
    EXPECT_EQ(book->readRange(0, CellRange{0, 0, 1, 1}).cells.size(), 4u);
}

// Spread over 100 by 100 cells, these 100,000 bytes would come to 1,000,000,000, about 953 MiB.
const std::string kLongText(100'000, 'x');

// The two cases meet different limits. The first asks for 1048576 times 16384 cells, about 17
// thousand million against the 4194304 allowed. The second has only 10,000 cells, far below that,
// so it is the total of the text that stops it.
INSTANTIATE_TEST_SUITE_P(
    Bombs, OdsRepeatBombs,
    ::testing::Values(
        RefusedRepeat{"a value in every cell of the grid",
                      "<table:table-row table:number-rows-repeated=\"1048576\"><table:table-cell table:number-columns-repeated=\"16384\" "
                      "office:value-type=\"float\" office:value=\"1\"/></table:table-row>",
                      std::nullopt, "больше 4194304 ячеек"},
        RefusedRepeat{"a long text in thousands of cells",
                      "<table:table-row table:number-rows-repeated=\"100\"><table:table-cell table:number-columns-repeated=\"100\" "
                      "office:value-type=\"string\" office:string-value=\"" + kLongText + "\"/></table:table-row>",
                      CellRange{0, 0, 99, 99}, "МиБ текста"}),
    [](const ::testing::TestParamInfo<RefusedRepeat>& info) { return testName(info.param.label); });

// The same package opens under two names of other formats and under none. A template differs only
// in the ending of its mimetype and is read as a workbook too.
TEST(OdsPackage, IsChosenByItsMimetypeWhateverItsName) {
    TempDir dir;
    const std::string body = oneCell(kCell + "office:value-type=\"float\" office:value=\"7\"/>");
    for (const std::string name : {"книга.xlsx", "книга.xls", "книга"}) {
        const auto book = openWorkbook(write(dir, name, package(body)));
        EXPECT_EQ(describe(book->readRange(0, CellRange{0, 1, 0, 1}).at(0, 0)), "7") << name;
    }
    const auto templ = openWorkbook(write(dir, "шаблон.ots", package(body, kMimetype + "-template")));
    EXPECT_EQ(templ->sheetNames(), std::vector<std::string>{"Лист1"});
}

// Lists the members in full, without package(), since the cases leave out or change the very parts
// that function always writes.
struct PackageCase {
    const char* label;
    std::vector<ZipMember> members;
    Kind kind;
    const char* messagePart;
};
void PrintTo(const PackageCase& c, std::ostream* os) { *os << c.label; }

class OdsPackageRefused : public ::testing::TestWithParam<PackageCase> {};

// Nothing is read after opening, so the refusal has to come from openWorkbook itself, with the
// path in its message.
TEST_P(OdsPackageRefused, WithItsKind) {
    TempDir dir;
    const std::string path = write(dir, "книга.ods", GetParam().members);
    try {
        openWorkbook(path);
        FAIL() << "opened";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.kind(), GetParam().kind);
        EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find(GetParam().messagePart), std::string::npos) << error.what();
    }
}

// The encryption element inside the entry for content.xml is what marks that part as locked. The
// case using it fills the part with bytes that are no XML, so the refusal must come from the
// manifest before the part is parsed, or the kind would be Damaged.
const std::string kEncryptedManifest =
    "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
    "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
    "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\" manifest:size=\"100\">"
    "<manifest:encryption-data manifest:checksum-type=\"SHA1/1K\" manifest:checksum=\"AAAA\">"
    "<manifest:algorithm manifest:algorithm-name=\"Blowfish CFB\" manifest:initialisation-vector=\"AAAA\"/>"
    "</manifest:encryption-data></manifest:file-entry></manifest:manifest>";

// The mimetype has to match exactly: one letter more, another document type or no such part, and
// the package is treated as any other zip and refused for lacking xl/workbook.xml. With the right
// mimetype it is taken for a spreadsheet, and a missing content.xml is then damage.
INSTANTIATE_TEST_SUITE_P(
    Packages, OdsPackageRefused,
    ::testing::Values(
        PackageCase{"password", {{"mimetype", kMimetype, true}, {"META-INF/manifest.xml", kEncryptedManifest}, {"content.xml", "\x01\x02garbage"}},
                    Kind::Encrypted, "зашифрована: часть content.xml защищена паролем"},
        PackageCase{"no content", {{"mimetype", kMimetype, true}}, Kind::Damaged, "content.xml: нет такой части в пакете"},
        PackageCase{"a text document", {{"mimetype", "application/vnd.oasis.opendocument.text", true}, {"content.xml", content("")}},
                    Kind::NotWorkbook, "нет части xl/workbook.xml"},
        PackageCase{"a longer mimetype", {{"mimetype", kMimetype + "x", true}, {"content.xml", content("")}}, Kind::NotWorkbook,
                    "нет части xl/workbook.xml"},
        PackageCase{"no mimetype", {{"content.xml", content("")}}, Kind::NotWorkbook, "нет части xl/workbook.xml"}),
    [](const ::testing::TestParamInfo<PackageCase>& info) { return testName(info.param.label); });

// ---- addresses and values as content.xml writes them ---------------------------------------------

struct AddressCase {
    const char* text;
    // Chooses the parser: true for a formula expression with its brackets, false for a bare
    // address as named ranges write it.
    bool expression;
    std::optional<std::string> sheet;  // nothing: not one rectangle
    // Not looked at when sheet is empty, so those cases leave it as {}.
    CellRange range;
};
void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.text; }

class OdsAddresses : public ::testing::TestWithParam<AddressCase> {};

// "База" is the sheet handed in for addresses that name none, so ".C3:.A1" belongs to it. The
// first assertion compares only whether there is a result; past it, a result guarantees that
// c.sheet has a value to compare.
TEST_P(OdsAddresses, ReadAsOneRectangleOrNone) {
    const AddressCase& c = GetParam();
    const auto area = c.expression ? ods::parsePlainRangeExpression(c.text, "База") : ods::parseRangeAddress(c.text, "База");
    ASSERT_EQ(area.has_value(), c.sheet.has_value()) << c.text;
    if (!area) return;
    EXPECT_EQ(area->sheetName, *c.sheet);
    EXPECT_EQ(area->range, c.range);
}

// Ranges include their last row and column, so the last index is one less than the count. An open
// side, as in whole columns B to D, is expected to reach exactly this far.
constexpr std::uint32_t kLastRow = kMaxRows - 1;
constexpr std::uint32_t kLastCol = kMaxCols - 1;

// Corners are put in order, so C3 to A1 gives {0, 0, 2, 2}, and a doubled quote in a sheet name
// stands for one. XFD is the last column, so XFE gives nothing and is not clipped. Two areas, two
// sheets, another file or any arithmetic around the brackets give nothing either, while "#REF!"
// before a dot passes as a sheet's name.
INSTANTIATE_TEST_SUITE_P(
    Addresses, OdsAddresses,
    ::testing::Values(AddressCase{"$'Лист 1'.$A$3:.$C$9", false, "Лист 1", {2, 0, 8, 2}},
                      AddressCase{"$Sheet1.A1:$Sheet1.C20", false, "Sheet1", {0, 0, 19, 2}},
                      AddressCase{"Sheet1.b2", false, "Sheet1", {1, 1, 1, 1}},
                      AddressCase{"$'It''s'.$B:.$D", false, "It's", {0, 1, kLastRow, 3}},
                      AddressCase{"$Sheet1.$2:.$5", false, "Sheet1", {1, 0, 4, kLastCol}},
                      AddressCase{".C3:.A1", false, "База", {0, 0, 2, 2}},
                      AddressCase{"$'Точка.в имени'.A1", false, "Точка.в имени", {0, 0, 0, 0}},
                      AddressCase{"$Sheet1.XFD1048576", false, "Sheet1", {kLastRow, kLastCol, kLastRow, kLastCol}},
                      AddressCase{"#REF!", false, std::nullopt, {}},
                      AddressCase{"$#REF!.A1", false, "#REF!", {0, 0, 0, 0}},
                      AddressCase{"$Sheet1.A1:.B2 $Sheet1.C1", false, std::nullopt, {}},
                      AddressCase{"$Контроль.$A$1:$Разное.$B$2", false, std::nullopt, {}},
                      AddressCase{"$Sheet1.A1:.XFE1", false, std::nullopt, {}},
                      AddressCase{"$Sheet1.A1:.B", false, std::nullopt, {}},
                      AddressCase{"of:=[$Sheet1.$A$1:.$C$5]", true, "Sheet1", {0, 0, 4, 2}},
                      AddressCase{" [.A1:.B2] ", true, "База", {0, 0, 1, 1}},
                      AddressCase{"=[$Sheet1.B2]", true, "Sheet1", {1, 1, 1, 1}},
                      AddressCase{"of:=0.13", true, std::nullopt, {}},
                      AddressCase{"0.13", true, std::nullopt, {}},
                      AddressCase{"[$A.A1:.B2]~[$A.C1:.D2]", true, std::nullopt, {}},
                      AddressCase{"['file:///x.ods'#$Sheet1.A1]", true, std::nullopt, {}},
                      AddressCase{"of:=[$Sheet1.A1]+1", true, std::nullopt, {}}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return "case" + std::to_string(info.index); });

TEST(OdsNamedExpressions, APlainRangeIsATableOfTheWorkbook) {
    TempDir dir;
    // Three names of which one qualifies: Plain is nothing but a rectangle, Sum computes something
    // from the same rectangle, and Elsewhere points to a sheet the workbook does not have. The
    // last two are left out without an error.
    const std::string names =
        "<table:named-expression table:name=\"Plain\" table:base-cell-address=\"$Лист1.$A$1\" table:expression=\"of:=[.A1:.B1]\"/>"
        "<table:named-expression table:name=\"Sum\" table:base-cell-address=\"$Лист1.$A$1\" table:expression=\"of:=SUM([.A1:.B1])\"/>"
        "<table:named-range table:name=\"Elsewhere\" table:base-cell-address=\"$Лист1.$A$1\" table:cell-range-address=\"$Нет.$A$1\"/>";
    const auto book = openWorkbook(write(dir, "имена.ods", package(content(
        sheet("Лист1", "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"1\"/>"
                       "<table:table-cell office:value-type=\"float\" office:value=\"2\"/></table:table-row>"), names))));
    ASSERT_EQ(book->definedNames().size(), 1u);
    EXPECT_EQ(book->definedNames()[0].name, "Plain");
    EXPECT_EQ(rowsOf(readName(*book, "Plain")), std::vector<std::string>{"1 | 2"});
}

// The results are compared for exact equality, so the parser has to arrive at the very same double
// as the sums written here: twelve and a half hours is 0.5 + 30.0 / 1440. A trailing Z changes
// nothing.
TEST(OdsValues, DatesAndDurations) {
    EXPECT_EQ(ods::parseDateValue("2024-03-15"), 45366);
    EXPECT_EQ(ods::parseDateValue("1899-12-30T12:00:00"), 0.5);
    EXPECT_EQ(ods::parseDateValue("2024-03-15T13:45:00Z"), ods::parseDateValue("2024-03-15T13:45"));
    // Months need two digits, the time needs its T, and a month of 13 or an hour of 25 is refused,
    // not carried over.
    for (const char* bad : {"2024-3-15", "2024-13-01", "2024-03-15T25:00", "2024-03-15 13:45", "15.03.2024", ""})
        EXPECT_FALSE(ods::parseDateValue(bad).has_value()) << bad;
    EXPECT_EQ(ods::parseDuration("PT12H30M00S"), 0.5 + 30.0 / 1440);
    EXPECT_EQ(ods::parseDuration("PT0.5S"), 0.5 / 86400);
    // Refused are a unit missing, repeated or out of order, hours before the T or days after it, a
    // second minus sign, and years, which have no fixed length in days.
    for (const char* bad : {"P", "PT", "T12H", "PT12", "PT1M2H", "P1H", "PT1D", "P1Y", "PT1H1H", "--PT1H"})
        EXPECT_FALSE(ods::parseDuration(bad).has_value()) << bad;
}


// ---- formulas --------------------------------------------------------------------------------

std::string describedFormula(const CellFormula& f) {
    // Gives for example "0,4 array to 1,4 saved of:=[.A1:.A2]*2": the cell, the last cell of an
    // array formula if it is one, whether a result was stored, and the source as the file has it.
    // Positions count from 0 on the sheet, not within the rectangle that was read.
    std::string out = std::to_string(f.row) + "," + std::to_string(f.col);
    if (f.shape == FormulaShape::Array)
        out += " array to " + std::to_string(f.array.lastRow) + "," + std::to_string(f.array.lastCol);
    out += f.hasSavedValue ? " saved " : " unsaved ";
    return out + std::string(f.source);
}

// Also checks what holds for every formula of this format: the notation, and that each cell is its
// own origin, even one of several made by a repeat. These are EXPECT checks because the ASSERT
// ones return without a value and cannot stand in a function that returns one.
std::vector<std::string> describedFormulas(const RangeData& d) {
    std::vector<std::string> out;
    for (const CellFormula& f : d.formulas) {
        EXPECT_EQ(f.notation, FormulaNotation::OpenFormula);
        EXPECT_TRUE(f.originRow == f.row && f.originCol == f.col);
        out.push_back(describedFormula(f));
    }
    return out;
}

TEST(OdsFormulas, LibreOfficeFormulasWithTheirValuesAndNames) {
    const auto wb = openWorkbook(fixture("formulas/formulas.ods"));
    // The rectangle is D1:E4, the cells with formulas. The array over E1:E2 must appear once, at
    // its first cell, and the list runs row by row.
    const RangeData d = wb->readRange(0, CellRange{0, 3, 3, 4});
    EXPECT_EQ(describedFormulas(d), (std::vector<std::string>{
                                        "0,3 saved of:=SUM([.A1:.A5])",
                                        "0,4 array to 1,4 saved of:=[.A1:.A2]*2",
                                        "1,3 saved of:=IF([.A1]>0;\"да\";\"нет\")",
                                        "2,3 saved of:=ROUND([.A2]/3;2)",
                                        "3,3 saved of:=[$'Лист 2'.B2]*2",
                                    }));
    // The formula context keeps Rate, a plain constant, beside the range, since a formula may
    // refer to either.
    std::vector<std::string> names;
    for (const FormulaName& n : wb->formulaContext().names) names.push_back(n.name + " = " + n.source);
    EXPECT_EQ(names, (std::vector<std::string>{"Data = of:=[$Данные.$A$1:.$B$5]", "Rate = of:=0.5"}));
}

struct FormulaCellCase {
    // Goes to GoogleTest as it is, without testName(), so it has to consist of letters, digits and
    // underscores already.
    const char* name;
    std::string row;  // one row of Лист1
    std::optional<CellRange> rect;
    std::vector<std::string> expected;
};

void PrintTo(const FormulaCellCase& c, std::ostream* os) { *os << c.name; }

// A result counts as saved when there is a value to read: a number in its attribute, a text in its
// paragraph, or an error. A type alone is not enough. Three repeated columns give three formulas,
// and four repeated rows cut to rows 1 and 2 give two. The matrix spans two columns and one row
// from 0,0, so it ends at 0,1, and the second cell, which has only a value, adds no entry.
const FormulaCellCase kFormulaCells[] = {
    {"WrittenByAScriptWithoutAValue", "<table:table-row><table:table-cell table:formula=\"of:=1+1\"/></table:table-row>", std::nullopt,
     {"0,0 unsaved of:=1+1"}},
    {"NumberSaved",
     "<table:table-row><table:table-cell table:formula=\"of:=1+1\" office:value-type=\"float\" office:value=\"2\"/></table:table-row>",
     std::nullopt, {"0,0 saved of:=1+1"}},
    {"TypeWithoutItsValue", "<table:table-row><table:table-cell table:formula=\"of:=1+1\" office:value-type=\"float\"/></table:table-row>",
     std::nullopt, {"0,0 unsaved of:=1+1"}},
    {"TextSavedInItsParagraph",
     "<table:table-row><table:table-cell table:formula=\"of:=&quot;a&quot;\" office:value-type=\"string\"><text:p>a</text:p>"
     "</table:table-cell></table:table-row>",
     std::nullopt, {"0,0 saved of:=\"a\""}},
    {"ErrorSaved",
     "<table:table-row><table:table-cell table:formula=\"of:=1/0\" office:value-type=\"float\" office:value=\"0\" "
     "calcext:value-type=\"error\"><text:p>#DIV/0!</text:p></table:table-cell></table:table-row>",
     std::nullopt, {"0,0 saved of:=1/0"}},
    {"RepeatedAcrossColumns",
     "<table:table-row><table:table-cell table:formula=\"of:=[.$A$9]\" table:number-columns-repeated=\"3\"/></table:table-row>", std::nullopt,
     {"0,0 unsaved of:=[.$A$9]", "0,1 unsaved of:=[.$A$9]", "0,2 unsaved of:=[.$A$9]"}},
    {"RepeatedRowsCutByTheRectangle",
     "<table:table-row table:number-rows-repeated=\"4\"><table:table-cell/><table:table-cell table:formula=\"of:=1\" "
     "office:value-type=\"float\" office:value=\"1\"/></table:table-row>",
     CellRange{1, 1, 2, 1}, {"1,1 saved of:=1", "2,1 saved of:=1"}},
    {"Matrix",
     "<table:table-row><table:table-cell table:formula=\"of:={1;2}\" table:number-matrix-columns-spanned=\"2\" "
     "table:number-matrix-rows-spanned=\"1\" office:value-type=\"float\" office:value=\"1\"/><table:table-cell office:value-type=\"float\" "
     "office:value=\"2\"/></table:table-row>",
     std::nullopt, {"0,0 array to 0,1 saved of:={1;2}"}},
    {"OutsideTheRectangle", "<table:table-row><table:table-cell table:formula=\"of:=1\"/><table:table-cell table:formula=\"of:=2\"/></table:table-row>",
     CellRange{0, 1, 0, 1}, {"0,1 unsaved of:=2"}},
};

class OdsFormulaCells : public ::testing::TestWithParam<FormulaCellCase> {};

// The rectangle is passed on as the case gives it, so one test covers both the used extent and
// formulas that fall outside what was asked.
TEST_P(OdsFormulaCells, AreKeptWithWhetherAValueWasSaved) {
    const FormulaCellCase& c = GetParam();
    TempDir dir;
    const auto wb = openWorkbook(write(dir, "формулы.ods", package(content(sheet("Лист1", c.row)))));
    EXPECT_EQ(describedFormulas(wb->readRange(0, c.rect)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Formulas, OdsFormulaCells, ::testing::ValuesIn(kFormulaCells),
                         [](const ::testing::TestParamInfo<FormulaCellCase>& info) { return std::string(info.param.name); });

// A formula without a value is no cell of the range: the range reads as it always did.
TEST(OdsFormulas, FormulaWithoutValueLeavesTheRangeAsItWas) {
    TempDir dir;
    const auto wb = openWorkbook(write(
        dir, "формулы.ods",
        package(content(sheet("Лист1", "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"1\"/>"
                                       "<table:table-cell table:formula=\"of:=[.A1]\"/></table:table-row>")))));
    // The formula is listed at 0,1 although the range ends at 0,0. Code that walks d.formulas must
    // therefore not assume that every position lies inside d.range or use it as an index into the
    // cells.
    const RangeData d = wb->readRange(0, std::nullopt);
    EXPECT_EQ(d.range, (CellRange{0, 0, 0, 0}));
    EXPECT_EQ(describedFormulas(d), (std::vector<std::string>{"0,1 unsaved of:=[.A1]"}));
}
}  // namespace
}  // namespace terv::formats
