/*
 * Builds small workbooks and SQL statements that would cost far more to process than their size
 * suggests, each with text expected in the refusal. The .xlsx forms come from `xlsxForm`, which
 * writes the XML by hand from an `XlsxShape`; each case starts from `plainShape` and changes only
 * the fields it is about. The .ods forms are put together by `odsForm` from row markup.
 * `writeHostileWorkbook` zips one set of members into a folder, while `writeStatementForm` writes
 * an ordinary form, through the spreadsheet writer, with the tables the statements query.
 */
#include "tests/support/hostile_workbooks.h"

#include "tests/support/form_workbook.h"

#include <string_view>

namespace terv::testsupport {

namespace {

// Goes into the root tag of the workbook, sheet, shared string and style parts. The `r` prefix
// must be bound for the `r:id` attributes that tie sheets to relationships.
const std::string kMainNs = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
const std::string kRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// One text as long as a cell may hold; a megabyte of one letter deflates to a kilobyte.
const std::string kLongText(1'000'000, 'x');
// Checks in T_Check: each shows the long text, a gigabyte in all.
constexpr int kChecksShowingIt = 1000;

// An element no reader looks inside, but whose tag it reads whole, with its attributes.
std::string crowdedTag(const std::string& name, int attributes) {
    // The attributes are numbered because XML forbids repeating a name within a tag: with two,
    // "si" gives `<si a0="" a1=""/>`. The result is well-formed, so only the count can be objected
    // to.
    std::string tag = "<" + name;
    for (int i = 0; i < attributes; ++i) tag += " a" + std::to_string(i) + "=\"\"";
    return tag + "/>";
}

// The text stays in the cell itself and so does not shift the indexes of the shared strings. It is
// not escaped: callers must pass text without `<` or `&`.
std::string inlineText(const std::string& ref, const std::string& text) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}
// An empty `style` leaves the `s` attribute out altogether. `number("D3", 2, "1")` gives `<c
// r="D3" s="1"><v>2</v></c>`.
std::string number(const std::string& ref, int value, const std::string& style = {}) {
    return "<c r=\"" + ref + "\"" + (style.empty() ? "" : " s=\"" + style + "\"") + "><v>" + std::to_string(value) + "</v></c>";
}

// What shapes an .xlsx form: where the crowded tags go, which shared string each check's name
// shows, how many checks there are.
struct XlsxShape {
    // Raw XML put right after the opening root tag of its part, ahead of the elements the form
    // needs, so a reader going from the top meets it first.
    std::string workbookExtra, relsExtra, checkSheetExtra, stylesExtra;
    std::string stringsBefore;   // shared strings before the check names' one
    std::string nameString;      // the check names' shared string
    // Must equal the number of `<si>` entries in `stringsBefore`, as the name string is written
    // after them.
    int nameIndex = 0;
    int checks = 2;
    std::string numberStyle;     // the style of the checks' numbers, so that styles.xml is read
};

// Data_Adr at Титул!A1:C4 and T_Check at Контроль!A1:F(checks + 1).
std::vector<ZipMember> xlsxForm(const XlsxShape& shape) {
    // The head takes row 1, so two checks give the range $A$1:$F$3. The `r:id` values must match
    // the `Id`s in the relationships below.
    const std::string workbook = "<workbook " + kMainNs + ">" + shape.workbookExtra +
                                 "<sheets><sheet name=\"Титул\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Контроль\" sheetId=\"2\" "
                                 "r:id=\"rId4\"/></sheets><definedNames><definedName name=\"Data_Adr\">Титул!$A$1:$C$4</definedName>"
                                 "<definedName name=\"T_Check\">Контроль!$A$1:$F$" +
                                 std::to_string(shape.checks + 1) + "</definedName></definedNames></workbook>";
    // Targets are relative to xl/, the folder of workbook.xml, and must agree with the member
    // names returned at the end.
    const std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + shape.relsExtra +
                             "<Relationship Id=\"rId1\" Type=\"" + kRelType + "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                             "<Relationship Id=\"rId4\" Type=\"" + kRelType + "worksheet\" Target=\"worksheets/sheet2.xml\"/>"
                             "<Relationship Id=\"rId2\" Type=\"" + kRelType + "sharedStrings\" Target=\"sharedStrings.xml\"/>"
                             "<Relationship Id=\"rId3\" Type=\"" + kRelType + "styles\" Target=\"styles.xml\"/></Relationships>";
    const std::string strings = "<sst " + kMainNs + ">" + shape.stringsBefore + "<si><t>" + shape.nameString + "</t></si></sst>";
    // Two formats, alike, so that style index "1" is valid as well as the default 0.
    const std::string styles = "<styleSheet " + kMainNs + ">" + shape.stylesExtra +
                               "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"0\"/></cellXfs></styleSheet>";

    // The loops below and the range $A$1:$C$4 of Data_Adr both count on four rows of three
    // columns.
    const char* const dataAdr[4][3] = {{"ID_Element", "Name", "Val"},
                                       {"P_OKUD", "Код формы по ОКУД: ", "0606024"},
                                       {"P_FormName", "Форма: ", "Сведения о тепловой энергии"},
                                       {"P_Name", "Организация: ", "ООО «Теплосеть»"}};
    const char* const checkHeads[6] = {"ID_Form", "ID_Section", "ID_Rule", "ID_Check", "Name", "Result"};
    std::string titleRows;
    for (int row = 1; row <= 4; ++row) {
        const std::string r = std::to_string(row);
        titleRows += "<row r=\"" + r + "\">";
        // The column letter is counted from 'A', which is enough for these few columns: row 2,
        // column 1 becomes B2 and takes `dataAdr[1][1]`.
        for (int col = 0; col < 3; ++col) titleRows += inlineText(std::string(1, static_cast<char>('A' + col)) + r, dataAdr[row - 1][col]);
        titleRows += "</row>";
    }
    std::string checkRows = "<row r=\"1\">";
    for (int col = 0; col < 6; ++col) checkRows += inlineText(std::string(1, static_cast<char>('A' + col)) + "1", checkHeads[col]);
    checkRows += "</row>";
    // Runs from row 2 to `checks + 1` inclusive, to end where the range of T_Check ends. ID_Check
    // is `row - 1`, so the checks are numbered from 1.
    for (int row = 2; row <= shape.checks + 1; ++row) {
        const std::string r = std::to_string(row);
        checkRows += "<row r=\"" + r + "\">";
        for (const char* col : {"A", "B", "C"}) checkRows += number(col + r, 1, shape.numberStyle);
        checkRows += number("D" + r, row - 1, shape.numberStyle);
        // With `t="s"` the value is an index into the shared strings, not text. All checks point
        // at the same entry, so a long name is stored once however many cells show it.
        checkRows += "<c r=\"E" + r + "\" t=\"s\"><v>" + std::to_string(shape.nameIndex) + "</v></c>";
        checkRows += number("F" + r, 1, shape.numberStyle);
        checkRows += "</row>";
    }
    const auto sheet = [](const std::string& extra, const std::string& rows) {
        return "<worksheet " + kMainNs + ">" + extra + "<sheetData>" + rows + "</sheetData></worksheet>";
    };
    return {{"[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
            {"xl/workbook.xml", workbook},
            {"xl/_rels/workbook.xml.rels", rels},
            {"xl/worksheets/sheet1.xml", sheet({}, titleRows)},
            {"xl/worksheets/sheet2.xml", sheet(shape.checkSheetExtra, checkRows)},
            {"xl/sharedStrings.xml", strings},
            {"xl/styles.xml", styles}};
}

// The base of each .xlsx case: two checks and no crowded tag, so what a case sets afterwards is
// the one thing to be refused.
XlsxShape plainShape() {
    XlsxShape shape;
    shape.nameString = "Раздел 1: итог не сходится";
    return shape;
}

std::string odsCell(const std::string& text) {
    return "<table:table-cell office:value-type=\"string\"><text:p>" + text + "</text:p></table:table-cell>";
}
// The value sits in an attribute and no `<text:p>` follows, so the cell has no displayed text of
// its own.
std::string odsNumber(int value) {
    return "<table:table-cell office:value-type=\"float\" office:value=\"" + std::to_string(value) + "\"/>";
}

// Data_Adr on the sheet Титул, T_Check on Контроль; `checkRows` are T_Check's rows under its head.
std::vector<ZipMember> odsForm(const std::string& beforeBody, const std::string& checkRows, int checkCount) {
    // Three rows here, against four in the .xlsx form, hence the range ending at $C$3 below.
    std::string titleRows = "<table:table-row>" + odsCell("ID_Element") + odsCell("Name") + odsCell("Val") + "</table:table-row>"
                            "<table:table-row>" + odsCell("P_OKUD") + odsCell("Код формы по ОКУД: ") + odsCell("0606024") + "</table:table-row>"
                            "<table:table-row>" + odsCell("P_FormName") + odsCell("Форма: ") + odsCell("Сведения о тепловой энергии") +
                            "</table:table-row>";
    std::string head = "<table:table-row>";
    for (const char* name : {"ID_Form", "ID_Section", "ID_Rule", "ID_Check", "Name", "Result"}) head += odsCell(name);
    head += "</table:table-row>";
    // `beforeBody` lands inside the root element, after the namespaces are declared, so it may use
    // the `office:` prefix. `checkCount` must be the number of rows `checkRows` stands for,
    // repeats included, since the range of T_Check is built from it.
    const std::string content =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.3\">" +
        beforeBody + "<office:body><office:spreadsheet>"
                     "<table:table table:name=\"Титул\">" + titleRows + "</table:table>"
                     "<table:table table:name=\"Контроль\">" + head + checkRows + "</table:table>"
                     "<table:named-expressions>"
                     "<table:named-range table:name=\"Data_Adr\" table:base-cell-address=\"$Титул.$A$1\" "
                     "table:cell-range-address=\"$Титул.$A$1:.$C$3\"/>"
                     "<table:named-range table:name=\"T_Check\" table:base-cell-address=\"$Контроль.$A$1\" "
                     "table:cell-range-address=\"$Контроль.$A$1:.$F$" + std::to_string(checkCount + 1) + "\"/>"
                     "</table:named-expressions></office:spreadsheet></office:body></office:document-content>";
    // OpenDocument wants `mimetype` as the first member of the package, so the order of this list
    // matters.
    return {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet", true}, {"content.xml", content}};
}

// The name is the fifth of six cells, matching the head. With `repeat` a single row element stands
// for that many equal rows; without it the attribute is left out.
std::string odsCheckRow(const std::string& nameCell, const std::string& repeat = {}) {
    return "<table:table-row" + (repeat.empty() ? "" : " table:number-rows-repeated=\"" + repeat + "\"") + ">" + odsNumber(1) + odsNumber(1) +
           odsNumber(1) + odsNumber(1) + nameCell + odsNumber(1) + "</table:table-row>";
}

}  // namespace

// The expected messages speak of more than 512 attributes, so they hold only when `attributes` is
// above that.
std::vector<HostileWorkbook> hostileWorkbooks(int attributes) {
    const std::vector<std::string> tooMany{"у тега больше 512 атрибутов"};
    const auto crowded = [attributes](const std::string& name) { return crowdedTag(name, attributes); };
    std::vector<HostileWorkbook> set;

    XlsxShape sheet = plainShape();
    // The tag is in the sheet of T_Check, so the expected texts name both the table and the part,
    // whereas the cases for shared parts name the part alone.
    sheet.checkSheetExtra = crowded("sheetPr");
    set.push_back({"attributes-in-a-sheet.xlsx", xlsxForm(sheet), {"Таблица \"T_Check\" не прочитана", "xl/worksheets/sheet2.xml", tooMany[0]}});

    XlsxShape workbook = plainShape();
    workbook.workbookExtra = crowded("fileVersion");
    set.push_back({"attributes-in-workbook-xml.xlsx", xlsxForm(workbook), {"xl/workbook.xml: " + tooMany[0]}});

    XlsxShape rels = plainShape();
    rels.relsExtra = crowded("Relationship");
    set.push_back({"attributes-in-workbook-rels.xlsx", xlsxForm(rels), {"xl/_rels/workbook.xml.rels: " + tooMany[0]}});

    XlsxShape strings = plainShape();
    strings.stringsBefore = "<si><t>Раздел 1</t></si>" + crowded("si");
    // "Раздел 1" is entry 0 and the crowded `<si>` entry 1, which makes the name string entry 2.
    strings.nameIndex = 2;
    set.push_back({"attributes-in-shared-strings.xlsx", xlsxForm(strings), {"xl/sharedStrings.xml: " + tooMany[0]}});

    XlsxShape styles = plainShape();
    styles.stylesExtra = crowded("numFmts");
    // Gives the numbers of the checks an `s="1"` attribute, so that reading them calls for the
    // formats.
    styles.numberStyle = "1";
    set.push_back({"attributes-in-styles.xlsx", xlsxForm(styles), {"xl/styles.xml: " + tooMany[0]}});

    set.push_back({"attributes-in-content-xml.ods", odsForm(crowded("office:scripts"), odsCheckRow(odsCell("Итог")), 1), {"content.xml: " + tooMany[0]}});

    XlsxShape shared = plainShape();
    // The letters are stored once but shown by 1000 cells. 16 MiB is 16,777,216 bytes: sixteen
    // copies of a million letters still fit, the seventeenth goes over.
    shared.nameString = kLongText;
    shared.checks = kChecksShowingIt;
    set.push_back({"one-shared-string-in-every-check.xlsx", xlsxForm(shared),
                   {"Таблица \"T_Check\" не прочитана: ячейки диапазона показывают больше 16 МиБ текста"}});

    // One row element repeated 255 times, with the million letters in an attribute of its name
    // cell. The repeat and the count passed to `odsForm` are both 255, so the range ends at row
    // 256 and covers all the repeats.
    set.push_back({"one-text-in-repeated-rows.ods",
                   odsForm({}, odsCheckRow("<table:table-cell office:value-type=\"string\" office:string-value=\"" + kLongText + "\"/>", "255"), 255),
                   {"Таблица \"T_Check\" не прочитана", "лист «Контроль», повторённые ячейки дают больше 16 МиБ текста"}});
    return set;
}

// Each entry is a label, the SQL and the text expected in its refusal. The row counts below are
// those of the form from `writeStatementForm`, with its 30 checks.
std::vector<HostileStatement> hostileStatements() {
    std::string cross = "SELECT COUNT(*) FROM T_Check a";
    // With `a` that makes eight copies of T_Check: 30 to the eighth power, about 656 billion
    // combinations. COUNT(*) returns a single row, so no limit on the size of a result would stop
    // it.
    for (const char* alias : {"b", "c", "d", "e", "f", "g", "h"}) cross += std::string(", T_Check ") + alias;
    // Each REPLACE makes its text ten times longer: a gigabyte from one letter.
    std::string growing = "'x'";
    // Each turn wraps the previous call, so the innermost runs first. Seven turns give ten million
    // letters, under 32 MiB; the eighth gives a hundred million and goes over.
    for (int i = 0; i < 9; ++i) growing = "REPLACE(" + growing + ", 'x', 'xxxxxxxxxx')";
    std::string sorted = "SELECT a.Name FROM T_Check a, T_Check b ORDER BY ";
    std::string megabytes = "'x'";
    // Six turns stop at a million letters, well below the 32 MiB limit on one text. It is the sort
    // that is too big: 30 × 30 rows with a key of a megabyte each come to some 900 MB.
    for (int i = 0; i < 6; ++i) megabytes = "REPLACE(" + megabytes + ", 'x', 'xxxxxxxxxx')";
    sorted += megabytes + " & a.ID_Check & b.ID_Check";
    // Keys of a thousand letters, alike but for their ends: each comparison of the sort goes
    // through them all, within one of SQLite's steps.
    std::string kilobyte = "'x'";
    // Three turns give a thousand letters. The 27,000 rows of three joined copies need only some
    // 30 MB of keys, so this case is about the work of comparing them, not about memory.
    for (int i = 0; i < 3; ++i) kilobyte = "REPLACE(" + kilobyte + ", 'x', 'xxxxxxxxxx')";
    const std::string alike =
        "SELECT a.Name FROM T_Check a, T_Check b, T_Check c ORDER BY " + kilobyte + " & a.Name & b.Name & c.Name";
    // `randomblob` and `zeroblob` are SQLite's own functions, yet the expected text calls them
    // unknown. It repeats the name as the statement spells it, hence ZEROBLOB in capitals.
    return {
        {"a sort of long keys alike but for their ends", alike, "слишком много работы"},
        {"a tokenizer's address", "SELECT fts3_tokenizer('simple') FROM Data_Adr", "Неизвестная функция \"fts3_tokenizer\""},
        {"a gigabyte of random bytes", "SELECT randomblob(1000000000) FROM Data_Adr", "Неизвестная функция \"randomblob\""},
        {"a gigabyte of zeros", "SELECT ZEROBLOB(1000000000) FROM Data_Adr", "Неизвестная функция \"ZEROBLOB\""},
        {"a cross join without end", cross, "слишком много работы"},
        {"a text grown past any cell", "SELECT " + growing + " FROM Data_Adr", "длиннее 32 МиБ"},
        {"a sort of megabyte keys", sorted, "не хватает памяти"},
    };
}

void writeStatementForm(const std::filesystem::path& path) {
    CellRows checks{{"ID_Form", "ID_Section", "ID_Rule", "ID_Check", "Name", "Result"}};
    // The number of checks sets the cost of the joins in `hostileStatements`; fewer rows could let
    // some of them finish. ID_Check and Name differ from row to row, and Result alternates, 1 for
    // odd numbers and 0 for even.
    for (int i = 1; i <= 30; ++i) checks.push_back({1, 1, 1, i, "Раздел 1: проверка " + std::to_string(i), i % 2});
    FormWorkbookSpec layout;
    // A single row under the head, so a statement that selects from Data_Adr works out its
    // expression once.
    layout.table("Data_Adr", "Титул", "A1", {{"ID_Element", "Name", "Val"}, {"P_OKUD", "Код формы по ОКУД: ", "0606024"}});
    layout.table("T_Check", "Контроль", "A1", checks);
    writeFormXlsx(path, layout);
}

// The members go into the zip as they were built, without the spreadsheet writer that
// `writeStatementForm` uses.
void writeHostileWorkbook(const std::filesystem::path& folder, const HostileWorkbook& workbook) {
    writeZip(folder / workbook.fileName, workbook.members);
}

}  // namespace terv::testsupport
