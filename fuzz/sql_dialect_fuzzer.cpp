// Any text as a statement of the workbook dialect, run against a real workbook through SQLite,
// and any text as a query's filter over the rows of a result. The input's first line is the
// statement, the rest is the filter.
//
// The workbook (the dialect suite's own, written by libxlsxwriter) is read once; each statement
// gets a fresh database over it, so no input sees what an earlier one left behind. The filter is
// also compared with the WHERE clause of the same text through the public Query API, on one
// connection opened at start: its database holds only tables read from the workbook, which no
// statement can change.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>
#include <string>
#include <string_view>

#include "checking/form_statements.h"
#include "fuzz/fuzz_support.h"
#include "tests/workbookdb/dialect_workbook.h"
#include "workbookdb/connection.h"
#include "workbookdb/connection_string.h"
#include "workbookdb/errors.h"
#include "workbookdb/filter.h"
#include "workbookdb/formats/format_error.h"
#include "workbookdb/formats/xlsx/reader.h"
#include "workbookdb/query.h"
#include "workbookdb/sql/parser.h"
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
    formats::RangeData readRange(std::size_t sheet, const std::optional<formats::CellRange>& rect,
                                 formats::Formulas formulas = formats::Formulas::Keep) override {
        return owner_.readRange(sheet, rect, formulas);
    }
    const formats::FormulaContext& formulaContext() const override { return owner_.formulaContext(); }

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

struct Fixture {
    std::unique_ptr<formats::Workbook> workbook;
    platform::LocaleSettings locale;    // the defaults: a Russian regional format
    workbookdb::Connection connection;  // the same workbook, for the report's filters
};

Fixture& fixture() {
    static Fixture f;
    static const bool made = [] {
        const std::string path = fuzz::scratchFolder() + "/dialect.xlsx";
        testsupport::writeFormXlsx(path, workbookdb::testing::dialectWorkbook());
        f.workbook = formats::openXlsxWorkbook(path);
        f.connection.setConnectionString(workbookdb::buildConnectionString(path));
        f.connection.setLocaleSettings(f.locale);
        f.connection.connect();
        return true;
    }();
    (void)made;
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

// A filter over any statement's result: the rows it lets through are rows of the result, each
// once, in result order.
void filterAnyResult(std::string_view text, const workbookdb::ResultSet& result, const platform::LocaleSettings& locale) {
    std::vector<std::size_t> passed;
    try {
        passed = workbookdb::filterRows(result, text, locale);
    } catch (const workbookdb::DatabaseError&) {
        return;
    }
    for (std::size_t i = 0; i < passed.size(); ++i) {
        if (passed[i] >= result.rows.size()) fuzz::broken("the filter let through a row the result does not have");
        if (i > 0 && passed[i] <= passed[i - 1]) fuzz::broken("the filter's rows are not in result order");
    }
}

std::string rowKey(const workbookdb::Query& query, const platform::LocaleSettings& locale) {
    std::string key;
    for (std::size_t i = 0; i < query.fieldNames().size(); ++i) {
        const workbookdb::Value v = query.fieldValueAt(i);
        key += std::to_string(static_cast<int>(v.type())) + ":" + v.asText(locale) + "\x1f";
    }
    return key;
}

std::multiset<std::string> remainingRows(workbookdb::Query& query, const platform::LocaleSettings& locale) {
    std::multiset<std::string> rows;
    for (; !query.eof(); query.next()) rows.insert(rowKey(query, locale));
    return rows;
}

// A filter runs over the rows the query holds, a WHERE clause over the statement's own tables;
// both are the same text through the same translation, so over the same rows they must pick
// the same ones. What could part them is how the held rows reach SQLite again: their kinds,
// their fields by position.
void compareFilterWithWhere(std::string_view text, Fixture& f) {
    if (text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos) return;  // no filter: every row
    if (text.find('\0') != std::string_view::npos) return;
    std::multiset<std::string> byFilter, byWhere;
    try {
        workbookdb::Query query(f.connection);
        query.setSql(checking::kCaptionSql);
        query.open();
        query.setFilter(std::string(text));
        query.setFiltered(true);
        byFilter = remainingRows(query, f.locale);
    } catch (const workbookdb::DatabaseError&) {
        return;  // no filter: a function, a subquery, a field the result does not have
    }
    try {
        workbookdb::Query query(f.connection);
        query.setSql("select * from (" + std::string(checking::kCaptionSql) + ") where (" + std::string(text) + ")");
        query.open();
        byWhere = remainingRows(query, f.locale);
    } catch (const workbookdb::DatabaseError&) {
        return;  // what a statement refuses and a filter not is no disagreement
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
        filterAnyResult(filterText, *result, f.locale);
    }
    compareFilterWithWhere(filterText, f);
    return 0;
}
