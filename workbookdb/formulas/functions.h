#pragma once
// The functions the engine computes, by the engine's own number; a formula tree's Function
// node carries the number, so the evaluator dispatches without comparing names.

#include <cstdint>
#include <string_view>

namespace terv::formulas {

#define TERV_FORMULA_FUNCTIONS(X)                                                                          \
    X(IF) X(IFERROR) X(IFNA) X(AND) X(OR) X(NOT) X(XOR) X(TRUE) X(FALSE) X(CHOOSE)                          \
    X(SUM) X(SUMIF) X(SUMIFS) X(SUMPRODUCT) X(COUNT) X(COUNTA) X(COUNTBLANK) X(COUNTIF) X(COUNTIFS)        \
    X(AVERAGE) X(AVERAGEIF) X(AVERAGEIFS) X(MIN) X(MAX) X(ABS) X(ROUND) X(ROUNDUP) X(ROUNDDOWN) X(INT)     \
    X(TRUNC) X(MOD) X(SIGN) X(POWER) X(SQRT) X(PRODUCT)                                                    \
    X(ISBLANK) X(ISNUMBER) X(ISTEXT) X(ISNONTEXT) X(ISLOGICAL) X(ISERROR) X(ISERR) X(ISNA) X(N) X(T)       \
    X(VALUE) X(NA)                                                                                         \
    X(LEN) X(TRIM) X(LEFT) X(RIGHT) X(MID) X(UPPER) X(LOWER) X(CONCATENATE) X(CONCAT) X(EXACT) X(FIND)    \
    X(SEARCH) X(SUBSTITUTE) X(REPT)                                                                        \
    X(VLOOKUP) X(HLOOKUP) X(INDEX) X(MATCH) X(ROW) X(COLUMN) X(ROWS) X(COLUMNS)                            \
    X(TODAY) X(NOW)

enum class FunctionId : std::uint16_t {
#define TERV_FORMULA_ENUM(name) name,
    TERV_FORMULA_FUNCTIONS(TERV_FORMULA_ENUM)
#undef TERV_FORMULA_ENUM
    Count
};

// The number of a canonical upper-case name, or kUnknownFunction (formula_tree.h).
std::uint16_t functionNumber(std::string_view upperName);
std::string_view functionName(FunctionId id);

// The name as the suites store it, reduced to the canonical one: upper case, without the
// prefixes newer functions carry in files (_xlfn., _xlws., com.microsoft., org.openoffice.).
std::string canonicalFunctionName(std::string_view written);
// The same, written into `buffer` when it fits (the name of every function there is), into
// `longer` otherwise; the view points into one of them.
std::string_view canonicalFunctionName(std::string_view written, char (&buffer)[64], std::string& longer);

}  // namespace terv::formulas
