#pragma once
// The parsed expressions of .xls and .xlt workbooks (Excel 97–2003, and Excel 5.0/95): a
// postfix stream of tokens, built into the formula tree as it is read. Every length is checked
// against the bytes there are; a token this parser does not know, a function it cannot count
// the arguments of, or bytes that do not make one expression give a tree that is not
// computable, never a read past the end.

#include "workbookdb/formats/workbook.h"
#include "workbookdb/formulas/formula_tree.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace terv::formulas {

struct BiffFormulaSource {
    // The tokens, then their extra data (array constants, the areas of ptgMemArea).
    std::string_view bytes;
    std::uint32_t tokenBytes = 0;
    bool biff5 = false;
    // The cell the formula computes: a shared formula's references are written relative to it.
    std::uint32_t row = 0;
    std::uint32_t col = 0;
};

Formula parseBiffFormula(const BiffFormulaSource& source, const formats::FormulaContext& context);

// A cell's formula as a BIFF reader keeps it (notation Biff8Tokens or Biff5Tokens).
Formula parseBiffFormula(const formats::CellFormula& formula, const formats::FormulaContext& context);

// The same, built in a tree the thread reuses: valid until the next parse on this thread.
Formula& parseBiffFormulaInPlace(const formats::CellFormula& formula, const formats::FormulaContext& context);

// A defined name's definition; its relative references are taken from A1.
Formula parseBiffName(const formats::FormulaName& name, const formats::FormulaContext& context);

// What a BIFF formula's tokens reach, found by walking them without building a tree.
struct BiffScannedReference {
    static constexpr std::uint32_t kOwnSheet = 0xFFFFFFFFu;
    // The sheets, by their index in the workbook, first <= last; both kOwnSheet for the
    // formula's own sheet. An index past the workbook's sheets reaches no cell, as the tree's
    // reference to it reaches none: the caller passes it over. For a name: the sheet it is
    // looked up from, the one whose own name it is, or kOwnSheet for a name of the workbook.
    std::uint32_t firstSheet = kOwnSheet;
    std::uint32_t lastSheet = kOwnSheet;
    formats::CellRange area;  // whole columns and rows run to the grid's edge
    std::string_view name;    // a defined name instead of an area, when not empty; the context's own text
};

// The references a formula's tree would hold, each as the cells it reaches: which cells to
// read before it is computed. When true, every reference and name of the tree
// parseBiffFormula builds is listed (a formula the tree refuses for what the walk does not
// look at, its depth, an array constant's values, a function called by a name of no function,
// lists what it would reach); false for tokens the scan does not follow (another workbook, a
// token or function this parser does not know, tokens that make no expression), whose tree is
// to be looked at instead. `out` is cleared first; its room serves the next formula.
bool scanBiffReferences(const BiffFormulaSource& source, const formats::FormulaContext& context,
                        std::vector<BiffScannedReference>& out);
bool scanBiffReferences(const formats::CellFormula& formula, const formats::FormulaContext& context,
                        std::vector<BiffScannedReference>& out);

// The name of the built-in function of this BIFF number, or empty for a number this parser
// does not know.
std::string_view biffFunctionName(std::uint16_t index);

}  // namespace terv::formulas
