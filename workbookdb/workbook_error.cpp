/*
 * Turns a format reader's exception into the database layer's own error, with the fault chosen by
 * kind.
 */
#include "workbookdb/workbook_error.h"

namespace terv::workbookdb {

namespace {

WorkbookFault faultOf(formats::FormatError::Kind kind) {
    using Kind = formats::FormatError::Kind;
    switch (kind) {
    case Kind::NotFound:
        return WorkbookFault::Missing;
    case Kind::Unreadable:
        return WorkbookFault::Unreadable;
    // After this, only the message can tell an empty file from another kind of non-workbook.
    case Kind::NotAFile:
    case Kind::EmptyFile:
    case Kind::NotWorkbook:
        return WorkbookFault::NotWorkbook;
    case Kind::Encrypted:
        return WorkbookFault::Protected;
    case Kind::OldFormat:
        return WorkbookFault::OldFormat;
    case Kind::Damaged:
        return WorkbookFault::Damaged;
    case Kind::LimitExceeded:
        return WorkbookFault::Refused;
    }
    // Reached only if the kind holds a value no case names; it then counts as damage.
    return WorkbookFault::Damaged;
}

}  // namespace

WorkbookError workbookErrorOf(const formats::FormatError& error) { return WorkbookError(faultOf(error.kind()), error.what()); }

}  // namespace terv::workbookdb
