// The BIFF token parser over token streams written here byte by byte, well-formed and hostile.
#include "tests/formulas/biff_scan_promise.h"
#include "tests/formulas/formula_text.h"
#include "workbookdb/formats/limits.h"
#include "workbookdb/formulas/biff_formula_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <functional>
#include <string>
#include <vector>

namespace terv::formulas {
namespace {

using formats::ExternalSheets;
using formats::FormulaContext;
using formats::FormulaName;
using testsupport::formulaText;

// A token stream and its extra data, written as the format lays them out.
struct Tokens {
    // The token part alone. Its length is what the tests hand over as the token count, so nothing
    // that belongs to the extra data may be appended here.
    std::string bytes;
    // Values that tokens leave out of line, such as the elements of an array constant. They are
    // placed straight after the tokens, in the order in which the tokens need them.
    std::string extra;

    // Keeps the low eight bits only, so u16 can pass a shifted value without masking it. Returning
    // the object lets a stream be written as one chain in file order.
    Tokens& u8(unsigned v) {
        bytes += static_cast<char>(v & 0xFF);
        return *this;
    }
    // Low byte first: 0x0416 becomes the bytes 16 04.
    Tokens& u16(unsigned v) { return u8(v).u8(v >> 8); }
    Tokens& f64(double v) {
        char raw[8];
        // Copies the host's own representation, so the stream holds a little-endian IEEE double
        // only on a host that stores doubles that way.
        std::memcpy(raw, &v, 8);
        bytes.append(raw, 8);
        return *this;
    }
    // Token 0x1F and eight bytes of double, nine bytes in all.
    Tokens& num(double v) { return u8(0x1F).f64(v); }
    // Token 0x1E and an unsigned 16-bit value, three bytes in all. The bounds tests count on this
    // size.
    Tokens& integer(unsigned v) { return u8(0x1E).u16(v); }
    Tokens& str(const std::string& latin) {
        // The length takes one byte, so the text must stay within 255 characters. The 0 after it
        // says one byte per character; the wide-text case writes 1 there and 16-bit units instead.
        // The BIFF5 form has no such flag byte, so its cases write their strings by hand.
        u8(0x17).u8(static_cast<unsigned>(latin.size())).u8(0);
        bytes += latin;
        return *this;
    }
    // BIFF8 ptgRef: a row, and a column carrying the relative flags.
    Tokens& ref(unsigned row, unsigned col, bool rowRelative, bool colRelative, unsigned ptg = 0x44) {
        // The flags sit in the top two bits of the column word: 0x8000 for a relative row, 0x4000
        // for a relative column. ref(2, 1, true, false) writes 44 02 00 01 80, which reads as $B3.
        return u8(ptg).u16(row).u16(col | (rowRelative ? 0x8000 : 0) | (colRelative ? 0x4000 : 0));
    }
    // Both rows come before both columns, unlike two cells written one after the other. The
    // relative flag applies to all four parts at once; a case that needs mixed corners writes the
    // words itself.
    Tokens& area(unsigned r1, unsigned r2, unsigned c1, unsigned c2, bool relative, unsigned ptg = 0x25) {
        // 0xC000 is both flags together. area(0, 4, 0, 2, true) gives the column words 0xC000 and
        // 0xC002, which is A1:C5.
        const unsigned flags = relative ? 0xC000 : 0;
        return u8(ptg).u16(r1).u16(r2).u16(c1 | flags).u16(c2 | flags);
    }
    Tokens& op(unsigned ptg) { return u8(ptg); }
    // The head of an Excel 5.0/95 3-D token: its EXTERNSHEET index (negative: this workbook)
    // and eight unused bytes; the sheets and the cells follow.
    Tokens& biff5ThreeD(unsigned ptg, unsigned externIndex) {
        // The index is a signed 16-bit value in the file, so the cases pass 0xFFFF, that is -1,
        // for this workbook and 1 for another one.
        u8(ptg).u16(externIndex);
        bytes.append(8, '\0');
        return *this;
    }
    // The stream holds only the function's number. How many values the call takes has to come from
    // the parser's own table, which is why a number without a known count is refused.
    Tokens& func(unsigned index) { return u8(0x41).u16(index); }
    // Here the stream carries the argument count: funcVar(3, 1) writes 42 03 01 00, an IF of three
    // arguments. For number 255 the count includes the name that was pushed first, so IFERROR with
    // two arguments is written with a count of 3.
    Tokens& funcVar(unsigned count, unsigned index) { return u8(0x42).u8(count).u16(index); }
    // One token number covers several kinds: 0x02 and 0x08 are jumps, 0x04 a CHOOSE with its jump
    // table, 0x10 a SUM of one argument, 0x01 and 0x40 marks for volatile and spaces. Of these
    // only 0x10 changes the tree.
    Tokens& attr(unsigned kind, unsigned data) { return u8(0x19).u8(kind).u16(data); }
    Tokens& extraU8(unsigned v) {
        // The extra-data writers repeat the byte order of the token writers but append to the
        // other string, so both parts can be written in one chain.
        extra += static_cast<char>(v & 0xFF);
        return *this;
    }
    Tokens& extraU16(unsigned v) { return extraU8(v).extraU8(v >> 8); }
    Tokens& extraF64(double v) {
        char raw[8];
        std::memcpy(raw, &v, 8);
        extra.append(raw, 8);
        return *this;
    }
};

// A workbook of three sheets: external sheet 0 is sheet 1, 1 spans sheets 0 to 2, 2 lies in
// another workbook, 3 is a deleted sheet, 4 spans sheets 2 back to 0. Names: Rate (the workbook's), Local (sheet 1's), a
// built-in one, and two of functions called by name (a newer function's, a macro's).
FormulaContext context() {
    FormulaContext c;
    // Tokens refer to these entries by index from 0, so their order is part of the test data. New
    // entries belong at the end, and the list must stay shorter than ten, since index 9 stands for
    // one beyond it.
    c.externalSheets = {
        ExternalSheets{ExternalSheets::Book::This, 1, 1},
        ExternalSheets{ExternalSheets::Book::This, 0, 2},
        ExternalSheets{ExternalSheets::Book::Other, ExternalSheets::kNoSheet, ExternalSheets::kNoSheet},
        ExternalSheets{ExternalSheets::Book::This, ExternalSheets::kNoSheet, ExternalSheets::kNoSheet},
        ExternalSheets{ExternalSheets::Book::This, 2, 0},
    };
    // Name tokens count from 1, not from 0: number 1 is Rate and number 5 is MyMacro. Number 0 and
    // number 6 must both be refused, so adding a sixth name here means changing the cases that use
    // 6.
    c.names.push_back(FormulaName{"Rate", std::nullopt, formats::FormulaNotation::Biff8Tokens, {}, 0, false});
    c.names.push_back(FormulaName{"Local", std::size_t{1}, formats::FormulaNotation::Biff8Tokens, {}, 0, false});
    // The name is a single control character and the last field marks it as built in; a reference
    // to it is refused with a message of its own.
    c.names.push_back(FormulaName{std::string(1, '\x06'), std::nullopt, formats::FormulaNotation::Biff8Tokens, {}, 0, true});
    // The prefix is dropped when the tree calls the function, giving IFERROR, while the reference
    // scan lists the name as it is stored here.
    c.names.push_back(FormulaName{"_xlfn.IFERROR", std::nullopt, formats::FormulaNotation::Biff8Tokens, {}, 0, false});
    c.names.push_back(FormulaName{"MyMacro", std::nullopt, formats::FormulaNotation::Biff8Tokens, {}, 0, false});
    // Excel 5.0/95 tokens give sheets by their position in the file, counting charts. Position 2
    // therefore means sheet 1, and positions 0 to 3 mean sheets 0 to 2.
    c.sheetOfPosition = {0, ExternalSheets::kNoSheet, 1, 2};  // BIFF5: position 1 is a chart
    // Decides how one-byte text of the BIFF5 cases is read: in code page 1251 the bytes C6 E6 are
    // Жж.
    c.codePage = 1251;
    return c;
}

// Row and column are the cell the formula belongs to, counted from 0. They matter for shared
// formulas, whose relative parts are offsets from that cell.
std::string parse(const Tokens& t, bool biff5 = false, std::uint32_t row = 0, std::uint32_t col = 0) {
    // Joins the two parts as a file stores them. The source only views this buffer, so it needs a
    // name and must live through the call.
    const std::string bytes = t.bytes + t.extra;
    const FormulaContext c = context();
    // The token count is the length of the first part alone. It is the only thing that tells the
    // parser where tokens stop and extra data begins.
    const Formula f = parseBiffFormula(BiffFormulaSource{bytes, static_cast<std::uint32_t>(t.bytes.size()), biff5, row, col}, c);
    // Checked for refused streams too, so a formula that can't be computed must still be a tree of
    // valid shape.
    EXPECT_TRUE(f.wellFormed());  // what the evaluator relies on
    return formulaText(f);
}

// One row of the three stream tables. The last three fields have defaults, so a BIFF8 formula in
// cell A1 needs only a name, a stream and the expected text.
struct Case {
    const char* name;
    // A function rather than a finished stream, so the bytes are built when the test runs and not
    // while the table is set up.
    std::function<Tokens()> tokens;
    const char* expected;
    bool biff5 = false;
    std::uint32_t row = 0;  // the formula's own cell
    std::uint32_t col = 0;
};

// googletest finds this overload by argument-dependent lookup when it prints a parameter. Without
// it a failure would show the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Has to be defined above the tables: they take its c_str() while they are initialised, and within
// one source file such initialisation follows the order of definition. The string must not change
// afterwards, as the tables keep the pointer.
const std::string kDamaged = "?формула в файле повреждена";

// What the scan of a formula's tokens finds, in A1 notation (rows from 1) and in the order of
// the tokens: "#0:#2!A1:A10" an area over sheets 0 to 2, "#1!Local" a name of sheet 1.
std::string describe(const std::vector<BiffScannedReference>& scanned) {
    const auto cell = [](std::uint32_t row, std::uint32_t col) {
        std::string letters;
        // Column letters have no zero digit, hence the c - 1 at each step. Column 255 starts as
        // 256: 255 % 26 = 21 gives V, then 255 / 26 = 9 and 8 % 26 = 8 gives I, so the text is IV.
        for (std::uint32_t c = col + 1; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
        return letters + std::to_string(row + 1);
    };
    std::string text;
    for (const BiffScannedReference& r : scanned) {
        if (!text.empty()) text += ' ';
        // References without a sheet of their own get no prefix, so they can be told from
        // references that name a sheet, even if it were the same one.
        if (r.firstSheet != BiffScannedReference::kOwnSheet) {
            text += '#' + std::to_string(r.firstSheet);
            // The span is written only when the two ends differ, so a single sheet reads as #1!
            // and not as #1:#1!.
            if (r.lastSheet != r.firstSheet) text += ":#" + std::to_string(r.lastSheet);
            text += '!';
        }
        // An entry with a name is printed as that name alone; its area is not looked at.
        if (!r.name.empty()) {
            text += r.name;
            continue;
        }
        text += cell(r.area.firstRow, r.area.firstCol);
        // A one-cell area prints as a cell. The scan therefore has to give A1:A1 and A1 the same
        // text here.
        if (r.area.lastRow != r.area.firstRow || r.area.lastCol != r.area.firstCol) text += ':' + cell(r.area.lastRow, r.area.lastCol);
    }
    return text;
}

// The intersection of two areas behind the memory tokens that say what parts of it gave when
// last calculated: ptgMemArea (its areas in the extra data), ptgMemFunc, ptgMemErr.
Tokens memoryTokens() {
    // Used by both the tree cases and the scan cases, so the same bytes must give the same
    // references on both paths.
    Tokens t;
    // The last word is the length of the expression that follows: two areas of nine bytes and one
    // operator byte make 19.
    t.u8(0x26).u16(0).u16(0).u16(19);
    // One area of four 16-bit values. It appears in neither expected text, so it has to be stepped
    // over in the extra data without becoming an operand.
    t.extraU16(1).extraU16(0).extraU16(1).extraU16(1).extraU16(1);
    // A1:B2 and A2:C2 joined by 0x0F, the intersection, which the tree's text shows as a space.
    t.area(0, 1, 0, 1, true).area(1, 1, 0, 2, true).op(0x0F);
    // A memory token that comes after a complete operand must leave the value stack as it is, or
    // the parentheses token 0x15 would not find its operand. The parentheses add nothing to the
    // tree.
    t.u8(0x29).u16(0).op(0x15);
    // The third memory token has four more bytes before its length word. The unary plus after it
    // shows that reading went on at the right byte.
    t.u8(0x27).u16(0).u16(0).u16(0).op(0x12);
    return t;
}

// The expected texts put parentheses round every binary operation, so they show the shape of the
// tree and not only its tokens. Cells are written in A1 form with $ for absolute parts, sheets as
// # and their index from 0, and a refused formula as ? and its reason.
const Case kBiff8Cases[] = {
    {"Precedence", [] { return Tokens().integer(1).integer(2).integer(3).op(0x05).op(0x03); }, "(1+(2*3))"},
    {"ParenthesesKeptByOrder", [] { return Tokens().integer(1).integer(2).op(0x03).op(0x15).integer(3).op(0x05); }, "((1+2)*3)"},
    {"NumberAndTextJoined", [] { return Tokens().num(1.5).str("abc").op(0x08); }, "(1.5&\"abc\")"},
    {"EveryComparison",
     [] {
         // Tokens 0x09 to 0x0E in order, each applied to the result so far and the next number.
         // The nesting to the left in the expected text shows that the earlier value is taken as
         // the left operand.
         return Tokens().integer(1).integer(2).op(0x09).integer(3).op(0x0A).integer(4).op(0x0B).integer(5).op(0x0C).integer(6).op(0x0D)
             .integer(7).op(0x0E);
     },
     "((((((1<2)<=3)=4)>=5)>6)<>7)"},
    {"WideText", [] { return Tokens().u8(0x17).u8(2).u8(1).u16(0x0416).u16(0x0436); }, "\"Жж\""},
    {"UnaryAndPercent", [] { return Tokens().integer(5).op(0x14).op(0x13).op(0x12); }, "+-5%"},
    {"PowerAndSubtraction", [] { return Tokens().integer(2).integer(10).op(0x07).integer(1).op(0x04).integer(4).op(0x06); },
     "(((2^10)-1)/4)"},
    {"BooleanAndErrors", [] { return Tokens().u8(0x1D).u8(1).u8(0x1C).u8(0x07).u8(0x1C).u8(0x2A).funcVar(3, 1); },
     "IF(TRUE,#DIV/0!,#N/A)"},
    {"IfWithItsJumpsAndAMissingArgument",
     [] { return Tokens().ref(0, 0, true, true).attr(0x02, 7).op(0x16).attr(0x08, 3).integer(2).attr(0x08, 3).funcVar(3, 1); },
     "IF(A1,,2)"},
    {"AbsoluteAndRelativeParts", [] { return Tokens().ref(2, 1, false, false).ref(2, 1, true, false).op(0x03).ref(2, 1, false, true).op(0x03); },
     "(($B$3+$B3)+B$3)"},
    {"Area", [] { return Tokens().area(0, 4, 0, 2, true).funcVar(1, 4); }, "SUM(A1:C5)"},
    {"AreaCornersInAnyOrder", [] { return Tokens().area(4, 0, 2, 0, true).funcVar(1, 4); }, "SUM(A1:C5)"},
    {"AreaCornersKeepTheirOwnRelativeParts", [] { return Tokens().u8(0x25).u16(4).u16(0).u16(0x4000).u16(0xC000).funcVar(1, 4); },
     "SUM(A1:A$5)"},

    {"WholeColumns", [] { return Tokens().area(0, 65535, 0, 2, false).funcVar(1, 4); }, "SUM(A:C)"},
    {"WholeRows", [] { return Tokens().area(1, 4, 0, 255, false).funcVar(1, 4); }, "SUM(2:5)"},
    {"SharedFormulaOffsetsFromItsCell", [] { return Tokens().u8(0x4C).u16(0xFFFF).u16(0xC0FE); }, "A5", false, 5, 2},
    {"SharedFormulaAbsolutePartsStay", [] { return Tokens().u8(0x4C).u16(7).u16(3); }, "$D$8", false, 5, 2},
    {"SharedFormulaArea",
     [] { return Tokens().u8(0x2D).u16(0xFFFE).u16(0).u16(0xC000 | 0xFF).u16(0xC000 | 1).funcVar(1, 4); }, "SUM(B4:D6)", false, 5, 2},
    {"OtherSheet", [] { return Tokens().u8(0x5A).u16(0).u16(1).u16(0xC001); }, "#1!B2"},
    {"ThreeSheets", [] { return Tokens().u8(0x3B).u16(1).u16(0).u16(9).u16(0).u16(0).funcVar(1, 4); }, "SUM(#0:#2!$A$1:$A$10)"},
    {"AnotherWorkbook", [] { return Tokens().u8(0x5A).u16(2).u16(0).u16(0); }, "?ссылка на другую книгу"},
    {"DeletedSheet", [] { return Tokens().u8(0x5A).u16(3).u16(0).u16(0); }, "#REF!"},
    {"ExternalSheetBeyondTheList", [] { return Tokens().u8(0x5A).u16(9).u16(0).u16(0); }, kDamaged.c_str()},
    {"ReferenceErrors", [] { return Tokens().u8(0x2A).u16(0).u16(0).u8(0x2B).u16(0).u16(0).u16(0).u16(0).op(0x03); },
     "(#REF!+#REF!)"},
    {"ReferenceErrors3d", [] { return Tokens().u8(0x3C).u16(0).u16(0).u16(0).u8(0x3D).u16(0).u16(0).u16(0).u16(0).u16(0).op(0x03); },
     "(#REF!+#REF!)"},
    {"WorkbookName", [] { return Tokens().u8(0x43).u16(1).u16(0).integer(2).op(0x05); }, "(Rate*2)"},
    {"SheetName", [] { return Tokens().u8(0x23).u16(2).u16(0); }, "#1!Local"},
    {"BuiltInName", [] { return Tokens().u8(0x23).u16(3).u16(0); }, "?формула ссылается на служебное имя"},
    {"NameBeyondTheList", [] { return Tokens().u8(0x23).u16(6).u16(0); }, kDamaged.c_str()},
    {"NameNumberZero", [] { return Tokens().u8(0x23).u16(0).u16(0); }, kDamaged.c_str()},
    {"OwnNameThroughNameX", [] { return Tokens().u8(0x39).u16(0).u16(1).u16(0); }, "Rate"},
    {"NameOfAnotherWorkbook", [] { return Tokens().u8(0x39).u16(2).u16(1).u16(0); }, "?ссылка на имя другой книги или надстройки"},
    {"FixedArguments", [] { return Tokens().num(2.345).integer(2).func(27); }, "ROUND(2.345,2)"},
    {"FixedArgumentsNone", [] { return Tokens().func(221).func(74).op(0x04); }, "(TODAY()-NOW())"},
    {"VariableArguments", [] { return Tokens().ref(0, 0, true, true).str("x").area(0, 9, 1, 1, true).funcVar(3, 345); },
     "SUMIF(A1,\"x\",B1:B10)"},
    {"FunctionTheEngineDoesNotKnow", [] { return Tokens().integer(1).func(15); }, "?функция SIN не поддерживается"},
    {"FixedFunctionOfUnknownCount", [] { return Tokens().integer(1).func(53); }, "?функция с номером 53 не поддерживается"},
    {"VariableFunctionCalledAsFixed", [] { return Tokens().integer(1).func(4); }, "?функция с номером 4 не поддерживается"},
    {"UnknownFunctionNumber", [] { return Tokens().integer(1).funcVar(1, 400); }, "?функция с номером 400 не поддерживается"},
    {"NewerFunctionCalledByName", [] { return Tokens().u8(0x43).u16(4).u16(0).integer(1).integer(0).op(0x06).integer(2).funcVar(3, 255); },
     "IFERROR((1/0),2)"},
    {"MacroFunctionCalledByName", [] { return Tokens().u8(0x43).u16(5).u16(0).integer(1).funcVar(2, 255); },
     "?функция MYMACRO не поддерживается"},
    {"CalledByNameWithoutAName", [] { return Tokens().integer(1).integer(2).funcVar(2, 255); },
     "?функция надстройки или макроса не поддерживается"},
    {"AddInFunction", [] { return Tokens().u8(0x39).u16(2).u16(1).u16(0).integer(1).funcVar(2, 255); },
     "?ссылка на имя другой книги или надстройки"},
    {"SumOfOneArgument", [] { return Tokens().area(0, 2, 0, 0, true).attr(0x10, 0); }, "SUM(A1:A3)"},
    {"Choose",
     [] { return Tokens().integer(2).attr(0x04, 2).u16(8).u16(12).u16(16).str("a").attr(0x08, 9).str("b").attr(0x08, 3).funcVar(3, 100); },
     "CHOOSE(2,\"a\",\"b\")"},
    {"SpacesAndVolatile", [] { return Tokens().attr(0x01, 0).attr(0x40, 0x0102).integer(1).attr(0x41, 0x0001); }, "1"},
    {"ArrayConstant",
     [] {
         // A named object is needed because appending the padding returns the inner string, which
         // ends the chain.
         Tokens t;
         // The token has seven bytes that carry no values; the elements are all in the extra data.
         t.u8(0x60).bytes.append(7, '\0');
         // Both counts are stored less one, so 1 and 1 stand for two by two. The elements follow
         // row by row.
         t.extraU8(1).extraU16(1);  // two columns, two rows
         // Each element starts with a type byte; type 1 is a number of eight bytes.
         t.extraU8(0x01).extraF64(1);
         // Text has a 16-bit length here, unlike the one-byte length of a text token, and then the
         // same flag for the character width.
         t.extraU8(0x02).extraU16(1).extraU8(0).extraU8('x');
         // A truth value uses one byte and pads to eight, so that it takes as much room as a
         // number. Reading without the padding would take the next type byte from the wrong place.
         t.extraU8(0x04).extraU8(1).extra.append(7, '\0');
         // An error code, padded in the same way; 0x2A is #N/A.
         t.extraU8(0x10).extraU8(0x2A).extra.append(7, '\0');
         return t;
     },
     "{1,\"x\";TRUE,#N/A}"},
    {"MemoryTokensPassedOver",
     memoryTokens, "+(A1:B2 A2:C2)"},
    {"UnionAndRange", [] { return Tokens().ref(0, 0, true, true).ref(1, 1, true, true).op(0x11).ref(4, 4, true, true).op(0x10).funcVar(1, 4); },
     "SUM(((A1:B2)~E5))"},
};


// Excel 5.0/95 lays out references, names and strings differently.
const Case kBiff5Cases[] = {
    {"RelativeFlagsOnTheRow", [] { return Tokens().u8(0x44).u16(0xC000 | 2).u8(1).u8(0x44).u16(0x8000 | 2).u8(1).op(0x03); }, "(B3+$B3)", true},
    {"NotRelative", [] { return Tokens().u8(0x44).u16(2).u8(1); }, "$B$3", true},
    {"Area", [] { return Tokens().u8(0x25).u16(0xC000).u16(0xC000 | 4).u8(0).u8(2).funcVar(1, 4); }, "SUM(A1:C5)", true},
    {"WholeColumnsOfItsSheet", [] { return Tokens().u8(0x25).u16(0).u16(16383).u8(0).u8(2).funcVar(1, 4); }, "SUM(A:C)", true},
    {"SharedFormulaOffsets", [] { return Tokens().u8(0x2C).u16(0xC000 | 0x3FFF).u8(0xFE); }, "A5", true, 5, 2},
    {"TextInTheCodePage", [] { return Tokens().u8(0x17).u8(2).u8(0xC6).u8(0xE6); }, "\"Жж\"", true},
    {"ThisWorkbooksSheetByPosition",
     [] { return Tokens().biff5ThreeD(0x3A, 0xFFFF).u16(2).u16(2).u16(1).u8(1); },
     "#1!$B$2", true},
    {"ChartPositionIsNoSheet",
     [] { return Tokens().biff5ThreeD(0x3A, 0xFFFF).u16(1).u16(1).u16(1).u8(1); },
     "#REF!", true},
    {"AreaAcrossSheets",
     [] { return Tokens().biff5ThreeD(0x3B, 0xFFFF).u16(0).u16(3).u16(0).u16(9).u8(0).u8(0).funcVar(1, 4); },
     "SUM(#0:#2!$A$1:$A$10)", true},
    {"AnotherWorkbook",
     [] { return Tokens().biff5ThreeD(0x3A, 1).u16(0).u16(0).u16(0).u8(0); },
     "?ссылка на другую книгу", true},
    {"Name",
     [] {
         Tokens t;
         // The BIFF5 name token has the same number, counted from 1, but twelve unused bytes after
         // it where BIFF8 has two. Reading it by the BIFF8 layout would take the remaining zeros
         // for tokens.
         t.u8(0x23).u16(1);
         t.bytes.append(12, '\0');
         return t;
     },
     "Rate", true},
    {"ReferenceErrors", [] { return Tokens().u8(0x2A).u16(0).u8(0).u8(0x2B).u16(0).u16(0).u8(0).u8(0).op(0x03); }, "(#REF!+#REF!)", true},
    {"ArrayStrings",
     [] {
         Tokens t;
         t.u8(0x60).bytes.append(7, '\0');
         // Counts of 0 and 0 stand for one column and one row.
         t.extraU8(0).extraU16(0);
         // In BIFF5 the text has a one-byte length and no width flag, and its byte goes through
         // the code page: C6 becomes Ж.
         t.extraU8(0x02).extraU8(1).extraU8(0xC6);
         return t;
     },
     "{\"Ж\"}", true},
};


// Bytes that make no formula: each is refused as not computable.
const Case kHostileCases[] = {
    {"NoTokens", [] { return Tokens(); }, kDamaged.c_str()},
    {"TruncatedNumber", [] { Tokens t; t.u8(0x1F).u8(0).u8(0); return t; }, kDamaged.c_str()},
    {"TruncatedText", [] { Tokens t; t.u8(0x17).u8(200).u8(0); t.bytes += "abc"; return t; }, kDamaged.c_str()},
    {"TruncatedWideText", [] { return Tokens().u8(0x17).u8(2).u8(1).u16(0x0416).u8(0x04); }, kDamaged.c_str()},
    {"OperatorWithoutOperands", [] { return Tokens().integer(1).op(0x03); }, kDamaged.c_str()},
    {"UnaryWithoutOperand", [] { return Tokens().op(0x13); }, kDamaged.c_str()},
    {"TwoValuesLeft", [] { return Tokens().integer(1).integer(2); }, kDamaged.c_str()},
    {"OnlyAnAttribute", [] { return Tokens().attr(0x40, 0); }, kDamaged.c_str()},
    {"UnknownToken", [] { return Tokens().u8(0x1A).integer(1); }, kDamaged.c_str()},
    {"UnknownOperandToken", [] { return Tokens().u8(0x30).integer(1); }, kDamaged.c_str()},
    {"SharedFormulaMarkLeft", [] { return Tokens().u8(0x01).u16(0).u16(0); }, "?ячейка таблицы подстановки или неразрешённая общая формула"},
    {"DataTable", [] { return Tokens().u8(0x02).u16(0).u16(0); }, "?ячейка таблицы подстановки или неразрешённая общая формула"},
    {"UnknownErrorCode", [] { return Tokens().u8(0x1C).u8(0x55); }, kDamaged.c_str()},
    {"MoreArgumentsThanValues", [] { return Tokens().integer(1).funcVar(5, 4); }, kDamaged.c_str()},
    {"CalledByNameWithNoArguments", [] { return Tokens().integer(1).funcVar(0, 255); }, kDamaged.c_str()},
    {"FixedFunctionWithoutItsArguments", [] { return Tokens().integer(1).func(27); }, kDamaged.c_str()},
    {"SumOfNothing", [] { return Tokens().attr(0x10, 0); }, kDamaged.c_str()},
    {"ChooseTableRunsPastTheEnd", [] { return Tokens().integer(1).attr(0x04, 0xFFFF); }, kDamaged.c_str()},
    {"ArrayWithoutItsValues", [] { Tokens t; t.u8(0x60).bytes.append(7, '\0'); return t; }, kDamaged.c_str()},
    {"ArrayClaimingMoreValuesThanBytes",
     [] {
         Tokens t;
         t.u8(0x60).bytes.append(7, '\0');
         // The counts claim 256 columns and 65536 rows, 16,777,216 elements, while the data holds
         // one. The claim has to be refused against the bytes that are there.
         t.extraU8(0xFF).extraU16(0xFFFF).extraU8(0x01).extraF64(1);
         return t;
     },
     kDamaged.c_str()},
    {"ArrayTextPastTheEnd",
     [] {
         Tokens t;
         t.u8(0x60).bytes.append(7, '\0');
         // A length of 5000 with a single character behind it.
         t.extraU8(0).extraU16(0).extraU8(0x02).extraU16(5000).extraU8(1).extraU8('x');
         return t;
     },
     kDamaged.c_str()},
    {"ArrayOfUnknownValueType",
     [] {
         Tokens t;
         t.u8(0x60).bytes.append(7, '\0');
         // Eight bytes follow the unknown type 7, enough for any fixed-size element, so it is the
         // type that is refused and not a shortage of data.
         t.extraU8(0).extraU16(0).extraU8(0x07).extra.append(8, '\0');
         return t;
     },
     kDamaged.c_str()},
    {"MemoryAreasPastTheEnd", [] { Tokens t; t.u8(0x26).u16(0).u16(0).u16(0).integer(1); t.extraU16(500); return t; }, kDamaged.c_str()},
    {"TruncatedReference", [] { return Tokens().u8(0x44).u16(0); }, kDamaged.c_str()},
    {"TruncatedThreeDReference", [] { return Tokens().u8(0x5A).u16(0).u16(0); }, kDamaged.c_str()},
    {"TruncatedBiff5Reference3d", [] { return Tokens().u8(0x3A).u16(0xFFFF).u16(0); }, kDamaged.c_str(), true},
    {"TruncatedBiff5NameX", [] { return Tokens().u8(0x39).u16(0xFFFF); }, kDamaged.c_str(), true},
    {"NestedPastTheBound",
     [] {
         Tokens t;
         t.integer(1);
         // Every unary minus wraps the tree built so far, so each turn adds a level and the last
         // one goes beyond the limit. Taking the count from the constant keeps the case valid when
         // the limit changes.
         for (int i = 0; i < formats::formulas::kMaxFormulaDepth + 1; ++i) t.op(0x13);
         return t;
     },
     "?формула слишком сложна"},
    {"FunctionsNestedPastTheBound",
     [] {
         Tokens t;
         t.integer(1);
         // The same growth through calls: each call of function 24 takes the previous one as its
         // only argument. Operators and calls build their nodes separately in the stream, so both
         // need to meet the limit.
         for (int i = 0; i < formats::formulas::kMaxFormulaDepth + 1; ++i) t.func(24);
         return t;
     },
     "?формула слишком сложна"},
};


// Each stream gives its tree; a hostile one, a formula that is not computable.
class TokenStreams : public ::testing::TestWithParam<Case> {};

TEST_P(TokenStreams, ParseAsExpected) {
    const Case& c = GetParam();
    // The stream is built here, once for each run. parse returns a string, so the comparison is by
    // content and not by pointer.
    EXPECT_EQ(parse(c.tokens(), c.biff5, c.row, c.col), c.expected);
}

// googletest accepts only letters, digits and underscores here, and the names must be unique
// within one instantiation. Area and ReferenceErrors occur in two tables, which works because each
// table has its own prefix.
std::string caseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Biff8, TokenStreams, ::testing::ValuesIn(kBiff8Cases), caseName);
INSTANTIATE_TEST_SUITE_P(Biff5, TokenStreams, ::testing::ValuesIn(kBiff5Cases), caseName);
INSTANTIATE_TEST_SUITE_P(Hostile, TokenStreams, ::testing::ValuesIn(kHostileCases), caseName);

// Builds the source by hand, since parse always passes a token count that fits its bytes.
TEST(BiffFormulaBounds, ATokenCountClaimingMoreThanTheBytesIsRefused) {
    const std::string bytes = Tokens().integer(1).bytes;
    const FormulaContext c = context();
    // The stream is three bytes long and the count says 40.
    EXPECT_EQ(formulaText(parseBiffFormula(BiffFormulaSource{bytes, 40, false, 0, 0}, c)), kDamaged);
}

// =B5+B6+…: a form's sum of many cells is a long chain, evaluated in a loop, not nested.
TEST(BiffFormulaBounds, ALongChainOfAdditionsIsNotTooDeep) {
    Tokens t;
    t.ref(0, 0, true, true);
    // Twice the depth limit in additions, each taking the sum so far as its left operand. Counted
    // as nested operations, this would go well beyond the limit.
    for (std::uint32_t row = 1; row <= 2 * formats::formulas::kMaxFormulaDepth; ++row) t.ref(row, 0, true, true).op(0x03);
    const std::string bytes = t.bytes;
    const FormulaContext c = context();
    const Formula f = parseBiffFormula(BiffFormulaSource{bytes, static_cast<std::uint32_t>(bytes.size()), false, 0, 0}, c);
    // The reason is printed on failure, which tells a refusal for depth from one for damaged
    // bytes.
    EXPECT_TRUE(f.computable()) << f.why();
    // The whole chain counts as one level above its operands, however many there are. If this
    // grows with the chain, long sums in real forms would be refused.
    EXPECT_EQ(f.depth(), 2u);
}

TEST(BiffFormulaBounds, ManyNodesSideBySideAreRefused) {
    // Shallow but wide, sums of a hundred values each: the node bound stops it, not the depth.
    Tokens wide;
    // Division rounds down, so two more sums are added to be sure of passing the limit. If the
    // limit were 1000, this would give 12 sums and 1200 values.
    const std::size_t sums = formats::formulas::kMaxFormulaNodes / 100 + 2;
    for (std::size_t i = 0; i < sums; ++i) {
        for (int j = 0; j < 100; ++j) wide.integer(1);
        wide.funcVar(100, 4);
    }
    // Joins the sums into one value with one addition fewer than there are sums. Without this the
    // stream would leave several values and be refused as damaged, for the wrong reason.
    for (std::size_t i = 1; i < sums; ++i) wide.op(0x03);
    EXPECT_EQ(parse(wide), "?формула слишком сложна");
}

// Every prefix of a formula that uses most kinds of token: never a read past the bytes given
// (each prefix lies in a buffer of its own size), and a cut inside a token is refused, by the
// parser and by the scan of references; a cut between tokens scans to what the tree holds.
TEST(BiffFormulaBounds, EveryTruncationIsHandled) {
    Tokens t;
    std::vector<std::size_t> ends;  // where each token ends
    // Called after each token to record its end. A token added below without its mark would have
    // its end treated as a cut inside a token.
    const auto mark = [&] { ends.push_back(t.bytes.size()); };
    t.ref(0, 0, true, true), mark();
    // The distance 7 is not the real one: the text, the reference, the operator and the next jump
    // take 18 bytes. The expected tree still comes out, as the tokens are read in order and the
    // jumps are not followed.
    t.attr(0x02, 7), mark();
    t.str("abc"), mark();
    // A reference through external sheet 0, which the context maps to sheet 1; the column word
    // 0xC001 is column B with both parts relative.
    t.u8(0x5A).u16(0).u16(1).u16(0xC001), mark();
    t.op(0x08), mark();
    t.attr(0x08, 3), mark();
    t.num(2.5), mark();
    t.area(0, 4, 0, 2, true), mark();
    t.attr(0x10, 0), mark();
    t.op(0x05), mark();
    t.attr(0x08, 3), mark();
    t.funcVar(3, 1), mark();
    const FormulaContext c = context();
    // An ASSERT, because the cuts below mean nothing unless the whole formula is read correctly
    // first.
    ASSERT_EQ(parse(t), "IF(A1,(\"abc\"&#1!B2),(2.5*SUM(A1:C5)))");
    // The same list serves every scan in this test, so each scan has to replace what the one
    // before it found.
    std::vector<BiffScannedReference> scanned;
    ASSERT_TRUE(scanBiffReferences(BiffFormulaSource{t.bytes, static_cast<std::uint32_t>(t.bytes.size()), false, 0, 0}, c, scanned));
    ASSERT_EQ(describe(scanned), "A1 #1!B2 A1:C5");
    // Starts at 0, the empty stream, which is no token's end and so must be refused. The full
    // length of 58 bytes is left out, as it was checked above.
    for (std::size_t size = 0; size < t.bytes.size(); ++size) {
        const std::unique_ptr<char[]> cut(new char[size + 1]);
        std::memcpy(cut.get(), t.bytes.data(), size);
        // The count agrees with the length of the view, so what is tested is the token that was
        // cut and not a wrong count.
        const BiffFormulaSource source{std::string_view(cut.get(), size), static_cast<std::uint32_t>(size), false, 0, 0};
        const Formula tree = parseBiffFormula(source, c);
        const bool followed = scanBiffReferences(source, c, scanned);
        // Inside a token both the parser and the scan must refuse; neither may fall back on the
        // part it has read.
        if (std::find(ends.begin(), ends.end(), size) == ends.end()) {
            EXPECT_EQ(formulaText(tree), kDamaged) << "cut after " << size << " bytes";
            EXPECT_FALSE(followed) << "cut after " << size << " bytes";
        } else if (followed) {
            // After the first token, at 5 bytes, the stream is simply A1 and both succeed. After
            // the text token, at 15 bytes, two values are left over, so a cut between tokens need
            // not give a formula; only a scan that says it followed the stream is compared.
            EXPECT_EQ(testsupport::missedByScan(scanned, tree), "") << "cut after " << size << " bytes";
        }
    }
    // The count is one more than the bytes. The scan has to make this check for itself, just as
    // the parser does.
    EXPECT_FALSE(scanBiffReferences(BiffFormulaSource{t.bytes, static_cast<std::uint32_t>(t.bytes.size() + 1), false, 0, 0}, c, scanned));
}

TEST(BiffFunctionNames, TheEnginesFunctionsHaveTheirNumbers) {
    // Numbers as the file format assigns them. The reading of every function token depends on this
    // mapping, so a wrong entry would turn one function into another without any refusal.
    const std::pair<std::uint16_t, const char*> known[] = {
        {0, "COUNT"}, {1, "IF"}, {4, "SUM"}, {27, "ROUND"}, {29, "INDEX"}, {64, "MATCH"}, {100, "CHOOSE"},
        {102, "VLOOKUP"}, {101, "HLOOKUP"}, {169, "COUNTA"}, {197, "TRUNC"}, {212, "ROUNDUP"}, {213, "ROUNDDOWN"},
        {228, "SUMPRODUCT"}, {336, "CONCATENATE"}, {337, "POWER"}, {345, "SUMIF"}, {346, "COUNTIF"}, {347, "COUNTBLANK"},
    };
    for (const auto& [index, name] : known) EXPECT_EQ(biffFunctionName(index), name) << index;
    // 255 stands for a call by name: the function is the name pushed before the arguments, so the
    // number has no name of its own.
    EXPECT_EQ(biffFunctionName(255), "");
    // With an empty name the refusal can only give the number, as the function 53 case shows,
    // where SIN is refused by name.
    EXPECT_EQ(biffFunctionName(53), "");
}


// The formulas of .xls workbooks LibreOffice wrote, as the BIFF reader keeps them and this
// parser reads them: shared formulas (SHRFMLA), an array formula, text results (STRING),
// names, another sheet, functions of fixed and variable arguments.
struct FixtureFormula {
    const char* name;
    // Row and column count from 0, so 0 and 3 mean D1.
    std::uint32_t row;
    std::uint32_t col;
    const char* expected;
    // Most of the cells hold a formula of their own; only shared and array cells need to say so in
    // the table.
    formats::FormulaShape shape = formats::FormulaShape::Single;
};

// Gives failures the case's name instead of the bytes of the struct.
void PrintTo(const FixtureFormula& f, std::ostream* os) { *os << f.name; }

// Column 2 holds the shared formula, column 3 the single ones and column 4 the array formula. The
// first and the last cell of the shared formula are both listed: C1 gives A1+B1 and C5 gives
// A5+B5, so offsets must be worked out from each cell.
const FixtureFormula kLibreOfficeBiff8[] = {
    {"SharedFirstCell", 0, 2, "(A1+B1)", formats::FormulaShape::Shared},
    {"SharedLastCell", 4, 2, "(A5+B5)", formats::FormulaShape::Shared},
    {"Sum", 0, 3, "SUM(A1:A5)"},
    {"ArrayAtItsFirstCell", 0, 4, "(A1:A2*2)", formats::FormulaShape::Array},
    {"TextResult", 1, 3, "IF((A1>0),\"да\",\"нет\")"},
    {"Round", 2, 3, "ROUND((A2/3),2)"},
    {"OtherSheet", 3, 3, "(#1!B2*2)"},
    {"Name", 4, 3, "(Rate*10)"},
    {"CountIf", 5, 3, "COUNTIF(A1:A5,\">2\")"},
    {"VLookup", 6, 3, "VLOOKUP(3,A1:B5,2,0)"},
    {"Concat", 7, 3, "(\"x\"&\"y\")"},
    {"WholeColumn", 8, 3, "SUM(A:A)"},
    {"FunctionTheEngineDoesNotCompute", 9, 3, "?функция SIN не поддерживается"},
    {"Choose", 10, 3, "CHOOSE(2,\"a\",\"b\")"},
    {"Percent", 11, 3, "-A1%"},
    {"Logic", 12, 3, "AND(TRUE,NOT(FALSE))"},
    {"Error", 13, 3, "(1/0)"},
    {"SumProduct", 14, 3, "SUMPRODUCT(A1:A5,B1:B5)"},
    {"NamedRange", 15, 3, "SUM(Data)"},
    {"ArrayConstant", 16, 3, "{1,2}"},
    // Functions newer than the format, called by their names
    {"IfError", 17, 3, "IFERROR((1/0),2)"},
    {"SumIfs", 18, 3, "SUMIFS(B1:B5,A1:A5,\">2\")"},
    {"CountIfs", 19, 3, "COUNTIFS(A1:A5,\">1\",B1:B5,\"<50\")"},
    {"IfNa", 20, 3, "IFNA(NA(),3)"},
    {"Xor", 21, 3, "XOR(TRUE,FALSE)"},
};

class LibreOfficeXls : public ::testing::TestWithParam<FixtureFormula> {
protected:
    // Opens the workbook once for a whole suite rather than for each test. googletest treats the
    // parameterised tests and the plain ones on this class as two suites, so this and the teardown
    // each run as a pair for both.
    static void SetUpTestSuite() {
        // release() hands ownership to the static pointer, and from then on TearDownTestSuite has
        // to delete it.
        book_ = formats::openWorkbook(std::string(TERV_FIXTURES_DIR) + "/formulas/formulas.xls").release();
        // The first sheet without a rectangle, which reads all of it.
        data_ = new formats::RangeData(book_->readRange(0, std::nullopt));
    }
    // Deletes in the reverse order of creation, the data before the workbook it was read from.
    static void TearDownTestSuite() {
        delete data_;
        delete book_;
    }
    // Static because googletest makes a new fixture object for each test. The tests share these
    // two and should only read from them.
    static formats::Workbook* book_;
    static formats::RangeData* data_;
};
formats::Workbook* LibreOfficeXls::book_ = nullptr;
formats::RangeData* LibreOfficeXls::data_ = nullptr;

TEST_P(LibreOfficeXls, FormulaReadsAsWritten) {
    const FixtureFormula& expected = GetParam();
    // Gives null for a cell without a formula, so the ASSERT below has to stop the test before the
    // pointer is used.
    const formats::CellFormula* f = data_->formulaAt(expected.row, expected.col);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->notation, formats::FormulaNotation::Biff8Tokens);
    EXPECT_EQ(f->shape, expected.shape);
    EXPECT_TRUE(f->hasSavedValue);
    // This overload takes the stored cell with its tokens, notation and position. The context must
    // come from the same workbook, since names and sheets are only numbers in the tokens.
    EXPECT_EQ(formulaText(parseBiffFormula(*f, book_->formulaContext())), expected.expected);
    if (expected.shape == formats::FormulaShape::Array) {
        // First row, first column, last row, last column: E1:E2. The extra parentheses keep the
        // commas inside the braces from splitting the macro's arguments.
        EXPECT_EQ(f->array, (formats::CellRange{0, 4, 1, 4}));
    }
}

INSTANTIATE_TEST_SUITE_P(Fixture, LibreOfficeXls, ::testing::ValuesIn(kLibreOfficeBiff8),
                         [](const ::testing::TestParamInfo<FixtureFormula>& info) { return std::string(info.param.name); });

TEST_F(LibreOfficeXls, OnlyFormulaCellsAreListed) {
    // C1:C5, D1:D22 and the array's first cell E1; its second cell E2 holds only its value.
    EXPECT_EQ(data_->formulas.size(), 5u + 22u + 1u);
    // Row 1, column 4 is E2, the cell that the array formula fills without being stored there.
    EXPECT_EQ(data_->formulaAt(1, 4), nullptr);
    // A1 is a plain value that many of the formulas refer to; being referred to does not make it a
    // formula cell.
    EXPECT_EQ(data_->formulaAt(0, 0), nullptr);
}

TEST_F(LibreOfficeXls, NamesAreDefinedByTheirTokens) {
    std::vector<std::string> names;
    for (const formats::FormulaName& n : book_->formulaContext().names) {
        // The names LibreOffice gives the newer functions stand for nothing of their own.
        if (n.name.rfind("_xlfn.", 0) == 0) continue;
        // A name's definition is a token stream like a cell's, but it is parsed without a cell, as
        // a name does not belong to one.
        names.push_back(n.name + " = " + formulaText(parseBiffName(n, book_->formulaContext())));
    }
    // The comparison covers the order of the workbook's name list as well, and shows that a name
    // may hold an area or a plain number.
    EXPECT_EQ(names, (std::vector<std::string>{"Data = #0!$A$1:$B$5", "Rate = 0.5"}));
}

// A shared formula whose first cell lies above the rectangle read: its cells get it all the same.
TEST_F(LibreOfficeXls, SharedFormulaReachesARectangleWithoutItsFirstCell) {
    // C3:C4, while the shared formula starts at C1. The two cells' text must still be worked out
    // from their own rows.
    const formats::RangeData part = book_->readRange(0, formats::CellRange{2, 2, 3, 2});
    // Stops the test before the two elements are indexed.
    ASSERT_EQ(part.formulas.size(), 2u);
    EXPECT_EQ(formulaText(parseBiffFormula(part.formulas[0], book_->formulaContext())), "(A3+B3)");
    EXPECT_EQ(formulaText(parseBiffFormula(part.formulas[1], book_->formulaContext())), "(A4+B4)");
}

// The Excel 5.0/95 twin of the readers' form fixture, written by Gnumeric: its formulas in
// BIFF5 tokens, and its 97–2003 twin's in BIFF8, read alike.
TEST(Biff5Fixture, FormulasReadLikeTheirBiff8Twins) {
    const std::string dir = std::string(TERV_FIXTURES_DIR) + "/xls/";
    const auto biff5 = formats::openWorkbook(dir + "form-recognised-95.xls");
    const auto biff8 = formats::openWorkbook(dir + "form-recognised.xls");
    // Index 2 is the third sheet, read whole from both files.
    const formats::RangeData mixed5 = biff5->readRange(2, std::nullopt);
    const formats::RangeData mixed8 = biff8->readRange(2, std::nullopt);
    // Needed before front(), and it also keeps two empty lists from passing as equal.
    ASSERT_FALSE(mixed5.formulas.empty());
    // Makes sure the older file really goes through the BIFF5 layout; otherwise the comparison
    // would set BIFF8 against itself.
    EXPECT_EQ(mixed5.formulas.front().notation, formats::FormulaNotation::Biff5Tokens);
    std::vector<std::string> texts5, texts8;
    for (const auto& f : mixed5.formulas) texts5.push_back(formulaText(parseBiffFormula(f, biff5->formulaContext())));
    for (const auto& f : mixed8.formulas) texts8.push_back(formulaText(parseBiffFormula(f, biff8->formulaContext())));
    // Compares the texts and their order, so both readers have to list the cells in the same
    // sequence.
    EXPECT_EQ(texts5, texts8);
    EXPECT_NE(std::find(texts5.begin(), texts5.end(), "(2*21)"), texts5.end());
    // A Cyrillic letter is stored as a code page byte in one file and as Unicode in the other, so
    // this formula shows that both give the same text.
    EXPECT_NE(std::find(texts5.begin(), texts5.end(), "REPT(\"Ж\",5000)"), texts5.end());
}
// Like Case, but the expected text is the list of references and not the tree. Streams of both
// layouts share one table, so the flag biff5 is set for each row.
struct ScanCase {
    const char* name;
    std::function<Tokens()> tokens;
    const char* expected;  // what the scan lists; nullptr: the scan gives the formula up
    bool biff5 = false;
    std::uint32_t row = 0;  // the formula's own cell
    std::uint32_t col = 0;
};

// As with the other tables, this prints the case's name when a test fails.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

Tokens arrayOfOne() {
    Tokens t;
    t.u8(0x60).bytes.append(7, '\0');
    // One column and one row, each stored as 0, holding the number 1. The scan has to step over
    // this data to reach what follows the array.
    t.extraU8(0).extraU16(0).extraU8(0x01).extraF64(1);
    return t;
}

// The $ signs are gone, because the scan lists the cells a reference covers and not how it was
// written. Whole columns reach row 1048576 and whole rows column XFD, beyond the 65536 rows and
// 256 columns of the file. Offsets of -1 from A1 wrap round to IV65536.
const ScanCase kScanCases[] = {
    {"Cell", [] { return Tokens().ref(2, 1, false, false); }, "B3"},
    {"RelativeCellOutsideASharedFormula", [] { return Tokens().ref(2, 1, true, true); }, "B3"},
    {"Area", [] { return Tokens().area(0, 4, 0, 2, true).funcVar(1, 4); }, "A1:C5"},
    {"AreaCornersInAnyOrder", [] { return Tokens().area(4, 0, 2, 0, true).funcVar(1, 4); }, "A1:C5"},
    {"CellsInTheirOrder", [] { return Tokens().ref(9, 0, true, true).ref(0, 3, false, false).op(0x03).ref(9, 0, true, true).op(0x05); },
     "A10 D1 A10"},
    {"SharedFormulaOffsetsFromItsCell", [] { return Tokens().u8(0x4C).u16(0xFFFF).u16(0xC0FE); }, "A5", false, 5, 2},
    {"SharedFormulaAbsolutePartsStay", [] { return Tokens().u8(0x4C).u16(7).u16(3); }, "D8", false, 5, 2},
    {"SharedFormulaOffsetWrapsRoundTheSheet", [] { return Tokens().u8(0x4C).u16(0xFFFF).u16(0xC0FF); }, "IV65536"},
    {"SharedFormulaArea",
     [] { return Tokens().u8(0x2D).u16(0xFFFE).u16(0).u16(0xC000 | 0xFF).u16(0xC000 | 1).funcVar(1, 4); }, "B4:D6", false, 5, 2},
    {"OtherSheet", [] { return Tokens().u8(0x5A).u16(0).u16(1).u16(0xC001); }, "#1!B2"},
    {"ThreeSheets", [] { return Tokens().u8(0x3B).u16(1).u16(0).u16(9).u16(0).u16(0).funcVar(1, 4); }, "#0:#2!A1:A10"},
    {"SheetsWrittenBackwards", [] { return Tokens().u8(0x3B).u16(4).u16(0).u16(9).u16(0).u16(0).funcVar(1, 4); }, "#0:#2!A1:A10"},
    {"WholeColumns", [] { return Tokens().area(0, 65535, 0, 2, false).funcVar(1, 4); }, "A1:C1048576"},
    {"WholeRows", [] { return Tokens().area(1, 4, 0, 255, false).funcVar(1, 4); }, "A2:XFD5"},
    {"RelativeRowsOverTheSheetAreNoWholeColumns", [] { return Tokens().area(0, 65535, 0, 2, true).funcVar(1, 4); }, "A1:C65536"},
    {"WholeColumnsOfAnotherSheet", [] { return Tokens().u8(0x3B).u16(0).u16(0).u16(65535).u16(1).u16(1).funcVar(1, 4); }, "#1!B1:B1048576"},
    {"DeletedSheetGivesNothing", [] { return Tokens().u8(0x5A).u16(3).u16(0).u16(0).ref(0, 0, true, true).op(0x03); }, "A1"},
    {"ReferenceErrorsGiveNothing",
     [] { return Tokens().u8(0x2A).u16(0).u16(0).u8(0x2B).u16(0).u16(0).u16(0).u16(0).op(0x03).u8(0x3C).u16(0).u16(0).u16(0).op(0x03); }, ""},
    {"WorkbookName", [] { return Tokens().u8(0x43).u16(1).u16(0).integer(2).op(0x05); }, "Rate"},
    {"SheetName", [] { return Tokens().u8(0x23).u16(2).u16(0); }, "#1!Local"},
    {"OwnNameThroughNameX", [] { return Tokens().u8(0x39).u16(0).u16(1).u16(0); }, "Rate"},
    {"NewerFunctionCalledByName", [] { return Tokens().u8(0x43).u16(4).u16(0).ref(0, 0, true, true).integer(2).funcVar(3, 255); },
     "_xlfn.IFERROR A1"},
    {"IfAndChooseJumpsPassedOver",
     [] {
         // The CHOOSE token announces one choice but has two entries in its jump table, one more
         // than the choices. Its four bytes must be skipped, or 4 and 8 would be read as tokens.
         // B2 inside CHOOSE and C3:D4 inside the SUM are both listed, whichever branch would be
         // taken.
         return Tokens().ref(0, 0, true, true).attr(0x02, 7).integer(2).attr(0x04, 1).u16(4).u16(8).ref(1, 1, true, true).attr(0x08, 3)
             .funcVar(2, 100).attr(0x08, 3).area(2, 3, 2, 3, true).attr(0x10, 0).attr(0x08, 3).funcVar(3, 1);
     },
     "A1 B2 C3:D4"},
    {"TextPassedOver", [] { return Tokens().str("A1:B2").ref(0, 1, true, true).op(0x08).u8(0x17).u8(1).u8(1).u16(0x0416).op(0x08); }, "B1"},
    {"ArrayConstantPassedOver", [] { return arrayOfOne().ref(3, 0, true, true).op(0x03); }, "A4"},
    {"MemoryTokensPassedOver",
     memoryTokens, "A1:B2 A2:C2"},

    {"Biff5Cell", [] { return Tokens().u8(0x44).u16(0xC000 | 2).u8(1); }, "B3", true},
    {"Biff5SharedFormulaOffsets", [] { return Tokens().u8(0x2C).u16(0xC000 | 0x3FFF).u8(0xFE); }, "A5", true, 5, 2},
    {"Biff5SharedFormulaOffsetWrapsRoundItsSheet", [] { return Tokens().u8(0x2C).u16(0x8000 | 0x3FFF).u8(0); }, "A16384", true},
    {"Biff5SharedFormulaArea", [] { return Tokens().u8(0x2D).u16(0xC000 | 0x3FFE).u16(0xC000).u8(0xFF).u8(1).funcVar(1, 4); }, "B4:D6", true, 5, 2},
    {"Biff5WholeColumns", [] { return Tokens().u8(0x25).u16(0).u16(16383).u8(0).u8(2).funcVar(1, 4); }, "A1:C1048576", true},
    {"Biff5SheetByPosition", [] { return Tokens().biff5ThreeD(0x3A, 0xFFFF).u16(2).u16(2).u16(1).u8(1); }, "#1!B2", true},
    {"Biff5AreaAcrossSheets",
     [] { return Tokens().biff5ThreeD(0x3B, 0xFFFF).u16(0).u16(3).u16(0).u16(9).u8(0).u8(0).funcVar(1, 4); }, "#0:#2!A1:A10", true},
    {"Biff5ChartPositionGivesNothing", [] { return Tokens().biff5ThreeD(0x3A, 0xFFFF).u16(1).u16(1).u16(1).u8(1); }, "", true},
    {"Biff5ReferenceErrorsGiveNothing", [] { return Tokens().u8(0x2A).u16(0).u8(0).u8(0x2B).u16(0).u16(0).u8(0).u8(0).op(0x03); }, "", true},
    {"Biff5Name", [] { Tokens t; t.u8(0x23).u16(2); t.bytes.append(12, '\0'); return t; }, "#1!Local", true},

    // Given up: the tree is looked at instead, and refuses each of them.
    {"AnotherWorkbook", [] { return Tokens().u8(0x5A).u16(2).u16(0).u16(0); }, nullptr},
    {"Biff5AnotherWorkbook", [] { return Tokens().biff5ThreeD(0x3A, 1).u16(0).u16(0).u16(0).u8(0); }, nullptr, true},
    {"NameOfAnotherWorkbook", [] { return Tokens().u8(0x39).u16(2).u16(1).u16(0); }, nullptr},
    {"Biff5NameX", [] { Tokens t; t.u8(0x39).u16(0xFFFF); t.bytes.append(22, '\0'); return t; }, nullptr, true},
    {"ExternalSheetBeyondTheList", [] { return Tokens().u8(0x5A).u16(9).u16(0).u16(0); }, nullptr},
    {"BuiltInName", [] { return Tokens().u8(0x23).u16(3).u16(0); }, nullptr},
    {"NameBeyondTheList", [] { return Tokens().u8(0x23).u16(6).u16(0); }, nullptr},
    {"UnknownToken", [] { return Tokens().ref(0, 0, true, true).u8(0x1A); }, nullptr},
    {"UnknownOperandToken", [] { return Tokens().ref(0, 0, true, true).u8(0x30); }, nullptr},
    {"Extended", [] { return Tokens().ref(0, 0, true, true).u8(0x18).u8(0x01).op(0x03); }, nullptr},
    {"SharedFormulaMarkLeft", [] { return Tokens().u8(0x01).u16(0).u16(0); }, nullptr},
    {"UnknownFunctionNumber", [] { return Tokens().ref(0, 0, true, true).funcVar(1, 400); }, nullptr},
    {"VariableFunctionCalledAsFixed", [] { return Tokens().ref(0, 0, true, true).func(4); }, nullptr},
    {"UnknownErrorCode", [] { return Tokens().ref(0, 0, true, true).u8(0x1C).u8(0x55).op(0x03); }, nullptr},
    {"OperatorWithoutOperands", [] { return Tokens().ref(0, 0, true, true).op(0x03); }, nullptr},
    {"TwoValuesLeft", [] { return Tokens().ref(0, 0, true, true).ref(1, 1, true, true); }, nullptr},
    {"MoreArgumentsThanValues", [] { return Tokens().ref(0, 0, true, true).funcVar(2, 4); }, nullptr},
    {"CalledByNameWithNoArguments", [] { return Tokens().ref(0, 0, true, true).funcVar(0, 255); }, nullptr},
    {"SumOfNothing", [] { return Tokens().attr(0x10, 0); }, nullptr},
    {"TruncatedReference", [] { return Tokens().u8(0x44).u16(0); }, nullptr},
    {"TruncatedArea", [] { return Tokens().u8(0x25).u16(0).u16(1).u16(0); }, nullptr},
    {"ChooseTableRunsPastTheEnd", [] { return Tokens().ref(0, 0, true, true).attr(0x04, 0xFFFF); }, nullptr},
    {"TextRunsPastTheEnd", [] { Tokens t; t.u8(0x17).u8(200).u8(0); t.bytes += "abc"; return t; }, nullptr},
    {"Biff5TruncatedReference3d", [] { return Tokens().u8(0x3A).u16(0xFFFF).u16(0); }, nullptr, true},
};

// Each stream's scan against the tree the parser builds from it: the same references and
// names, or, given up, a tree the parser refuses too.
class BiffReferenceScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(BiffReferenceScan, ListsWhatTheTreeHolds) {
    const ScanCase& c = GetParam();
    const Tokens t = c.tokens();
    // The same layout as in parse: tokens first, then extra data, in a buffer that outlives the
    // source viewing it.
    const std::string bytes = t.bytes + t.extra;
    const BiffFormulaSource source{bytes, static_cast<std::uint32_t>(t.bytes.size()), c.biff5, c.row, c.col};
    // The qualified name is needed because the variable hides the function of the same name from
    // its own initialiser on.
    const FormulaContext context = formulas::context();
    const Formula tree = parseBiffFormula(source, context);
    // What a formula scanned before left behind is no part of this one's list.
    std::vector<BiffScannedReference> scanned(2);
    // Scans the very source the tree was built from, so any difference comes from the two readers
    // and not from their input.
    const bool followed = scanBiffReferences(source, context, scanned);
    if (!c.expected) {
        EXPECT_FALSE(followed) << describe(scanned);
        // Giving up is allowed only where the tree is refused too. If the tree could be computed,
        // a caller relying on the scan would lose its references.
        EXPECT_FALSE(tree.computable()) << formulaText(tree);
        return;
    }
    ASSERT_TRUE(followed);
    // Checks the exact order and the duplicates as well: A10 D1 A10 keeps the second A10.
    EXPECT_EQ(describe(scanned), c.expected);
    ASSERT_TRUE(tree.computable()) << tree.why();
    // Says which reference is missing, which makes a failure easier to read than the yes or no of
    // the next check.
    EXPECT_EQ(testsupport::missedByScan(scanned, tree), "") << formulaText(tree);
    // Goes further than the line above, which only looks for what the scan missed: the two must
    // also agree the other way round.
    EXPECT_TRUE(testsupport::sameAsTree(scanned, tree)) << formulaText(tree);
}

INSTANTIATE_TEST_SUITE_P(Tokens, BiffReferenceScan, ::testing::ValuesIn(kScanCases),
                         [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

// Every formula and name of the .xls and .xlt workbooks committed as fixtures, scanned and
// parsed: the scan lists every reference of each tree, and follows every formula the tree
// computes.
TEST(BiffReferenceScanFixtures, EveryFormulaOfTheCommittedWorkbooks) {
    std::vector<std::filesystem::path> books;
    for (const char* dir : {TERV_FIXTURES_DIR, TERV_DIFFERENTIAL_DIR})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
            if (entry.path().extension() == ".xls" || entry.path().extension() == ".xlt") books.push_back(entry.path());
    // Without this lower bound a wrong or empty directory would let the test pass with nothing
    // checked.
    ASSERT_GE(books.size(), 10u);
    std::size_t formulas = 0, followed = 0, computable = 0;
    std::vector<BiffScannedReference> scanned;
    // Shared by cell formulas and names. The text passed in tells where a failing formula is, as
    // one test covers every workbook.
    const auto check = [&](const BiffFormulaSource& source, const FormulaContext& context, const std::string& where) {
        const Formula tree = parseBiffFormula(source, context);
        // Writes into the list kept outside the lambda, which is used again for each formula, so
        // nothing may be left from the one before.
        const bool scanFollowed = scanBiffReferences(source, context, scanned);
        ++formulas;
        // Adds a bool, so it counts 1 for a formula that can be computed and 0 otherwise.
        computable += tree.computable();
        followed += scanFollowed;
        // Required in one direction only: the scan may follow a formula that the tree refuses, for
        // example because the engine lacks a function.
        if (tree.computable()) {
            EXPECT_TRUE(scanFollowed) << where << ": " << formulaText(tree);
        }
        // Compared even when the tree can't be computed, since it may still hold references that
        // the scan should have listed.
        if (scanFollowed) {
            EXPECT_EQ(testsupport::missedByScan(scanned, tree), "") << where << ": " << formulaText(tree);
        }
    };
    for (const auto& path : books) {
        const auto book = formats::openWorkbook(path.string());
        // A reference into the workbook, so it is good only for this turn of the loop, while book
        // is alive.
        const FormulaContext& context = book->formulaContext();
        // Each sheet is read whole. The inner loop runs over a member of the temporary result, and
        // binding to that member keeps the whole temporary alive until the loop ends.
        for (std::size_t sheet = 0; sheet < book->sheetNames().size(); ++sheet)
            for (const formats::CellFormula& f : book->readRange(sheet, std::nullopt).formulas)
                check(BiffFormulaSource{f.source, f.tokenBytes, f.notation == formats::FormulaNotation::Biff5Tokens, f.row, f.col}, context,
                      path.filename().string() + " sheet " + std::to_string(sheet) + " R" + std::to_string(f.row + 1) + "C" +
                          std::to_string(f.col + 1));
        // Built-in names and names without tokens are left out, the latter because an empty stream
        // is no formula. A name has no cell, so row and column are passed as 0.
        for (const formats::FormulaName& n : context.names)
            if (!n.builtIn && n.tokenBytes > 0)
                check(BiffFormulaSource{n.source, n.tokenBytes, n.notation == formats::FormulaNotation::Biff5Tokens, 0, 0}, context,
                      path.filename().string() + " name " + n.name);
    }
    std::cout << "scanned " << formulas << " formulas of " << books.size() << " workbooks: " << followed << " followed, " << computable
              << " computed by the tree\n";
    // At least nine tenths must be followed, multiplied out to stay in whole numbers: 95 of 100
    // gives 950 against 900. This catches a scan that gives up too often, including on formulas
    // that the tree refuses and the check above does not cover.
    EXPECT_GE(followed * 10, formulas * 9);
}

}  // namespace
}  // namespace terv::formulas
