/*
 * Gives the tests a workbook file to open and turns query results into texts that can be compared
 * with literals. remainingRows reads each row by column position and passes each value to
 * describe, which marks its kind, so the text '1' and the number 1 stay different.
 */
#include "tests/workbookdb/workbook_fixture.h"

#include <memory>

#include "tests/support/temp_dir.h"
#include "tests/workbookdb/dialect_workbook.h"
#include "workbookdb/value_text.h"

namespace terv::workbookdb::testing {

std::string formatName(Format format) {
    switch (format) {
    case Format::Xlsx: return "xlsx";
    case Format::Xls: return "xls";
    case Format::Ods: return "ods";
    }
    return "?";
}

std::string dialectWorkbookPath(Format format) {
    if (format != Format::Xlsx) return std::string(TERV_WORKBOOKDB_FIXTURES) + "/dialect." + formatName(format);
    // Set on the first Xlsx call and kept until the program ends. dir must come before path, whose
    // initializer writes into it.
    static const auto dir = std::make_unique<testsupport::TempDir>();
    static const std::string path = [] {
        testsupport::writeFormXlsx(dir->file("dialect.xlsx"), dialectWorkbook());
        return dir->utf8("dialect.xlsx");
    }();
    return path;
}

std::string describe(const Value& value) {
    platform::LocaleSettings plain;
    // A fixed point keeps expected texts independent of the connection's locale.
    plain.decimalSeparator = ".";
    switch (value.type()) {
    case Value::Type::Null:
        return "NULL";
    case Value::Type::Text:
        return "'" + value.textValue() + "'";
    case Value::Type::Number:
        return numberToText(value.numberValue(), plain);
    case Value::Type::Boolean:
        return value.numberValue() != 0 ? "TRUE" : "FALSE";
    case Value::Type::DateTime:
        return "D" + numberToText(value.numberValue(), plain);
    }
    return "?";
}

std::vector<std::string> remainingRows(Query& query) {
    std::vector<std::string> rows;
    const auto names = query.fieldNames();
    // Leaves the query at its end, so a second call gives no rows.
    while (!query.eof()) {
        std::string row;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i) row += " | ";
            row += describe(query.fieldValueAt(i));
        }
        rows.push_back(row);
        query.next();
    }
    return rows;
}

}  // namespace terv::workbookdb::testing
