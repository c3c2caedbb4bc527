// The evaluator over cells in memory: the cases the differential fixture cannot hold (circles,
// chains longer than the stack allows at once, what is read and how often, the clock, the
// settings, what cannot be computed), and a table of values the suites agree on.

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "tests/formulas/memory_source.h"

namespace terv::formulas::testing {
namespace {

std::string describe(const Value& v) {
    switch (v.kind) {
    case ValueKind::Number: {
        char b[64];
        std::snprintf(b, sizeof b, "%.15g", v.number);
        return b;
    }
    case ValueKind::Text: return "\"" + v.text + "\"";
    case ValueKind::Boolean: return v.number != 0 ? "TRUE" : "FALSE";
    case ValueKind::Error: return std::string(errorText(v.error));
    case ValueKind::Empty: return "empty";
    default: return "reference";
    }
}

// Sheet "Лист1": A1=1, A2=2, A3="3" (text), A4 empty, A5=TRUE, B1="Ёж", B2="ёж", B3="a*c",
// C1..C3 = 10, 20, 30; sheet "Итоги": A1=100. Name Ряд = Лист1!C1:C3.
void fill(MemorySource& s) {
    s.number(0, "A1", 1);
    s.number(0, "A2", 2);
    s.text(0, "A3", "3");
    s.boolean(0, "A5", true);
    s.text(0, "B1", "Ёж");
    s.text(0, "B2", "ёж");
    s.text(0, "B3", "a*c");
    s.number(0, "C1", 10);
    s.number(0, "C2", 20);
    s.number(0, "C3", 30);
    s.number(1, "A1", 100);
    s.error(0, "D1", "#N/A");
    s.name("Ряд", 0, "C1", "C3");
}

struct Case {
    const char* name;
    const char* formula;
    const char* expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name << ": " << c.formula; }

class Computes : public ::testing::TestWithParam<Case> {};

TEST_P(Computes, AsTheSuitesDo) {
    MemorySource source({"Лист1", "Итоги"});
    fill(source);
    source.formula(0, "Z2", GetParam().formula);
    Evaluator evaluator(source, EvaluatorOptions{});
    const CellResult& r = evaluator.cell(0, 1, 25);
    ASSERT_TRUE(r.computed) << r.why;
    EXPECT_EQ(describe(r.value), GetParam().expected) << GetParam().formula;
}

const Case kCases[] = {
    {"EmptyIsZero", "A4+1", "1"},
    {"EmptyIsEmptyText", "A4&\"x\"", "\"x\""},
    {"EmptyEqualsBoth", "AND(A4=0,A4=\"\")", "TRUE"},
    {"EmptyCellResultIsZero", "A4", "0"},
    {"TextNumberInArithmetic", "A3*2", "6"},
    {"TextNumberNotInSum", "SUM(A1:A3)", "3"},
    {"CyrillicCaseIgnored", "B1=B2", "TRUE"},
    {"CyrillicExactCase", "EXACT(B1,B2)", "FALSE"},
    {"OtherSheet", "Итоги!A1/4", "25"},
    {"OtherSheetCaseIgnored", "итоги!A1", "100"},
    {"UnknownSheetIsRefError", "Нет!A1", "#REF!"},
    {"Name", "SUM(Ряд)", "60"},
    {"UnknownNameIsNameError", "SUM(Нету)", "#NAME?"},
    {"WholeColumn", "SUM(C:C)", "60"},
    {"ImplicitIntersection", "C1:C3*2", "40"},
    {"ImplicitIntersectionMisses", "C1:D1*2", "#VALUE!"},
    {"ErrorPropagates", "D1+1", "#N/A"},
    {"IsNaOfError", "ISNA(D1)", "TRUE"},
    {"CountIfLeadingZeroNumber", "COUNTIF(C1:C3,\"<015\")", "1"},
    {"CountIfWildcardLiteral", "COUNTIF(B3,\"a~*c\")", "1"},
    {"CountIfWildcard", "COUNTIF(B1:B3,\"*\")", "3"},
    {"RoundHalfAway", "ROUND(2.5,0)+ROUND(-2.5,0)", "0"},
    {"RoundHalfUp", "ROUND(2.5,0)", "3"},
    {"RoundHalfDown", "ROUND(-2.5,0)", "-3"},
    {"RoundDecimalArtifact", "ROUND(1.005,2)", "1.01"},
    {"RoundNegativeDigits", "ROUND(1250,-2)", "1300"},
    // Digit counts far beyond a double's: the number as it is, or nothing left of it.
    {"RoundHugeDigits", "ROUND(5,1E+100)+ROUNDUP(0.5,1E+100)+ROUNDDOWN(7,-1E+100)", "5.5"},
    {"Circle", "Z2+1", "#VALUE!"},
    {"SumProductOfComparison", "SUMPRODUCT((C1:C3>15)*C1:C3)", "50"},
    // Functions of one value take an array argument's elements one by one inside SUMPRODUCT.
    {"SumProductOfEachDigit", "SUMPRODUCT(ISNUMBER(FIND(MID(\"04012345\",{1,2,3,4,5,6,7,8},1),\"0123456789\"))*1)", "8"},
    {"SumProductFindsALetterForADigit", "SUMPRODUCT(ISNUMBER(FIND(MID(\"0401234О\",{1,2,3,4,5,6,7,8},1),\"0123456789\"))*1)", "7"},
    {"SumProductOfLengths", "SUMPRODUCT(LEN(B1:B3))", "7"},
    {"SumProductOfRoundedRange", "SUMPRODUCT(ROUND(C1:C3/7,0))", "8"},
    {"IndexMatch", "INDEX(C1:C3,MATCH(\"ЁЖ\",B1:B3,0))", "10"},
    {"VlookupApproximate", "VLOOKUP(25,C1:C3,1)", "20"},
    {"MatchDescending", "MATCH(25,{30,20,10},-1)", "1"},
    {"DecimalComma", "\"1,5\"+1", "2.5"},
    {"DecimalCommaInJoin", "0.5&\"\"", "\"0,5\""},
    {"MidOfCyrillic", "MID(\"Привет\",2,3)", "\"рив\""},
    {"UpperCyrillic", "UPPER(\"ёжик\")", "\"ЁЖИК\""},
    {"SearchCaseIgnored", "SEARCH(\"Ж\",B2)", "2"},
    {"RowOfOwnCell", "ROW()*100+COLUMN()", "226"},
};

INSTANTIATE_TEST_SUITE_P(Formulas, Computes, ::testing::ValuesIn(kCases), [](const auto& info) { return std::string(info.param.name); });

TEST(Evaluator, CircularReferenceIsAnErrorInEveryCellOfTheCircle) {
    MemorySource source;
    source.formula(0, "A1", "B1+1");
    source.formula(0, "B1", "C1+1");
    source.formula(0, "C1", "A1+1");
    Evaluator evaluator(source, EvaluatorOptions{});
    for (std::uint32_t col = 0; col < 3; ++col) {
        const CellResult& r = evaluator.cell(0, 0, col);
        EXPECT_TRUE(r.value.isError()) << col << ": " << describe(r.value);
    }
}

TEST(Evaluator, ChainsLongerThanOneStepAreComputedAndCirclesThroughThemEnd) {
    for (bool circle : {false, true}) {
        MemorySource source;
        const int length = 5000;
        source.formula(0, "A1", circle ? "A5000+1" : "1");
        for (int r = 2; r <= length; ++r) source.formula(0, "A" + std::to_string(r), "A" + std::to_string(r - 1) + "+1");
        Evaluator evaluator(source, EvaluatorOptions{});
        const CellResult& last = evaluator.cell(0, length - 1, 0);
        if (circle) {
            EXPECT_TRUE(last.value.isError()) << describe(last.value);
        } else {
            ASSERT_TRUE(last.computed) << last.why;
            EXPECT_EQ(describe(last.value), "5000");
        }
    }
}

TEST(Evaluator, ALongSumOfTermsIsComputedAndATooDeepTreeIsRefused) {
    MemorySource source;
    std::string sum = "A1";
    for (int r = 2; r <= 2000; ++r) sum += "+A1";
    source.number(0, "A1", 1);
    source.formula(0, "B1", sum);
    // A tree no parser makes, as a token stream could: 1 - (1 - (1 - …)).
    Formula deep;
    NodeId right = deep.addNumber(1);
    for (int i = 0; i < 5000; ++i) right = deep.addBinary(Op::Subtract, deep.addNumber(1), right);
    deep.setRoot(right);
    Evaluator evaluator(source, EvaluatorOptions{});
    const CellResult& b1 = evaluator.cell(0, 0, 1);
    ASSERT_TRUE(b1.computed) << b1.why;
    EXPECT_EQ(describe(b1.value), "2000");
    CellResult r = evaluator.evaluate(deep, 0, 5, 5);
    EXPECT_FALSE(r.computed);
    EXPECT_FALSE(r.why.empty());
}

TEST(Evaluator, ATreeWithAChildMadeAfterItsParentIsNotComputed) {
    MemorySource source;
    Formula broken;
    NodeId one = broken.addNumber(1);
    NodeId sum = broken.addBinary(Op::Add, one, one + 5);  // no node 6 yet
    broken.addNumber(2);
    broken.setRoot(sum);
    EXPECT_FALSE(broken.wellFormed());
    Evaluator evaluator(source, EvaluatorOptions{});
    CellResult r = evaluator.evaluate(broken, 0, 0, 0);
    EXPECT_FALSE(r.computed);
    EXPECT_FALSE(r.why.empty());
}

TEST(Evaluator, AChainOfDeeplyNestedFormulasIsComputed) {
    MemorySource source;
    const int length = 400, nesting = 60;
    source.number(0, "A1", -1);
    for (int r = 2; r <= length; ++r) {
        std::string f = "A" + std::to_string(r - 1);
        for (int k = 0; k < nesting; ++k) f = "ABS(" + f + ")";
        source.formula(0, "A" + std::to_string(r), f + "+1");
    }
    Evaluator evaluator(source, EvaluatorOptions{});
    const CellResult& last = evaluator.cell(0, length - 1, 0);
    ASSERT_TRUE(last.computed) << last.why;
    EXPECT_EQ(describe(last.value), std::to_string(length));
}

TEST(Evaluator, EveryCellIsReadOnceAndEveryFormulaComputedOnce) {
    MemorySource source;
    source.number(0, "A1", 2);
    source.formula(0, "B1", "A1*A1");
    source.formula(0, "C1", "B1+B1+B1");
    source.formula(0, "D1", "C1+B1");
    Evaluator evaluator(source, EvaluatorOptions{});
    EXPECT_EQ(describe(evaluator.cell(0, 0, 3).value), "16");
    for (const char* formulaCell : {"B1", "C1", "D1"}) EXPECT_EQ(source.readsOf(0, formulaCell), 1u) << formulaCell;
    const std::size_t reads = source.reads;
    EXPECT_EQ(describe(evaluator.cell(0, 0, 2).value), "12");
    EXPECT_EQ(describe(evaluator.cell(0, 0, 1).value), "4");
    EXPECT_EQ(source.reads, reads);
}

TEST(Evaluator, TodayAndNowComeFromTheClockGiven) {
    MemorySource source;
    source.formula(0, "A1", "TODAY()");
    source.formula(0, "A2", "NOW()-TODAY()");
    EvaluatorOptions options;
    options.now = 46000.75;
    Evaluator evaluator(source, options);
    EXPECT_EQ(describe(evaluator.cell(0, 0, 0).value), "46000");
    EXPECT_EQ(describe(evaluator.cell(0, 1, 0).value), "0.75");
}

TEST(Evaluator, WildcardsOffMatchLiterally) {
    for (bool wildcards : {true, false}) {
        MemorySource source;
        source.text(0, "A1", "abc");
        source.text(0, "A2", "a*");
        source.formula(0, "B1", "COUNTIF(A1:A2,\"a*\")");
        EvaluatorOptions options;
        options.calculation.wildcards = wildcards;
        Evaluator evaluator(source, options);
        EXPECT_EQ(describe(evaluator.cell(0, 0, 1).value), wildcards ? "2" : "1");
    }
}

struct NotComputableCase {
    const char* name;
    const char* formula;
};

void PrintTo(const NotComputableCase& c, std::ostream* os) { *os << c.name << ": " << c.formula; }

class NotComputable : public ::testing::TestWithParam<NotComputableCase> {};

TEST_P(NotComputable, KeepsTheSavedValueAndSoDoesWhatReadsIt) {
    MemorySource source({"Лист1", "Лист2"});
    source.formula(0, "A1", GetParam().formula);
    source.formula(0, "A2", "A1*2");
    Evaluator evaluator(source, EvaluatorOptions{});
    const CellResult& a1 = evaluator.cell(0, 0, 0);
    EXPECT_FALSE(a1.computed);
    EXPECT_FALSE(a1.why.empty());
    const CellResult& a2 = evaluator.cell(0, 1, 0);
    EXPECT_FALSE(a2.computed);
    EXPECT_EQ(a2.why, a1.why);
}

const NotComputableCase kNotComputable[] = {
    {"Indirect", "INDIRECT(\"B1\")"},
    {"Offset", "SUM(OFFSET(B1,0,0,2,1))"},
    {"OtherWorkbook", "[1]Лист1!A1"},
    {"SpanOfSheets", "SUM(Лист1:Лист2!B1)"},
    {"Union", "SUM((B1,B2))"},
    {"Unreadable", "SUM(1"},
};

INSTANTIATE_TEST_SUITE_P(Formulas, NotComputable, ::testing::ValuesIn(kNotComputable), [](const auto& info) { return std::string(info.param.name); });

TEST(Evaluator, AFormulaGivenAPlaceIsComputedThereWithoutBeingRemembered) {
    MemorySource source;
    source.number(0, "A1", 5);
    source.number(0, "A2", 7);
    Evaluator evaluator(source, EvaluatorOptions{});
    Formula f = parseXlsxFormula("A1:A2*10");
    EXPECT_EQ(describe(evaluator.evaluate(f, 0, 0, 3).value), "50");
    EXPECT_EQ(describe(evaluator.evaluate(f, 0, 1, 3).value), "70");
}

}  // namespace
}  // namespace terv::formulas::testing
