/*
 * Pins how values become text and how text is read back as a number. The two directions differ in
 * strictness: printing follows the locale it is given, while parseNumber accepts either decimal
 * mark but only when the whole text is a number. plainNumberText is the narrower step, which takes
 * its marks from the caller and returns a spelling with a dot. The Value tests then check which
 * kind of text each kind of value gives, and where null raises.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "workbookdb/errors.h"
#include "workbookdb/value.h"
#include "workbookdb/value_text.h"

namespace terv::workbookdb {
namespace {

// The defaults are already the Russian settings, so a change to the defaults shows up in these
// tests.
platform::LocaleSettings russian() {
    platform::LocaleSettings s;  // dd.MM.yyyy, ".", ":", leading zero, 24 hours, ","
    return s;
}

platform::LocaleSettings american() {
    platform::LocaleSettings s;
    s.shortDatePattern = "M/d/yyyy";
    s.dateSeparator = "/";
    s.hourLeadingZero = false;
    s.twelveHourClock = true;
    s.decimalSeparator = ".";
    return s;
}

TEST(NumberToText, IntegralWithoutFractionOtherwiseFifteenDigits) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {606024, "606024"},
        {-3, "-3"},
        {0, "0"},
        {-0.0, "0"},
        {2.5, "2,5"},
        {0.1 + 0.2, "0,3"},  // 15 significant digits hide the binary noise
        {1.0 / 3, "0,333333333333333"},
        {12345.678, "12345,678"},
        {-0.0001, "-0,0001"},
        {0.00001, "1E-05"},
        {1.5e-7, "1,5E-07"},
        {999999999999999, "999999999999999"},
        {1e15, "1E+15"},
        {123456789012345678.0, "1,23456789012346E+17"},
        {1e300, "1E+300"},
    };
    for (const auto& c : cases) EXPECT_EQ(numberToText(c.value, russian()), c.text) << c.value;
    EXPECT_EQ(numberToText(2.5, american()), "2.5");
    platform::LocaleSettings wide;
    wide.decimalSeparator = "٫";  // a separator of more than one byte
    EXPECT_EQ(numberToText(-2.25, wide), "-2٫25");
}

TEST(NumberToText, NonFiniteNumbersDoNotCrash) {
    EXPECT_EQ(numberToText(std::numeric_limits<double>::infinity(), russian()), "Inf");
    EXPECT_EQ(numberToText(-std::numeric_limits<double>::infinity(), russian()), "-Inf");
    EXPECT_EQ(numberToText(std::nan(""), russian()), "NaN");
}

// Day 0 is 30.12.1899, so serial 1 is 31.12.1899 and 60 is 28.02.1900. The fraction counts forward
// from midnight even below zero: -1.5 is day -1, 29.12.1899, at 12:00. Time is rounded to seconds
// before the day is fixed, so 45366.99999999, under a millisecond short of midnight, becomes the
// next day without a time. Above 2958465, the last day of 9999, the plain number is printed.
TEST(DateTimeToText, ShortDateAndTimeWhenThereIsOne) {
    const struct {
        double serial;
        const char* russianText;
        const char* americanText;
    } cases[] = {
        {45366, "15.03.2024", "3/15/2024"},
        {45366.4375, "15.03.2024 10:30:00", "3/15/2024 10:30:00 AM"},
        {45366.75, "15.03.2024 18:00:00", "3/15/2024 6:00:00 PM"},
        {45366 + 3661.0 / 86400, "15.03.2024 01:01:01", "3/15/2024 1:01:01 AM"},
        {0.5, "12:00:00", "12:00:00 PM"},  // a pure time
        {0, "00:00:00", "12:00:00 AM"},
        {1, "31.12.1899", "12/31/1899"},
        {60, "28.02.1900", "2/28/1900"},       // no phantom 29 February
        {45366.99999999, "16.03.2024", "3/16/2024"},  // rounds to the next midnight
        {-1.5, "29.12.1899 12:00:00", "12/29/1899 12:00:00 PM"},
        {2958465, "31.12.9999", "12/31/9999"},
        {3e6, "3000000", "3000000"},  // no date any spreadsheet shows
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dateTimeToText(c.serial, russian()), c.russianText) << c.serial;
        EXPECT_EQ(dateTimeToText(c.serial, american()), c.americanText) << c.serial;
    }
}

TEST(ParseNumber, ReadsTextsThatAreEntirelyANumber) {
    const struct {
        const char* text;
        double value;
    } accepted[] = {
        {"42", 42},     {" 42 ", 42},   {"\t-3.5\t", -3.5}, {"2,5", 2.5},     {"+7", 7},     {"1e3", 1000},
        {"1E-2", 0.01}, {".5", 0.5},    {"5.", 5},          {"0606024", 606024}, {"-0", 0}, {"00,250", 0.25},
    };
    for (const auto& c : accepted) {
        const auto n = parseNumber(c.text);
        // An assertion and not an expectation, because the next line dereferences the result.
        ASSERT_TRUE(n.has_value()) << c.text;
        EXPECT_DOUBLE_EQ(*n, c.value) << c.text;
    }
    // Spaces and tabs around a number are accepted, but a line feed or a no-break space is not.
    // The no-break space is a separate literal because the 5 after it would otherwise be read as
    // part of the hexadecimal escape.
    const char* const refused[] = {"",    " ",   "abc", "1 000", "1,000.5", "1.2.3", "inf", "nan",  "0x1A", "1e",
                                   "--1", "5%",  "1e999", "-",   ".",       "12a",   "a12", "١٢", "\xC2\xA0" "5", "5\n"};
    for (const char* text : refused) EXPECT_FALSE(parseNumber(text).has_value()) << text;
}

// The common part of the SQL layer's reading (either mark) and the formula engine's (the
// locale's mark alone): which marks count is the caller's, and the rest is written out for
// strtod and from_chars alike.
TEST(PlainNumberText, TakesOnlyTheMarksItIsGiven) {
    // The plus sign is dropped because from_chars does not accept one. Blanks are refused here
    // although parseNumber allows them, so trimming is the caller's task. With no marks given,
    // only numbers without a fraction mark pass: 007 does, 0,1 does not.
    const struct {
        const char* text;
        const char* marks;
        const char* plain;  // nullptr: not a number with those marks
    } cases[] = {
        {"+12,5", ",", "12.5"},   {"12,5", ".", nullptr},   {"12.5", ",", nullptr},  {"12.5", ".,", "12.5"},
        {"-1,5e+3", ",", "-1.5e+3"}, {"1,5,", ",", nullptr},  {"1e", ".", nullptr},   {"", ".", nullptr},
        {"-", ",", nullptr},      {" 5", ".", nullptr},     {"007", "", "007"},      {"0,1", "", nullptr},
    };
    for (const auto& c : cases) {
        const auto plain = plainNumberText(c.text, c.marks);
        if (c.plain == nullptr) {
            EXPECT_FALSE(plain.has_value()) << '"' << c.text << "\" with \"" << c.marks << '"';
        } else {
            EXPECT_EQ(plain, std::optional<std::string>(c.plain)) << '"' << c.text << "\" with \"" << c.marks << '"';
        }
    }
}

TEST(ValueText, NullRaisesOnlyWhenTextIsDemanded) {
    const Value null;
    // An empty text given to text() becomes null; emptyText() is the way to get a text that is
    // present but empty.
    EXPECT_TRUE(Value::text("").isNull());
    EXPECT_THROW(null.toText(russian()), NullValueError);
    EXPECT_EQ(null.asText(russian()), "");
    EXPECT_FALSE(Value::emptyText().isNull());
    EXPECT_EQ(Value::emptyText().toText(russian()), "");
}

TEST(ValueText, EachKindPrintsItsOwnWay) {
    // A text keeps its leading zero, while the same digits held as a number lose it.
    EXPECT_EQ(Value::text("0606024").toText(russian()), "0606024");
    EXPECT_EQ(Value::number(606024).toText(russian()), "606024");
    EXPECT_EQ(Value::number(0.5).toText(russian()), "0,5");
    EXPECT_EQ(Value::boolean(true).toText(russian()), "ИСТИНА");
    EXPECT_EQ(Value::boolean(false).toText(russian()), "ЛОЖЬ");
    EXPECT_EQ(Value::dateTime(45366.5).toText(russian()), "15.03.2024 12:00:00");
}

}  // namespace
}  // namespace terv::workbookdb
