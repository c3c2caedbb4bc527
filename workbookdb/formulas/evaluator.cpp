#include "workbookdb/formulas/evaluator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <tuple>

#include "workbookdb/case_folding.h"
#include "workbookdb/formats/limits.h"
#include "workbookdb/formulas/functions.h"
#include "workbookdb/formulas/text_functions.h"
#include "workbookdb/utf8.h"
#include "workbookdb/value_text.h"

namespace terv::formulas {

using formats::CellRange;

Value valueOfCell(const formats::Cell& cell) {
    switch (cell.kind()) {
    case formats::CellKind::Empty: return {};
    case formats::CellKind::Text: return Value::ofText(std::string(cell.text()));
    case formats::CellKind::Number:
    case formats::CellKind::DateTime: return Value::ofNumber(cell.number());
    case formats::CellKind::Boolean: return Value::ofBoolean(cell.number() != 0);
    case formats::CellKind::Error: return Value::ofError(errorFromText(cell.text()).value_or(ErrorKind::Value));
    }
    return {};
}

namespace {

// Formulas that read formulas that read formulas… are followed this deep at once; a longer
// chain (a running total down a thousand rows) is computed from its far end in steps, so the
// stack stays shallow on every system.
constexpr int kMaxChainDepth = 200;
// Nodes being evaluated at once, over every cell of a chain: a chain of deeply nested formulas
// goes on from its far end like a long one.
constexpr int kMaxEvalDepth = 600;
// Names whose definitions use names, this deep at once: a circle of names ends here. A name is
// computed in the frame of the cell that uses it, so the depths of the definitions being
// computed add up on the stack: their sum has a bound of its own.
constexpr std::size_t kMaxNameDepth = 32;
constexpr std::uint32_t kMaxNameNodeDepth = 2 * static_cast<std::uint32_t>(formats::formulas::kMaxFormulaDepth);

// Whether moving a formula changes it: a name without relative parts is used as it stands.
bool hasRelativeParts(const Formula& formula) {
    for (const Node& node : formula.nodes())
        if (node.kind == NodeKind::Reference && !(node.reference.first.rowAbsolute && node.reference.first.colAbsolute &&
                                                  node.reference.last.rowAbsolute && node.reference.last.colAbsolute))
            return true;
    return false;
}

bool isThreeD(const Value& v) { return v.kind == ValueKind::Reference && v.sheetCount > 1; }

// Two doubles that differ only in their last bits are equal, as the suites compare them.
bool approxEqual(double a, double b) {
    if (a == b) return true;
    if (a == 0 || b == 0) return false;
    const double d = std::fabs(a - b);
    constexpr double kEpsilon = 1.0 / 281474976710656.0;  // 2^-48
    return d < std::fabs(a) * kEpsilon && d < std::fabs(b) * kEpsilon;
}

// The suites' addition: a sum that cancels down to the last bits of its operands is zero.
double approxAdd(double a, double b) {
    const double sum = a + b;
    if (((a < 0 && b > 0) || (b < 0 && a > 0)) && approxEqual(a, -b)) return 0;
    return sum;
}

// Rounds to 15 significant digits, as the suites do before they round to a digit count:
// 1.005 * 100 is 100.49999999999999 in doubles and rounds to 101.
double approx15(double v) {
    if (v == 0 || !std::isfinite(v)) return v;
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.15g", v);
    return std::strtod(buffer, nullptr);
}

double pow10(int digits) { return std::pow(10.0, digits); }

enum class RoundMode { Nearest, Up, Down };

double roundTo(double x, double digitsValue, RoundMode mode) {
    if (x == 0 || !std::isfinite(x) || std::isnan(digitsValue)) return x;
    // Clamped while still a double: a digit count such as 1E+100 does not fit an int.
    const int digits = static_cast<int>(std::clamp(std::trunc(digitsValue), -308.0, 308.0));
    const bool negative = x < 0;
    double a = std::fabs(x);
    double scaled = digits >= 0 ? a * pow10(digits) : a / pow10(-digits);
    if (!std::isfinite(scaled)) return x;
    scaled = approx15(scaled);
    switch (mode) {
    case RoundMode::Nearest: scaled = std::floor(scaled + 0.5); break;
    case RoundMode::Up: scaled = std::ceil(scaled); break;
    case RoundMode::Down: scaled = std::floor(scaled); break;
    }
    double r = digits >= 0 ? scaled / pow10(digits) : scaled * pow10(-digits);
    return negative ? -r : r;
}

// A boolean is the number 1 or 0 to LibreOffice: TRUE()=1 holds, and TRUE() sorts among the
// numbers, before every text.
int typeRank(ValueKind k) {
    switch (k) {
    case ValueKind::Number:
    case ValueKind::Boolean: return 0;
    case ValueKind::Text: return 1;
    default: return 3;
    }
}

// Texts in the order LibreOffice sorts them in the Russian locale, letter case ignored: spaces
// and punctuation, then digits, then Cyrillic letters, then Latin ones, then other scripts; ё
// as е, unless the texts differ in nothing else (then е comes first).
std::uint64_t collationWeight(char32_t c, bool yoAsYe) {
    c = workbookdb::foldCodePoint(c);
    if (c == 0x451 && yoAsYe) c = 0x435;
    std::uint64_t group;
    if (c >= '0' && c <= '9') group = 1;
    else if (c >= 0x400 && c <= 0x52F) group = 2;
    else if ((c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7)) group = 3;
    else if (c < 0x80 || (c >= 0x2000 && c <= 0x2BFF) || (c >= 0xA0 && c <= 0xBF)) group = 0;
    else group = 4;
    return (group << 32) | c;
}

// With letter case told apart, texts that differ in nothing else are ordered by it at the first
// letter whose case differs, the small letter first: "a"<"A", yet "ab"<"AA" is false.
int compareTexts(std::string_view a, std::string_view b, bool caseSensitive) {
    for (bool yoAsYe : {true, false}) {
        std::size_t i = 0, j = 0;
        while (i < a.size() && j < b.size()) {
            std::uint64_t x = collationWeight(workbookdb::utf8::next(a, i), yoAsYe);
            std::uint64_t y = collationWeight(workbookdb::utf8::next(b, j), yoAsYe);
            if (x != y) return x < y ? -1 : 1;
        }
        if (i < a.size()) return 1;
        if (j < b.size()) return -1;
    }
    if (!caseSensitive) return 0;
    for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        const char32_t x = workbookdb::utf8::next(a, i), y = workbookdb::utf8::next(b, j);
        if (x == y) continue;
        const bool xSmall = workbookdb::foldCodePoint(x) == x, ySmall = workbookdb::foldCodePoint(y) == y;
        if (xSmall != ySmall) return xSmall ? -1 : 1;
    }
    return 0;
}

// Orders two scalars as LibreOffice does: numbers (booleans among them) before texts, an empty
// cell as the other side's zero ("" or 0), texts with letter case ignored unless told apart.
int compareValues(const Value& a, const Value& b, bool caseSensitive = false) {
    ValueKind ka = a.kind, kb = b.kind;
    if (ka == ValueKind::Empty && kb == ValueKind::Empty) return 0;
    if (ka == ValueKind::Empty) {
        if (kb == ValueKind::Text) return b.text.empty() ? 0 : -1;
        double o = b.number;
        return o > 0 ? -1 : (o < 0 ? 1 : 0);
    }
    if (kb == ValueKind::Empty) return -compareValues(b, a, caseSensitive);
    int ra = typeRank(ka), rb = typeRank(kb);
    if (ra != rb) return ra < rb ? -1 : 1;
    if (ka == ValueKind::Text) {
        int c = compareTexts(a.text, b.text, caseSensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (approxEqual(a.number, b.number)) return 0;
    return a.number < b.number ? -1 : 1;
}

// Text read as a number where the suites read it: optional spaces, sign, digits with one
// decimal mark (the locale's, as the suites read text in the user's locale), an exponent; a
// percent sign.
std::optional<double> textToNumber(std::string_view text, char decimalMark) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    bool percent = false;
    if (text.back() == '%') {
        percent = true;
        text.remove_suffix(1);
    }
    const std::optional<std::string> normal = workbookdb::plainNumberText(text, std::string_view(&decimalMark, 1));
    if (!normal) return std::nullopt;
    double v = std::strtod(normal->c_str(), nullptr);
    if (!std::isfinite(v)) return std::nullopt;
    return percent ? v / 100 : v;
}

struct Frame {
    const Formula* formula = nullptr;
    std::size_t sheet = 0;
    std::uint32_t row = 0;
    std::uint32_t col = 0;
    bool computed = true;
    std::string why;
    bool arrayContext = false;
    // A formula cell this one needs lies too deep in a chain: computed first, then this again.
    bool deferred = false;
    // A function applied to each element of an array argument in turn takes its arguments from
    // here, not from its child nodes.
    const Node* liftedNode = nullptr;
    const std::vector<Value>* liftedArgs = nullptr;
    // In a name's definition: names in it are looked up where that name belongs (a sheet, or
    // none for the workbook's), not on the sheet of the cell that uses it.
    bool inName = false;
    std::optional<std::size_t> nameScope;
    // The formula has spent the work it may (or the workbook has): every loop stops.
    bool exhausted = false;
};

std::uint64_t cellKey(std::size_t sheet, std::uint32_t row, std::uint32_t col) {
    return (static_cast<std::uint64_t>(sheet) << 34) | (static_cast<std::uint64_t>(row) << 14) | col;
}

}  // namespace

struct Evaluator::Impl {
    CellSource& source;
    EvaluatorOptions options;
    platform::LocaleSettings locale;

    struct Memo {
        bool done = false;
        CellResult result;
    };
    std::unordered_map<std::uint64_t, Memo> memo;
    int chainDepth = 0;
    int evalDepth = 0;
    std::vector<std::uint64_t> deferredCells;
    std::vector<std::uint64_t> waiting;  // cells whose computation waits for deeper ones
    std::vector<const Formula*> activeNames;  // the names being computed, innermost last
    std::uint32_t activeNameDepth = 0;          // the sum of their trees' depths
    // A name's definition moved to each place that uses it, kept while the evaluator lives.
    std::map<std::tuple<const Formula*, std::uint32_t, std::uint32_t>, std::unique_ptr<Formula>> movedNames;

    std::uint64_t work = 0;           // spent by every formula computed so far
    std::uint64_t formulaStart = 0;   // `work` when the outermost formula being computed began
    int cellsEntered = 0;

    // Counts work against the formula's and the workbook's bound; false once either is spent.
    bool spend(Frame& frame, std::uint64_t units) {
        work += units;
        if (work - formulaStart <= options.maxFormulaWork && work <= options.maxTotalWork) return true;
        if (!frame.exhausted) {
            notComputable(frame, work > options.maxTotalWork ? "формулы книги требуют слишком много вычислений"
                                                             : "формула требует слишком много вычислений");
            frame.exhausted = true;
        }
        return false;
    }

    Impl(CellSource& s, EvaluatorOptions o) : source(s), options(o) {
        locale.decimalSeparator = std::string(1, o.decimalSeparator);
    }

    // ---- cells ----------------------------------------------------------------------------

    const CellResult& cell(std::size_t sheet, std::uint32_t row, std::uint32_t col) {
        // The formula asked for from outside spends its own share, whatever it computes inside.
        if (cellsEntered == 0) formulaStart = work;
        ++cellsEntered;
        struct Leave {
            int& n;
            ~Leave() { --n; }
        } leave{cellsEntered};
        const std::uint64_t key = cellKey(sheet, row, col);
        if (std::find(waiting.begin(), waiting.end(), key) != waiting.end()) {
            // Waiting for cells that wait for it: a circle longer than one step of the chain.
            Memo& m = memo[key];
            m.done = true;
            m.result = options.calculation.iterations ? CellResult{Value::ofError(kCircularError), false, kIteratedWhy}
                                                      : CellResult{Value::ofError(kCircularError), true, {}};
            return m.result;
        }
        waiting.push_back(key);
        struct Pop {
            std::vector<std::uint64_t>& w;
            ~Pop() { w.pop_back(); }
        } pop{waiting};
        for (;;) {
            auto found = memo.find(key);
            if (found != memo.end() && found->second.done) return found->second.result;
            deferredCells.clear();
            const CellResult* r = compute(sheet, row, col, key);
            if (r) return *r;
            // Too deep: compute the far cells first, from the deepest, then try again.
            std::vector<std::uint64_t> pending = deferredCells;
            for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
                std::uint64_t k = *it;
                cell(k >> 34, static_cast<std::uint32_t>((k >> 14) & 0xFFFFF), static_cast<std::uint32_t>(k & 0x3FFF));
            }
        }
    }

    // Null when the cell waits for deeper cells (deferredCells says which).
    const CellResult* compute(std::size_t sheet, std::uint32_t row, std::uint32_t col, std::uint64_t key,
                              const CellContent* known = nullptr) {
        CellContent content = known ? *known : source.cell(sheet, row, col);
        if (!content.formula) {
            Memo& m = memo[key];
            m.done = true;
            m.result.value = cellValue(content.saved);
            return &m.result;
        }
        auto [it, inserted] = memo.try_emplace(key);
        if (!inserted && !it->second.done) {
            // Reached again while being computed: a circular reference.
            return nullptr;
        }
        CellResult result = run(*content.formula, sheet, row, col, content.saved);
        if (result.why == "\x01") {
            memo.erase(key);
            return nullptr;
        }
        Memo& m = memo[key];
        m.done = true;
        m.result = std::move(result);
        return &m.result;
    }

    CellResult run(const Formula& formula, std::size_t sheet, std::uint32_t row, std::uint32_t col,
                   const formats::Cell& saved) {
        Frame frame;
        frame.formula = &formula;
        frame.sheet = sheet;
        frame.row = row;
        frame.col = col;
        CellResult result;
        const bool tooDeep = formula.depth() > static_cast<std::uint32_t>(formats::formulas::kMaxFormulaDepth);
        const bool broken = !formula.empty() && !formula.wellFormed();
        const bool asShown = options.calculation.precisionAsShown;
        if (!formula.computable() || formula.empty() || tooDeep || broken || asShown) {
            result.computed = false;
            result.why = formula.empty() ? "формула пуста"
                         : broken        ? "формула повреждена"
                         : tooDeep       ? "формула вложена слишком глубоко"
                         : asShown       ? "книга вычисляется с точностью как на экране"
                                         : std::string(formula.why());
            result.value = cellValue(saved);
            return result;
        }
        Value v = scalar(frame, eval(frame, formula.root()));
        if (frame.deferred) {
            result.why = "\x01";
            return result;
        }
        if (v.kind == ValueKind::Empty) v = Value::ofNumber(0);
        if (v.kind == ValueKind::Number && !std::isfinite(v.number)) v = Value::ofError(ErrorKind::Num);
        if (!frame.computed) {
            result.computed = false;
            result.why = frame.why;
            result.value = cellValue(saved);
            return result;
        }
        result.value = std::move(v);
        return result;
    }

    // A cell's saved value in the workbook's own reckoning of dates: a date is its serial counted
    // from the workbook's null date. A value under one day is a time of day alone, the same in
    // every reckoning.
    Value cellValue(const formats::Cell& cell) const {
        Value v = valueOfCell(cell);
        if (cell.kind() == formats::CellKind::DateTime && v.number >= 1) v.number -= options.calculation.nullDate;
        return v;
    }

    // A formula cell's result as the model holds it: a cell that shows a date holds the
    // automation date (days since 1899-12-30), whatever the workbook counts from.
    const CellResult& shown(std::size_t sheet, std::uint32_t row, std::uint32_t col, const CellResult& result) {
        if (options.calculation.nullDate == 0 || result.value.kind != ValueKind::Number) return result;
        const CellContent content = source.cell(sheet, row, col);
        if (content.saved.kind() != formats::CellKind::DateTime || result.value.number + options.calculation.nullDate < 1) return result;
        CellResult& out = shownDates[cellKey(sheet, row, col)];
        out = result;
        out.value.number += options.calculation.nullDate;
        return out;
    }
    std::unordered_map<std::uint64_t, CellResult> shownDates;

    // A workbook that computes its circular references by iteration gets values the engine does
    // not compute: the formulas of the circle keep their saved ones.
    static constexpr const char* kIteratedWhy = "циклическая ссылка, которую книга вычисляет итерациями";
    Value circular(Frame& frame) {
        if (options.calculation.iterations) notComputable(frame, kIteratedWhy);
        return Value::ofError(kCircularError);
    }

    // A cell's value as a formula reading it sees it.
    Value readCell(Frame& frame, std::size_t sheet, std::uint32_t row, std::uint32_t col) {
        if (!spend(frame, 1)) return Value::ofError(ErrorKind::Value);
        const std::uint64_t key = cellKey(sheet, row, col);
        auto found = memo.find(key);
        if (found != memo.end()) {
            if (!found->second.done) return circular(frame);
            return resultValue(frame, found->second.result);
        }
        CellContent content = source.cell(sheet, row, col);
        if (!content.formula) return cellValue(content.saved);
        if (chainDepth >= kMaxChainDepth || evalDepth >= kMaxEvalDepth) {
            frame.deferred = true;
            deferredCells.push_back(key);
            return {};
        }
        ++chainDepth;
        const CellResult* r = compute(sheet, row, col, key, &content);
        --chainDepth;
        if (!r) {
            if (deferredCells.empty() || deferredCells.back() != key) {
                if (memo.count(key)) return circular(frame);
            }
            frame.deferred = true;
            return {};
        }
        return resultValue(frame, *r);
    }

    Value resultValue(Frame& frame, const CellResult& r) {
        if (!r.computed && frame.computed) {
            frame.computed = false;
            frame.why = r.why;
        }
        return r.value;
    }

    void notComputable(Frame& frame, std::string_view why) {
        if (frame.computed) {
            frame.computed = false;
            frame.why = std::string(why);
        }
    }

    // ---- references -----------------------------------------------------------------------

    std::optional<std::size_t> resolveSheet(Frame& frame, const SheetSpec& which) {
        switch (which.kind) {
        case SheetKind::Same: return frame.sheet;
        case SheetKind::Index:
            if (which.index < source.sheetCount()) return which.index;
            return std::nullopt;
        case SheetKind::Named: return source.sheetIndex(frame.formula->text(which.name));
        case SheetKind::External: notComputable(frame, "ссылка на другую книгу"); return std::nullopt;
        }
        return std::nullopt;
    }

    Value referenceValue(Frame& frame, const Reference& ref) {
        auto sheet = resolveSheet(frame, ref.sheet);
        if (!sheet) return Value::ofError(ErrorKind::Ref);
        std::size_t first = *sheet, last = *sheet;
        if (ref.isThreeD()) {
            auto other = resolveSheet(frame, ref.lastSheet);
            if (!other) return Value::ofError(ErrorKind::Ref);
            // Written either way round, it spans the sheets between in the workbook's order.
            first = std::min(*sheet, *other);
            last = std::max(*sheet, *other);
        }
        Value v;
        v.kind = ValueKind::Reference;
        v.sheet = static_cast<std::uint32_t>(first);
        v.sheetCount = static_cast<std::uint32_t>(last - first + 1);
        v.range = CellRange{ref.first.row, ref.first.col, ref.last.row, ref.last.col};
        return v;
    }

    // ---- names ----------------------------------------------------------------------------

    Value nameValue(Frame& frame, const Node& node) {
        const std::string_view name = frame.formula->text(node);
        std::optional<std::size_t> scope = frame.inName ? frame.nameScope : std::optional<std::size_t>(frame.sheet);
        if (node.reference.sheet.kind != SheetKind::Same) {
            // Лист1!Имя: the name as formulas of that sheet see it.
            auto sheet = resolveSheet(frame, node.reference.sheet);
            if (!sheet) return Value::ofError(ErrorKind::Name);
            scope = *sheet;
        }
        if (auto definition = source.nameDefinition(name, scope)) return definedValue(frame, *definition);
        if (node.reference.sheet.kind != SheetKind::Same || frame.inName) return Value::ofError(ErrorKind::Name);
        // OpenFormula names a sheet's own name after the sheet and a dot: Данные.Итог.
        if (const auto dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) {
            if (auto sheet = source.sheetIndex(name.substr(0, dot)))
                if (auto definition = source.nameDefinition(name.substr(dot + 1), *sheet)) return definedValue(frame, *definition);
        }
        auto target = source.definedName(name);
        if (!target) return Value::ofError(ErrorKind::Name);
        Value v;
        v.kind = ValueKind::Reference;
        v.sheet = static_cast<std::uint32_t>(target->sheet);
        v.range = target->range;
        return v;
    }

    // A name's definition computed in the place of the cell that uses it.
    Value definedValue(Frame& frame, const NameDefinition& definition) {
        const Formula* formula = definition.formula;
        if (!formula || formula->empty() || !formula->wellFormed()) {
            notComputable(frame, "определение имени повреждено");
            return Value::ofError(ErrorKind::Name);
        }
        if (!formula->computable()) {
            notComputable(frame, formula->why());
            return Value::ofError(ErrorKind::Name);
        }
        if (formula->depth() > static_cast<std::uint32_t>(formats::formulas::kMaxFormulaDepth)) {
            notComputable(frame, "формула вложена слишком глубоко");
            return Value::ofError(ErrorKind::Name);
        }
        // A name defined through itself, at once or through others.
        if (std::find(activeNames.begin(), activeNames.end(), formula) != activeNames.end()) return Value::ofError(kCircularError);
        if (activeNames.size() >= kMaxNameDepth || activeNameDepth + formula->depth() > kMaxNameNodeDepth) {
            notComputable(frame, "имена ссылаются друг на друга слишком глубоко");
            return Value::ofError(ErrorKind::Name);
        }
        const Formula* placed = formula;
        if (hasRelativeParts(*formula) && (frame.row != definition.baseRow || frame.col != definition.baseCol)) {
            auto& slot = movedNames[{formula, frame.row - definition.baseRow, frame.col - definition.baseCol}];
            if (!slot)
                slot = std::make_unique<Formula>(formula->moved(static_cast<std::int64_t>(frame.row) - definition.baseRow,
                                                                static_cast<std::int64_t>(frame.col) - definition.baseCol));
            placed = slot.get();
        }
        Frame inner;
        inner.formula = placed;
        inner.sheet = frame.sheet;
        inner.row = frame.row;
        inner.col = frame.col;
        inner.arrayContext = frame.arrayContext;
        inner.inName = true;
        inner.nameScope = definition.sheet;
        activeNames.push_back(formula);
        activeNameDepth += formula->depth();
        Value v = eval(inner, placed->root());
        activeNameDepth -= formula->depth();
        activeNames.pop_back();
        if (!inner.computed) notComputable(frame, inner.why);
        if (inner.deferred) frame.deferred = true;
        return v;
    }

    // The part of a reference that holds anything: whole columns end at the last used row.
    CellRange clipped(const Value& ref) {
        CellRange r = ref.range;
        if (r.lastRow - r.firstRow > 65536 || r.lastCol - r.firstCol > 256) {
            CellRange used = source.usedArea(ref.sheet, r);
            r.lastRow = std::min(r.lastRow, used.lastRow);
            r.lastCol = std::min(r.lastCol, used.lastCol);
        }
        return r;
    }

    // One value for a reference or array where one is wanted: one cell, the cell of a row or
    // column range in the formula's own row or column, an array's first element.
    Value scalar(Frame& frame, Value v) {
        if (v.kind == ValueKind::Array) {
            if (!v.array || v.array->empty()) return Value::ofError(ErrorKind::Value);
            return (*v.array)[0];
        }
        if (v.kind != ValueKind::Reference) return v;
        if (isThreeD(v)) return Value::ofError(ErrorKind::Value);
        const CellRange& r = v.range;
        if (r.firstRow == r.lastRow && r.firstCol == r.lastCol) return readCell(frame, v.sheet, r.firstRow, r.firstCol);
        if (r.firstCol == r.lastCol && frame.row >= r.firstRow && frame.row <= r.lastRow)
            return readCell(frame, v.sheet, frame.row, r.firstCol);
        if (r.firstRow == r.lastRow && frame.col >= r.firstCol && frame.col <= r.lastCol)
            return readCell(frame, v.sheet, r.firstRow, frame.col);
        return Value::ofError(ErrorKind::Value);
    }

    // A reference or scalar as an array of values (rows × cols in range.lastRow/lastCol + 1).
    Value toArray(Frame& frame, const Value& v) {
        if (v.kind == ValueKind::Array) return v;
        auto out = std::make_shared<std::vector<Value>>();
        Value a;
        a.kind = ValueKind::Array;
        if (isThreeD(v)) return Value::ofError(ErrorKind::Value);
        if (v.kind == ValueKind::Reference) {
            CellRange r = v.range;
            if (static_cast<std::uint64_t>(r.rowCount()) * r.colCount() > formats::formulas::kMaxArrayCells) {
                notComputable(frame, "диапазон в формуле слишком велик");
                return Value::ofError(ErrorKind::Value);
            }
            if (!spend(frame, 10 * static_cast<std::uint64_t>(r.rowCount()) * r.colCount())) return Value::ofError(ErrorKind::Value);
            out->reserve(static_cast<std::size_t>(r.rowCount()) * r.colCount());
            for (std::uint32_t row = r.firstRow; row <= r.lastRow && !frame.exhausted; ++row)
                for (std::uint32_t col = r.firstCol; col <= r.lastCol; ++col) out->push_back(readCell(frame, v.sheet, row, col));
            if (frame.exhausted) return Value::ofError(ErrorKind::Value);
            a.range = CellRange{0, 0, r.rowCount() - 1, r.colCount() - 1};
        } else {
            out->push_back(v);
        }
        a.array = std::move(out);
        return a;
    }

    // Calls f(value, fromRange) for every value of an argument: each cell of a reference,
    // each element of an array, or the value itself. Stops when f returns false.
    template <class F>
    bool forEach(Frame& frame, const Value& v, F&& f) {
        if (v.kind == ValueKind::Reference) {
            // A 3-D reference: its rectangle on each sheet in turn.
            for (std::uint32_t sheet = v.sheet; sheet - v.sheet < v.sheetCount; ++sheet) {
                Value one = v;
                one.sheet = sheet;
                one.sheetCount = 1;
                CellRange r = clipped(one);
                if (r.lastRow < r.firstRow || r.lastCol < r.firstCol) continue;
                for (std::uint32_t row = r.firstRow; row <= r.lastRow; ++row)
                    for (std::uint32_t col = r.firstCol; col <= r.lastCol; ++col) {
                        if (!f(readCell(frame, sheet, row, col), true)) return false;
                        if (frame.deferred || frame.exhausted) return false;
                    }
            }
            return true;
        }
        if (v.kind == ValueKind::Array) {
            for (const Value& e : *v.array)
                if (!f(e, true)) return false;
            return true;
        }
        return f(v, false);
    }

    // ---- conversions ----------------------------------------------------------------------

    // A number from a scalar, or the error that stands instead.
    Value number(const Value& v) {
        switch (v.kind) {
        case ValueKind::Empty: return Value::ofNumber(0);
        case ValueKind::Number: return v;
        case ValueKind::Boolean: return Value::ofNumber(v.number);
        case ValueKind::Text: {
            if (auto n = textToNumber(v.text, options.decimalSeparator)) return Value::ofNumber(*n);
            return Value::ofError(ErrorKind::Value);
        }
        case ValueKind::Error: return v;
        default: return Value::ofError(ErrorKind::Value);
        }
    }

    Value text(const Value& v) {
        switch (v.kind) {
        case ValueKind::Empty: return Value::ofText({});
        case ValueKind::Number: return Value::ofText(workbookdb::numberToText(v.number, locale));
        // LibreOffice joins a boolean as the number it holds.
        case ValueKind::Boolean: return Value::ofText(v.number != 0 ? "1" : "0");
        case ValueKind::Text: return v;
        case ValueKind::Error: return v;
        default: return Value::ofError(ErrorKind::Value);
        }
    }

    // TRUE or FALSE from a scalar; text is an error.
    Value logical(const Value& v) {
        switch (v.kind) {
        case ValueKind::Empty: return Value::ofBoolean(false);
        case ValueKind::Number:
        case ValueKind::Boolean: return Value::ofBoolean(v.number != 0);
        case ValueKind::Text: return Value::ofError(ErrorKind::Value);  // even "TRUE"
        case ValueKind::Error: return v;
        default: return Value::ofError(ErrorKind::Value);
        }
    }

    // ---- evaluation -----------------------------------------------------------------------

    Value arg(Frame& frame, const Node& node, std::uint32_t i) {
        if (frame.liftedNode == &node && i < frame.liftedArgs->size()) return (*frame.liftedArgs)[i];
        Value v = eval(frame, frame.formula->child(node, i));
        if (isThreeD(v) && !takesThreeD(node)) return Value::ofError(ErrorKind::Value);
        return v;
    }

    // The functions LibreOffice gives a reference over several sheets to; the rest, and every
    // operator, see #VALUE! in its place.
    static bool takesThreeD(const Node& node) {
        if (node.kind != NodeKind::Function || node.function == kUnknownFunction) return false;
        switch (static_cast<FunctionId>(node.function)) {
        case FunctionId::SUM: case FunctionId::COUNT: case FunctionId::COUNTA: case FunctionId::COUNTBLANK:
        case FunctionId::AVERAGE: case FunctionId::MIN: case FunctionId::MAX: case FunctionId::PRODUCT:
        case FunctionId::AND: case FunctionId::OR: case FunctionId::XOR: case FunctionId::ROWS:
        case FunctionId::COLUMNS: return true;
        default: return false;
        }
    }
    Value scalarArg(Frame& frame, const Node& node, std::uint32_t i) { return scalar(frame, arg(frame, node, i)); }
    bool missing(Frame& frame, const Node& node, std::uint32_t i) {
        return i >= node.childCount || frame.formula->node(frame.formula->child(node, i)).kind == NodeKind::Missing;
    }

    Value eval(Frame& frame, NodeId id) {
        if (frame.deferred) return {};
        struct Depth {
            int& d;
            explicit Depth(int& d) : d(++d) {}
            ~Depth() { --d; }
        } depth(evalDepth);
        const Node& node = frame.formula->node(id);
        switch (node.kind) {
        case NodeKind::Number: return Value::ofNumber(node.number);
        case NodeKind::Text: return Value::ofText(std::string(frame.formula->text(node)));
        case NodeKind::Boolean: return Value::ofBoolean(node.boolean);
        case NodeKind::Error: return Value::ofError(node.error);
        case NodeKind::Missing: return {};
        case NodeKind::Reference: return referenceValue(frame, node.reference);
        case NodeKind::Name: return nameValue(frame, node);
        case NodeKind::Unary:
        case NodeKind::Postfix: return unary(frame, node);
        case NodeKind::Binary: return binary(frame, node);
        case NodeKind::Function: return function(frame, node);
        case NodeKind::Array: {
            auto out = std::make_shared<std::vector<Value>>();
            for (NodeId c : frame.formula->children(node)) out->push_back(eval(frame, c));
            Value a;
            a.kind = ValueKind::Array;
            a.range = CellRange{0, 0, node.arrayRows - 1, static_cast<std::uint32_t>(node.arrayCols) - 1};
            a.array = std::move(out);
            return a;
        }
        case NodeKind::NotComputable:
            notComputable(frame, frame.formula->text(node));
            return Value::ofError(ErrorKind::Value);
        }
        return Value::ofError(ErrorKind::Value);
    }

    bool isMulti(const Value& v) {
        return v.kind == ValueKind::Array ||
               (v.kind == ValueKind::Reference && !(v.range.firstRow == v.range.lastRow && v.range.firstCol == v.range.lastCol));
    }

    // Applies a scalar operation element by element when an operand is an array (in SUMPRODUCT
    // or an array formula); otherwise to the operands' single values.
    template <class F>
    Value elementwise(Frame& frame, Value a, Value b, F&& op) {
        if (frame.arrayContext && (isMulti(a) || isMulti(b))) {
            Value x = toArray(frame, a), y = toArray(frame, b);
            if (x.isError()) return x;
            if (y.isError()) return y;
            std::uint32_t rx = x.range.lastRow + 1, cx = x.range.lastCol + 1;
            std::uint32_t ry = y.range.lastRow + 1, cy = y.range.lastCol + 1;
            std::uint32_t rows = std::max(rx, ry), cols = std::max(cx, cy);
            if (std::uint64_t{rows} * cols > formats::formulas::kMaxArrayCells) {
                notComputable(frame, "диапазон в формуле слишком велик");
                return Value::ofError(ErrorKind::Value);
            }
            if (!spend(frame, 10 * std::uint64_t{rows} * cols)) return Value::ofError(ErrorKind::Value);
            auto out = std::make_shared<std::vector<Value>>();
            out->reserve(static_cast<std::size_t>(rows) * cols);
            auto at = [](const Value& arr, std::uint32_t rs, std::uint32_t cs, std::uint32_t r, std::uint32_t c) -> const Value* {
                if (rs == 1) r = 0;
                if (cs == 1) c = 0;
                if (r >= rs || c >= cs) return nullptr;
                return &(*arr.array)[static_cast<std::size_t>(r) * cs + c];
            };
            for (std::uint32_t r = 0; r < rows; ++r)
                for (std::uint32_t c = 0; c < cols; ++c) {
                    const Value* p = at(x, rx, cx, r, c);
                    const Value* q = at(y, ry, cy, r, c);
                    out->push_back(p && q ? op(*p, *q) : Value::ofError(ErrorKind::NA));
                }
            Value res;
            res.kind = ValueKind::Array;
            res.range = CellRange{0, 0, rows - 1, cols - 1};
            res.array = std::move(out);
            return res;
        }
        return op(scalar(frame, std::move(a)), scalar(frame, std::move(b)));
    }

    Value unary(Frame& frame, const Node& node) {
        Value v = arg(frame, node, 0);
        auto op = [&](const Value& x, const Value&) -> Value {
            if (node.op == Op::Plus) return x;
            Value n = number(x);
            if (n.isError()) return n;
            return Value::ofNumber(node.op == Op::Negate ? -n.number : n.number / 100);
        };
        return elementwise(frame, v, Value{}, op);
    }

    Value arithmetic(Op op, const Value& x, const Value& y) {
        if (x.isError()) return x;
        if (y.isError()) return y;
        if (op == Op::Concat) {
            Value a = text(x), b = text(y);
            if (a.isError()) return a;
            if (b.isError()) return b;
            return Value::ofText(a.text + b.text);
        }
        if (op >= Op::Equal && op <= Op::GreaterEqual) {
            // The operators follow the workbook's letter case; criteria and lookups never do.
            int c = compareValues(x, y, options.calculation.caseSensitive);
            bool r = false;
            switch (op) {
            case Op::Equal: r = c == 0; break;
            case Op::NotEqual: r = c != 0; break;
            case Op::Less: r = c < 0; break;
            case Op::LessEqual: r = c <= 0; break;
            case Op::Greater: r = c > 0; break;
            default: r = c >= 0; break;
            }
            return Value::ofBoolean(r);
        }
        // Two numbers, as nearly every operand of a check is: no conversion, no copy of either.
        double p = x.number, q = y.number, r = 0;
        if (x.kind != ValueKind::Number || y.kind != ValueKind::Number) {
            Value a = number(x), b = number(y);
            if (a.isError()) return a;
            if (b.isError()) return b;
            p = a.number;
            q = b.number;
        }
        switch (op) {
        case Op::Add: r = approxAdd(p, q); break;
        case Op::Subtract: r = approxAdd(p, -q); break;
        case Op::Multiply: r = p * q; break;
        case Op::Divide:
            if (q == 0) return Value::ofError(ErrorKind::Div0);
            r = p / q;
            break;
        case Op::Power: return power(p, q);
        default: return Value::ofError(ErrorKind::Value);
        }
        if (!std::isfinite(r)) return Value::ofError(ErrorKind::Num);
        return Value::ofNumber(r);
    }

    // 0^0 is 1 and an odd root of a negative number is negative, as LibreOffice gives them.
    static Value power(double p, double q) {
        if (p == 0 && q < 0) return Value::ofError(ErrorKind::Num);
        double r;
        if (p < 0 && q != std::trunc(q)) {
            double inverse = 1 / q;
            double odd = std::round(inverse);
            if (!approxEqual(inverse, odd) || std::fmod(std::fabs(odd), 2) != 1) return Value::ofError(ErrorKind::Num);
            r = -std::pow(-p, q);
        } else {
            r = std::pow(p, q);
        }
        if (!std::isfinite(r)) return Value::ofError(ErrorKind::Num);
        return Value::ofNumber(r);
    }

    // A chain of binary operators (1+2+3+…, A1:B2:C3) lies down the left side of the tree:
    // evaluated from its far end up in a loop, so its length costs no stack.
    Value binary(Frame& frame, const Node& top) {
        // The chain a-b-c-… is walked down its left side and computed back up. Most chains are
        // short: they are held on the stack, not in an allocation made for every operator.
        constexpr std::size_t kShort = 16;
        const Node* shortSpine[kShort] = {&top};
        std::vector<const Node*> longSpine;
        std::size_t count = 1;
        const auto at = [&](std::size_t i) { return i < kShort ? shortSpine[i] : longSpine[i - kShort]; };
        for (;;) {
            const Node& left = frame.formula->node(frame.formula->child(*at(count - 1), 0));
            if (left.kind != NodeKind::Binary) break;
            if (count < kShort) shortSpine[count] = &left;
            else longSpine.push_back(&left);
            ++count;
        }
        Value acc = arg(frame, *at(count - 1), 0);
        for (std::size_t i = count; i-- > 0 && !frame.deferred;) acc = binaryValues(frame, *at(i), std::move(acc), arg(frame, *at(i), 1));
        return acc;
    }

    Value binaryValues(Frame& frame, const Node& node, Value a, Value b) {
        if (node.op == Op::Range || node.op == Op::Intersection || node.op == Op::Union) {
            if (a.isError()) return a;
            if (b.isError()) return b;
            if (node.op == Op::Union) {
                notComputable(frame, "объединение диапазонов");
                return Value::ofError(ErrorKind::Value);
            }
            if (a.kind != ValueKind::Reference || b.kind != ValueKind::Reference) return Value::ofError(ErrorKind::Value);
            if (a.sheet != b.sheet) return Value::ofError(ErrorKind::Ref);
            Value r = a;
            if (node.op == Op::Range) {
                r.range = CellRange{std::min(a.range.firstRow, b.range.firstRow), std::min(a.range.firstCol, b.range.firstCol),
                                    std::max(a.range.lastRow, b.range.lastRow), std::max(a.range.lastCol, b.range.lastCol)};
            } else {
                r.range = CellRange{std::max(a.range.firstRow, b.range.firstRow), std::max(a.range.firstCol, b.range.firstCol),
                                    std::min(a.range.lastRow, b.range.lastRow), std::min(a.range.lastCol, b.range.lastCol)};
                if (r.range.firstRow > r.range.lastRow || r.range.firstCol > r.range.lastCol) return Value::ofError(ErrorKind::Null);
            }
            return r;
        }
        return elementwise(frame, std::move(a), std::move(b), [&](const Value& x, const Value& y) { return arithmetic(node.op, x, y); });
    }


#include "workbookdb/formulas/evaluator_functions.inc"
};

Evaluator::Evaluator(CellSource& source, EvaluatorOptions options) : impl_(std::make_unique<Impl>(source, options)) {}
Evaluator::~Evaluator() = default;

const CellResult& Evaluator::cell(std::size_t sheet, std::uint32_t row, std::uint32_t col) {
    return impl_->shown(sheet, row, col, impl_->cell(sheet, row, col));
}

void Evaluator::forget(std::size_t sheet, std::uint32_t row, std::uint32_t col) {
    const std::uint64_t key = cellKey(sheet, row, col);
    if (const auto found = impl_->memo.find(key); found != impl_->memo.end() && found->second.done) impl_->memo.erase(found);
    impl_->shownDates.erase(key);
}

CellResult Evaluator::evaluate(const Formula& formula, std::size_t sheet, std::uint32_t row, std::uint32_t col) {
    impl_->formulaStart = impl_->work;
    for (;;) {
        impl_->deferredCells.clear();
        CellResult r = impl_->run(formula, sheet, row, col, formats::Cell());
        if (r.why != "\x01") return r;
        std::vector<std::uint64_t> pending = impl_->deferredCells;
        for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
            std::uint64_t k = *it;
            impl_->cell(k >> 34, static_cast<std::uint32_t>((k >> 14) & 0xFFFFF), static_cast<std::uint32_t>(k & 0x3FFF));
        }
    }
}

}  // namespace terv::formulas
