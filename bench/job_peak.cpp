// Peak memory of one checking job, in a process of its own so that nothing else the
// benchmarks hold is counted:
//
//     terv_job_peak --baseline            the program started, nothing checked
//     terv_job_peak WORKBOOK REPORT       one workbook checked into REPORT
//     terv_job_peak --floor WORKBOOK      only the floor's reading of the workbook
//
// Prints "peak_kB <VmHWM>" and, after a job, "recognised <0|1> failed <checks>". Run under
// valgrind --tool=callgrind, the job and the floor give instruction counts that a busy
// machine does not disturb.
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>

#include "bench/checking_job.h"
#include "bench/read_floor.h"

namespace {

long peakKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 2 && std::strcmp(argv[1], "--baseline") == 0) {
            terv::bench::CheckingJob job("");
            std::printf("peak_kB %ld\n", peakKilobytes());
            return 0;
        }
        if (argc == 3 && std::strcmp(argv[1], "--floor") == 0) {
            const std::string workbook = argv[2];
            const bool xlsx = workbook.size() > 5 && workbook.compare(workbook.size() - 5, 5, ".xlsx") == 0;
            const std::uint64_t bytes = xlsx ? terv::bench::inflateMembers(workbook, terv::bench::membersTheJobNeeds(workbook))
                                             : terv::bench::readWholeFile(workbook);
            std::printf("peak_kB %ld\nbytes %llu\n", peakKilobytes(), static_cast<unsigned long long>(bytes));
            return 0;
        }
        if (argc != 3) {
            std::fprintf(stderr, "usage: terv_job_peak --baseline | --floor WORKBOOK | WORKBOOK REPORT\n");
            return 2;
        }
        terv::bench::CheckingJob job(argv[2]);
        const auto section = job.run(argv[1]);
        std::printf("peak_kB %ld\nrecognised %d failed %d\n", peakKilobytes(), section.recognised ? 1 : 0,
                    section.failedChecks);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "terv_job_peak: %s\n", e.what());
        return 1;
    }
}
