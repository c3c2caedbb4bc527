// Any text as a statement of the workbook dialect, run against a real workbook through SQLite,
// and any text as a query's filter over the rows of a result. The input's first line is the
// statement, the rest is the filter.
//
// The workbook (the dialect suite's own, written by libxlsxwriter) is read once; each input gets
// a fresh database over it, so no input sees what an earlier one left behind.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "tests/workbookdb/dialect_workbook.h"
#include "workbookdb/errors.h"
#include "workbookdb/filter.h"
#include "workbookdb/formats/format_error.h"
#include "workbookdb/formats/xlsx/reader.h"
#include "workbookdb/sql_parser.h"
#include "workbookdb/workbook_database.h"

namespace {

using namespace terv;
namespace sql = terv::workbookdb::sql;

// Every table a statement names is another factor in the rows SQLite may visit: five of the
// workbook's tables cross-joined are a few hundred thousand rows, more would only time out
// without being wrong. Statements naming more are parsed but not run.
constexpr int kMostTablesRun = 5;

// The database owns its workbook; this lends it the one workbook read at start-up.
class LentWorkbook final : public formats::Workbook {
public:
    explicit LentWorkbook(formats::Workbook& owner) : owner_(owner) {}
    const std::vector<std::string>& sheetNames() const override { return owner_.sheetNames(); }
    const std::vector<formats::DefinedName>& definedNames() const override { return owner_.definedNames(); }
    formats::RangeData readRange(std::size_t sheet, const std::optional<formats::CellRange>& rect) override {
        return owner_.readRange(sheet, rect);
    }

private:
    formats::Workbook& owner_;
};

int tablesNamed(const sql::Select& select);

int tablesNamed(const sql::Expr* e) {
    if (!e) return 0;
    int count = e->select ? tablesNamed(*e->select) : 0;
    for (const auto& a : e->args) count += tablesNamed(a.get());
    return count;
}

int tablesNamed(const sql::FromItem* f) {
    if (!f) return 0;
    int count = f->kind == sql::FromItem::Kind::Table ? 1 : 0;
    if (f->select) count += tablesNamed(*f->select);
    return count + tablesNamed(f->left.get()) + tablesNamed(f->right.get()) + tablesNamed(f->on.get());
}

int tablesNamed(const sql::Select& select) {
    int count = 0;
    for (const auto& core : select.cores) {
        for (const auto& item : core.items) count += tablesNamed(item.expr.get());
        for (const auto& from : core.from) count += tablesNamed(from.get());
        count += tablesNamed(core.where.get()) + tablesNamed(core.having.get());
        for (const auto& g : core.groupBy) count += tablesNamed(g.get());
    }
    for (const auto& o : select.orderBy) count += tablesNamed(o.expr.get());
    return count;
}

constexpr const char* kCaptionsSql = "Select (Name &  Val) as CaptionInForm, ID_Element from Data_Adr";

struct Fixture {
    std::unique_ptr<formats::Workbook> workbook;
    platform::LocaleSettings locale;  // the defaults: a Russian regional format
    workbookdb::ResultSet captions;   // what the report's filters run over
};

Fixture& fixture() {
    static Fixture f = [] {
        Fixture made;
        const std::string path = fuzz::scratchFolder() + "/dialect.xlsx";
        testsupport::writeFormXlsx(path, workbookdb::testing::dialectWorkbook());
        made.workbook = formats::openXlsxWorkbook(path);
        workbookdb::WorkbookDatabase db(std::make_unique<LentWorkbook>(*made.workbook), made.locale);
        made.captions = db.execute(kCaptionsSql);
        return made;
    }();
    return f;
}

void checkShape(const workbookdb::ResultSet& result) {
    for (const auto& row : result.rows)
        if (row.size() != result.columnNames.size()) fuzz::broken("a result row whose width is not the result's");
}

// SQLite's own words for text that is not SQL, as the database passes them on (a name in the
// statement may hold the same words, so only the shape of the whole message counts).
bool sqliteRefusedTheSql(std::string_view message) {
    constexpr std::string_view prefix = "Ошибка в запросе: ";
    if (message.substr(0, prefix.size()) != prefix) return false;
    message.remove_prefix(prefix.size());
    constexpr std::string_view syntax = ": syntax error";
    const bool nearSyntaxError = message.substr(0, 5) == "near " && message.size() >= syntax.size() &&
                                 message.substr(message.size() - syntax.size()) == syntax;
    return nearSyntaxError || message.substr(0, 19) == "unrecognized token:" || message == "incomplete input";
}

// The rows the filter lets through; nothing when the text is no filter or its evaluation fails.
std::optional<std::vector<bool>> runFilter(std::string_view text, const workbookdb::ResultSet& result,
                                           const platform::LocaleSettings& locale) {
    try {
        const workbookdb::RowFilter filter(text, result.columnNames, locale);
        std::vector<bool> picked;
        for (const auto& row : result.rows) picked.push_back(filter.matches(row));
        return picked;
    } catch (const workbookdb::DatabaseError&) {
        return std::nullopt;
    }
}

std::string rowKey(const std::vector<workbookdb::Value>& row, const platform::LocaleSettings& locale) {
    std::string key;
    for (const auto& v : row) key += std::to_string(static_cast<int>(v.type())) + ":" + v.asText(locale) + "\x1f";
    return key;
}

// A filter is evaluated by our own code, a WHERE clause by SQLite through the translation; the
// two follow the same rules, so over the same rows they must pick the same ones.
void compareFilterWithWhere(std::string_view text, const std::vector<bool>& picked, Fixture& f) {
    if (text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos) return;  // no filter: every row
    if (text.find('\0') != std::string_view::npos) return;
    std::multiset<std::string> byFilter, byWhere;
    for (std::size_t i = 0; i < picked.size(); ++i)
        if (picked[i]) byFilter.insert(rowKey(f.captions.rows[i], f.locale));
    workbookdb::WorkbookDatabase db(std::make_unique<LentWorkbook>(*f.workbook), f.locale);
    try {
        const auto where = db.execute("select * from (" + std::string(kCaptionsSql) + ") where (" + std::string(text) + ")");
        for (const auto& row : where.rows) byWhere.insert(rowKey(row, f.locale));
    } catch (const workbookdb::DatabaseError&) {
        return;  // what SQLite may refuse and a filter not (a division by zero) is no disagreement
    }
    if (byFilter != byWhere) fuzz::broken("the filter and the WHERE clause picked different rows");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fixture& f = fixture();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string_view statement = input.substr(0, newline);
    const std::string_view filterText = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

    std::optional<workbookdb::ResultSet> result;
    bool runIt = false;
    try {
        runIt = tablesNamed(*sql::parseStatement(statement)) <= kMostTablesRun;
    } catch (const workbookdb::DatabaseError&) {
    }
    if (runIt) {
        workbookdb::WorkbookDatabase db(std::make_unique<LentWorkbook>(*f.workbook), f.locale);
        try {
            result = db.execute(statement);
        } catch (const workbookdb::DatabaseError& e) {
            // The dialect's own parser has accepted the statement by now: SQLite refusing the
            // translation as SQL means the translation is wrong, not the statement. A NUL byte
            // ends SQLite's reading of a quoted text; no statement holds one (the program's are
            // fixed, terv-check's come from the command line), so such input is left out here.
            if (statement.find('\0') == std::string_view::npos && sqliteRefusedTheSql(e.what()))
                fuzz::broken(std::string("SQLite refused the translation: ") + e.what());
        }
    }
    if (result) {
        checkShape(*result);
        runFilter(filterText, *result, f.locale);
    }
    if (const auto picked = runFilter(filterText, f.captions, f.locale)) compareFilterWithWhere(filterText, *picked, f);
    return 0;
}
