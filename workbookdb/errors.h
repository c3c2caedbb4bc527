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

// A statement names a table the workbook does not define.
class NoSuchTableError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// What is wrong with the workbook file itself, whether found when it is opened or later, when
// a range is read: a caller tells the user what to do about it, which differs from kind to kind.
enum class WorkbookFault {
    Missing,      // no such file
    Unreadable,   // the system refused to read it (rights, lock, a read error)
    NotWorkbook,  // a folder, an empty file, or a file of another kind
    Protected,    // password-protected
    OldFormat,    // Excel 4.0 or older
    Damaged,      // truncated or inconsistent
    Refused,      // beyond a bound kept against hostile files
};

class WorkbookError : public DatabaseError {
public:
    WorkbookError(WorkbookFault fault, const std::string& message) : DatabaseError(message), fault_(fault) {}
    WorkbookFault fault() const { return fault_; }

private:
    WorkbookFault fault_;
};

}  // namespace terv::workbookdb
