#pragma once
// The job a user starts with one ticked workbook: connect, read the form code, write the
// section (both caption lines and the failed checks, ordered) to a report file. It runs
// through the same FormChecker the window and terv-check use; only the shell's opening of
// the finished report is left out.

#include <string>

#include "checking/form_checker.h"

namespace terv::bench {

class CheckingJob {
public:
    explicit CheckingJob(std::string reportPath);

    // Checks one workbook; the summary says what its section holds.
    checking::SectionSummary run(const std::string& workbook);

private:
    std::string reportPath_;
    checking::FormChecker checker_;
};

}  // namespace terv::bench
