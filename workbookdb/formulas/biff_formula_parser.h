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

// The name of the built-in function of this BIFF number, or empty for a number this parser
// does not know.
std::string_view biffFunctionName(std::uint16_t index);

}  // namespace terv::formulas
