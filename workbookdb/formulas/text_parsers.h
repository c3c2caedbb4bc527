#pragma once
// The two text notations of a formula: the xlsx one (A1 references, `,` between arguments)
// and OpenFormula (.ods: `[.A1]` references, `;` between arguments). Neither throws: text they
// cannot read, or that passes a bound of limits.h, gives a formula that is not computable.

#include <string_view>

#include "workbookdb/formulas/formula_tree.h"

namespace terv::formulas {

// The `<f>` text of an xlsx cell (a leading "=" is accepted too).
Formula parseXlsxFormula(std::string_view text);

// A `table:formula` value: "of:=…", or "=…" as older files write it.
Formula parseOpenFormula(std::string_view text);

}  // namespace terv::formulas
