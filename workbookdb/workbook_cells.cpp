#include "workbookdb/workbook_cells.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "platform/paths.h"
#include "workbookdb/case_folding.h"
#include "workbookdb/formulas/biff_formula_parser.h"
#include "workbookdb/formulas/text_parsers.h"

namespace terv::workbookdb {

namespace {

std::uint64_t placeKey(std::size_t sheet, std::uint32_t row, std::uint32_t col) {
    return (static_cast<std::uint64_t>(sheet) << 40) | (static_cast<std::uint64_t>(row) << 20) | col;
}

bool inside(const formats::CellRange& r, std::uint32_t row, std::uint32_t col) {
    return row >= r.firstRow && row <= r.lastRow && col >= r.firstCol && col <= r.lastCol;
}

bool sameNumber(double a, double b) { return a == b || std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b)); }

// Whether the value saved for a formula is the one its formula gives now. A double may differ in
// its last bits between two engines; an empty saved cell and a computed "" are the same.
bool savedMatches(const formats::Cell& saved, const formulas::Value& computed) {
    using formulas::ValueKind;
    switch (saved.kind()) {
    case formats::CellKind::Empty:
        return computed.kind == ValueKind::Empty || (computed.kind == ValueKind::Text && computed.text.empty());
    case formats::CellKind::Number:
    case formats::CellKind::DateTime:
    case formats::CellKind::Boolean:
        // A boolean is a number in a boolean format to some writers: the same value either way.
        return (computed.kind == ValueKind::Number || computed.kind == ValueKind::Boolean) && sameNumber(saved.number(), computed.number);
    case formats::CellKind::Text:
        return computed.kind == ValueKind::Text && computed.text == saved.text();
    case formats::CellKind::Error: {
        const auto kind = formulas::errorFromText(saved.text());
        return computed.kind == ValueKind::Error && kind && *kind == computed.error;
    }
    }
    return false;
}

formats::Cell cellOf(const formulas::Value& v, const formats::Cell& saved, formats::TextStore& texts) {
    using formulas::ValueKind;
    switch (v.kind) {
    case ValueKind::Number:
        // A date cell keeps showing a date.
        return saved.kind() == formats::CellKind::DateTime ? formats::Cell::ofDateTime(v.number) : formats::Cell::ofNumber(v.number);
    case ValueKind::Boolean: return formats::Cell::ofBoolean(v.number != 0);
    case ValueKind::Text: return formats::Cell::ofText(texts.keep(v.text));
    case ValueKind::Error: return formats::Cell::ofError(formulas::errorText(v.error));
    default: return formats::Cell();
    }
}

}  // namespace

struct WorkbookCells::Sheet {
    formats::RangeData data;
    std::unordered_map<std::uint64_t, std::unique_ptr<formulas::Formula>> parsed;
};

WorkbookCells::WorkbookCells(formats::Workbook& workbook) : workbook_(workbook), sheets_(workbook.sheetNames().size()) {}
WorkbookCells::~WorkbookCells() = default;

std::size_t WorkbookCells::sheetCount() const { return sheets_.size(); }

std::optional<std::size_t> WorkbookCells::sheetIndex(std::string_view name) const {
    const std::string key(name);
    if (const auto found = sheetByName_.find(key); found != sheetByName_.end()) return found->second;
    std::optional<std::size_t> index;
    const auto& names = workbook_.sheetNames();
    for (std::size_t i = 0; i < names.size() && !index; ++i)
        if (equalsIgnoreCase(names[i], name)) index = i;
    sheetByName_.emplace(key, index);
    return index;
}

const formats::RangeData& WorkbookCells::sheetData(std::size_t sheet) { return sheetAt(sheet).data; }

std::optional<formulas::NameTarget> WorkbookCells::definedName(std::string_view name) const {
    for (const auto& defined : workbook_.definedNames())
        if (equalsIgnoreCase(defined.name, name) && defined.sheetIndex < sheets_.size()) return formulas::NameTarget{defined.sheetIndex, defined.range};
    return std::nullopt;
}

std::optional<formulas::NameDefinition> WorkbookCells::nameDefinition(std::string_view name, std::optional<std::size_t> sheet) {
    const auto& names = workbook_.formulaContext().names;
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const formats::FormulaName& n = names[i];
        if (n.builtIn || (n.sheet && n.sheet != sheet) || !equalsIgnoreCase(n.name, name)) continue;
        // The sheet's own name hides the workbook's.
        if (!found || n.sheet) found = i;
        if (n.sheet) break;
    }
    if (!found) return std::nullopt;
    const formats::FormulaName& n = names[*found];
    auto& slot = nameFormulas_[*found];
    if (!slot) {
        formulas::Formula tree;
        switch (n.notation) {
        case formats::FormulaNotation::XlsxText: tree = formulas::parseXlsxFormula(n.source); break;
        case formats::FormulaNotation::OpenFormula: tree = formulas::parseOpenFormula(n.source); break;
        case formats::FormulaNotation::Biff8Tokens:
        case formats::FormulaNotation::Biff5Tokens: tree = formulas::parseBiffName(n, workbook_.formulaContext()); break;
        }
        slot = std::make_unique<formulas::Formula>(std::move(tree));
    }
    return formulas::NameDefinition{slot.get(), n.baseRow, n.baseCol, n.sheet};
}

WorkbookCells::Sheet& WorkbookCells::sheetAt(std::size_t sheet) {
    auto& slot = sheets_.at(sheet);
    if (!slot) {
        auto read = std::make_unique<Sheet>();
        read->data = workbook_.readRange(sheet, std::nullopt, formats::Formulas::Keep);
        slot = std::move(read);
    }
    return *slot;
}

const formulas::Formula* WorkbookCells::formulaOf(Sheet& sheet, const formats::CellFormula& f) {
    const std::uint64_t key = placeKey(0, f.row, f.col);
    if (const auto found = sheet.parsed.find(key); found != sheet.parsed.end()) return found->second.get();
    formulas::Formula tree;
    switch (f.notation) {
    case formats::FormulaNotation::XlsxText:
        tree = formulas::parseXlsxFormula(f.source);
        // A shared formula's text is written for the block's first cell.
        if (f.originRow != f.row || f.originCol != f.col)
            tree = tree.moved(static_cast<std::int64_t>(f.row) - f.originRow, static_cast<std::int64_t>(f.col) - f.originCol);
        break;
    case formats::FormulaNotation::OpenFormula:
        tree = formulas::parseOpenFormula(f.source);
        break;
    case formats::FormulaNotation::Biff8Tokens:
    case formats::FormulaNotation::Biff5Tokens:
        tree = formulas::parseBiffFormula(f, workbook_.formulaContext());
        break;
    }
    return sheet.parsed.emplace(key, std::make_unique<formulas::Formula>(std::move(tree))).first->second.get();
}

formulas::CellContent WorkbookCells::cell(std::size_t sheet, std::uint32_t row, std::uint32_t col) {
    if (sheet >= sheets_.size()) return {};
    Sheet& s = sheetAt(sheet);
    formulas::CellContent content;
    const auto& used = s.data.range;
    if (inside(used, row, col) && !s.data.cells.empty()) content.saved = s.data.at(row - used.firstRow, col - used.firstCol);
    if (const formats::CellFormula* f = s.data.formulaAt(row, col)) content.formula = formulaOf(s, *f);
    return content;
}

formats::CellRange WorkbookCells::usedArea(std::size_t sheet) {
    if (sheet >= sheets_.size()) return {};
    const Sheet& s = sheetAt(sheet);
    formats::CellRange used = s.data.range;
    // Formulas never calculated may lie beyond the last value.
    if (!s.data.formulas.empty()) {
        used.lastRow = std::max(used.lastRow, s.data.formulas.back().row);
        for (const auto& f : s.data.formulas) used.lastCol = std::max(used.lastCol, f.col);
    }
    return used;
}

bool WorkbookCells::followsClock(std::size_t sheet, std::uint32_t row, std::uint32_t col) {
    const std::uint64_t key = placeKey(sheet, row, col);
    if (const auto found = clockOf_.find(key); found != clockOf_.end()) return found->second;
    if (sheet >= sheets_.size()) return false;
    Sheet& s = sheetAt(sheet);
    const formats::CellFormula* f = s.data.formulaAt(row, col);
    if (!f) return false;
    clockOf_[key] = false;  // a circle of references comes back here and finds no clock
    const bool follows = formulaFollowsClock(sheet, *formulaOf(s, *f));
    clockOf_[key] = follows;
    return follows;
}

bool WorkbookCells::formulaFollowsClock(std::size_t sheet, const formulas::Formula& formula) {
    for (const formulas::Node& node : formula.nodes()) {
        switch (node.kind) {
        case formulas::NodeKind::Function: {
            const std::string_view name = formula.text(node);
            if (name == "TODAY" || name == "NOW") return true;
            break;
        }
        case formulas::NodeKind::Reference: {
            const formulas::Reference& ref = node.reference;
            std::optional<std::size_t> target;
            switch (ref.sheet.kind) {
            case formulas::SheetKind::Same: target = sheet; break;
            case formulas::SheetKind::Index: target = ref.sheet.index; break;
            case formulas::SheetKind::Named: target = sheetIndex(formula.text(ref.sheet.name)); break;
            case formulas::SheetKind::External: break;
            }
            if (!target || ref.isThreeD()) break;
            const formats::CellRange area{std::min(ref.first.row, ref.last.row), std::min(ref.first.col, ref.last.col),
                                          std::max(ref.first.row, ref.last.row), std::max(ref.first.col, ref.last.col)};
            if (areaFollowsClock(*target, area, ref.wholeColumns, ref.wholeRows)) return true;
            break;
        }
        case formulas::NodeKind::Name:
            if (const auto target = definedName(formula.text(node)); target && areaFollowsClock(target->sheet, target->range, false, false))
                return true;
            break;
        default: break;
        }
    }
    return false;
}

bool WorkbookCells::areaFollowsClock(std::size_t sheet, const formats::CellRange& area, bool wholeColumns, bool wholeRows) {
    if (sheet >= sheets_.size()) return false;
    const auto& formulas = sheetAt(sheet).data.formulas;
    const std::uint32_t firstRow = wholeColumns ? 0 : area.firstRow, lastRow = wholeColumns ? formats::kMaxRows : area.lastRow;
    const std::uint32_t firstCol = wholeRows ? 0 : area.firstCol, lastCol = wholeRows ? formats::kMaxCols : area.lastCol;
    auto it = std::lower_bound(formulas.begin(), formulas.end(), firstRow, [](const formats::CellFormula& f, std::uint32_t row) { return f.row < row; });
    // Looking further may read another sheet: each sheet is held by a pointer, so this list stays put.
    for (; it != formulas.end() && it->row <= lastRow; ++it) {
        if (it->col < firstCol || it->col > lastCol) continue;
        if (followsClock(sheet, it->row, it->col)) return true;
    }
    return false;
}

formulas::EvaluatorOptions evaluatorOptionsNow(const platform::LocaleSettings& locale) {
    formulas::EvaluatorOptions options;
    const std::time_t now = std::time(nullptr);
    const std::tm t = platform::localCalendarTime(now);
    const std::int64_t days = formats::daysFromCivil(t.tm_year + 1900, static_cast<unsigned>(t.tm_mon + 1), static_cast<unsigned>(t.tm_mday)) + 25569;
    options.now = static_cast<double>(days) + (t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec) / 86400.0;
    if (locale.decimalSeparator.size() == 1) options.decimalSeparator = locale.decimalSeparator[0];
    return options;
}

std::string cellAddressText(const std::string& sheetName, std::uint32_t row, std::uint32_t col) {
    std::string letters;
    for (std::uint32_t c = col + 1; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    const bool plain = !sheetName.empty() && sheetName.find_first_of(" !'-+()&,;") == std::string::npos;
    std::string sheet = plain ? sheetName : "'" + sheetName + "'";
    return sheet + "!" + letters + std::to_string(row + 1);
}

RangeFormulas::RangeFormulas(formats::Workbook& workbook, const platform::LocaleSettings& locale)
    : cells_(workbook), evaluator_(cells_, evaluatorOptionsNow(locale)), sheetNames_(workbook.sheetNames()) {}

RangeFormulas::~RangeFormulas() = default;

formats::RangeData RangeFormulas::rectangle(std::size_t sheet, const formats::CellRange& rect) {
    const formats::RangeData& whole = cells_.sheetData(sheet);
    formats::RangeData out;
    out.range = rect;
    out.cells.resize(static_cast<std::size_t>(rect.rowCount()) * rect.colCount());
    const formats::CellRange& used = whole.range;
    if (!whole.cells.empty()) {
        for (std::uint32_t r = std::max(rect.firstRow, used.firstRow); r <= std::min(rect.lastRow, used.lastRow); ++r)
            for (std::uint32_t c = std::max(rect.firstCol, used.firstCol); c <= std::min(rect.lastCol, used.lastCol); ++c)
                out.cells[static_cast<std::size_t>(r - rect.firstRow) * rect.colCount() + (c - rect.firstCol)] =
                    whole.at(r - used.firstRow, c - used.firstCol);
    }
    auto it = std::lower_bound(whole.formulas.begin(), whole.formulas.end(), rect.firstRow,
                               [](const formats::CellFormula& f, std::uint32_t row) { return f.row < row; });
    for (; it != whole.formulas.end() && it->row <= rect.lastRow; ++it)
        if (it->col >= rect.firstCol && it->col <= rect.lastCol) out.formulas.push_back(*it);
    return out;
}

void RangeFormulas::compute(formats::RangeData& range, std::size_t sheet, const std::string& table) {
    const formats::CellRange& r = range.range;
    for (const formats::CellFormula& f : range.formulas) {
        if (!inside(r, f.row, f.col)) continue;
        formats::Cell& cell = range.cells[static_cast<std::size_t>(f.row - r.firstRow) * r.colCount() + (f.col - r.firstCol)];
        const formulas::CellResult& result = evaluator_.cell(sheet, f.row, f.col);
        const auto [seen, first] = counted_.emplace(placeKey(sheet, f.row, f.col), true);
        (void)seen;
        if (!result.computed) {
            if (!f.hasSavedValue && first && f.row > r.firstRow)
                values_.uncomputed.push_back({table, f.row - r.firstRow - 1, cellAddressText(sheetNames_[sheet], f.row, f.col), result.why});
            continue;
        }
        if (!f.hasSavedValue) {
            const formulas::Value& v = result.value;
            const bool shows = !(v.kind == formulas::ValueKind::Empty || (v.kind == formulas::ValueKind::Text && v.text.empty()));
            if (shows && first) ++values_.missing;
            cell = cellOf(v, cell, range.texts);
            continue;
        }
        if (savedMatches(cell, result.value)) continue;
        if (first && !cells_.followsClock(sheet, f.row, f.col)) ++values_.stale;
        cell = cellOf(result.value, cell, range.texts);
    }
}

}  // namespace terv::workbookdb
