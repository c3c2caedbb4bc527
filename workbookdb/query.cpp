/*
 * Runs one SQL text on a connection and steps through a stored copy of its rows. open() executes
 * the text, copies the locale and builds `visible`, the list of row numbers the filter lets
 * through; the reading methods go through that list at `position`. Changing the filter of an open
 * query rebuilds the list without running the SQL again. Reading and filtering use the stored rows
 * and locale, so the connection is needed just for open().
 */
#include "workbookdb/query.h"

#include <memory>
#include <optional>

#include "workbookdb/case_folding.h"
#include "workbookdb/connection_impl.h"
#include "workbookdb/errors.h"
#include "workbookdb/filter.h"

namespace terv::workbookdb {

struct Query::Impl {
    Connection& connection;
    std::string sql;
    std::string filterText;
    bool filtered = false;

    // While open: the whole result, kept here so that it outlives the connection.
    std::optional<ResultSet> result;
    platform::LocaleSettings locale;   // the connection's, as it was when the query opened
    std::optional<ResultFilter> filter;  // over `result`, made when first needed
    std::vector<std::size_t> visible;  // rows the filter lets through, in result order
    std::size_t position = 0;          // index into `visible`; == size() past the end

    explicit Impl(Connection& c) : connection(c) {}

    void requireOpen() const {
        if (!result) throw DatabaseError("Запрос не открыт");
    }

    // The new list is assigned after rowsPassing has returned, so a filter that throws leaves the
    // visible rows and the position as they were. Success moves back to the first visible row.
    void applyFilter() {
        if (!filter) filter.emplace(*result, locale);
        visible = filter->rowsPassing(filtered ? std::string_view(filterText) : std::string_view());
        position = 0;
    }

    // Letter case is ignored, and among columns of the same name the first is found; the others
    // can be reached through fieldValueAt.
    std::size_t fieldIndex(std::string_view name) const {
        requireOpen();
        for (std::size_t i = 0; i < result->columnNames.size(); ++i)
            if (equalsIgnoreCase(result->columnNames[i], name)) return i;
        throw DatabaseError("Поле \"" + std::string(name) + "\" не найдено в результате запроса");
    }

    // Does not check `field`: callers must pass a valid column of an open result. Past the last
    // visible row it gives a null value.
    Value valueAt(std::size_t field) const {
        if (position >= visible.size()) return Value();
        return result->rows[visible[position]][field];
    }
};

Query::Query(Connection& connection) : impl_(std::make_unique<Impl>(connection)) {}
Query::~Query() = default;

void Query::setSql(std::string line) {
    close();
    impl_->sql = std::move(line);
}

void Query::clearSql() {
    close();
    impl_->sql.clear();
}

const std::string& Query::sql() const { return impl_->sql; }

void Query::open() {
    if (isOpen()) return;
    WorkbookDatabase* database = impl_->connection.impl_->database.get();
    if (!database) throw DatabaseError("Нет соединения с книгой: запрос не может быть выполнен");
    if (impl_->sql.find_first_not_of(" \t\r\n") == std::string::npos) throw DatabaseError("Текст запроса пуст");

    // Kept in a local until execute succeeds, so a failing statement leaves the query closed. The
    // locale must be set before applyFilter, which builds the filter with it.
    ResultSet result = database->execute(impl_->sql);
    impl_->locale = database->locale();
    impl_->result = std::move(result);
    try {
        impl_->applyFilter();
    } catch (...) {
        // A filter text stored while the query was closed is first tried here; if it fails, the
        // query does not stay half open.
        close();
        throw;
    }
}

void Query::close() {
    // The filter was built over the stored result, so it goes first. The SQL, the filter text and
    // the filtering switch survive for the next open().
    impl_->filter.reset();
    impl_->result.reset();
    impl_->visible.clear();
    impl_->position = 0;
}

bool Query::isOpen() const { return impl_->result.has_value(); }

// Looks at the visible rows and not at the position: after stepping past the last row this stays
// false while eof() turns true.
bool Query::isEmpty() const { return !isOpen() || impl_->visible.empty(); }

bool Query::eof() const { return !isOpen() || impl_->position >= impl_->visible.size(); }

void Query::next() {
    impl_->requireOpen();
    if (impl_->position < impl_->visible.size()) ++impl_->position;
}

std::vector<std::string> Query::fieldNames() const { return isOpen() ? impl_->result->columnNames : std::vector<std::string>(); }

Value Query::fieldValueAt(std::size_t index) const {
    impl_->requireOpen();
    if (index >= impl_->result->columnNames.size())
        throw DatabaseError("В результате запроса нет поля с номером " + std::to_string(index + 1));
    return impl_->valueAt(index);
}

Value Query::fieldValue(std::string_view name) const { return impl_->valueAt(impl_->fieldIndex(name)); }

std::string Query::fieldAsText(std::string_view name) const { return fieldValue(name).asText(impl_->locale); }

std::string Query::firstFieldAsText() const {
    impl_->requireOpen();
    if (impl_->result->columnNames.empty()) return {};
    return impl_->valueAt(0).asText(impl_->locale);
}

void Query::setFilter(std::string expression) {
    // After the swap `expression` holds the old text, ready to be put back on failure. With the
    // query closed or filtering off, the new text is stored untried.
    std::swap(impl_->filterText, expression);
    if (!isOpen() || !impl_->filtered) return;
    try {
        impl_->applyFilter();
    } catch (...) {
        // A filter that cannot be applied leaves the rows as they were.
        std::swap(impl_->filterText, expression);
        throw;
    }
}

const std::string& Query::filter() const { return impl_->filterText; }

void Query::setFiltered(bool on) {
    if (impl_->filtered == on) return;
    impl_->filtered = on;
    if (!isOpen()) return;
    try {
        impl_->applyFilter();
    } catch (...) {
        // The early return above guarantees that the old state was the opposite of `on`.
        impl_->filtered = !on;
        throw;
    }
}

bool Query::filtered() const { return impl_->filtered; }

}  // namespace terv::workbookdb
