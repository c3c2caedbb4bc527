#pragma once
// Computes formula trees with the office suites' semantics: numbers, texts, booleans, errors
// and empty cells; references within and across sheets, areas, whole rows and columns;
// circular references give an error. Cells come through CellSource, and every formula cell is
// computed once per Evaluator.
//
// A reference over several sheets (Раздел1:Раздел5!D10, either order, the sheets between in
// workbook order) is taken by SUM, COUNT, COUNTA, COUNTBLANK, AVERAGE, MIN, MAX, PRODUCT, AND,
// OR, XOR, ROWS and COLUMNS, as LibreOffice takes it; anywhere else, a single value among them,
// it gives #VALUE!.
//
// Names: a sheet's own name wins over the workbook's of the same name in formulas of that
// sheet; a name may stand for a rectangle, a constant or a formula, computed where it is used
// (relative parts move with the cell). Names that refer to each other in a circle give an
// error; a name not defined gives #NAME?.
//
// INDIRECT and OFFSET are not computed: a formula using them keeps the value saved in the file.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "workbookdb/formats/limits.h"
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

// A name's definition as a formula. Its relative parts are written for the base cell: a cell
// that uses the name moves them by its distance from there, as the suites do.
struct NameDefinition {
    const Formula* formula = nullptr;  // owned by the source, alive while it is
    std::uint32_t baseRow = 0;
    std::uint32_t baseCol = 0;
    // The sheet whose own name it is, or none for the workbook's: names in the definition are
    // looked up there, wherever the name is used.
    std::optional<std::size_t> sheet;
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
    // The name as a formula on `sheet` sees it: the sheet's own name of that name, else the
    // workbook's; without a sheet, the workbook's alone. None when there is no such name (or
    // the source keeps no definitions: then definedName() is asked).
    virtual std::optional<NameDefinition> nameDefinition(std::string_view name, std::optional<std::size_t> sheet) {
        (void)name;
        (void)sheet;
        return std::nullopt;
    }
    virtual CellContent cell(std::size_t sheet, std::uint32_t row, std::uint32_t col) = 0;
    // Where the cells holding anything end, for a reference to `area` of the sheet: whole
    // columns and rows stop there. It may say more than the area (the sheet's whole used area).
    virtual formats::CellRange usedArea(std::size_t sheet, const formats::CellRange& area) = 0;
};

enum class ValueKind : std::uint8_t { Empty, Number, Text, Boolean, Error, Reference, Array };

struct Value {
    ValueKind kind = ValueKind::Empty;
    ErrorKind error = ErrorKind::Value;
    std::uint32_t sheet = 0;  // Reference: its first sheet
    std::uint32_t sheetCount = 1;  // Reference: a 3-D one spans sheet … sheet + sheetCount - 1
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
    // The work one formula, and all of them together, may spend (limits.h says what counts).
    std::uint64_t maxFormulaWork = formats::formulas::kMaxFormulaWork;
    std::uint64_t maxTotalWork = formats::formulas::kMaxWorkbookFormulaWork;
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
    // Lets go of a cell's remembered value, for a caller that expects no formula to read it
    // again: a cell asked for afterwards is computed anew, to the same value.
    void forget(std::size_t sheet, std::uint32_t row, std::uint32_t col);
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
