/*
 * Resolves a table name to a sheet and an optional rectangle, and turns a range's first row into
 * unique column names. A name is tried against the workbook's defined names first, and only then
 * split at a "$" into sheet and range. The helpers answer nullopt for a part that does not parse
 * or match, so the search can move on to another split; only locateTable turns failure into an
 * exception.
 */
#include "workbookdb/workbook_tables.h"

#include <set>

#include "workbookdb/case_folding.h"
#include "workbookdb/errors.h"
#include "workbookdb/value_text.h"

namespace terv::workbookdb {

namespace {

[[noreturn]] void notFound(std::string_view name) {
    throw NoSuchTableError("Таблица \"" + std::string(name) + "\" не найдена в книге");
}

std::optional<std::size_t> findSheet(const formats::Workbook& workbook, std::string_view name) {
    // A doubled quote inside the quotes stands for one: 'It''s' gives It's. The i + 2 bound keeps
    // the closing quote from being taken as half of such a pair.
    if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'') {
        std::string unquoted;
        for (std::size_t i = 1; i + 1 < name.size(); ++i) {
            unquoted += name[i];
            if (name[i] == '\'' && i + 2 < name.size() && name[i + 1] == '\'') ++i;
        }
        return findSheet(workbook, unquoted);
    }
    const auto& sheets = workbook.sheetNames();
    for (std::size_t i = 0; i < sheets.size(); ++i)
        if (equalsIgnoreCase(sheets[i], name)) return i;
    return std::nullopt;
}

std::optional<formats::CellRange> parseRange(std::string_view text) {
    // Without a colon substr takes the whole text, so "B2" becomes a one-cell range. Corners may
    // come in either order: "C20:A1" gives rows 0 to 19 and columns 0 to 2.
    const std::size_t colon = text.find(':');
    const auto first = parseCellReference(text.substr(0, colon));
    if (!first) return std::nullopt;
    auto last = first;
    if (colon != std::string_view::npos) {
        last = parseCellReference(text.substr(colon + 1));
        if (!last) return std::nullopt;
    }
    formats::CellRange r;
    r.firstRow = std::min(first->first, last->first);
    r.lastRow = std::max(first->first, last->first);
    r.firstCol = std::min(first->second, last->second);
    r.lastCol = std::max(first->second, last->second);
    return r;
}

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> parseCellReference(std::string_view a1) {
    std::size_t i = 0;
    if (i < a1.size() && a1[i] == '$') ++i;
    std::uint64_t col = 0;
    std::size_t letters = 0;
    for (; i < a1.size(); ++i, ++letters) {
        char c = a1[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z') break;
        if (letters == 3) return std::nullopt;
        // Letters count from A = 1, so "AA" is 1 * 26 + 1 = 27, zero-based column 26.
        col = col * 26 + static_cast<std::uint64_t>(c - 'A' + 1);
    }
    if (letters == 0 || col > formats::kMaxCols) return std::nullopt;
    if (i < a1.size() && a1[i] == '$') ++i;
    std::uint64_t row = 0;
    std::size_t digits = 0;
    for (; i < a1.size(); ++i, ++digits) {
        if (a1[i] < '0' || a1[i] > '9' || digits == 7) return std::nullopt;
        row = row * 10 + static_cast<std::uint64_t>(a1[i] - '0');
    }
    // Row 0 must be refused here, since row - 1 below would wrap around.
    if (digits == 0 || row == 0 || row > formats::kMaxRows) return std::nullopt;
    return std::make_pair(static_cast<std::uint32_t>(row - 1), static_cast<std::uint32_t>(col - 1));
}

TableLocation locateTable(const formats::Workbook& workbook, std::string_view name) {
    for (const auto& defined : workbook.definedNames()) {
        if (!equalsIgnoreCase(defined.name, name)) continue;
        // A defined name that points past the sheet list ends the search; the sheets are not
        // tried.
        if (defined.sheetIndex >= workbook.sheetNames().size()) notFound(name);
        return {defined.sheetIndex, defined.range, "name:" + foldCase(defined.name)};
    }
    // "Sheet$Range": the sheet name may hold "$" itself, so try every "$" from the last back.
    for (std::size_t dollar = name.rfind('$'); dollar != std::string_view::npos && dollar > 0; dollar = name.rfind('$', dollar - 1)) {
        // For "Sheet1$$A$1" the last "$" leaves "1", which is no cell; the one before leaves "A$1"
        // but needs a sheet called "Sheet1$"; the first leaves "$A$1" on Sheet1.
        const std::string_view rest = name.substr(dollar + 1);
        std::optional<formats::CellRange> rect;
        if (!rest.empty()) {
            rect = parseRange(rest);
            if (!rect) continue;
        }
        const auto sheet = findSheet(workbook, name.substr(0, dollar));
        if (!sheet) continue;
        // Built from the sheet index and sorted corners, not the spelling: A1:B2 and $B$2:$A$1 on
        // the first sheet both give "sheet:0:0,0,1,1".
        std::string key = "sheet:" + std::to_string(*sheet) + ":";
        if (rect) key += std::to_string(rect->firstRow) + "," + std::to_string(rect->firstCol) + "," + std::to_string(rect->lastRow) + "," +
                         std::to_string(rect->lastCol);
        return {*sheet, rect, key};
    }
    notFound(name);
}

std::vector<std::string> headerColumnNames(const formats::RangeData& range, const platform::LocaleSettings& locale) {
    const std::uint32_t count = range.range.colCount();
    std::vector<std::string> raw(count);
    for (std::uint32_t c = 0; c < count; ++c) {
        const formats::Cell& cell = range.at(0, c);
        std::string name;
        switch (cell.kind()) {
        case formats::CellKind::Text:
            name = cell.text();
            break;
        case formats::CellKind::Number:
            name = numberToText(cell.number(), locale);
            break;
        case formats::CellKind::DateTime:
            name = dateTimeToText(cell.number(), locale);
            break;
        case formats::CellKind::Boolean:
            name = booleanToText(cell.number() != 0);
            break;
        case formats::CellKind::Empty:
        case formats::CellKind::Error:
            break;
        }
        // Done before duplicates are sought, so "a.b" after "a#b" counts as a repeat and becomes
        // "a#b1".
        for (char& ch : name) {
            if (ch == '.') ch = '#';
            if (ch == '\0') ch = ' ';  // SQL text cannot carry it
        }
        raw[c] = name.empty() ? std::string("F") + std::to_string(c + 1) : name;
    }

    // Holds later headers too, so a generated name cannot take one that a column further right
    // already bears.
    std::set<std::string> headers;
    for (const auto& n : raw) headers.insert(foldCase(n));
    std::set<std::string> used;
    std::vector<std::string> names;
    names.reserve(count);
    for (const auto& n : raw) {
        std::string name = n;
        if (used.count(foldCase(name))) {
            // Both sets are needed: in A, A, A the generated A1 is only in used, and it pushes the
            // third column to A2. Placeholders take part as well: a header F2 followed by a blank
            // one gives F2, F21.
            for (int k = 1;; ++k) {
                name = n + std::to_string(k);
                const std::string folded = foldCase(name);
                if (!used.count(folded) && !headers.count(folded)) break;
            }
        }
        used.insert(foldCase(name));
        names.push_back(std::move(name));
    }
    return names;
}

}  // namespace terv::workbookdb
