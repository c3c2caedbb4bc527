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

// A shared formula's text, written for the block's first cell, moved to this one.
bool moved(const formats::CellFormula& f) { return f.originRow != f.row || f.originCol != f.col; }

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

// What a read of a rectangle may hold as a fixed grid of cells (4 MiB of them); a larger one
// is read with its rows open, ending where the sheet's cells end.
constexpr std::uint64_t kMaxGridCells = std::uint64_t{1} << 18;
// Rounds of following the formulas found in the cells just read to the cells they reach; a
// longer chain is left to the cells' own reads (the sheet read whole at a cell not yet read).
constexpr int kMaxPrefetchRounds = 8;

bool contains(const formats::CellRange& outer, const formats::CellRange& inner) {
    return inner.firstRow >= outer.firstRow && inner.lastRow <= outer.lastRow && inner.firstCol >= outer.firstCol &&
           inner.lastCol <= outer.lastCol;
}

formats::CellRange bounding(const formats::CellRange& a, const formats::CellRange& b) {
    return {std::min(a.firstRow, b.firstRow), std::min(a.firstCol, b.firstCol), std::max(a.lastRow, b.lastRow),
            std::max(a.lastCol, b.lastCol)};
}

// `area` taken into the rectangle round what is there already, if anything is.
void widen(std::optional<formats::CellRange>& round, const formats::CellRange& area) { round = round ? bounding(*round, area) : area; }

bool biffTokens(formats::FormulaNotation notation) {
    return notation == formats::FormulaNotation::Biff8Tokens || notation == formats::FormulaNotation::Biff5Tokens;
}

}  // namespace

struct WorkbookCells::Sheet {
    // Every block read, the last the one looked in. Earlier ones stay: cells taken from them
    // (a table's rectangle) point into their texts. A block is this object's own, or a
    // table's that was read for it first (`readFor`) and lives longer than this object.
    std::vector<std::unique_ptr<formats::RangeData>> owned;
    std::vector<formats::RangeData*> blocks;
    formats::CellRange asked;  // what the last block was read for: every cell inside it is known
    // The rectangle round every reference gathered into this sheet: a cell outside it is read
    // by no formula met so far.
    std::optional<formats::CellRange> referenced;
    std::unordered_map<std::uint64_t, std::unique_ptr<formulas::Formula>> parsed;

    bool covers(const formats::CellRange& r) const { return !blocks.empty() && contains(asked, r); }
    bool covers(std::uint32_t row, std::uint32_t col) const { return !blocks.empty() && inside(asked, row, col); }
    const formats::RangeData& data() const { return *blocks.back(); }
};

WorkbookCells::WorkbookCells(formats::Workbook& workbook) : workbook_(workbook), sheets_(workbook.sheetNames().size()) {
    for (auto& sheet : sheets_) sheet = std::make_unique<Sheet>();
}
WorkbookCells::~WorkbookCells() = default;

std::size_t WorkbookCells::sheetCount() const { return sheets_.size(); }

std::optional<std::size_t> WorkbookCells::sheetIndex(std::string_view name) const {
    // A formula names the sheet the one before it named, nearly always.
    if (lastSheetName_ && *lastSheetName_ == name) return lastSheetIndex_;
    const std::optional<std::size_t> index = findSheet(name);
    lastSheetName_ = std::string(name);
    lastSheetIndex_ = index;
    return index;
}

std::optional<std::size_t> WorkbookCells::findSheet(std::string_view name) const {
    if (const auto found = sheetByName_.find(name); found != sheetByName_.end()) return found->second;
    std::optional<std::size_t> index;
    const auto& names = workbook_.sheetNames();
    for (std::size_t i = 0; i < names.size() && !index; ++i)
        if (equalsIgnoreCase(names[i], name)) index = i;
    sheetByName_.emplace(std::string(name), index);
    return index;
}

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

std::size_t WorkbookCells::readsOf(std::size_t sheet) const { return sheet < sheets_.size() ? sheets_[sheet]->blocks.size() : 0; }

void WorkbookCells::read(std::size_t index, Sheet& sheet, const formats::CellRange& want) {
    formats::CellRange ask = sheet.blocks.empty() ? want : bounding(sheet.asked, want);
    // A side that runs to the sheet's edge is open: it ends where the cells end, and holds no grid.
    const std::uint64_t rows = ask.lastRow == formats::kMaxRows - 1 ? 1 : ask.rowCount();
    const std::uint64_t cols = ask.lastCol == formats::kMaxCols - 1 ? 1 : ask.colCount();
    if (rows * cols > kMaxGridCells) {
        ask.lastRow = formats::kMaxRows - 1;
        if (ask.colCount() > 1024) ask.lastCol = formats::kMaxCols - 1;
    }
    sheet.owned.push_back(std::make_unique<formats::RangeData>(workbook_.readRange(index, ask, formats::Formulas::Keep)));
    sheet.blocks.push_back(sheet.owned.back().get());
    sheet.asked = ask;
}

bool WorkbookCells::readFor(std::size_t index, const formats::CellRange& rect, formats::RangeData& table) {
    if (index >= sheets_.size()) return false;
    Sheet& sheet = *sheets_[index];
    if (!sheet.blocks.empty()) return false;
    read(index, sheet, rect);
    formats::RangeData& block = *sheet.owned.back();
    // Read as asked, a full grid: the table's own rectangle, handed over whole.
    if (!(sheet.asked == rect) || !(block.range == rect) || block.cells.size() != static_cast<std::size_t>(rect.rowCount()) * rect.colCount())
        return false;
    table = std::move(block);
    sheet.owned.pop_back();
    sheet.blocks.back() = &table;
    return true;
}

void WorkbookCells::giveBack(formats::RangeData& table) {
    // Moved, its cells, formulas and texts stay where they are: whatever points into them holds.
    for (auto& sheet : sheets_)
        for (formats::RangeData*& block : sheet->blocks)
            if (block == &table) {
                sheet->owned.push_back(std::make_unique<formats::RangeData>(std::move(table)));
                block = sheet->owned.back().get();
                return;
            }
}

WorkbookCells::Sheet& WorkbookCells::sheetCovering(std::size_t index, const formats::CellRange& want) {
    Sheet& sheet = *sheets_.at(index);
    if (!sheet.covers(want)) read(index, sheet, want);
    return sheet;
}

WorkbookCells::Sheet& WorkbookCells::sheetWhole(std::size_t index) { return sheetCovering(index, kWholeSheet); }

const formats::RangeData& WorkbookCells::covering(std::size_t sheet, const formats::CellRange& rect) {
    return sheetCovering(sheet, rect).data();
}

std::optional<std::size_t> WorkbookCells::sheetOf(const formulas::SheetSpec& which, std::size_t own, const formulas::Formula& formula) const {
    switch (which.kind) {
    case formulas::SheetKind::Same: return own;
    case formulas::SheetKind::Index: if (which.index < sheets_.size()) return which.index; return std::nullopt;
    case formulas::SheetKind::Named: return sheetIndex(formula.text(which.name));
    case formulas::SheetKind::External: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<WorkbookCells::Reached> WorkbookCells::reached(std::size_t sheet, const formulas::Formula& formula,
                                                             const formulas::Reference& ref) const {
    const std::optional<std::size_t> target = sheetOf(ref.sheet, sheet, formula);
    const std::optional<std::size_t> other = ref.isThreeD() ? sheetOf(ref.lastSheet, sheet, formula) : target;
    if (!target || !other) return std::nullopt;
    Reached r{std::min(*target, *other), std::max(*target, *other),
              {std::min(ref.first.row, ref.last.row), std::min(ref.first.col, ref.last.col), std::max(ref.first.row, ref.last.row),
               std::max(ref.first.col, ref.last.col)}};
    if (ref.wholeColumns) r.area.firstRow = 0, r.area.lastRow = formats::kMaxRows - 1;
    if (ref.wholeRows) r.area.firstCol = 0, r.area.lastCol = formats::kMaxCols - 1;
    if (r.area.lastRow >= formats::kMaxRows || r.area.lastCol >= formats::kMaxCols) return std::nullopt;
    return r;
}

void WorkbookCells::addNeeds(std::size_t sheet, const formulas::Formula& formula, Needs& needs) {
    for (const formulas::Node& node : formula.nodes()) {
        if (node.kind == formulas::NodeKind::Name) {
            needName(needs, formula.text(node));
            continue;
        }
        if (node.kind != formulas::NodeKind::Reference) continue;
        // A reference over several sheets reaches the same cells on every sheet between.
        if (const auto r = reached(sheet, formula, node.reference))
            for (std::size_t s = r->firstSheet; s <= r->lastSheet; ++s) need(needs, s, r->area);
    }
}

void WorkbookCells::addNeeds(std::size_t sheet, const formats::CellFormula& f, Needs& needs) {
    // Most formulas are read for their references alone, without a tree: a scan of the text.
    if (f.notation == formats::FormulaNotation::XlsxText && !moved(f) && formulas::scanXlsxReferences(f.source, scanned_)) {
        for (const formulas::ScannedReference& ref : scanned_) {
            if (!ref.name.empty()) {
                needName(needs, ref.name);
                continue;
            }
            const std::optional<std::size_t> target = ref.sheet.empty() ? std::optional(sheet) : sheetIndex(ref.sheet);
            if (target) need(needs, *target, ref.area);
        }
        return;
    }
    // A BIFF formula's tokens are walked the same way.
    if (biffTokens(f.notation) && formulas::scanBiffReferences(f, workbook_.formulaContext(), biffScanned_)) {
        using Scanned = formulas::BiffScannedReference;
        for (const Scanned& ref : biffScanned_) {
            if (!ref.name.empty()) {
                needName(needs, ref.name);
                continue;
            }
            if (ref.firstSheet == Scanned::kOwnSheet) {
                need(needs, sheet, ref.area);
                continue;
            }
            for (std::size_t s = ref.firstSheet; s <= ref.lastSheet && s < sheets_.size(); ++s) need(needs, s, ref.area);
        }
        return;
    }
    addNeeds(sheet, lookAt(f), needs);
}

void WorkbookCells::need(Needs& needs, std::size_t target, const formats::CellRange& area) {
    if (target >= sheets_.size()) return;
    // Twenty thousand formulas reach sixty thousand areas: kept as one rectangle per sheet as
    // they come, not listed.
    widen(sheets_[target]->referenced, area);
    if (needs.size() < sheets_.size()) needs.resize(sheets_.size());
    widen(needs[target], area);
}

void WorkbookCells::needName(Needs& needs, std::string_view name) {
    if (const auto target = definedName(name)) need(needs, target->sheet, target->range);
}

bool WorkbookCells::holds(std::size_t sheet, const formats::CellRange& rect) const {
    return sheet < sheets_.size() && sheets_[sheet]->covers(rect);
}

void WorkbookCells::prefetch(std::size_t sheet, std::span<const formats::CellFormula> formulas, const formats::CellRange& within) {
    if (sheet >= sheets_.size()) return;
    Needs needs;
    // The trees are built again when the cells are computed: twenty thousand check formulas
    // held from here to there took more memory than all the cells they read, and on this
    // machine a page of memory first touched costs more than parsing four formulas again.
    for (const formats::CellFormula& f : formulas)
        if (inside(within, f.row, f.col)) addNeeds(sheet, f, needs);
    for (int round = 0; round < kMaxPrefetchRounds && !needs.empty(); ++round) {
        // One read per sheet for all it is asked for in this round.
        Needs next;
        for (std::size_t target = 0; target < needs.size(); ++target) {
            if (!needs[target]) continue;
            Sheet& s = *sheets_[target];
            if (s.covers(*needs[target])) continue;
            const std::optional<formats::CellRange> before = s.blocks.empty() ? std::nullopt : std::optional(s.asked);
            formats::CellRange area = *needs[target];
            // A sheet whose formulas reach further into it (a total over the rows above, a
            // cell adding its neighbours) is read again with whole rows down to the last
            // wanted, which holds most such chains; a third read has it whole.
            if (before) area = s.blocks.size() >= 2 ? kWholeSheet : formats::CellRange{0, 0, std::max(area.lastRow, before->lastRow), formats::kMaxCols - 1};
            read(target, s, area);
            // The formulas met for the first time reach further.
            for (const formats::CellFormula& f : s.data().formulas)
                if (!before || !inside(*before, f.row, f.col)) addNeeds(target, f, next);
        }
        needs = std::move(next);
    }
}

bool WorkbookCells::referenced(std::size_t sheet, std::uint32_t row, std::uint32_t col) const {
    if (sheet >= sheets_.size()) return false;
    const std::optional<formats::CellRange>& r = sheets_[sheet]->referenced;
    return r && inside(*r, row, col);
}

void WorkbookCells::forgetFormulas() {
    // Called after every check's formula: only the sheets that parsed one are looked at.
    for (Sheet* sheet : parsedIn_) {
        for (auto& [key, tree] : sheet->parsed) spareTrees_.push_back(std::move(tree));
        sheet->parsed.clear();
    }
    parsedIn_.clear();
}

const formulas::Formula* WorkbookCells::formulaOf(Sheet& sheet, const formats::CellFormula& f) {
    const std::uint64_t key = placeKey(0, f.row, f.col);
    if (const auto found = sheet.parsed.find(key); found != sheet.parsed.end()) return found->second.get();
    // A tree let go of before serves again: its room holds the next one without allocating.
    std::unique_ptr<formulas::Formula> tree;
    if (spareTrees_.empty()) {
        tree = std::make_unique<formulas::Formula>();
    } else {
        tree = std::move(spareTrees_.back());
        spareTrees_.pop_back();
    }
    parsedFormula(f, *tree);
    if (sheet.parsed.empty()) parsedIn_.push_back(&sheet);
    return sheet.parsed.emplace(key, std::move(tree)).first->second.get();
}

const formulas::Formula& WorkbookCells::lookAt(const formats::CellFormula& f) {
    if (f.notation == formats::FormulaNotation::XlsxText && !moved(f)) return formulas::parseXlsxFormulaInPlace(f.source);
    if (f.notation == formats::FormulaNotation::OpenFormula) return formulas::parseOpenFormulaInPlace(f.source);
    if (biffTokens(f.notation)) return formulas::parseBiffFormulaInPlace(f, workbook_.formulaContext());
    parsedFormula(f, looked_);
    return looked_;
}

void WorkbookCells::parsedFormula(const formats::CellFormula& f, formulas::Formula& tree) const {
    // Copied from the parser's own tree into one whose room is kept: no allocation once warm.
    switch (f.notation) {
    case formats::FormulaNotation::XlsxText:
        if (moved(f))
            tree = formulas::parseXlsxFormulaInPlace(f.source).moved(static_cast<std::int64_t>(f.row) - f.originRow,
                                                                     static_cast<std::int64_t>(f.col) - f.originCol);
        else
            tree = formulas::parseXlsxFormulaInPlace(f.source);
        break;
    case formats::FormulaNotation::OpenFormula:
        tree = formulas::parseOpenFormulaInPlace(f.source);
        break;
    case formats::FormulaNotation::Biff8Tokens:
    case formats::FormulaNotation::Biff5Tokens:
        tree = formulas::parseBiffFormulaInPlace(f, workbook_.formulaContext());
        break;
    }
    tree.resolveSheets([this](std::string_view name) -> std::optional<std::uint32_t> {
        if (const auto index = sheetIndex(name)) return static_cast<std::uint32_t>(*index);
        return std::nullopt;
    });
}

formulas::CellContent WorkbookCells::cell(std::size_t sheet, std::uint32_t row, std::uint32_t col) {
    if (sheet >= sheets_.size()) return {};
    Sheet* s = sheets_[sheet].get();
    // A cell no reference named beforehand (a chain longer than the rounds followed): the
    // sheet is read whole once, rather than again for every such cell.
    if (!s->covers(row, col)) s = &sheetWhole(sheet);
    const formats::RangeData& data = s->data();
    formulas::CellContent content;
    const auto& range = data.range;
    if (inside(range, row, col) && !data.cells.empty()) content.saved = data.at(row - range.firstRow, col - range.firstCol);
    if (const formats::CellFormula* f = data.formulaAt(row, col)) content.formula = formulaOf(*s, *f);
    return content;
}

formats::CellRange WorkbookCells::usedArea(std::size_t sheet, const formats::CellRange& area) {
    if (sheet >= sheets_.size()) return {};
    Sheet* s = sheets_[sheet].get();
    if (!s->covers(area)) s = &sheetWhole(sheet);
    const formats::RangeData& data = s->data();
    // What was read for this area ends where the sheet's cells end inside it, or holds it whole.
    formats::CellRange used = data.range;
    // Formulas never calculated may lie beyond the last value.
    if (!data.formulas.empty()) {
        used.lastRow = std::max(used.lastRow, data.formulas.back().row);
        for (const auto& f : data.formulas) used.lastCol = std::max(used.lastCol, f.col);
    }
    return used;
}

bool WorkbookCells::followsClock(std::size_t sheet, std::uint32_t row, std::uint32_t col) {
    const std::uint64_t key = placeKey(sheet, row, col);
    if (const auto found = clockOf_.find(key); found != clockOf_.end()) return found->second;
    if (sheet >= sheets_.size()) return false;
    Sheet& s = sheetCovering(sheet, formats::CellRange{row, col, row, col});
    const formats::CellFormula* f = s.data().formulaAt(row, col);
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
        case formulas::NodeKind::Reference:
            if (const auto r = reached(sheet, formula, node.reference))
                for (std::size_t s = r->firstSheet; s <= r->lastSheet; ++s)
                    if (areaFollowsClock(s, r->area)) return true;
            break;
        case formulas::NodeKind::Name: {
            // The name's definition, whatever it is: a range, a constant or a formula. Names
            // defined through one another in a circle end at the bound of their nesting.
            const std::optional<std::size_t> scope = sheetOf(node.reference.sheet, sheet, formula);
            const auto definition = nameDefinition(formula.text(node), scope);
            if (!definition || !definition->formula || namesEntered_ >= 32) break;
            ++namesEntered_;
            const bool follows = formulaFollowsClock(definition->sheet.value_or(scope.value_or(sheet)), *definition->formula);
            --namesEntered_;
            if (follows) return true;
            break;
        }
        default: break;
        }
    }
    return false;
}

bool WorkbookCells::areaFollowsClock(std::size_t sheet, const formats::CellRange& area) {
    if (sheet >= sheets_.size()) return false;
    // Looking further may read this sheet again: a block, once read, stays where it is.
    const auto& formulas = sheetCovering(sheet, area).data().formulas;
    auto it = std::lower_bound(formulas.begin(), formulas.end(), area.firstRow,
                               [](const formats::CellFormula& f, std::uint32_t row) { return f.row < row; });
    for (; it != formulas.end() && it->row <= area.lastRow; ++it) {
        if (it->col < area.firstCol || it->col > area.lastCol) continue;
        if (followsClock(sheet, it->row, it->col)) return true;
    }
    return false;
}

formulas::EvaluatorOptions evaluatorOptionsNow(const platform::LocaleSettings& locale, const formats::CalculationSettings& calculation) {
    formulas::EvaluatorOptions options;
    options.calculation = calculation;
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
    : cells_(workbook), evaluator_(cells_, evaluatorOptionsNow(locale, workbook.formulaContext().calculation)), sheetNames_(workbook.sheetNames()) {}

RangeFormulas::~RangeFormulas() = default;

void RangeFormulas::rectangle(std::size_t sheet, const formats::CellRange& rect, formats::RangeData& out) {
    // A sheet not read before is read for the table, and its formulas read the table's cells:
    // one copy of twenty thousand rows instead of two.
    if (cells_.readFor(sheet, rect, out)) return;
    const formats::RangeData& whole = cells_.covering(sheet, rect);
    out.range = rect;
    out.cells.resize(static_cast<std::size_t>(rect.rowCount()) * rect.colCount());
    const formats::CellRange& used = whole.range;
    if (!whole.cells.empty()) {
        for (std::uint32_t r = std::max(rect.firstRow, used.firstRow); r <= std::min(rect.lastRow, used.lastRow); ++r)
            for (std::uint32_t c = std::max(rect.firstCol, used.firstCol); c <= std::min(rect.lastCol, used.lastCol); ++c)
                out.cells[static_cast<std::size_t>(r - rect.firstRow) * rect.colCount() + (c - rect.firstCol)] =
                    whole.at(r - used.firstRow, c - used.firstCol);
    }
    // The formulas stay in the sheet's block, where `compute` finds them.
}

void RangeFormulas::giveBack(formats::RangeData& table) { cells_.giveBack(table); }

void RangeFormulas::compute(formats::RangeData& range, std::size_t sheet, const std::string& table) {
    const formats::CellRange& r = range.range;
    std::span<const formats::CellFormula> formulas = range.formulas;
    if (formulas.empty()) {
        // A rectangle taken from the sheet's block: its formulas are the block's rows of it.
        if (!cells_.holds(sheet, r)) return;
        const std::vector<formats::CellFormula>& all = cells_.covering(sheet, r).formulas;
        const auto from = std::lower_bound(all.begin(), all.end(), r.firstRow,
                                           [](const formats::CellFormula& f, std::uint32_t row) { return f.row < row; });
        const auto to = std::upper_bound(from, all.end(), r.lastRow, [](std::uint32_t row, const formats::CellFormula& f) { return row < f.row; });
        formulas = std::span(from, to);
    }
    cells_.prefetch(sheet, formulas, r);
    for (const formats::CellFormula& f : formulas) {
        if (!inside(r, f.row, f.col)) continue;
        formats::Cell& cell = range.cells[static_cast<std::size_t>(f.row - r.firstRow) * r.colCount() + (f.col - r.firstCol)];
        const formulas::CellResult& result = evaluator_.cell(sheet, f.row, f.col);
        // Computed and remembered: its tree, and those of the cells it read, are not needed again.
        cells_.forgetFormulas();
        take(f, result, cell, range.texts, sheet, table, r);
        // Nor, mostly, its value: a check's formula is read by no other, and twenty thousand
        // remembered values took more memory than the cells they were computed from. One a
        // formula met later does read is computed again, to the same value.
        if (!cells_.referenced(sheet, f.row, f.col)) evaluator_.forget(sheet, f.row, f.col);
    }
}

void RangeFormulas::take(const formats::CellFormula& f, const formulas::CellResult& result, formats::Cell& cell, formats::TextStore& texts,
                         std::size_t sheet, const std::string& table, const formats::CellRange& r) {
    const auto [seen, first] = counted_.emplace(placeKey(sheet, f.row, f.col), true);
    (void)seen;
    if (!result.computed) {
        if (!f.hasSavedValue && first && f.row > r.firstRow)
            values_.uncomputed.push_back({table, f.row - r.firstRow - 1, cellAddressText(sheetNames_[sheet], f.row, f.col), result.why});
        return;
    }
    if (!f.hasSavedValue) {
        const formulas::Value& v = result.value;
        const bool shows = !(v.kind == formulas::ValueKind::Empty || (v.kind == formulas::ValueKind::Text && v.text.empty()));
        if (shows && first) ++values_.missing;
        cell = cellOf(v, cell, texts);
        return;
    }
    if (savedMatches(cell, result.value)) return;
    if (first && !cells_.followsClock(sheet, f.row, f.col)) ++values_.stale;
    cell = cellOf(result.value, cell, texts);
}

}  // namespace terv::workbookdb
