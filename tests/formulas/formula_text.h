#pragma once
// A formula tree written out as one line, for tests to compare: every operation in
// parentheses, sheets by index (#1!A1), absolute parts with $, a formula that is not
// computable as "?" and why.

#include "workbookdb/formulas/formula_tree.h"

#include <string>

namespace terv::formulas::testsupport {

std::string formulaText(const Formula& formula);

}  // namespace terv::formulas::testsupport
