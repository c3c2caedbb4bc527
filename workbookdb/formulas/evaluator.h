#pragma once
// Computes formula trees with the office suites' semantics: numbers, texts, booleans, errors
// and empty cells; references within and across sheets, areas, whole rows and columns,
// workbook-level names; circular references give an error. Cells come through CellSource, and
// every formula cell is computed once per Evaluator.
//
// INDIRECT and OFFSET are not computed: a formula using them keeps the value saved in the file.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "workbookdb/formats/workbook.h"
#include "workbookdb/formulas/formula_tree.h"

namespace terv::formulas {

// What a cell holds: the value saved in the file, and its formula when it has one.
struct CellContent {
    formats::Cell saved;
    const Formula* formula = nullptr;  // owned by the source, alive while it is
};

// A workbook-level name's rectangle.
struct NameTarget {
    std::size_t sheet = 0;
    formats::CellRange range;
};

// Where the evaluator reads cells. The texts of the cells it gives must stay alive as long as
// the source does (the source keeps each sheet it reads).
class CellSource {
public:
    virtual ~CellSource() = default;
    virtual std::size_t sheetCount() const = 0;
    // The sheet of that name, letter case ignored as the suites ignore it.
    virtual std::optional<std::size_t> sheetIndex(std::string_view name) const = 0;
    virtual std::optional<NameTarget> definedName(std::string_view name) const = 0;
    virtual CellContent cell(std::size_t sheet, std::uint32_t row, std::uint32_t col) = 0;
    // Where the cells holding anything end, for a reference to `area` of the sheet: whole
    // columns and rows stop there. It may say more than the area (the sheet's whole used area).
    virtual formats::CellRange usedArea(std::size_t sheet, const formats::CellRange& area) = 0;
};

enum class ValueKind : std::uint8_t { Empty, Number, Text, Boolean, Error, Reference, Array };

struct Value {
    ValueKind kind = ValueKind::Empty;
    ErrorKind error = ErrorKind::Value;
    std::uint32_t sheet = 0;  // Reference
    double number = 0;        // Number; Boolean 1 or 0
    std::string text;         // Text
    formats::CellRange range; // Reference; Array: rows and columns from 0
    std::shared_ptr<const std::vector<Value>> array;  // Array, row-major

    static Value ofNumber(double v) {
        Value r;
        r.kind = ValueKind::Number;
        r.number = v;
        return r;
    }
    static Value ofText(std::string v) {
        Value r;
        r.kind = ValueKind::Text;
        r.text = std::move(v);
        return r;
    }
    static Value ofBoolean(bool v) {
        Value r;
        r.kind = ValueKind::Boolean;
        r.number = v ? 1 : 0;
        return r;
    }
    static Value ofError(ErrorKind e) {
        Value r;
        r.kind = ValueKind::Error;
        r.error = e;
        return r;
    }
    bool isError() const { return kind == ValueKind::Error; }
};

struct EvaluatorOptions {
    // The moment TODAY() and NOW() give, as a serial date (days since 1899-12-30, local time).
    double now = 0;
    // Number to text in `&`, TEXT-like joins and T(): the locale's decimal separator.
    char decimalSeparator = ',';
    // How the workbook computes texts and dates (its letter case, wildcards, whole cells, null
    // date…): fixed for .xlsx and .xls, as an .ods file says in its settings. The engine reads no
    // regular expressions: where they are on, a criterion, an exact lookup or a SEARCH whose text
    // holds a character they give a meaning to makes its formula not computable (a plain text
    // means itself either way); no formula is computed where values are rounded as shown,
    // which needs each cell's number format; and a circular reference that the workbook computes
    // by iteration is not computed either.
    formats::CalculationSettings calculation;
};

// The result of one formula cell.
struct CellResult {
    Value value;          // never a Reference or an Array
    bool computed = true; // false: the formula (or one it needs) cannot be computed; value is the saved one
    std::string why;      // when not computed
};

class Evaluator {
public:
    Evaluator(CellSource& source, EvaluatorOptions options);
    ~Evaluator();

    // The value of a cell: its formula computed (once), or the value it holds.
    const CellResult& cell(std::size_t sheet, std::uint32_t row, std::uint32_t col);
    // A formula as if it stood in that cell (not remembered).
    CellResult evaluate(const Formula& formula, std::size_t sheet, std::uint32_t row, std::uint32_t col);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A cell's saved value as the engine reads it.
Value valueOfCell(const formats::Cell& cell);

// Circular references give this error (LibreOffice shows it as Err:522).
inline constexpr ErrorKind kCircularError = ErrorKind::Value;

}  // namespace terv::formulas
