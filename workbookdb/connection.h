#pragma once
// A workbook opened as a database: "DSN=Excel Files;DBQ=<path>".

#include <memory>
#include <string>

namespace terv::workbookdb {

class Query;

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Provider as the window definition names it; accepted and kept, not consulted.
    void setProvider(std::string provider);
    const std::string& provider() const;

    // Takes effect at the next connect.
    void setConnectionString(std::string connectionString);
    const std::string& connectionString() const;

    // Opens the workbook the connection string names; throws DatabaseError when it cannot.
    void connect();
    bool connected() const;
    // Closes the workbook; queries still open keep their rows.
    void disconnect();

private:
    friend class Query;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace terv::workbookdb
