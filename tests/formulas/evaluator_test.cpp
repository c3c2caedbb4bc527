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

// Runs the evaluator over small workbooks held in memory and compares each outcome, turned into
// text by describe, with a known answer. Every test fills its MemorySource before an Evaluator is
// made over it, then asks for cells by zero-based sheet, row and column, or passes a Formula to
// evaluate together with the place it is to stand at. Tables of cases drive the tests of plain
// formulas, sheet spans, names and formulas that cannot be computed; the other tests build their
// own chains, circles, trees and limits. A result carries either a value or, with computed false,
// a reason in why, so tests that expect a value mostly check computed first.
std::string describe(const Value& v) {
    switch (v.kind) {
    case ValueKind::Number: {
        char b[64];
        // Fifteen significant digits drop the binary tail of a double, so 7/3 reads
        // 2.33333333333333 and 0.05*2 reads 0.1. Expected numbers in the tables must be written in
        // this form.
        std::snprintf(b, sizeof b, "%.15g", v.number);
        return b;
    }
    // The quotes keep the text "3" apart from the number 3, so a result of the wrong kind fails
    // the comparison even when its characters agree.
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
    // The one error cell of the sheet: ErrorPropagates needs its #N/A to come through an addition,
    // and IsNaOfError needs ISNA to catch it.
    s.error(0, "D1", "#N/A");
    s.name("Ряд", 0, "C1", "C3");
}

// One row of a table. The name becomes part of the GoogleTest test name, so it must be unique in
// its table and hold just letters and digits; expected is compared with what describe gives, so a
// text result is written with its quotes.
struct Case {
    const char* name;
    const char* formula;
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name << ": " << c.formula; }

class Computes : public ::testing::TestWithParam<Case> {};

TEST_P(Computes, AsTheSuitesDo) {
    MemorySource source({"Лист1", "Итоги"});
    fill(source);
    // The place matters to several cases. In row 2, C1:C3*2 takes C2 and gives 40; column Z lies
    // outside C1:D1, so that intersection gives #VALUE!; ROW()*100+COLUMN() is 2*100+26 = 226; and
    // Z2+1 refers to its own cell.
    source.formula(0, "Z2", GetParam().formula);
    Evaluator evaluator(source, EvaluatorOptions{});
    // Z2 in zero-based form: row 1, column 25.
    const CellResult& r = evaluator.cell(0, 1, 25);
    ASSERT_TRUE(r.computed) << r.why;
    EXPECT_EQ(describe(r.value), GetParam().expected) << GetParam().formula;
}

// Formulas stand without a leading equals sign. Some answers worked out: "<015" is compared as the
// number 15, so only the 10 of C1:C3 counts; (C1:C3>15)*C1:C3 gives 0+20+30 = 50; the lengths of
// B1:B3 are 2+2+3 = 7; 10/7, 20/7 and 30/7 round to 1, 3 and 4, together 8. The decimal comma
// cases rely on the default EvaluatorOptions. In the case that gives 7, the last character of the
// text is a Cyrillic letter, not a zero.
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

// A1 needs B1, B1 needs C1 and C1 needs A1 again. Each of the three is asked for in turn, since
// the error must show in all of them and not just in the cell where the circle was noticed.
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

// Each cell adds 1 to the one above, so A5000 is 5000. Asking for the last cell first leaves the
// whole chain to be worked out from a single request. In the second pass A1 reads A5000, which
// closes the same chain into a circle that must end in an error and not run on.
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

// Sets a long formula beside a deep one: 2000 terms of A1 = 1 must add up to 2000, while a tree
// nested 5000 levels must come back as not computed, with a reason, instead of using up the stack.
TEST(Evaluator, ALongSumOfTermsIsComputedAndATooDeepTreeIsRefused) {
    MemorySource source;
    std::string sum = "A1";
    for (int r = 2; r <= 2000; ++r) sum += "+A1";
    source.number(0, "A1", 1);
    source.formula(0, "B1", sum);
    // A tree no parser makes, as a token stream could: 1 - (1 - (1 - …)).
    Formula deep;
    NodeId right = deep.addNumber(1);
    // Each new subtraction takes the tree so far as its right operand, so the depth grows by one
    // per turn. Children are added before their parent, which keeps the tree in the order the
    // evaluator accepts.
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

// Two limits are tested at once: maxFormulaWork for a single formula and maxTotalWork for the
// evaluator as a whole.
TEST(Evaluator, WorkIsBoundedForEachFormulaAndForAllOfThemTogether) {
    MemorySource source;
    for (int r = 1; r <= 5000; ++r) {
        source.number(0, "A" + std::to_string(r), r);
        source.number(0, "B" + std::to_string(r), 1);
    }
    // Two arrays of 5,000 and their product: about 160,000 units, refused at 110,000; of 1,000:
    // about 32,000 each, two of which fit in what the workbook has left.
    source.formula(0, "C1", "SUMPRODUCT((A1:A5000)*(B1:B5000))");
    for (int r = 2; r <= 6; ++r) source.formula(0, "C" + std::to_string(r), "SUMPRODUCT((A1:A1000)*(B1:B1000))+" + std::to_string(r));
    EvaluatorOptions options;
    options.maxFormulaWork = 100'000;
    // The refused C1 still uses up about 110,000 of this, leaving some 70,000: two formulas of
    // 32,000 fit and a third does not. Had C1 cost nothing, all five would fit in 180,000, so
    // changing either limit or a range size means working these numbers out again.
    options.maxTotalWork = 180'000;
    Evaluator evaluator(source, options);
    // C1 has to be asked for first, because the work spent on it before the refusal is what leaves
    // too little for the later cells.
    const CellResult& big = evaluator.cell(0, 0, 2);
    EXPECT_FALSE(big.computed);
    EXPECT_EQ(big.why, "формула требует слишком много вычислений");
    // Each of the others fits its own bound; together they pass the workbook's, and those past it
    // are not computed.
    std::vector<std::string> got;
    for (std::uint32_t row = 1; row <= 5; ++row) {
        const CellResult& r = evaluator.cell(0, row, 2);
        got.push_back(r.computed ? describe(r.value) : r.why);
    }
    // The numbers 1 to 1000 add up to 500500, and each formula adds its own row number, so C2
    // gives 500502 and C3 gives 500503. The texts differ from the one for C1: here the limit of
    // the whole workbook was reached, not that of one formula.
    EXPECT_EQ(got, (std::vector<std::string>{"500502", "500503", "формулы книги требуют слишком много вычислений",
                                             "формулы книги требуют слишком много вычислений", "формулы книги требуют слишком много вычислений"}));
}

// The second operand of the addition is an id that no node has when the parent is made. wellFormed
// must report this, and evaluate, given the same tree directly, must refuse it with a reason
// instead of following the id.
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

// Joins two kinds of depth, 400 cells in a chain with 60 nested calls in each formula, so a limit
// that holds for either alone may not hold here.
TEST(Evaluator, AChainOfDeeplyNestedFormulasIsComputed) {
    MemorySource source;
    const int length = 400, nesting = 60;
    // Starting at -1 shows that ABS is really applied: A2 becomes 1+1 = 2 and each cell then
    // equals its row number, up to 400. Without ABS the last cell would be 398.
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

// B1 is 4, C1 is 12 and D1 is 16. B1 is named four times, three in C1 and once in D1, yet its cell
// may be read just once.
TEST(Evaluator, EveryCellIsReadOnceAndEveryFormulaComputedOnce) {
    MemorySource source;
    source.number(0, "A1", 2);
    source.formula(0, "B1", "A1*A1");
    source.formula(0, "C1", "B1+B1+B1");
    source.formula(0, "D1", "C1+B1");
    Evaluator evaluator(source, EvaluatorOptions{});
    EXPECT_EQ(describe(evaluator.cell(0, 0, 3).value), "16");
    for (const char* formulaCell : {"B1", "C1", "D1"}) EXPECT_EQ(source.readsOf(0, formulaCell), 1u) << formulaCell;
    // Taken after D1 has pulled in the whole sheet. The next two requests must be answered from
    // remembered results, so the count may not move.
    const std::size_t reads = source.reads;
    EXPECT_EQ(describe(evaluator.cell(0, 0, 2).value), "12");
    EXPECT_EQ(describe(evaluator.cell(0, 0, 1).value), "4");
    EXPECT_EQ(source.reads, reads);
}

// A value let go of is computed anew when a formula reads it after all: the same value, from
// the cell read once more; a circle gives its error again whichever cell it is entered by.
TEST(Evaluator, AForgottenValueIsComputedAgainToTheSameValue) {
    MemorySource source;
    source.number(0, "A1", 2);
    source.formula(0, "B1", "A1*3");
    source.formula(0, "C1", "B1+1");
    source.formula(0, "A2", "B2+1");
    source.formula(0, "B2", "A2+1");
    Evaluator evaluator(source, EvaluatorOptions{});
    EXPECT_EQ(describe(evaluator.cell(0, 0, 1).value), "6");
    // The count is kept from before forget, so the test checks that exactly one more read follows,
    // made when C1 needs B1 again.
    const std::size_t reads = source.readsOf(0, "B1");
    evaluator.forget(0, 0, 1);
    EXPECT_EQ(describe(evaluator.cell(0, 0, 2).value), "7");
    EXPECT_EQ(source.readsOf(0, "B1"), reads + 1);
    EXPECT_EQ(describe(evaluator.cell(0, 0, 1).value), "6");

    const std::string circular = describe(evaluator.cell(0, 1, 0).value);
    EXPECT_TRUE(evaluator.cell(0, 1, 0).value.isError()) << circular;
    // A2 and B2 read each other. After A2 is forgotten the circle is entered from B2 instead, and
    // both cells must still give the error seen the first time.
    evaluator.forget(0, 1, 0);
    EXPECT_EQ(describe(evaluator.cell(0, 1, 1).value), circular);
    EXPECT_EQ(describe(evaluator.cell(0, 1, 0).value), circular);
}

TEST(Evaluator, TodayAndNowComeFromTheClockGiven) {
    MemorySource source;
    source.formula(0, "A1", "TODAY()");
    source.formula(0, "A2", "NOW()-TODAY()");
    EvaluatorOptions options;
    // The whole part is the day and the fraction the time, so TODAY gives 46000 and the difference
    // 0.75. That fraction is exact in binary, which keeps the subtraction free of rounding.
    options.now = 46000.75;
    Evaluator evaluator(source, options);
    EXPECT_EQ(describe(evaluator.cell(0, 0, 0).value), "46000");
    EXPECT_EQ(describe(evaluator.cell(0, 1, 0).value), "0.75");
}

// As a wildcard, "a*" matches both "abc" and "a*" and counts 2; taken literally it matches only
// the cell that holds those two characters and counts 1.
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

// A formula the engine cannot work out yields no value at all, not an error value. A2 reads A1 and
// must be left uncomputed too, with the very same reason, so that the reason names the first cause
// however far down the chain it is seen.
TEST_P(NotComputable, KeepsTheSavedValueAndSoDoesWhatReadsIt) {
    MemorySource source({"Лист1", "Лист2"});
    // Serves the case that reaches INDIRECT through a name: a definition that cannot be computed
    // must stop the formula using it.
    source.nameFormula("Косвенно", std::nullopt, "INDIRECT(\"Лист1!B1\")");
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

// The kinds refused: references known only once their arguments are worked out, a cell of another
// workbook, a name defined by such a formula, a union of areas, and a text that does not parse
// because its bracket is left open.
const NotComputableCase kNotComputable[] = {
    {"Indirect", "INDIRECT(\"B1\")"},
    {"Offset", "SUM(OFFSET(B1,0,0,2,1))"},
    {"OtherWorkbook", "[1]Лист1!A1"},
    {"NameOfAnUncomputableFormula", "Косвенно*2"},
    {"Union", "SUM((B1,B2))"},
    {"Unreadable", "SUM(1"},
};

INSTANTIATE_TEST_SUITE_P(Formulas, NotComputable, ::testing::ValuesIn(kNotComputable), [](const auto& info) { return std::string(info.param.name); });

// One parsed tree is evaluated at D1 and then at D2, where A1:A2 narrows to the cell of the same
// row: 5*10, then 7*10. A result remembered from the first call would give 50 twice.
TEST(Evaluator, AFormulaGivenAPlaceIsComputedThereWithoutBeingRemembered) {
    MemorySource source;
    source.number(0, "A1", 5);
    source.number(0, "A2", 7);
    Evaluator evaluator(source, EvaluatorOptions{});
    Formula f = parseXlsxFormula("A1:A2*10");
    EXPECT_EQ(describe(evaluator.evaluate(f, 0, 0, 3).value), "50");
    EXPECT_EQ(describe(evaluator.evaluate(f, 0, 1, 3).value), "70");
}

// Sections "Р1", "Р2", "Р3" between "Итог" and "Конец": D10 = 1, 2, 4 and E10 = "x" on Р2.
MemorySource sections() {
    // The order of this list is the workbook order that spans follow, and the positions are the
    // sheet indexes used below: 0 for the summary, 1 to 3 for the sections, 4 for the sheet after
    // them.
    MemorySource s({"Итог", "Р1", "Р2", "Р3", "Конец"});
    s.number(1, "D10", 1);
    s.number(2, "D10", 2);
    s.number(3, "D10", 4);
    s.text(2, "E10", "x");
    // Stands just past the sections, so a span that runs one sheet too far gives 1007 instead of
    // 7.
    s.number(4, "D10", 1000);
    return s;
}

class SheetSpan : public ::testing::TestWithParam<Case> {};

TEST_P(SheetSpan, TakesTheSheetsBetweenInWorkbookOrder) {
    MemorySource source = sections();
    // The formula stands on the first sheet, outside every span of the table, so none of the cases
    // reads its own cell.
    source.formula(0, "A1", GetParam().formula);
    Evaluator evaluator(source, EvaluatorOptions{});
    const CellResult& r = evaluator.cell(0, 0, 0);
    ASSERT_TRUE(r.computed) << r.why;
    EXPECT_EQ(describe(r.value), GetParam().expected);
}

// D10:E10 over three sheets is six cells, with three numbers and one text, so COUNTA gives 4 and
// COUNTBLANK 2; ROWS counts two rows on each of three sheets. A span given to an operator, to
// SUMIF or MATCH, or left as the result is #VALUE!, while a missing end sheet is #REF!.
const Case kSpans[] = {
    {"InOrder", "SUM(Р1:Р3!D10)", "7"},
    {"Reversed", "SUM(Р3:Р1!D10)", "7"},
    {"OneSheetBetween", "SUM(Р2:Р2!D10)", "2"},
    {"ToTheLastSheet", "SUM(Р2:Конец!D10)", "1006"},
    {"Area", "COUNTA(Р1:Р3!D10:E10)", "4"},
    {"BlankCellsOfEverySheet", "COUNTBLANK(Р1:Р3!D10:E10)", "2"},
    {"Average", "AVERAGE(Р3:Р1!D10)", "2.33333333333333"},
    {"Product", "PRODUCT(Р1:Р3!D10)", "8"},
    {"RowsOfEverySheet", "ROWS(Р1:Р3!D10:E11)", "6"},
    {"AsAPlainOperand", "Р1:Р3!D10+1", "#VALUE!"},
    {"AsASingleValue", "Р1:Р3!D10", "#VALUE!"},
    {"InAFunctionOfRanges", "SUMIF(Р1:Р3!D10,\">1\")", "#VALUE!"},
    {"InALookup", "MATCH(1,Р1:Р3!D10,0)", "#VALUE!"},
    {"AnUnknownSheet", "SUM(Р1:Нет!D10)", "#REF!"},
};

INSTANTIATE_TEST_SUITE_P(Formulas, SheetSpan, ::testing::ValuesIn(kSpans), [](const auto& info) { return std::string(info.param.name); });

// A BIFF 3-D reference names its sheets by index: one that is no longer there is #REF!.
TEST(Evaluator, ASpanToASheetNoLongerThereIsARefError) {
    MemorySource source = sections();
    Formula f;
    Reference ref;
    ref.sheet = SheetSpec{SheetKind::Index, 1, {}};
    // The workbook has five sheets, indexes 0 to 4, so 9 points past its end. The tree is built by
    // hand because the parser takes sheets by name, not by index.
    ref.lastSheet = SheetSpec{SheetKind::Index, 9, {}};
    ref.first = ref.last = CellPoint{9, 3, true, true};
    const NodeId reference = f.addReference(ref);
    f.setRoot(f.addFunction("SUM", std::span(&reference, 1)));
    Evaluator evaluator(source, EvaluatorOptions{});
    EXPECT_EQ(describe(evaluator.evaluate(f, 0, 0, 0).value), "#REF!");
    // Only the end of the span changes, and a second tree is built from it. Getting 1+2+4 = 7
    // shows that the #REF! above came from the missing sheet and not from the way the tree was put
    // together.
    ref.lastSheet.index = 3;
    Formula g;
    const NodeId inWorkbook = g.addReference(ref);
    g.setRoot(g.addFunction("SUM", std::span(&inWorkbook, 1)));
    EXPECT_EQ(describe(evaluator.evaluate(g, 0, 0, 0).value), "7");
}

// A summary cell that sums the sections, its own sheet among them, reads itself.
TEST(Evaluator, ASpanOverTheFormulasOwnCellIsACircle) {
    MemorySource source = sections();
    source.formula(2, "D11", "SUM(Р1:Р3!D11)");
    // This cell lies inside the span that D11 of the next sheet sums, but it reads row 10 only. It
    // is therefore no part of the circle and must still give 7, even after the circle has been
    // met.
    source.formula(1, "D11", "SUM(Р1:Р3!D10)");
    Evaluator evaluator(source, EvaluatorOptions{});
    EXPECT_EQ(describe(evaluator.cell(2, 10, 3).value), std::string(errorText(kCircularError)));
    EXPECT_EQ(describe(evaluator.cell(1, 10, 3).value), "7");
}

// Names defined through names, deeper than the engine follows (too many of them, or
// definitions that together nest too deep): the formula is not computed (its saved value
// stays), and nothing overflows.
TEST(Evaluator, NamesDefinedThroughTooManyNamesAreNotComputed) {
    std::string deep = "1";
    // Every turn wraps the text in one more bracket and adds 1, so the value ends at 61 and the
    // nesting at sixty levels.
    for (int i = 0; i < 60; ++i) deep = "1+(" + deep + ")";  // 61, sixty levels deep
    struct Chain {
        int length;
        const char* last;  // the definition the chain ends in
        const char* expected;  // nullptr: not computed
    };
    // Twenty names adding 1 each to a last definition worth 61 give 81. A hundred names fail by
    // their number although each is short; eight fail by depth, since every definition carries the
    // sixty levels as well.
    for (const Chain& c : {Chain{20, "deep", "81"}, Chain{100, "1", nullptr}, Chain{8, "deep everywhere", nullptr}}) {
        MemorySource source;
        // The field last also serves as a switch: this wording puts the deep text before every
        // link of the chain, and since it is not "1", the chain ends in the deep definition too.
        const bool everywhere = std::string(c.last) == "deep everywhere";
        for (int i = 0; i < c.length; ++i)
            source.nameFormula("Имя" + std::to_string(i), std::nullopt, (everywhere ? deep + "+" : std::string()) + "Имя" + std::to_string(i + 1) + "+1");
        source.nameFormula("Имя" + std::to_string(c.length), std::nullopt, std::string(c.last) == "1" ? "1" : deep);
        source.formula(0, "A1", "Имя0");
        Evaluator evaluator(source, EvaluatorOptions{});
        const CellResult& r = evaluator.cell(0, 0, 0);
        if (c.expected) {
            ASSERT_TRUE(r.computed) << c.length << ": " << r.why;
            EXPECT_EQ(describe(r.value), c.expected);
        } else {
            EXPECT_FALSE(r.computed) << c.length << ": " << describe(r.value);
            EXPECT_FALSE(r.why.empty());
        }
    }
}

// A Case with a place added, because what a name means here depends on the sheet and the cell
// where it is used.
struct NameCase {
    const char* name;
    std::size_t sheet;  // where the formula stands
    const char* cell;
    const char* formula;
    const char* expected;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name << ": " << c.formula; }

class Names : public ::testing::TestWithParam<NameCase> {};

// Names of the workbook and of sheet "Р2" over the sections.
TEST_P(Names, AreComputedWhereTheyAreUsed) {
    MemorySource source = sections();
    source.nameFormula("Ставка", std::nullopt, "0.05");
    // The same name as the line above but belonging to sheet index 2. There it must hide the
    // workbook's, giving 20 for the name times 100 where other sheets give 5.
    source.nameFormula("Ставка", 2, "0.2");
    source.nameFormula("Своя", 2, "Р2!$D$10");
    source.nameFormula("Двойная", std::nullopt, "Ставка*2");
    source.nameFormula("Выше", std::nullopt, "Р3!D9");  // relative: 8 rows below, 3 columns right of the cell
    // Written for A10, so it means one row up and three columns right; used in A11 it reaches D10,
    // which holds 4.
    source.nameFormula("ВышеOds", std::nullopt, "of:=[$Р3.D9]", "A10");
    source.nameFormula("Разделы", std::nullopt, "Р1:Р3!$D$10");
    // Two names defined through each other, and below them one defined through itself: both must
    // end in the circular error, though no cell is read on the way.
    source.nameFormula("Круг", std::nullopt, "Петля+1");
    source.nameFormula("Петля", std::nullopt, "Круг+1");
    source.nameFormula("Сам", std::nullopt, "Сам");
    source.formula(GetParam().sheet, GetParam().cell, GetParam().formula);
    Evaluator evaluator(source, EvaluatorOptions{});
    auto [row, col] = cellAddress(GetParam().cell);
    const CellResult& r = evaluator.cell(GetParam().sheet, row, col);
    ASSERT_TRUE(r.computed) << r.why;
    EXPECT_EQ(describe(r.value), GetParam().expected);
}

// The relative name moves with its user: from A2 it reaches D10 and gives 4, from B12 it reaches
// the empty E20 and gives 0. The workbook's doubled rate stays 0.1 even on the sheet with its own
// rate of 0.2, where a lookup by the place of use would give 0.4.
const NameCase kNames[] = {
    {"WorkbookConstant", 0, "A1", "Ставка*100", "5"},
    {"SheetsOwnWinsOnItsSheet", 2, "A1", "Ставка*100", "20"},
    {"SheetsOwnFromAnotherSheet", 0, "A1", "Своя", "#NAME?"},
    {"SheetsOwnNamedWithItsSheet", 0, "A1", "Р2!Своя", "2"},
    // A name in a workbook's name is the workbook's, wherever that name is used.
    {"NameInAWorkbooksName", 2, "A1", "Двойная", "0.1"},
    {"RelativeMovesWithTheCell", 0, "A2", "Выше", "4"},
    {"RelativeFromItsBaseCell", 0, "A11", "ВышеOds", "4"},  // the row above, written for A10
    {"RelativeElsewhere", 0, "B12", "Выше", "0"},
    {"ThreeDInASum", 0, "A1", "SUM(Разделы)", "7"},
    {"Circle", 0, "A1", "Круг", std::string_view(errorText(kCircularError)).data()},
    {"Itself", 0, "A1", "Сам+1", std::string_view(errorText(kCircularError)).data()},
    {"NotDefined", 0, "A1", "Нет*2", "#NAME?"},
};

INSTANTIATE_TEST_SUITE_P(Formulas, Names, ::testing::ValuesIn(kNames), [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace terv::formulas::testing
