// The small grammars inside an .xlsx package: references of defined names and cells,
// relationship targets, number format codes, ISO dates and escaped characters.
#include "workbookdb/formats/xlsx/sheet_reader.h"
#include "workbookdb/formats/xlsx/strings.h"
#include "workbookdb/formats/xlsx/styles.h"
#include "workbookdb/formats/xlsx/workbook_part.h"

#include <gtest/gtest.h>

namespace terv::formats::xlsx {
namespace {

// Runs each small parser over a table of inputs and compares the results directly, with no package
// on disk. Ranges are zero-based, rows before columns and both ends included, so A1:C20 is {0, 0,
// 19, 2}. Area references and dates come back as optionals, cell references as a status with a
// position filled in, and relationship targets as a member name that is empty on refusal. The
// tests are independent of one another.
TEST(AreaReference, ReadsOneRectangleOnOneSheet) {
    struct Case {
        const char* formula;
        const char* sheet;
        CellRange range;
    };
    const Case cases[] = {
        {"'Лист 1'!$A$1:$C$20", "Лист 1", {0, 0, 19, 2}},
        {"Sheet1!A1:C20", "Sheet1", {0, 0, 19, 2}},
        {"=Sheet1!$A$1", "Sheet1", {0, 0, 0, 0}},
        {"Sheet1!$A1:C$2", "Sheet1", {0, 0, 1, 2}},
        {"'It''s ''here'''!$B$2", "It's 'here'", {1, 1, 1, 1}},
        {"'Sheet!1'!a1:b2", "Sheet!1", {0, 0, 1, 1}},
        {"Титул!$XFD$1048576", "Титул", {kMaxRows - 1, kMaxCols - 1, kMaxRows - 1, kMaxCols - 1}},
        {"Sheet1!$C$9:$A$2", "Sheet1", {1, 0, 8, 2}},
        {"Sheet1!$B:$D", "Sheet1", {0, 1, kMaxRows - 1, 3}},
        {"Sheet1!B:B", "Sheet1", {0, 1, kMaxRows - 1, 1}},
        {"Sheet1!$3:$1", "Sheet1", {0, 0, 2, kMaxCols - 1}},
        {" Sheet1!$A$1:$B$2 ", "Sheet1", {0, 0, 1, 1}},
    };
    // The optional is asserted first, since the comparisons below dereference it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        const auto area = parseAreaReference(c.formula);
        ASSERT_TRUE(area.has_value());
        EXPECT_EQ(area->sheetName, c.sheet);
        EXPECT_EQ(area->range, c.range);
    }
}

TEST(AreaReference, RefusesEverythingThatIsNotOneRectangleOfThisWorkbook) {
    // The limits are probed one step out: XFE follows the last column XFD, and 1048577 follows the
    // last row 1048576. Mixed ends such as $A:$3 or A1:B form no rectangle.
    const char* const cases[] = {
        "#REF!",
        "Sheet1!#REF!",
        "Sheet1!$A$1:#REF!",
        "[1]Sheet1!$A$1",
        "'[Книга.xlsx]Лист1'!$A$1",
        "Sheet1:Sheet3!$A$1",
        "Sheet1!$A$1,Sheet1!$B$2",
        "Sheet1!$A$1:$B$2 Sheet1!$B$1",
        "SUM(Sheet1!$A$1:$A$3)",
        "Sheet1!$A$1+1",
        "0.5",
        "\"текст\"",
        "$A$1",
        "!$A$1",
        "''!$A$1",
        "'Незакрытая!$A$1",
        "Sheet1!",
        "Sheet1!$A:$3",
        "Sheet1!A1:B",
        "Sheet1!XFE1",
        "Sheet1!A1048577",
        "Sheet1!A0",
        "Sheet1!AAAAA1",
        "Sheet1!A99999999999",
        "Sheet1!R1C1",
        "",
    };
    for (const char* formula : cases) EXPECT_FALSE(parseAreaReference(formula).has_value()) << formula;
}

TEST(CellReference, TellsMalformedFromBeyondTheSheet) {
    struct Case {
        const char* text;
        ReferenceStatus status;
        std::uint32_t row, col;
    };
    // Column letters count in base 26 without a zero: AA is 26 + 1 = 27, or 26 from zero. A
    // well-formed reference outside the sheet, row 0 included, is BeyondSheet, but a row number as
    // long as 99999999999999 is Malformed.
    const Case cases[] = {
        {"A1", ReferenceStatus::Ok, 0, 0},
        {"$B$3", ReferenceStatus::Ok, 2, 1},
        {"xfd1048576", ReferenceStatus::Ok, kMaxRows - 1, kMaxCols - 1},
        {"AA10", ReferenceStatus::Ok, 9, 26},
        {"XFE1", ReferenceStatus::BeyondSheet, 0, 0},
        {"A1048577", ReferenceStatus::BeyondSheet, 0, 0},
        {"ZZZZ1", ReferenceStatus::BeyondSheet, 0, 0},
        {"A0", ReferenceStatus::BeyondSheet, 0, 0},
        {"A", ReferenceStatus::Malformed, 0, 0},
        {"1", ReferenceStatus::Malformed, 0, 0},
        {"A1B", ReferenceStatus::Malformed, 0, 0},
        {"A-1", ReferenceStatus::Malformed, 0, 0},
        {"", ReferenceStatus::Malformed, 0, 0},
        {"A99999999999999", ReferenceStatus::Malformed, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CellPosition position;
        EXPECT_EQ(parseCellReference(c.text, position), c.status);
        // In the other cases the zeros in the table are fillers, and the position is not checked.
        if (c.status == ReferenceStatus::Ok) {
            EXPECT_EQ(position.row, c.row);
            EXPECT_EQ(position.col, c.col);
        }
    }
}

TEST(RelationshipTarget, ResolvesAgainstTheSourcePartsFolder) {
    struct Case {
        const char* source;
        const char* target;
        const char* member;
    };
    // The source's file name is dropped and the target is walked from there: xl/ with
    // ./a/./b/../sheet.xml gives xl/a/sheet.xml. Climbing above the package root gives an empty
    // name.
    const Case cases[] = {
        {"xl/workbook.xml", "worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
        {"xl/workbook.xml", "/xl/worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
        {"xl/workbook.xml", "../data/sheet.xml", "data/sheet.xml"},
        {"xl/workbook.xml", "./a/./b/../sheet.xml", "xl/a/sheet.xml"},
        {"xl/workbook.xml", "worksheets/my%20sheet.xml", "xl/worksheets/my sheet.xml"},
        {"xl/workbook.xml", "worksheets\\sheet1.xml", "xl/worksheets/sheet1.xml"},
        {"xl/workbook.xml", "../../outside.xml", ""},
        {"workbook.xml", "sheet.xml", "sheet.xml"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolveTarget(c.source, c.target), c.member) << c.target;
}

TEST(IsoDate, BecomesA1900SystemSerial) {
    struct Case {
        const char* text;
        double serial;
    };
    // Serial 60 belongs to 29 February 1900, a day that never existed but that the 1900 system
    // counts, hence 59 for 28 February and 61 for 1 March. A zone offset does not shift the time:
    // 18:00+03:00 stays 0.75. A time alone is a bare fraction.
    const Case cases[] = {
        {"2024-03-05", 45356},
        {"2024-03-05T06:00:00", 45356.25},
        {"2024-03-05T06:00:00.5Z", 45356.25 + 0.5 / 86400},
        {"2024-03-05T18:00:00+03:00", 45356.75},
        {"2024-03-05T12:00", 45356.5},
        {"1900-01-01", 1},
        {"1900-02-28", 59},
        {"1900-03-01", 61},
        {"1904-01-01", 1462},
        {"2000-02-29", 36585},
        {"12:00:00", 0.5},
    };
    for (const auto& c : cases) {
        const auto serial = isoDateToSerial(c.text);
        ASSERT_TRUE(serial.has_value()) << c.text;
        EXPECT_DOUBLE_EQ(*serial, c.serial) << c.text;
    }
    // Days are checked against the month and leap year, and a date before serial 1 is refused, as
    // is a space in place of the T.
    for (const char* bad : {"", "2024", "2024-13-01", "2023-02-29", "2024-04-31", "1899-12-31", "2024-03-05 06:00",
                            "2024-03-05T25:00", "2024-03-05Tx", "05.03.2024", "2024-3-5"})
        EXPECT_FALSE(isoDateToSerial(bad).has_value()) << bad;
}

TEST(EscapedText, DecodesCharacterEscapes) {
    struct Case {
        const char* stored;
        const char* text;
    };
    // Decoded text is not scanned again: _x005F_ yields an underscore, and the x000D_ after it
    // stays literal. A lone surrogate, a bad hex digit or a missing final underscore leaves the
    // text as it was.
    const Case cases[] = {
        {"a_x000D_b", "a\rb"},
        {"_x005F_x000D_", "_x000D_"},
        {"_x0416_", "Ж"},
        {"_x000d__x000a_", "\r\n"},
        {"_xD800_", "_xD800_"},
        {"_x00G1_", "_x00G1_"},
        {"_x0041", "_x0041"},
        {"snake_case_x", "snake_case_x"},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeEscapedText(c.stored), c.text) << c.stored;
}

}  // namespace
}  // namespace terv::formats::xlsx
