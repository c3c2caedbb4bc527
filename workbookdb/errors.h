#pragma once
#include <stdexcept>
#include <string>

namespace terv::workbookdb {

// Any failure of the connection or a query; the message is for the user, in Russian.
class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Converting a null value to text.
class NullValueError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

}  // namespace terv::workbookdb
