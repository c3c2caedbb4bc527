/*
 * Runs one workbook through the checker as the sole, ticked entry of a list and returns the
 * summary of its one section.
 */
#include "bench/checking_job.h"

#include <stdexcept>

namespace terv::bench {

namespace {

// The shell's opening of the finished report is left out.
checking::CheckingServices quietServices() {
    return checking::CheckingServices{[](const std::string&) {}};
}

}  // namespace

CheckingJob::CheckingJob(std::string reportPath) : reportPath_(std::move(reportPath)), checker_(quietServices()) {}

checking::SectionSummary CheckingJob::run(const std::string& workbook) {
    const checking::RunResult result = checker_.checkEntries({checking::ListEntry{workbook, true}}, reportPath_);
    // Either condition alone throws, so front() below has exactly one section to return.
    if (result.outcome != checking::RunOutcome::Finished || result.sections.size() != 1)
        throw std::runtime_error("the checking run failed: " + result.errorMessage);
    return result.sections.front();
}

}  // namespace terv::bench
