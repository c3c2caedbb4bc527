// The two text notations read into the one tree: what each node holds, and that text no parser
// can read, or that passes a bound, gives a formula that is not computable instead of a crash.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "workbookdb/formats/limits.h"
#include "workbookdb/formulas/functions.h"
#include "workbookdb/formulas/text_parsers.h"

namespace terv::formulas {
namespace {

// The tree written back in one plain notation, to compare shapes in a line.
std::string show(const Formula& f, NodeId id) {
    const Node& n = f.node(id);
    auto kids = f.children(n);
    // The prefix brings its own exclamation mark, and a reference to the formula's own sheet gets
    // nothing at all.
    auto sheet = [&](const SheetSpec& s) -> std::string {
        switch (s.kind) {
        case SheetKind::Same: return "";
        case SheetKind::Index: return "#" + std::to_string(s.index) + "!";
        case SheetKind::Named: return "'" + std::string(f.text(s.name)) + "'!";
        case SheetKind::External: return "[ext]!";
        }
        return "";
    };
    // Writes zero-based numbers, column before row, so $B2 becomes $C1R1. The flags say that whole
    // columns or whole rows are meant, and the coordinate without meaning is then left out: A:C
    // gives C0:C2.
    auto point = [](const CellPoint& p, bool cols, bool rows) {
        std::string s;
        if (!rows) s += (p.colAbsolute ? "$C" : "C") + std::to_string(p.col);
        if (!cols) s += (p.rowAbsolute ? "$R" : "R") + std::to_string(p.row);
        return s;
    };
    switch (n.kind) {
    case NodeKind::Number: {
        // std::to_string writes six decimals, which is why the expected trees say 1.000000.
        std::string s = std::to_string(n.number);
        return s;
    }
    case NodeKind::Text: return "\"" + std::string(f.text(n)) + "\"";
    case NodeKind::Boolean: return n.boolean ? "TRUE" : "FALSE";
    case NodeKind::Error: return std::string(errorText(n.error));
    case NodeKind::Missing: return "_";
    case NodeKind::Reference: {
        const Reference& r = n.reference;
        std::string s = sheet(r.sheet);
        // The first prefix loses its exclamation mark before the second is added, so 'S1'! and
        // 'S3'! join as 'S1':'S3'!.
        if (r.isThreeD()) s = s.substr(0, s.size() - 1) + ":" + sheet(r.lastSheet);
        s += point(r.first, r.wholeColumns, r.wholeRows);
        if (!r.isCell()) s += ":" + point(r.last, r.wholeColumns, r.wholeRows);
        return s;
    }
    case NodeKind::Name: return sheet(n.reference.sheet) + "name:" + std::string(f.text(n));
    case NodeKind::Unary: return std::string(n.op == Op::Negate ? "neg" : "plus") + "(" + show(f, kids[0]) + ")";
    case NodeKind::Postfix: return "pct(" + show(f, kids[0]) + ")";
    case NodeKind::Binary: {
        // Indexed by the operator's number, so the entries must stay in the order of Op, with Add
        // at 4 and Intersection at 18. An operator inserted in the middle of Op needs its text
        // inserted here as well.
        static const char* names[] = {"", "", "", "", "+", "-", "*", "/", "^", "&", "=", "<>", "<", "<=", ">", ">=", ":", "~", "!"};
        return "(" + show(f, kids[0]) + names[static_cast<int>(n.op)] + show(f, kids[1]) + ")";
    }
    case NodeKind::Function: {
        // The question mark shows that the name was not found among the known functions, as in
        // FOO?(1.000000).
        std::string s = std::string(f.text(n)) + (n.function == kUnknownFunction ? "?" : "") + "(";
        for (std::size_t i = 0; i < kids.size(); ++i) s += (i ? ";" : "") + show(f, kids[i]);
        return s + ")";
    }
    case NodeKind::Array: {
        // The dimensions come first because the elements follow as one flat list: 2x2 and 1x4
        // arrays of the same values would otherwise look alike.
        std::string s = "{" + std::to_string(n.arrayRows) + "x" + std::to_string(n.arrayCols) + ":";
        for (std::size_t i = 0; i < kids.size(); ++i) s += (i ? "," : "") + show(f, kids[i]);
        return s + "}";
    }
    case NodeKind::NotComputable: return "not(" + std::string(f.text(n)) + ")";
    }
    return "?";
}

// An empty formula is caught here, before its root is asked for.
std::string show(const Formula& f) { return f.empty() ? "<empty>" : show(f, f.root()); }

struct ParseCase {
    // Becomes part of the test's name, so it must be unique in its table and hold only letters,
    // digits and underscores.
    const char* name;
    const char* xlsx;
    const char* open;   // the same formula in OpenFormula, or null
    const char* tree;
};

// GoogleTest calls this to print a parameter, and a failed case then shows its name instead of the
// struct's raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class Parses : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parses, BothNotationsGiveTheSameTree) {
    const ParseCase& c = GetParam();
    Formula x = parseXlsxFormula(c.xlsx);
    // An EXPECT rather than an ASSERT, so that a refused formula still goes on to show the tree it
    // did give.
    EXPECT_TRUE(x.computable()) << x.why();
    EXPECT_EQ(show(x), c.tree) << c.xlsx;
    if (c.open) {
        Formula o = parseOpenFormula(c.open);
        EXPECT_TRUE(o.computable()) << o.why();
        EXPECT_EQ(show(o), c.tree) << c.open;
    }
}

// Expected trees use zero-based coordinates. Unary minus binds tighter than the power sign, so
// -2^2 is (-2)^2. Reversed corners come out sorted, B2:A1 as C0R0:C1R1. XFD1048576 is the grid's
// last cell, and XFE1, one column further, is read as a name.
const ParseCase kParseCases[] = {
    {"Precedence", "1+2*3^2", "of:=1+2*3^2", "(1.000000+(2.000000*(3.000000^2.000000)))"},
    {"NegationBindsBeforePower", "-2^2", "of:=-2^2", "(neg(2.000000)^2.000000)"},
    {"PercentBeforePower", "2^50%", "of:=2^50%", "(2.000000^pct(50.000000))"},
    {"ComparisonLast", "1&2=\"12\"", "of:=1&2=\"12\"", "((1.000000&2.000000)=\"12\")"},
    {"LeftToRight", "10-2-3", "of:=10-2-3", "((10.000000-2.000000)-3.000000)"},
    {"DoubledQuotes", "\"a\"\"b\"", "of:=\"a\"\"b\"", "\"a\"b\""},
    {"Errors", "#N/A+#DIV/0!", "of:=#N/A+#DIV/0!", "(#N/A+#DIV/0!)"},
    {"Booleans", "TRUE=FALSE", nullptr, "(TRUE=FALSE)"},
    {"BooleanFunctions", "TRUE()=FALSE()", "of:=TRUE()=FALSE()", "(TRUE()=FALSE())"},
    {"RelativeCell", "B2", "of:=[.B2]", "C1R1"},
    {"AbsoluteParts", "$B2+B$2+$B$2", "of:=[.$B2]+[.B$2]+[.$B$2]", "(($C1R1+C1$R1)+$C1$R1)"},
    {"Area", "A1:B2", "of:=[.A1:.B2]", "C0R0:C1R1"},
    {"AreaWithoutSecondDot", "Sheet1!A1:B2", "of:=[$Sheet1.A1:B2]", "'Sheet1'!C0R0:C1R1"},
    {"QuotedSheet", "'Лист 2'!C3:C9", "of:=[$'Лист 2'.C3:.C9]", "'Лист 2'!C2R2:C2R8"},
    {"QuoteInSheetName", "'It''s'!A1", "of:=[$'It''s'.A1]", "'It's'!C0R0"},
    {"CyrillicSheetUnquoted", "Форма!B2", "of:=[$Форма.B2]", "'Форма'!C1R1"},
    {"WholeColumns", "SUM(A:C)", "of:=SUM([.A:.C])", "SUM(C0:C2)"},
    {"WholeRows", "SUM($2:5)", "of:=SUM([.$2:.5])", "SUM($R1:R4)"},
    {"ThreeD", "SUM(S1:S3!A1)", "of:=SUM([$S1.A1:$S3.A1])", "SUM('S1':'S3'!C0R0)"},
    {"DefinedName", "Итог*2", "of:=Итог*2", "(name:Итог*2.000000)"},
    {"SheetScopedName", "Sheet1!Total", nullptr, "'Sheet1'!name:Total"},
    {"FunctionArguments", "IF(A1,,\"x\")", "of:=IF([.A1];;\"x\")", "IF(C0R0;_;\"x\")"},
    {"NoArguments", "TODAY()", "of:=TODAY()", "TODAY()"},
    {"PrefixedFunction", "_xlfn.IFNA(A1,0)", "of:=COM.MICROSOFT.IFNA([.A1];0)", "IFNA(C0R0;0.000000)"},
    {"LowerCaseFunction", "sum(1)", "of:=sum(1)", "SUM(1.000000)"},
    {"ArrayConstant", "SUM({1,2;3,4})", "of:=SUM({1;2|3;4})", "SUM({2x2:1.000000,2.000000,3.000000,4.000000})"},
    {"ArrayWithTexts", "{\"a\",-1,TRUE,#N/A}", "of:={\"a\";-1;TRUE;#N/A}", "{1x4:\"a\",-1.000000,TRUE,#N/A}"},
    {"RangeOperator", "SUM(A1:B2:C3)", "of:=SUM([.A1:.B2]:[.C3])", "SUM((C0R0:C1R1:C2R2))"},
    {"Intersection", "SUM(A1:C3 B2:D4)", "of:=SUM([.A1:.C3]![.B2:.D4])", "SUM((C0R0:C2R2!C1R1:C3R3))"},
    {"Union", "SUM((A1,B2))", "of:=SUM([.A1]~[.B2])", "SUM((C0R0~C1R1))"},
    {"SpacesAround", " 1 + ( 2 ) ", "of:= 1 + ( 2 ) ", "(1.000000+2.000000)"},
    {"RefError", "#REF!+1", "of:=[#REF!]+1", "(#REF!+1.000000)"},
    {"SheetRefError", "Sheet1!#REF!", "of:=[$Sheet1.#REF!]", "#REF!"},
    {"ReversedCorners", "B2:A1", "of:=[.B2:.A1]", "C0R0:C1R1"},
    {"LastCell", "XFD1048576", "of:=[.XFD1048576]", "C16383R1048575"},
    {"NameLikeCellBeyondGrid", "XFE1", nullptr, "name:XFE1"},
    {"Exponent", "1.5E+3+.5", "of:=1.5E+3+.5", "(1500.000000+0.500000)"},
};

INSTANTIATE_TEST_SUITE_P(Formulas, Parses, ::testing::ValuesIn(kParseCases), [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    // A std::string and not a pointer, because the cases that pass a bound are built at run time.
    std::string text;
    bool open;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class Refused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, IsNotComputableWithAReason) {
    const RefusedCase& c = GetParam();
    Formula f = c.open ? parseOpenFormula(c.text) : parseXlsxFormula(c.text);
    // The tree is written out only when the expectation fails, so show does not walk a formula
    // that was refused as it should be.
    EXPECT_FALSE(f.computable()) << show(f);
    EXPECT_FALSE(f.why().empty());
}

// The oversized texts are built from the limits themselves, so they follow when a limit changes.
// Each should pass one bound and stay within the others, or it would be refused for a different
// reason than its name says.
const RefusedCase kRefused[] = {
    {"UnclosedParen", "SUM(1", false},
    {"UnclosedString", "\"abc", false},
    {"Dangling", "1+", false},
    {"UnknownError", "#FOO!", false},
    {"StrayCharacter", "1 @ 2", false},
    {"TwoValues", "1 2", false},
    {"Empty", "", false},
    {"UnknownFunction", "INDIRECT(\"A1\")", false},
    {"OtherWorkbook", "[1]Sheet1!A1", false},
    {"OtherWorkbookQuoted", "'[Book2.xlsx]Sheet1'!A1", false},
    {"OtherWorkbookOpen", "of:=['file:///tmp/b.ods'#$Sheet1.A1]", true},
    {"OtherNamespace", "msoxl:=A1", true},
    {"UnclosedReference", "of:=[.A1", true},
    {"RaggedArray", "{1,2;3}", false},
    {"TooLong", std::string(formats::formulas::kMaxFormulaBytes + 1, '1'), false},
    {"TooDeep", std::string(formats::formulas::kMaxFormulaDepth + 5, '(') + "1" + std::string(formats::formulas::kMaxFormulaDepth + 5, ')'), false},
    {"TooDeepNegations", std::string(formats::formulas::kMaxFormulaDepth * 2, '-') + "1", false},
    {"TooManyPercents", "1" + std::string(formats::formulas::kMaxFormulaDepth + 1, '%'), false},
    {"TooManyNodes", [] {
         // Grows by +1 while the text stays shorter than the byte limit, so length cannot be the
         // reason for refusal. With one node for each number and each plus, there are as many
         // nodes as characters: 1+1+1 has five of both.
         std::string s = "1";
         while (s.size() + 2 < formats::formulas::kMaxFormulaBytes) s += "+1";
         return s;
     }(), false},
};

INSTANTIATE_TEST_SUITE_P(Formulas, Refused, ::testing::ValuesIn(kRefused), [](const auto& info) { return std::string(info.param.name); });

TEST(FormulaTree, MovedShiftsRelativePartsOnlyAndLosesWhatFallsOff) {
    Formula f = parseXlsxFormula("A1+$A1+A$1+$A$1+SUM(B:B)+SUM(2:2)");
    // The arguments are rows, then columns: A1 moved by (2, 3) is D3, $A1 keeps its column and
    // becomes $A3, and A$1 keeps its row and becomes D$1. Whole columns follow the column shift
    // and whole rows the row shift.
    EXPECT_EQ(show(f.moved(2, 3)), show(parseXlsxFormula("D3+$A3+D$1+$A$1+SUM(E:E)+SUM(4:4)")));
    Formula up = parseXlsxFormula("A1+B5").moved(-2, 0);
    // A1 would land above the first row and turns into an error, while B5 moves to B3, written
    // C1R2. The rest of the formula survives.
    EXPECT_EQ(show(up), "(#REF!+C1R2)");
    // One corner fixed, the other moved past it: the corners change places, flags with them.
    EXPECT_EQ(show(parseXlsxFormula("SUM(F1:$F2)").moved(1, 1)), "SUM($C5R1:C6R2)");
}

TEST(FormulaTree, FunctionNamesMapBothWays) {
    // Walks every number below Count, so a function added to the enumeration without a name that
    // maps back to it fails here.
    for (std::uint16_t i = 0; i < static_cast<std::uint16_t>(FunctionId::Count); ++i) {
        std::string_view name = functionName(static_cast<FunctionId>(i));
        EXPECT_EQ(functionNumber(name), i) << name;
    }
    // Both prefixes go, one after the other, and the rest is put in upper case.
    EXPECT_EQ(canonicalFunctionName("_xlfn._xlws.Sort"), "SORT");
    EXPECT_EQ(canonicalFunctionName("com.microsoft.concat"), "CONCAT");
    EXPECT_EQ(functionNumber("INDIRECT"), kUnknownFunction);
    Formula unknown = parseOpenFormula("of:=foo(1)");
    // The call and its arguments stay in the tree although the function is unknown, and the reason
    // must name it so that a user can find it.
    EXPECT_EQ(show(unknown), "FOO?(1.000000)");
    EXPECT_NE(unknown.why().find("FOO"), std::string_view::npos);
}

TEST(FormulaTree, ErrorTextsRoundTrip) {
    // The loop ends at GettingData, so a kind added after it is not covered until this bound
    // moves.
    for (int k = 0; k <= static_cast<int>(ErrorKind::GettingData); ++k) {
        auto kind = static_cast<ErrorKind>(k);
        EXPECT_EQ(errorFromText(errorText(kind)), kind);
    }
    // Error texts are matched here with regard to case, unlike in the reference scanner, which
    // follows #n/a.
    EXPECT_FALSE(errorFromText("#n/a"));
}


struct ScanCase {
    const char* name;
    const char* text;
    // False means that the scanner gives up on the text and leaves it to the full parser. The list
    // of references is then not compared.
    bool followed;
    std::vector<std::string> refs;  // "Sheet!r1,c1:r2,c2" or "name:X", in the text's order
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.text; }

class ReferenceScanCases : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ReferenceScanCases, ListsWhatTheTextReaches) {
    const ScanCase& c = GetParam();
    std::vector<ScannedReference> found;
    // An ASSERT, because the list means nothing when the scanner's verdict is already wrong.
    ASSERT_EQ(scanXlsxReferences(c.text, found), c.followed);
    if (!c.followed) return;
    std::vector<std::string> got;
    for (const auto& r : found) {
        if (!r.name.empty()) {
            got.push_back("name:" + std::string(r.name));
            continue;
        }
        // A reference without a sheet has an empty sheet text, so its line begins with the
        // exclamation mark: A1:B3 gives !0,0:2,1.
        got.push_back(std::string(r.sheet) + "!" + std::to_string(r.area.firstRow) + "," + std::to_string(r.area.firstCol) + ":" +
                      std::to_string(r.area.lastRow) + "," + std::to_string(r.area.lastCol));
    }
    EXPECT_EQ(got, c.refs);
}

// Whole columns are listed with the full row span 0 to 1048575, and whole rows with columns 0 to
// 16383. In #N/A/A1 the first slash belongs to the error's text and the second divides, so A1 must
// still be found.
const ScanCase kScanCases[] = {
    {"CellsOfTwoSheets", "=ABS('Раздел 1'!D2-Лист2!$E$3)", true, {"Раздел 1!1,3:1,3", "Лист2!2,4:2,4"}},
    {"AnAreaAndAName", "SUM(A1:B3)+Ставка", true, {"!0,0:2,1", "name:Ставка"}},
    {"WholeColumnsAndRows", "SUM(B:C)+SUM(2:3)", true, {"!0,1:1048575,2", "!1,0:2,16383"}},
    {"TextsAndNumbersAreNoReferences", "IF(A1=\"B2\"\"C3\",1.5E+3,10)&\"x\"", true, {"!0,0:0,0"}},
    {"ErrorConstants", "IFERROR(#N/A,#DIV/0!)+A1", true, {"!0,0:0,0"}},
    {"AnErrorConstantEndsWhereItsTextDoes", "#N/A/A1+#n/a/Ставка", true, {"!0,0:0,0", "name:Ставка"}},
    {"AnUnknownErrorIsLeftToTheTree", "#ОШИБКА+A1", false, {}},
    {"ThreeDReferencesAreLeftToTheTree", "SUM(Лист1:Лист3!A1)", false, {}},
    {"AQuoteInASheetNameIsLeftToTheTree", "'It''s'!A1", false, {}},
    {"OtherWorkbooksAreLeftToTheTree", "[1]Лист1!A1", false, {}},
    {"ArrayConstantsAreLeftToTheTree", "SUM({1,2}*A1:A2)", false, {}},
    {"ASheetsOwnNameIsLeftToTheTree", "Лист1!Ставка*2", false, {}},
    {"AnUnclosedTextIsLeftToTheTree", "\"abc", false, {}},
};
INSTANTIATE_TEST_SUITE_P(Texts, ReferenceScanCases, ::testing::ValuesIn(kScanCases), [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace terv::formulas
