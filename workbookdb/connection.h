#pragma once
// A workbook opened as a database: "DSN=Excel Files;DBQ=<path>".

#include <memory>
#include <string>

#include "platform/locale_settings.h"
#include "workbookdb/workbook_cells.h"

namespace terv::workbookdb {

class Query;

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The provider the window definition names: the workbooks have one engine, so it is
    // accepted and not consulted.
    void setProvider(std::string provider);

    // Takes effect at the next connect.
    void setConnectionString(std::string connectionString);
    const std::string& connectionString() const;

    // How numbers and dates print as text in this connection's queries ("&", LIKE, field texts).
    // Takes effect at the next connect; until it is set, connect reads the process's locale.
    void setLocaleSettings(platform::LocaleSettings settings);
    // The settings given, or those connect read; the defaults before either.
    const platform::LocaleSettings& localeSettings() const;

    // Opens the workbook the connection string names; throws DatabaseError when it cannot.
    void connect();
    bool connected() const;
    // Closes the workbook; queries still open keep their rows.
    void disconnect();

    // What computing the formulas of the tables the queries read found (nothing while
    // disconnected), and a cell's text of such a table: see WorkbookDatabase.
    FormulaValues formulaValues() const;
    std::string cellText(const std::string& table, std::size_t row, const std::string& column);

private:
    friend class Query;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace terv::workbookdb
