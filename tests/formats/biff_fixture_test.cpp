// The committed .xls/.xlt fixtures, written by LibreOffice, read through the BIFF reader and
// through format detection: every sheet, name and cell the other layers rely on.

#include "tests/formats/compound_file_builder.h"
#include "workbookdb/formats/biff/reader.h"
#include "workbookdb/formats/biff/reader.h"
#include "workbookdb/formats/biff/compound_file.h"
#include "workbookdb/formats/format_error.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace terv::formats {
namespace {

using testing::Bytes;

// Opens workbooks from disk, looks up a defined name, reads its rectangle and compares the cells
// with tables written out in the tests. The expected values are literal, so the tests check the
// BIFF8 reader itself and not its agreement with another one. nameOf and readName turn a name into
// a sheet and a range, and expectCells compares the result. One test opens the same files through
// format detection as well, and the last one damages a single record in memory and wraps the
// stream again to see how far a read goes.
std::string fixturePath(const std::string& name) { return std::string(TERV_FIXTURES_DIR) + "/xls/" + name; }

// Expected cells, written the way the tables below read best.
struct Want {
    CellKind kind = CellKind::Empty;
    double number = 0;
    std::string text;
};
Want T(const std::string& text) { return Want{CellKind::Text, 0, text}; }
Want N(double value) { return Want{CellKind::Number, value, {}}; }
Want D(double serial) { return Want{CellKind::DateTime, serial, {}}; }
Want B(bool value) { return Want{CellKind::Boolean, value ? 1.0 : 0.0, {}}; }
Want E(const std::string& name) { return Want{CellKind::Error, 0, name}; }
const Want X{};  // empty

std::string describe(CellKind kind, double value, std::string_view text) {
    // The position of a name is the numeric value of its CellKind, so the two lists must change
    // together.
    static const char* kinds[] = {"Empty", "Text", "Number", "Boolean", "DateTime", "Error"};
    char number[64];
    std::snprintf(number, sizeof number, "%.17g", value);
    // Keeps failure messages short for texts of thousands of characters. The cut is by bytes and
    // may split a two-byte Cyrillic letter. expectCells compares the full texts itself, so there
    // the cut touches just the message.
    const std::string shown = text.size() > 40 ? std::string(text.substr(0, 40)) + "…" : std::string(text);
    return std::string(kinds[static_cast<int>(kind)]) + "(" + number + ", \"" + shown + "\")";
}
std::string describe(const Cell& c) { return describe(c.kind(), c.number(), c.text()); }
std::string describe(const Want& w) { return describe(w.kind, w.number, w.text); }

void expectCells(const RangeData& data, const std::vector<std::vector<Want>>& rows) {
    ASSERT_EQ(data.range.rowCount(), rows.size());
    for (std::uint32_t r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(data.range.colCount(), rows[r].size()) << "row " << r;
        for (std::uint32_t c = 0; c < rows[r].size(); ++c) {
            const Cell& got = data.at(r, c);
            const Want& want = rows[r][c];
            // Kind and text must match exactly, and so must numbers, down to values like 1e-300.
            // Dates may differ by less than 1e-9 of a day, under a tenth of a millisecond, because
            // a time of day such as 13.75 / 24 has no exact binary form.
            const bool same = got.kind() == want.kind && got.text() == want.text &&
                              (want.kind == CellKind::DateTime ? std::abs(got.number() - want.number) < 1e-9
                                                               : got.number() == want.number);
            EXPECT_TRUE(same) << "row " << r << " col " << c << ": got " << describe(got) << ", want " << describe(want);
        }
    }
}

// Returns a reference into the workbook's own list, so the workbook must outlive it. The first
// name that matches byte for byte wins; a missing one throws and ends the test, which spares the
// callers a check.
const DefinedName& nameOf(const Workbook& wb, const std::string& name) {
    for (const auto& n : wb.definedNames())
        if (n.name == name) return n;
    throw std::runtime_error("no defined name " + name);
}

// Row and column numbers in the result count from the name's corner: for Data_Adr, which starts in
// row 2 of its sheet, at(1, 0) is the sheet's row 3.
RangeData readName(Workbook& wb, const std::string& name) {
    const DefinedName& n = nameOf(wb, name);
    return wb.readRange(n.sheetIndex, n.range);
}

TEST(BiffFixtures, RecognisedFormListsItsSheetsAndRectangularNames) {
    auto wb = openBiffWorkbook(fixturePath("form-recognised.xls"));
    EXPECT_EQ(wb->sheetNames(), (std::vector<std::string>{"Титул формы", "Контроль", "Разное", "Журнал"}));
    // Not listed: Local_Name (scoped to a sheet), Rate (a constant), Ext_Name (another
    // workbook), Ref_Error (#REF!), Span_Name (two sheets), Two_Areas (a union).
    const std::vector<DefinedName> want = {
        {"Data_Adr", 0, {2, 0, 8, 2}},        {"Journal", 3, {0, 0, 100, 1}},
        {"Long", 2, {0, 5, 4, 5}},            {"Mixed", 2, {0, 0, 16, 3}},
        {"OKUD_Cell", 0, {3, 2, 3, 2}},       {"T_Check", 1, {0, 0, 6, 5}},
        {"Итоги_проверок", 1, {1, 7, 6, 8}},
    };
    ASSERT_EQ(wb->definedNames().size(), want.size());
    // Compared by position, so the order of the list is part of what is expected and not just its
    // content.
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(wb->definedNames()[i].name, want[i].name);
        EXPECT_EQ(wb->definedNames()[i].sheetIndex, want[i].sheetIndex) << want[i].name;
        EXPECT_EQ(wb->definedNames()[i].range, want[i].range) << want[i].name;
    }
}

TEST(BiffFixtures, RecognisedFormDataAdrKeepsEachCellsType) {
    auto wb = openBiffWorkbook(fixturePath("form-recognised.xls"));
    // The name covers rows 2 to 8 and columns 0 to 2, hence seven rows of three. The form code is
    // a text cell here and must keep its leading zero.
    expectCells(readName(*wb, "Data_Adr"), {
        {T("ID_Element"), T("Name"), T("Val")},
        {T("P_OKUD"), T("Код формы по ОКУД"), T("0606024")},
        {T("P_FormName"), T("Форма: "), T("Сведения о численности и оплате труда")},
        {T("P_Name"), T("Организация: "), T("ООО «Ромашка»")},
        {T("P_Date"), T("Дата составления"), D(45366)},  // 15.03.2024
        {T("P_Count"), T("Число работников"), N(42)},
        {T("P_Signed"), T("Подписано"), B(true)},
    });
    // The same cell as the code above: row 3 of the sheet is row 1 of Data_Adr.
    expectCells(readName(*wb, "OKUD_Cell"), {{T("0606024")}});
}

TEST(BiffFixtures, RecognisedFormChecksCarryTheirCachedResults) {
    auto wb = openBiffWorkbook(fixturePath("form-recognised.xls"));
    // In this table the form code is a number, so it has no leading zero, unlike the text
    // "0606024" in Data_Adr.
    const Want id = N(606024);
    expectCells(readName(*wb, "T_Check"), {
        {T("id_form"), T("ID_SECTION"), T("Id_Rule"), T("ID_Check"), T("name"), T("RESULT")},
        {id, N(2), N(1), N(1), T("Раздел 2: строка 01 должна быть равна сумме строк 02–05"), N(1)},
        {id, N(1), N(2), N(1), T("Раздел 1: графа 3 не меньше графы 4"), N(2)},
        {id, N(1), N(1), N(2), T("Раздел 1: итог по строке 10"), X},  // the formula gave ""
        {id, N(1), N(1), N(1), T("Раздел 1: заполнены обязательные реквизиты"), N(0)},
        {id, N(2), N(1), N(0), T("Раздел 2: контрольная сумма"), N(1.5)},
        {id, N(1), N(10), N(1), T("Раздел 1: правило 10"), N(0)},
    });
}

TEST(BiffFixtures, RecognisedFormMixedTableCoversEveryCellKind) {
    auto wb = openBiffWorkbook(fixturePath("form-recognised.xls"));
    // The third column goes through the kinds of cell and the fourth through numbers of different
    // size and precision. A formula that gives an empty text and a cell with nothing in it must
    // both come back as Empty, while #N/A stays an error.
    expectCells(readName(*wb, "Mixed"), {
        {T("Вид"), X, T("Значение"), T("Число")},  // the second header is blank
        {T("текст"), T("заметка"), T("Привет, мир"), N(42)},
        {T("число"), X, N(3.25), N(-7)},
        {T("дата"), X, D(45366), N(0.5)},
        {T("дата и время"), X, D(45366 + 13.75 / 24), N(12.34)},
        {T("время"), X, D(0.5), N(1234567890123)},
        {T("истина"), X, B(true), N(3.14159265358979)},
        {T("ложь"), X, B(false), N(-0.01)},
        {T("ошибка"), X, E("#DIV/0!"), N(1e-300)},
        {T("формула-текст"), X, T("abcгде"), X},
        {T("формула-логическое"), X, B(true), X},
        {T("формула-число"), X, N(42), X},
        {T("формула-дата"), X, D(43861), X},  // 31.01.2020
        {T("пустой текст"), X, X, X},
        {T("пусто"), X, X, X},
        {T("нет данных"), X, E("#N/A"), X},
        {T("ряд"), N(1), N(2), N(3)},
    });
}

TEST(BiffFixtures, LongStringsSurviveTheSplitsOfTheirRecords) {
    // The texts are rebuilt by counting, and each is too long for one BIFF8 record of at most 8224
    // bytes. The Latin one has 260 pieces of 37 characters, 9620 bytes at one byte each; the
    // Cyrillic one has 140 pieces of 39, 10920 bytes at two each. The mixed one puts both
    // alphabets into one string, which needs two bytes for each character.
    std::string latin, cyrillic, mixed;
    for (int i = 0; i < 260; ++i) {
        char piece[64];
        std::snprintf(piece, sizeof piece, "Line %04d of a long compressed text. ", i);
        latin += piece;
    }
    for (int i = 0; i < 140; ++i) {
        // Larger than the Latin buffer because Cyrillic letters take two bytes in UTF-8: a piece
        // has 39 characters but 67 bytes. snprintf would cut a longer one without an error, and
        // the comparison would then fail.
        char piece[96];
        std::snprintf(piece, sizeof piece, "Строка %04d длинного текста по-русски. ", i);
        cyrillic += piece;
    }
    for (int i = 0; i < 300; ++i) {
        char piece[96];
        std::snprintf(piece, sizeof piece, "Latin part %03d кириллица %03d ", i, i);
        mixed += piece;
    }
    std::string zhe;
    for (int i = 0; i < 5000; ++i) zhe += "Ж";  // a formula's text result: a STRING record with CONTINUE

    auto wb = openBiffWorkbook(fixturePath("form-recognised.xls"));
    expectCells(readName(*wb, "Long"), {{T("Длинные строки")}, {T(latin)}, {T(cyrillic)}, {T(mixed)}, {T(zhe)}});
}

TEST(BiffFixtures, RectanglesAcrossRowBlocksHoldExactlyTheirCells) {
    auto wb = openBiffWorkbook(fixturePath("form-recognised.xls"));
    // Builds the expected rows from first to last, both included. Row 0 is the header and row r
    // holds the number r, so a row read from the wrong place shows up at once.
    auto rows = [](std::uint32_t first, std::uint32_t last) {
        std::vector<std::vector<Want>> out;
        for (std::uint32_t r = first; r <= last; ++r)
            out.push_back(r == 0 ? std::vector<Want>{T("Запись"), T("Номер")}
                                 : std::vector<Want>{T("Запись " + std::to_string(r)), N(r)});
        return out;
    };
    expectCells(readName(*wb, "Journal"), rows(0, 100));
    // Rows 31 to 33 cross from the first block, rows 0 to 31, into the second.
    expectCells(wb->readRange(3, CellRange{31, 0, 33, 1}), rows(31, 33));  // LibreOffice's blocks hold 32 rows
    // Row 64 is the first row of the third block, read alone.
    expectCells(wb->readRange(3, CellRange{64, 0, 64, 1}), rows(64, 64));
    // Outside the used area the cells are empty, not an error.
    expectCells(wb->readRange(3, CellRange{100, 1, 102, 3}), {{N(100), X, X}, {X, X, X}, {X, X, X}});
}

TEST(BiffFixtures, UsedAreaStartsAtA1AndEndsAtTheLastCell) {
    auto wb = openBiffWorkbook(fixturePath("form-recognised.xls"));
    const RangeData title = wb->readRange(0, std::nullopt);
    EXPECT_EQ(title.range, (CellRange{0, 0, 8, 2}));
    EXPECT_EQ(title.at(0, 0).text(), "Сведения о численности и оплате труда работников");
    // An empty cell inside the used area is still part of the result.
    EXPECT_EQ(title.at(1, 0).kind(), CellKind::Empty);
    // The table of checks ends at column 5, but Итоги_проверок reaches column 8 on the same sheet,
    // and the used area has to cover both.
    EXPECT_EQ(wb->readRange(1, std::nullopt).range, (CellRange{0, 0, 6, 8}));
    EXPECT_EQ(wb->readRange(3, std::nullopt).range, (CellRange{0, 0, 100, 1}));
}

TEST(BiffFixtures, NumberCodeFormIn1904SystemGivesSerialsOf1900) {
    auto wb = openBiffWorkbook(fixturePath("form-number-code.xls"));
    EXPECT_EQ(wb->sheetNames(), (std::vector<std::string>{"Титул", "Проверки"}));
    const RangeData data = readName(*wb, "Data_Adr");
    EXPECT_EQ(data.at(1, 0).text(), "P_OKUD");
    // The date must come out as the same serial as in the other form, although this workbook
    // counts its days from 1904. The form code is a number here, so the zero in front is gone.
    expectCells(wb->readRange(0, CellRange{3, 2, 8, 2}),
                {{N(606024)}, {T("Сведения о численности и оплате труда")}, {T("ООО «Ромашка»")},
                 {D(45366)}, {N(42)}, {B(true)}});
    expectCells(readName(*wb, "T_Check"), {
        {T("id_form"), T("ID_SECTION"), T("Id_Rule"), T("ID_Check"), T("name"), T("RESULT")},
        {N(606024), N(1), N(1), N(1), T("Раздел 1: заполнены обязательные реквизиты"), N(0)},
        {N(606024), N(1), N(1), N(2), T("Раздел 1: итог по строке 10"), X},
    });
}

TEST(BiffFixtures, TemplateReadsLikeAWorkbook) {
    auto wb = openBiffWorkbook(fixturePath("form-template.xlt"));
    EXPECT_EQ(wb->sheetNames(), (std::vector<std::string>{"Титул формы", "Контроль"}));
    const RangeData data = readName(*wb, "Data_Adr");
    EXPECT_EQ(data.at(1, 2).text(), "0606024");
    // In the template the code and the form's name in rows 1 and 2 are not part of this check; the
    // values in rows 3 to 6, which a user fills in, must be Empty.
    for (std::uint32_t r = 3; r <= 6; ++r) EXPECT_EQ(data.at(r, 2).kind(), CellKind::Empty) << r;
    const RangeData checks = readName(*wb, "T_Check");
    for (std::uint32_t r = 1; r < checks.range.rowCount(); ++r) {
        // The kind has to be checked along with the value, since an empty cell also has the number
        // 0 and would pass the second line alone.
        EXPECT_EQ(checks.at(r, 5).kind(), CellKind::Number) << r;
        EXPECT_EQ(checks.at(r, 5).number(), 0) << r;
    }
}

TEST(BiffFixtures, FormatDetectionHandsOle2FilesToThisReader) {
    for (const char* name : {"form-recognised.xls", "form-number-code.xls", "form-template.xlt"}) {
        SCOPED_TRACE(name);
        auto direct = openBiffWorkbook(fixturePath(name));
        auto detected = openWorkbook(fixturePath(name));
        EXPECT_EQ(detected->sheetNames(), direct->sheetNames());
        const RangeData a = readName(*direct, "T_Check");
        const RangeData b = readName(*detected, "T_Check");
        // Guards the loop below, which uses one index for both results.
        ASSERT_EQ(a.cells.size(), b.cells.size());
        for (std::size_t i = 0; i < a.cells.size(); ++i) EXPECT_EQ(describe(a.cells[i]), describe(b.cells[i]));
    }
}

// The Workbook stream of a fixture, to be damaged and wrapped again.
Bytes fixtureStream(const std::string& name) { return CompoundFile(testing::readFixture(name)).readStream("Workbook"); }

// The offset of the first record of `type` whose body starts with `prefix`.
std::size_t findRecord(const Bytes& stream, std::uint16_t type, const Bytes& prefix = {}) {
    for (std::size_t at = 0; at + 4 <= stream.size();) {
        const std::uint16_t t = testing::get16(stream, at);
        const std::uint16_t len = testing::get16(stream, at + 2);
        // The length is tested before the bytes, so the comparison stays within the record's
        // stated body. With no prefix the first record of the type matches.
        if (t == type && len >= prefix.size() && std::equal(prefix.begin(), prefix.end(), stream.begin() + at + 4))
            return at;
        // Moves past the header and the body. A record without a body still advances by four
        // bytes, so the walk comes to an end.
        at += 4u + len;
    }
    throw std::runtime_error("record not found");
}

TEST(BiffFixtures, ARectangleStopsReadingAfterItsLastRow) {
    // A cell far below the rectangle is damaged: reading the rectangle never gets there,
    // reading the whole sheet does.
    Bytes stream = fixtureStream("form-recognised.xls");
    const std::size_t cell = findRecord(stream, 0x00FD, testing::BodyWriter().u16(89).u16(0).done());  // A90
    // The column follows the four header bytes and the two-byte row. The record keeps its length,
    // so the records after it are still found where they were.
    testing::put16(stream, cell + 4 + 2, 300);  // a column Excel 97–2003 cannot have
    // Opening succeeds despite the damage, because the cell is not looked at until a range reaches
    // it.
    auto wb = openBiffWorkbookBytes(testing::wrapWorkbook(stream));
    const RangeData top = wb->readRange(3, CellRange{0, 0, 9, 1});
    EXPECT_EQ(top.at(9, 0).text(), "Запись 9");
    // Both requests include row 89: the first has no limit and the second runs to row 95. The
    // refusal must come in either case, which shows that the earlier success was due to stopping
    // in time.
    for (const std::optional<CellRange>& rect : {std::optional<CellRange>{}, std::optional<CellRange>{CellRange{0, 0, 95, 1}}}) {
        try {
            wb->readRange(3, rect);
            ADD_FAILURE() << "the damaged cell was not reached";
        } catch (const FormatError& e) {
            EXPECT_EQ(e.kind(), FormatError::Kind::Damaged);
            EXPECT_NE(std::string(e.what()).find("за пределами листа"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace terv::formats
