#pragma once
// The two text notations of a formula: the xlsx one (A1 references, `,` between arguments)
// and OpenFormula (.ods: `[.A1]` references, `;` between arguments). Neither throws: text they
// cannot read, or that passes a bound of limits.h, gives a formula that is not computable.

#include <string_view>
#include <vector>

#include "workbookdb/formats/workbook.h"
#include "workbookdb/formulas/formula_tree.h"

namespace terv::formulas {

// The `<f>` text of an xlsx cell (a leading "=" is accepted too).
Formula parseXlsxFormula(std::string_view text);

// A `table:formula` value: "of:=…", or "=…" as older files write it.
Formula parseOpenFormula(std::string_view text);

// The same trees, built in one this thread keeps and reuses: valid until the next formula is
// parsed on the thread. For a look at a formula (its references) that keeps nothing of it.
Formula& parseXlsxFormulaInPlace(std::string_view text);
Formula& parseOpenFormulaInPlace(std::string_view text);

// A reference an xlsx formula's text makes, as the scan below finds it.
struct ScannedReference {
    std::string_view sheet;  // as written, quotes removed; empty: the formula's own sheet
    formats::CellRange area; // whole columns and rows run to the sheet's edge
    std::string_view name;   // a defined name instead of an area, when not empty
};

// The references of an xlsx formula's text, found without building its tree: which cells it
// reaches, to be read before it is computed. Every reference the tree would hold is listed (a
// few words more may be taken for names); false for a text the scan does not follow (3-D
// references, other workbooks, array constants, quotes inside a sheet's name), whose tree is
// to be looked at instead.
bool scanXlsxReferences(std::string_view text, std::vector<ScannedReference>& out);

}  // namespace terv::formulas
