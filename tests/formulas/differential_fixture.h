#pragma once
// tests/formulas/differential/formulas.txt: the input cells, names and formulas of the
// differential workbook, with the value LibreOffice computed for each formula.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "workbookdb/formulas/evaluator.h"

namespace terv::formulas::testing {

struct Expected {
    std::size_t sheet;
    std::string cell;
    std::string xlsx;
    std::string open;
    std::string kind;
    std::string value;
};

struct Fixture {
    std::vector<std::string> sheets;
    std::vector<std::vector<std::string>> names, values;
    std::vector<Expected> formulas;
};

const Fixture& fixture();

// How the engine's result differs from LibreOffice's value, or nothing when it is the same.
std::optional<std::string> difference(const Expected& expected, const CellResult& result);

}  // namespace terv::formulas::testing
