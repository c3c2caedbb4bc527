/*
 * Opens a workbook named by a connection string and keeps it as a WorkbookDatabase in the shared
 * Impl. The setters only store text and locale; connect() parses the string, opens the file,
 * settles the locale and builds the database. Whether that pointer is null is the whole connected
 * state, which the other methods test.
 */
#include "workbookdb/connection.h"

#include "workbookdb/case_folding.h"
#include "workbookdb/connection_string.h"
#include "workbookdb/connection_impl.h"
#include "workbookdb/errors.h"
#include "workbookdb/workbook_error.h"

namespace terv::workbookdb {

Connection::Connection() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete; unique_ptr could not delete the type the header only
// declares.
Connection::~Connection() = default;

void Connection::setProvider(std::string) {}

void Connection::setConnectionString(std::string connectionString) { impl_->connectionString = std::move(connectionString); }
const std::string& Connection::connectionString() const { return impl_->connectionString; }

void Connection::setLocaleSettings(platform::LocaleSettings settings) {
    impl_->locale = std::move(settings);
    impl_->localeGiven = true;
}

const platform::LocaleSettings& Connection::localeSettings() const { return impl_->locale; }

void Connection::connect() {
    // The old workbook goes before the new string is examined, so a connect that throws leaves the
    // object disconnected.
    if (connected()) disconnect();

    if (impl_->connectionString.find_first_not_of(" \t") == std::string::npos) throw DatabaseError("Строка подключения пуста");
    const ConnectionString parts = ConnectionString::parse(impl_->connectionString);
    const auto dsn = parts.value("DSN");
    if (!dsn || dsn->empty()) throw DatabaseError("В строке подключения не указан источник данных (DSN)");
    if (!equalsIgnoreCase(*dsn, kExcelDataSource))
        throw DatabaseError("Источник данных \"" + *dsn + "\" не найден: книги открываются только через \"" + std::string(kExcelDataSource) + "\"");
    const auto path = parts.value("DBQ");
    // An absent key and an empty value, as in "DBQ=", get the same message.
    if (!path || path->empty()) throw DatabaseError("В строке подключения не указана книга (DBQ)");

    std::unique_ptr<formats::Workbook> workbook;
    try {
        workbook = formats::openWorkbook(*path);
    } catch (const formats::FormatError& e) {
        throw workbookErrorOf(e);
    }
    // Reached only once the workbook is open. The flag then stays set, so a later connect reuses
    // this locale instead of reading the process's again.
    if (!impl_->localeGiven) {
        // The one place the core reads the process's locale: a caller that gives none
        // (terv-check --sql) gets what the user's session shows.
        impl_->locale = platform::currentLocaleSettings();
        impl_->localeGiven = true;
    }
    impl_->database = std::make_unique<WorkbookDatabase>(std::move(workbook), impl_->locale);
}

bool Connection::connected() const { return impl_->database != nullptr; }

void Connection::disconnect() { impl_->database.reset(); }

// While disconnected the answer is a default-constructed value, whereas cellText throws.
FormulaValues Connection::formulaValues() const { return impl_->database ? impl_->database->formulaValues() : FormulaValues{}; }

std::string Connection::cellText(const std::string& table, std::size_t row, const std::string& column) {
    if (!impl_->database) throw DatabaseError("Нет соединения с книгой: запрос не может быть выполнен");
    return impl_->database->cellText(table, row, column);
}

}  // namespace terv::workbookdb
