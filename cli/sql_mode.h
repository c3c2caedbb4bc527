#pragma once
// terv-check --sql "STATEMENT" WORKBOOK: one statement on one workbook, run exactly as the
// checking run runs its own (the same Connection and Query), for form authors who want to see
// what the check sees.

#include <iosfwd>
#include <string>

namespace terv::cli {

inline constexpr int kSqlSuccess = 0;
inline constexpr int kSqlFailure = 2;  // the workbook or the statement failed; the message is on `err`

// Prints the column names, then one line per row: values as text, separated by tabs, a null
// value as nothing; a tab, line feed or carriage return inside a value prints as \t, \n, \r so
// that every row stays one line. UTF-8, "\n" line ends.
int runSqlMode(const std::string& statement, const std::string& workbookPath, std::ostream& out, std::ostream& err);

// The part of --help that explains --sql, in Russian.
std::string sqlModeHelp();

}  // namespace terv::cli
