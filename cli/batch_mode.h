#pragma once
// terv-check [-o REPORT] PATH...: the checking run over workbooks and folders, without a window.

#include <iosfwd>
#include <string>
#include <vector>

namespace terv::cli {

// Exit statuses of the batch mode.
inline constexpr int kBatchClean = 0;     // every workbook recognised, no check failed
inline constexpr int kBatchFindings = 1;  // a check failed, or a document is unknown
inline constexpr int kBatchError = 2;     // wrong usage, or the run ended on an error

// `args` are the arguments after the program's name, UTF-8. Without -o the report goes to
// `out` in UTF-8; messages go to `err`.
int runBatchMode(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The part of --help that explains the batch mode, in Russian.
std::string batchModeHelp();

}  // namespace terv::cli
