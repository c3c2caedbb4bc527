// terv_fuzz_seeds OUTPUT FIXTURES: writes a seed corpus for every fuzz target into OUTPUT/<target>.
//
//   xlsx_reader        form workbooks written by libxlsxwriter, repacked with stored members so
//                      that mutations reach the XML; one left deflated; a hand-made package with
//                      every cell type, rich and phonetic strings, date styles and odd names
//   biff_reader        the .xls/.xlt fixtures (every *.xls and *.xlt under FIXTURES, Excel 5.0/95
//                      ones among them), and two small hand-built ones, Excel 97–2003 and 5.0/95,
//                      with every record kind the reader reads: small inputs run many times
//                      faster than the fixtures
//   ods_reader         the .ods fixtures LibreOffice made (every *.ods under FIXTURES), repacked
//                      with stored members like the .xlsx seeds, and a small hand-made one with
//                      every value type, repeats, covered cells, paragraphs and names
//   biff_formula       every formula of the .xls fixtures, as the BIFF reader keeps it, behind
//                      the header biff_formula_fuzzer.cpp reads
//   form_check         all of the above, and files that are no workbook at all
//   sql_dialect        the program's own statements and filters, one of each construct, and
//                      statements that ask for unbounded work (hostile_workbooks.h)
//   (each workbook target) the hostile workbooks of hostile_workbooks.h of its format, their
//                      crowded tags cut to fit the fuzzers' input: the shapes a fuzzer would
//                      take far too many steps to grow (a megabyte string shown a thousand times)
//   connection_string  the strings the checking run builds, braced and bare

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "checking/form_statements.h"
#include "tests/checking/form_fixtures.h"
#include "tests/formats/compound_file_builder.h"
#include "tests/support/form_workbook.h"
#include "tests/support/hostile_workbooks.h"
#include "tests/support/temp_dir.h"
#include "workbookdb/formats/workbook.h"
#include "tests/support/zip_package.h"
#include "tests/workbookdb/dialect_workbook.h"

namespace fs = std::filesystem;
using namespace terv::testsupport;

namespace {

// Parent folders are made on demand, so a caller may name a folder that does not exist yet. Any
// failure ends in an exception that main reports.
void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    // Binary mode keeps the bytes as they are; text mode would turn each 0x0A into two bytes on
    // Windows and spoil the hand-built workbooks.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    // One test covers both failures: a stream that did not open stays failed, and the insertion
    // above then does nothing.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The same package with every member stored, not deflated.
void repackStored(const fs::path& from, const fs::path& to) {
    // All members are read into memory before the target is written, in the order zipMemberNames
    // gives. The last field of each member, true here, asks for storing instead of deflating.
    std::vector<ZipMember> members;
    for (const auto& name : zipMemberNames(from)) members.push_back({name, readZipMember(from, name), true});
    writeZip(to, members);
}

// Only the xml extension is declared, with no entry that says which part is the workbook or a
// sheet. The hand-made package has no _rels/.rels either, so nothing in it points to
// xl/workbook.xml and that conventional name has to stay.
const char* const kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="xml" ContentType="application/xml"/></Types>)";

// Setting date1904 moves every date serial: 45366.5 in the first sheet is noon on 16 March 2028,
// not 15 March 2024. The names cover a rectangle, whole columns, whole rows, one cell, a
// sheet-local name (localSheetId counts from 0), a lost reference and another workbook. Quotes
// inside a sheet name are doubled in a reference, so 'Контроль ''данных''' means the second sheet,
// Контроль 'данных'.
const char* const kWorkbook =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<workbookPr date1904="1"/><sheets><sheet name="Титул" sheetId="1" r:id="rId1"/>)"
    R"(<sheet name="Контроль 'данных'" sheetId="2" r:id="rId2"/></sheets><definedNames>)"
    R"(<definedName name="Data_Adr">'Титул'!$A$1:$C$6</definedName>)"
    R"(<definedName name="T_Check">'Контроль ''данных'''!$B$2:$G$4</definedName>)"
    R"(<definedName name="Columns">'Титул'!$A:$B</definedName>)"
    R"(<definedName name="Rows">'Титул'!$2:$3</definedName>)"
    R"(<definedName name="Cell">'Титул'!$C$2</definedName>)"
    R"(<definedName name="Local" localSheetId="0">'Титул'!$A$1</definedName>)"
    R"(<definedName name="Broken">#REF!</definedName>)"
    R"(<definedName name="Outside">[1]Лист1!$A$1</definedName>)"
    R"(<definedName name="_xlnm.Print_Area" localSheetId="0">'Титул'!$A$1:$C$6</definedName>)"
    R"(</definedNames></workbook>)";

// The targets are written in two ways. The first is relative to xl/, giving
// xl/worksheets/sheet1.xml; the second starts at the package root and holds %20, which must be
// decoded to match the member "sheet 2.xml". The external target is an address and not a member of
// the package.
const char* const kWorkbookRels =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/sheet%202.xml"/>)"
    R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
    R"(<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(<Relationship Id="rId5" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/externalLink" Target="http://example.org/" TargetMode="External"/>)"
    R"(</Relationships>)";

// The fourth row and its cells carry no r attribute, so their places follow from the order: row 4,
// columns A to C. C2 joins two runs into 0606024. In C3 _x0041_ is an escaped A and _x005F_ an
// escaped underscore, so the text is "A и _x0041_". The last row has a cell with nothing in it, a
// shared string cell without an index and a formula without a stored result.
const char* const kSheet1 =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><dimension ref="A1:C6"/><sheetData>)"
    R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="inlineStr"><is><t>Val</t></is></c></row>)"
    R"(<row r="2"><c r="A2" t="str"><v>P_OKUD</v></c><c r="B2" t="s"><v>2</v></c><c r="C2" t="inlineStr"><is><r><t>0606</t></r><r><t xml:space="preserve">024</t></r></is></c></row>)"
    R"(<row r="3"><c r="A3" t="str"><v>P_FormName</v></c><c r="B3" t="s"><v>3</v></c><c r="C3" t="str"><f>A3</f><v>_x0041_ и _x005F_x0041_</v></c></row>)"
    R"(<row><c t="str"><v>P_Date</v></c><c t="d"><v>2024-03-15T10:20:30Z</v></c><c s="1"><v>45366.5</v></c></row>)"
    R"(<row r="5"><c r="A5" t="b"><v>1</v></c><c r="B5" t="e"><v>#N/A</v></c><c r="C5" s="2"><v> 1.5E3 </v></c></row>)"
    R"(<row r="6" spans="1:3"><c r="A6"/><c r="B6" t="s"/><c r="C6" t="n"><f>1/0</f></c></row>)"
    R"(</sheetData><mergeCells count="1"><mergeCell ref="A1:B1"/></mergeCells></worksheet>)";

// The same markup under a namespace prefix, which a reader matching bare tag names would miss.
// B2:G4 is the range T_Check names. The lone cell XFD1048576 is the last one a sheet can have, so
// the used rectangle spans about 17 billion cells although hardly any exist; memory has to follow
// the cells, not the rectangle.
const char* const kSheet2 =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData>)"
    R"(<x:row r="2"><x:c r="B2" t="s"><x:v>4</x:v></x:c><x:c r="C2"><x:v>1</x:v></x:c><x:c r="D2"><x:v>2</x:v></x:c>)"
    R"(<x:c r="E2"><x:v>3</x:v></x:c><x:c r="F2" t="inlineStr"><x:is><x:t>Name</x:t></x:is></x:c><x:c r="G2" t="str"><x:v>Result</x:v></x:c></x:row>)"
    R"(<x:row r="3"><x:c r="B3"><x:v>1</x:v></x:c><x:c r="F3" t="s"><x:v>5</x:v></x:c><x:c r="G3"><x:v>2</x:v></x:c></x:row>)"
    R"(<x:row r="4"><x:c r="B4"><x:v>1</x:v></x:c><x:c r="F4" t="s"><x:v>6</x:v></x:c><x:c r="G4" t="b"><x:v>0</x:v></x:c></x:row>)"
    R"(<x:row r="1048576"><x:c r="XFD1048576"><x:v>0</x:v></x:c></x:row>)"
    R"(</x:sheetData></x:worksheet>)";

// The sheets refer to these strings by position from 0, so a new one belongs at the end. Index 1
// is "Name" in two runs, 2 has a phonetic reading that is not part of its text, 3 keeps its outer
// spaces, 5 needs its entities decoded and 6 is empty.
const char* const kSharedStrings =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="7" uniqueCount="7">)"
    R"(<si><t>ID_Element</t></si><si><r><rPr><b/></rPr><t>Na</t></r><r><t>me</t></r></si>)"
    R"(<si><t>Код по ОКУД</t><rPh sb="0" eb="1"><t>コード</t></rPh></si><si><t xml:space="preserve"> Форма </t></si>)"
    R"(<si><t>ID_Form</t></si><si><t>Итог &amp; сумма &lt;не&gt; равны</t></si><si><t/></si></sst>)";

// A cell's s attribute is a position in cellXfs, not a format number: s="1" leads to format 164, a
// date with time, and s="2" to 165. The letter in format 165 is quoted, hence literal text, and
// must not make a date of the number.
const char* const kStyles =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<numFmts count="2"><numFmt numFmtId="164" formatCode="dd/mm/yyyy\ hh:mm"/><numFmt numFmtId="165" formatCode="0.00&quot;д&quot;"/></numFmts>)"
    R"(<cellXfs count="3"><xf numFmtId="0"/><xf numFmtId="164" applyNumberFormat="1"/><xf numFmtId="165"/></cellXfs></styleSheet>)";

// The member names have to agree with the targets in kWorkbookRels once those are resolved and
// decoded; "sheet 2.xml" therefore has a real space here.
std::vector<ZipMember> handMadePackage() {
    return {{"[Content_Types].xml", kContentTypes, true},
            {"xl/workbook.xml", kWorkbook, true},
            {"xl/_rels/workbook.xml.rels", kWorkbookRels, true},
            {"xl/worksheets/sheet1.xml", kSheet1, true},
            {"xl/worksheets/sheet 2.xml", kSheet2, true},
            {"xl/sharedStrings.xml", kSharedStrings, true},
            {"xl/styles.xml", kStyles, true}};
}

// Each workbook is made once in the scratch folder and then written into every target folder. The
// folders must exist already, since copying a file does not create them; main sees to that.
void writeXlsxSeeds(const std::vector<fs::path>& folders) {
    TempDir scratch;
    std::vector<std::pair<std::string, fs::path>> made;

    FormContent failing;
    failing.checks = {{1, 2, 1, 1, "Раздел 2: итог не равен сумме", 3}, {1, 1, 1, 1, "Строка 1 не заполнена", 1},
                      {1, 1, 1, 2, "Проверка пройдена", 0}};
    writeForm(scratch.file("failing.xlsx"), failing);
    made.emplace_back("form-failing", scratch.file("failing.xlsx"));

    FormContent clean;
    // The code is text here, which keeps its leading zero; the number-code form below covers the
    // other case.
    clean.code = CellSpec("0609552");
    clean.withOrganisation = false;
    clean.checks = {{1, 1, 1, 1, "Проверка пройдена", 0}};
    writeForm(scratch.file("clean.xlsx"), clean);
    made.emplace_back("form-clean", scratch.file("clean.xlsx"));

    FormContent numberCode;
    // As a number the code 0606024 loses its leading zero and becomes 606024, so a reader of the
    // form meets a six-digit value.
    numberCode.code = CellSpec(606024);
    numberCode.withChecks = false;
    writeForm(scratch.file("number-code.xlsx"), numberCode);
    made.emplace_back("form-number-code", scratch.file("number-code.xlsx"));

    // This is the workbook sql_dialect_fuzzer.cpp runs its statements against, used here as input
    // for the reader itself.
    writeFormXlsx(scratch.file("dialect.xlsx"), terv::workbookdb::testing::dialectWorkbook());
    made.emplace_back("dialect", scratch.file("dialect.xlsx"));

    for (const auto& folder : folders) {
        for (const auto& [name, path] : made) repackStored(path, folder / (name + ".xlsx"));
        // One deflated package keeps the decompression path in the corpus, which the stored copies
        // never enter. Overwriting lets the program run again over an existing output folder;
        // without it copy_file fails when the target is there.
        fs::copy_file(scratch.file("failing.xlsx"), folder / "form-failing-deflated.xlsx",
                      fs::copy_options::overwrite_existing);
        writeZip(folder / "hand-made.xlsx", handMadePackage());
    }
}

// Each formula of the .xls fixtures: notation, token count, row and column, then its bytes.
void writeBiffFormulaSeeds(const fs::path& fixtures, const fs::path& folder) {
    // The counter runs on across sheets and workbooks, so no seed overwrites another. Directory
    // order is unspecified, so the same formula may get a different number on another machine.
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(fixtures)) {
        // The comparison is exact: templates (.xlt) give no formula seeds, though copyFixtures
        // takes them, and an extension in capitals is passed over.
        if (entry.path().extension() != ".xls") continue;
        // Nothing is caught here, so an exception from opening or reading a fixture ends the whole
        // run through main with exit code 1.
        const auto book = terv::formats::openWorkbook(entry.path().string());
        for (std::size_t sheet = 0; sheet < book->sheetNames().size(); ++sheet) {
            // The loop binds to a data member of the returned temporary, which keeps the whole
            // result alive until the loop ends. No rectangle is given, so the read is not limited
            // to a part of the sheet.
            for (const auto& f : book->readRange(sheet, std::nullopt).formulas) {
                // The header is six bytes with the low byte first in each pair. A formula in Excel
                // 97–2003 notation with 7 token bytes at row 300, column 5 starts with 0, 7, 0,
                // 44, 1, 5, as 300 is 1 * 256 + 44. The fuzzer reads the same layout, so the two
                // must change together.
                std::string seed;
                seed += static_cast<char>(f.notation == terv::formats::FormulaNotation::Biff5Tokens ? 1 : 0);
                seed += static_cast<char>(f.tokenBytes & 0xFF);
                // The count is a 16-bit field in BIFF, so the shifted value fits one byte without
                // a mask.
                seed += static_cast<char>(f.tokenBytes >> 8);
                seed += static_cast<char>(f.row & 0xFF);
                seed += static_cast<char>((f.row >> 8) & 0xFF);
                // One byte is enough for the column, because a BIFF sheet has 256 of them; rows
                // reach 65535 and need two.
                seed += static_cast<char>(f.col & 0xFF);
                seed += f.source;
                write(folder / ("formula-" + std::to_string(count++)), seed);
            }
        }
    }
}

// Subfolders are flattened into one folder by file name. Fixture names therefore have to differ
// across the whole tree, or the one visited later replaces the earlier.
void copyFixtures(const fs::path& fixtures, const std::vector<fs::path>& folders) {
    for (const auto& entry : fs::recursive_directory_iterator(fixtures)) {
        const auto ext = entry.path().extension();
        if (ext != ".xls" && ext != ".xlt") continue;
        for (const auto& folder : folders)
            fs::copy_file(entry.path(), folder / entry.path().filename(), fs::copy_options::overwrite_existing);
    }
}

// The .ods fixtures, stored so that mutations reach content.xml; the original of one, deflated.
void copyOdsFixtures(const fs::path& fixtures, const std::vector<fs::path>& folders) {
    // The file kept deflated is simply the first .ods the directory walk meets.
    bool keptOneDeflated = false;
    for (const auto& entry : fs::recursive_directory_iterator(fixtures)) {
        if (entry.path().extension() != ".ods") continue;
        for (const auto& folder : folders) {
            repackStored(entry.path(), folder / entry.path().filename());
            if (!keptOneDeflated)
                fs::copy_file(entry.path(), folder / ("deflated-" + entry.path().filename().string()),
                              fs::copy_options::overwrite_existing);
        }
        // Set only after the inner loop, so that every folder gets the deflated copy of the same
        // fixture. Setting it inside would give the copy to the first folder alone.
        keptOneDeflated = true;
    }
}

// The rows of the first sheet add up to the limit exactly: 1 header, 1, 2 repeated, 1, 1 and
// 1048570 empty ones make 1048576, each empty one 1024 cells wide. The covered cell takes up
// column B, which leaves 0606024 in column C. The annotation's text is not part of its cell. The
// time of 36.5 hours passes one day, and T_Check is a range written as an expression, unlike the
// constant Rate.
const char* const kOdsContent =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
    R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
    R"(xmlns:calcext="urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0"><office:body><office:spreadsheet>)"
    R"(<table:table table:name="Титул"><table:table-column table:number-columns-repeated="3"/>)"
    R"(<table:table-header-rows><table:table-row><table:table-cell office:value-type="string"><text:p>ID_Element</text:p></table:table-cell>)"
    R"(<table:table-cell office:value-type="string"><text:p>Name</text:p></table:table-cell><table:table-cell><text:p>Val</text:p></table:table-cell></table:table-row></table:table-header-rows>)"
    R"(<table:table-row><table:table-cell office:value-type="string"><text:p>P_OKUD</text:p></table:table-cell><table:covered-table-cell/>)"
    R"(<table:table-cell office:value-type="string" office:string-value="0606024"><text:p>0606024</text:p></table:table-cell></table:table-row>)"
    R"(<table:table-row-group><table:table-row table:number-rows-repeated="2"><table:table-cell office:value-type="date" office:date-value="2024-03-15T13:45:00"/>)"
    R"(<table:table-cell office:value-type="time" office:time-value="PT36H30M00.5S"/><table:table-cell office:value-type="percentage" office:value="0.13"/></table:table-row></table:table-row-group>)"
    R"(<table:table-row><table:table-cell table:number-columns-spanned="2" office:value-type="boolean" office:boolean-value="true"/>)"
    R"(<table:table-cell office:value-type="string" calcext:value-type="error"><text:p>#N/A</text:p></table:table-cell></table:table-row>)"
    R"(<table:table-row><table:table-cell office:value-type="string"><office:annotation><text:p>нет</text:p></office:annotation>)"
    R"(<text:p><text:s text:c="2"/>a<text:tab/>b<text:line-break/><text:span>c</text:span></text:p><text:p>d</text:p></table:table-cell>)"
    R"(<table:table-cell table:number-columns-repeated="2" office:value-type="currency" office:value="-1.5E3"/></table:table-row>)"
    R"(<table:table-row table:number-rows-repeated="1048570"><table:table-cell table:number-columns-repeated="1024"/></table:table-row></table:table>)"
    R"(<table:table table:name="Контроль 'данных'"><table:named-expressions><table:named-range table:name="Local" )"
    R"(table:base-cell-address="$'Контроль ''данных'''.$A$1" table:cell-range-address="$'Контроль ''данных'''.$A$1:.$B$2"/></table:named-expressions>)"
    R"(<table:table-row><table:table-cell office:value-type="float" office:value="1"/><table:table-cell office:value-type="void"/></table:table-row></table:table>)"
    R"(<table:named-expressions><table:named-range table:name="Data_Adr" table:base-cell-address="$Титул.$A$1" table:cell-range-address="$Титул.$A$1:.$C$6"/>)"
    R"(<table:named-range table:name="Columns" table:base-cell-address="$Титул.$A$1" table:cell-range-address="$Титул.$A:.$B"/>)"
    R"(<table:named-range table:name="Rows" table:base-cell-address="$Титул.$A$1" table:cell-range-address="$Титул.$2:.$3"/>)"
    R"(<table:named-expression table:name="T_Check" table:base-cell-address="$Титул.$A$1" table:expression="of:=[$'Контроль ''данных'''.$A$1:.$B$1]"/>)"
    R"(<table:named-expression table:name="Rate" table:base-cell-address="$Титул.$A$1" table:expression="of:=0.13"/>)"
    R"(<table:named-range table:name="Broken" table:base-cell-address="$Титул.$A$1" table:cell-range-address="#REF!"/>)"
    R"(</table:named-expressions></office:spreadsheet></office:body></office:document-content>)";

// The mimetype member comes first and is stored, as the OpenDocument package format asks, so that
// the type can be read at a fixed place near the start of the file.
void writeOdsSeeds(const std::vector<fs::path>& folders) {
    for (const auto& folder : folders)
        writeZip(folder / "hand-made.ods", {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet", true},
                                            {"content.xml", kOdsContent, true}});
}

namespace cfb = terv::formats::testing;

// The body is finished first, because a BIFF record states its length ahead of its content.
cfb::Bytes record(std::uint16_t type, const cfb::BodyWriter& body) { return cfb::biffRecord(type, body.done()); }

// The six bytes that open a single cell's record. Row and column count from 0, so (1, 2) is C2.
// The xf is a position in the workbook's XF records: both hand-built books have a general format
// at 0 and the date format at 1. Records that hold several cells have another layout and are
// written out in full.
cfb::BodyWriter cellHeader(std::uint16_t row, std::uint16_t col, std::uint16_t xf = 0) {
    return std::move(cfb::BodyWriter().u16(row).u16(col).u16(xf));
}

// A form as Excel 97–2003 keeps it, every record kind the reader knows at least once: the
// shared strings split over a CONTINUE (switching from one-byte to two-byte characters),
// a date format, names through EXTERNSHEET, and cells of every kind in row blocks.
cfb::Bytes handBuiltXls() {
    using cfb::BodyWriter;
    // Builds a NAME record for one rectangle; rows and columns count from 0 with both ends
    // included. Data_Adr with 0, 3, 0, 2 is A1:C4. The ixti picks an entry of the EXTERNSHEET
    // record, not a sheet directly.
    auto name = [](const std::u16string& text, std::uint16_t ixti, std::uint16_t r1, std::uint16_t r2, std::uint16_t c1,
                   std::uint16_t c2) {
        // The reference is built first because its size, 1 + 5 * 2 = 11 bytes, is stored ahead of
        // the name's text, while its bytes follow that text. The name's own length has one byte,
        // which limits it to 255 characters.
        const cfb::Bytes area = BodyWriter().u8(0x3B).u16(ixti).u16(r1).u16(r2).u16(c1).u16(c2).done();
        return record(0x0018, BodyWriter().u16(0).u8(0).u8(static_cast<std::uint8_t>(text.size()))
                                  .u16(static_cast<std::uint16_t>(area.size())).u16(0).u16(0).u32(0).u8(0)
                                  .chars(text, false).bytes(area));
    };
    // The length counts characters, not bytes: "Код" is stored as 3, the flag 1 and then six
    // bytes.
    auto sstString = [](const std::u16string& text, bool highByte) {
        return BodyWriter().u16(static_cast<std::uint16_t>(text.size())).u8(highByte ? 1 : 0).chars(text, highByte).done();
    };
    // The last string starts in the SST record and ends in its CONTINUE, with two-byte characters there.
    const cfb::Bytes sst = BodyWriter().u32(8).u32(5).bytes(sstString(u"ID_Element", false)).bytes(sstString(u"Val", false))
                               .bytes(sstString(u"P_OKUD", false)).bytes(sstString(u"\u041A\u043E\u0434", true))
                               .u16(6).u8(0).chars(u"Res", false).done();
    // A CONTINUE that cuts through a string's characters starts with a flag byte of its own. The
    // string promises 6 characters: "Res" stands in the SST with one byte each, "ult" here with
    // two, and the reader has to switch width midway to get "Result".
    const cfb::Bytes sstContinue = BodyWriter().u8(1).chars(u"ult", true).done();
    // Both records go into one element of the globals, since a CONTINUE belongs to the record
    // directly before it; anything between them would cut the string off.
    cfb::Bytes sstRecords = cfb::biffRecord(0x00FC, sst);
    const cfb::Bytes cont = cfb::biffRecord(0x003C, sstContinue);
    sstRecords.insert(sstRecords.end(), cont.begin(), cont.end());

    // Positions matter here. The first XF is index 0 and the second, with format 164, index 1.
    // EXTERNSHEET holds two entries, for sheets 0 and 1 of this same workbook, and the names below
    // refer to them as ixti 0 and 1. The date mode 0 means the 1900 system.
    const std::vector<cfb::Bytes> globals = {
        record(0x0022, BodyWriter().u16(0)),
        record(0x041E, BodyWriter().u16(164).u16(10).u8(0).chars(u"dd.mm.yyyy", false)),
        record(0x00E0, BodyWriter().u16(0).u16(0).bytes(cfb::Bytes(16, 0))),
        record(0x00E0, BodyWriter().u16(0).u16(164).bytes(cfb::Bytes(16, 0))),
        sstRecords,
        record(0x01AE, BodyWriter().u16(2).u16(0x0401)),
        record(0x0017, BodyWriter().u16(2).u16(0).u16(0).u16(0).u16(0).u16(1).u16(1)),
        name(u"Data_Adr", 0, 0, 3, 0, 2),
        name(u"T_Check", 1, 0, 2, 0, 5),
    };
    // A ROW record for columns 0 to 5: the end column 6 is exclusive, and the ten zero bytes fill
    // the body up to its 16 bytes.
    auto row = [](std::uint16_t r) { return record(0x0208, BodyWriter().u16(r).u16(0).u16(6).bytes(cfb::Bytes(10, 0))); };
    // The serial 45366 has the general format and stays a number, while 45366.5 with xf 1 is noon
    // on 15 March 2024. In the RK value the two low bits mean integer and divide by 100, so 12345
    // is read as 123.45. The two boolean-or-error cells are TRUE and, with the last byte 1, error
    // 0x2A, which is #N/A. The chart has its own BOF and EOF; its EOF must not be taken for the
    // end of the sheet.
    const std::vector<cfb::Bytes> title = {
        record(0x0200, BodyWriter().u32(0).u32(4).u16(0).u16(3).u16(0)),
        row(0), row(1), row(2), row(3),
        record(0x00FD, cellHeader(0, 0).u32(0)),
        record(0x0204, cellHeader(0, 1).u16(4).u8(0).chars(u"Name", false)),
        record(0x00FD, cellHeader(0, 2).u32(1)),
        record(0x00FD, cellHeader(1, 0).u32(2)),
        record(0x00FD, cellHeader(1, 1).u32(3)),
        record(0x00D6, cellHeader(1, 2).u16(7).u8(0).chars(u"0606024", false).u16(0)),
        record(0x0203, cellHeader(2, 0).f64(45366)),
        record(0x0203, cellHeader(2, 1, 1).f64(45366.5)),
        record(0x027E, cellHeader(2, 2).u32((12345u << 2) | 3u)),
        record(0x0205, cellHeader(3, 0).u8(1).u8(0)),
        record(0x0205, cellHeader(3, 1).u8(0x2A).u8(1)),
        record(0x0201, cellHeader(3, 2)),
        record(0x00D7, BodyWriter().u32(0).u16(0)),
        // An embedded chart's substream, skipped as a whole.
        record(0x0809, BodyWriter().u16(0x0600).u16(0x0020).u32(0).u32(0)),
        record(0x000A, BodyWriter()),
    };
    // The multiple RK record fills A2:C2 with 2, 1 and 1; the middle one is the high part of a
    // double, not an integer. A formula result ending in 0xFFFF is no number, and its first byte
    // tells the kind: 0 for a text in the STRING record that must come right after, 1 for a
    // boolean (TRUE here), 2 for an error, code 7 being #DIV/0!. Each formula is three bytes of
    // tokens, the integer 1.
    const std::vector<cfb::Bytes> checks = {
        row(0), row(1), row(2),
        record(0x00FD, cellHeader(0, 0).u32(4)),
        record(0x00BD, BodyWriter().u16(1).u16(0).u16(0).u32(2u << 2 | 2u).u16(1).u32(0x3FF00000u).u16(0).u32(1u << 2 | 2u).u16(2)),
        record(0x00BE, BodyWriter().u16(2).u16(0).u16(0).u16(0).u16(1)),
        record(0x0006, cellHeader(1, 5).bytes({0, 0, 0, 0, 0, 0, 0xFF, 0xFF}).u16(0).u32(0).u16(3).u8(0x1E).u16(1)),
        record(0x0207, BodyWriter().u16(6).u8(1).chars(u"\u041E\u0448\u0438\u0431\u043A\u0430", true)),
        record(0x0006, cellHeader(2, 5).bytes({1, 0, 1, 0, 0, 0, 0xFF, 0xFF}).u16(0).u32(0).u16(3).u8(0x1E).u16(1)),
        record(0x0006, cellHeader(2, 4).bytes({2, 0, 7, 0, 0, 0, 0xFF, 0xFF}).u16(0).u32(0).u16(3).u8(0x1E).u16(1)),
    };
    // The order of the sheets is part of the data: the EXTERNSHEET entries call Title 0 and Checks
    // 1, so swapping them would move both names to the wrong sheet.
    return cfb::wrapWorkbook(cfb::buildBiffStream(globals, {{"Title", title}, {"Checks", checks}}));
}

// The same as Excel 5.0/95 keeps it: byte strings in code page 1251, BIFF5's 3-D references,
// DIMENSION with 16-bit rows, a formula's text in a STRING record.
cfb::Bytes handBuiltXls5() {
    using cfb::BodyWriter;
    // Texts here are already in code page 1251, one byte for each character, so a byte count is
    // also a character count.
    auto bytes = [](const std::string& text) { return cfb::Bytes(text.begin(), text.end()); };
    // BIFF5 names its sheets inside the reference itself: 0xFFFF, eight reserved bytes, then first
    // and last sheet, both 0. With 16-bit rows and 8-bit columns the token takes 21 bytes, against
    // 11 in the newer format. The name's text has no flag byte for the character width.
    auto name = [&](const std::string& text, std::uint16_t r1, std::uint16_t r2, std::uint8_t c1, std::uint8_t c2) {
        const cfb::Bytes area = BodyWriter().u8(0x3B).u16(0xFFFF).bytes(cfb::Bytes(8, 0)).u16(0).u16(0).u16(r1).u16(r2)
                                    .u8(c1).u8(c2).done();
        return record(0x0018, BodyWriter().u16(0).u8(0).u8(static_cast<std::uint8_t>(text.size()))
                                  .u16(static_cast<std::uint16_t>(area.size())).u16(1).u16(0).u32(0).bytes(bytes(text))
                                  .bytes(area));
    };
    // As in the newer format the length has 16 bits, but the text follows at once, with no flag
    // byte between.
    auto label = [&](std::uint16_t row, std::uint16_t col, const std::string& text) {
        return record(0x0204, cellHeader(row, col).u16(static_cast<std::uint16_t>(text.size())).bytes(bytes(text)));
    };
    // The code page comes first, as the names after it can be decoded only once it is known. The
    // date mode is 1 here, the 1904 system, unlike the other hand-built book. The format's length
    // takes one byte, and the XF bodies are 16 bytes long instead of 20.
    const std::vector<cfb::Bytes> globals = {
        record(0x0042, BodyWriter().u16(1251)),
        record(0x0022, BodyWriter().u16(1)),
        record(0x041E, BodyWriter().u16(164).u8(10).bytes(bytes("dd.mm.yyyy"))),
        record(0x00E0, BodyWriter().u16(0).u16(0).bytes(cfb::Bytes(12, 0))),
        record(0x00E0, BodyWriter().u16(0).u16(164).bytes(cfb::Bytes(12, 0))),
        record(0x0016, BodyWriter().u16(1)),
        record(0x0017, BodyWriter().u8(6).u8(3).bytes(bytes("\xD2\xE8\xF2\xF3\xEB"))),
        name("Data_Adr", 0, 3, 0, 2),
        name("\xC8\xF2\xEE\xE3\xE8", 0, 3, 2, 2),  // "Итоги"
    };
    // In the 1904 system the serial 43904 is 15 March 2024, since 43904 + 1462 = 45366 in the 1900
    // one; a reader that ignores the date mode lands four years early. The rich string ends in a
    // one-byte count of formatting runs, where the newer format has two bytes. The formula's text
    // again stands in the STRING record directly after it.
    const std::vector<cfb::Bytes> title = {
        record(0x0200, BodyWriter().u16(0).u16(4).u16(0).u16(3).u16(0)),
        label(0, 0, "ID_Element"), label(0, 1, "Name"), label(0, 2, "Val"),
        label(1, 0, "P_OKUD"), label(1, 1, "\xCA\xEE\xE4"),  // "Код"
        record(0x00D6, cellHeader(1, 2).u16(7).bytes(bytes("0606024")).u8(0)),
        record(0x0203, cellHeader(2, 0, 1).f64(43904)),
        record(0x027E, cellHeader(2, 1).u32((12345u << 2) | 3u)),
        record(0x00BD, BodyWriter().u16(2).u16(2).u16(0).u32(2u << 2 | 2u).u16(0).u32(3u << 2 | 2u).u16(3)),
        record(0x0205, cellHeader(3, 0).u8(1).u8(0)),
        record(0x0205, cellHeader(3, 1).u8(0x2A).u8(1)),
        record(0x0006, cellHeader(3, 2).bytes({0, 0, 0, 0, 0, 0, 0xFF, 0xFF}).u16(0).u32(0).u16(3).u8(0x1E).u16(1)),
        record(0x0207, BodyWriter().u16(6).bytes(bytes("\xCE\xF8\xE8\xE1\xEA\xE0"))),  // "Ошибка"
        record(0x0201, cellHeader(3, 3)),
    };
    // Excel 5.0/95 calls the stream "Book", where later versions use "Workbook"; a reader has to
    // look for both. The sheet's name is given in code page 1251 as well.
    return cfb::buildCompoundFile({{"Book", cfb::buildBiff5Stream(globals, {{"\xD2\xE8\xF2\xF3\xEB", title}})}});
}

// The files are numbered from 0 in each call, so a second call for the same folder would overwrite
// the first one's seeds. An empty text gives an empty file.
void writeTexts(const fs::path& folder, const std::vector<std::string>& texts) {
    for (std::size_t i = 0; i < texts.size(); ++i) write(folder / ("seed-" + std::to_string(i)), texts[i]);
}

// Statement on the first line, filter after it.
const std::vector<std::string> kStatements = {
    terv::checking::kFormCodeSql,
    std::string(terv::checking::kCaptionSql) + "\n ID_Element = 'P_FormName'",
    std::string(terv::checking::kCaptionSql) + "\n ID_Element = 'P_Name'",
    terv::checking::kFailedChecksSql,
    "SELECT TOP 3 DISTINCT * FROM [Данные$] ORDER BY 2 DESC, Слово\nЧисло > 2 AND Слово LIKE '[ая]%'",
    "select t.*, d.[Val] from T_Check t inner join Data_Adr d on t.ID_Form = d.Val\nName IS NOT NULL OR Result <> 0",
    "select `Слово`, count(*) as n, sum(Число), avg(Число), min(Код), max(Код) from Слова group by `Слово` having "
    "count(*) >= 1\nn BETWEEN 1 AND 3",
    "select * from [Заголовки$A1:F2] where F2 is null union all select * from [Заголовки$A1:F2]\nName1 IN (6, 7, 'x')",
    "select Код & \"-\" & Число, Число mod 3, -Число / 0, Число * 2.5E1 from Слова where Код in (select Val from "
    "Data_Adr)\nNOT (Число <= 2)",
    "select case when Result > 0 then 'ошибка' else \"норма\" end as Итог from T_Check where exists (select 1 from "
    "Data_Adr where Val = '0606024');",
    "select ID_Element from Data_Adr where Name like '%:%' escape '\\' order by ID_Element desc\nID_Element >= 'P'",
    "select a.Слово from Слова a left outer join Слова b on a.Число = b.Число + 1 except select Слово from Слова "
    "where Число = 1\nСлово = 'ЁЛКА'",
    "select * from Data_Adr where Val = 606024 or Val = '0606024' or Val > #2024-01-01#\nVal & '' = '0606024'",
    "SELECT [Контроль данных$].* FROM [Контроль данных$B2:G14]\nResult > '2'",
};

// Inside braces a semicolon is plain text and }} stands for a single brace, so the third string's
// path is C:\a;b\{c}.xls. The others vary the case of keys, the spaces around them, a repeated
// DSN, an empty part between two semicolons and an empty braced value.
const std::vector<std::string> kConnectionStrings = {
    "DSN=Excel Files;DBQ=C:\\Формы\\ТЕПЛО~1\\form.xls",
    "DSN=Excel Files;DBQ=/home/user/Формы/form.xlsx",
    "DSN=Excel Files;DBQ={C:\\a;b\\{c}}.xls}",
    "dsn = Excel Files ; dbq = { spaced name.xlsx } ;DriverId=790;DSN=Other",
    "DBQ=C:\\x.xls;;DSN=Excel Files;",
    "DSN={Excel Files};DBQ={}",
};

}  // namespace

// The formulas of the differential fixture, each in both notations: every function, operator
// and reference kind the engine reads.
void writeTextFormulaSeeds(const fs::path& xlsx, const fs::path& open) {
    // The macro has to be a string literal set by the build, because the message below joins it to
    // another literal at compile time.
    std::ifstream in(TERV_FORMULA_FIXTURE);
    if (!in) throw std::runtime_error("no formula fixture at " TERV_FORMULA_FIXTURE);
    std::vector<std::string> xlsxTexts, openTexts;
    std::string line;
    while (std::getline(in, line)) {
        // Only lines whose first field is exactly "formula" count; the fixture's other lines are
        // passed over.
        if (!line.starts_with("formula\t")) continue;
        std::vector<std::string> fields;
        std::size_t start = 0;
        // Each turn takes the text up to the next tab and moves start just behind it. Empty fields
        // are kept, so "a", tab, tab, "b" gives three fields and later positions do not shift. The
        // text after the last tab is added once the loop has ended.
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        // The formula is read from fields 3 and 4 counted from 0, so a shorter line is skipped
        // instead of being read past its end.
        if (fields.size() < 5) continue;
        // Both lists grow together, so seed-N in one folder is the same formula as seed-N in the
        // other, in the other notation.
        xlsxTexts.push_back(fields[3]);
        openTexts.push_back(fields[4]);
    }
    writeTexts(xlsx, xlsxTexts);
    writeTexts(open, openTexts);
}

// Exit code 2 means wrong arguments, 1 a failure along the way. The seeds written before a failure
// stay on disk.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: terv_fuzz_seeds OUTPUT FIXTURES\n";
        return 2;
    }
    // The output should lie outside FIXTURES: the fixture walks go through all subfolders and
    // would pick up seeds from the output as if they were fixtures.
    const fs::path out = argv[1];
    const fs::path fixtures = argv[2];
    try {
        // All target folders are made before anything is written, because the steps that copy
        // files rely on them. A new target needs an entry here as well as its own step below.
        for (const char* target : {"xlsx_reader", "biff_reader", "biff_formula", "ods_reader", "form_check", "sql_dialect",
                                   "connection_string", "xlsx_formula", "open_formula"})
            fs::create_directories(out / target);
        writeXlsxSeeds({out / "xlsx_reader", out / "form_check"});
        copyFixtures(fixtures, {out / "biff_reader", out / "form_check"});
        writeBiffFormulaSeeds(fixtures, out / "biff_formula");
        copyOdsFixtures(fixtures, {out / "ods_reader", out / "form_check"});
        writeOdsSeeds({out / "ods_reader", out / "form_check"});
        const cfb::Bytes xls = handBuiltXls();
        const cfb::Bytes xls5 = handBuiltXls5();
        for (const char* target : {"biff_reader", "form_check"}) {
            write(out / target / "hand-built.xls", std::string(xls.begin(), xls.end()));
            write(out / target / "hand-built-95.xls", std::string(xls5.begin(), xls5.end()));
        }
        // The .xls name promises a compound file, which plain text is not, so the check meets a
        // file that fails at its very first bytes.
        write(out / "form_check" / "text.xls", "Это не книга, а текст.\r\n");
        // A valid zip that holds no workbook part: the container opens and the failure comes one
        // step later than with the text file.
        writeZip(out / "form_check" / "not-a-workbook.xlsx", {{"word/document.xml", "<w:document/>", true}});
        writeTexts(out / "sql_dialect", kStatements);
        for (const auto& workbook : hostileWorkbooks(kSeedTagAttributes)) {
            // Whatever is not .ods goes to the .xlsx reader's corpus, so a hostile workbook of a
            // third format would need its own case here.
            const bool ods = fs::path(workbook.fileName).extension() == ".ods";
            writeHostileWorkbook(out / (ods ? "ods_reader" : "xlsx_reader"), workbook);
            writeHostileWorkbook(out / "form_check", workbook);
        }
        const auto statements = hostileStatements();
        // The prefix keeps these apart from the seed-N files that writeTexts has already put into
        // the same folder.
        for (std::size_t i = 0; i < statements.size(); ++i) write(out / "sql_dialect" / ("hostile-" + std::to_string(i)), statements[i].sql);
        writeTexts(out / "connection_string", kConnectionStrings);
        writeTextFormulaSeeds(out / "xlsx_formula", out / "open_formula");
    } catch (const std::exception& e) {
        std::cerr << "terv_fuzz_seeds: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
