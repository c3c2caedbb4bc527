// The checking job over a typical and a large form, as .xlsx and as .xls, each beside its
// floor: the least reading any reader must do. Counters (all CPU time of this thread):
//   job_ms, floor_ms   per run, the two interleaved so that a busy machine slows both alike
//   ratio              job_ms / floor_ms; target 1.5 for .xlsx, 3 for .xls
//   peak_MB, base_MB   VmHWM of terv_job_peak checking this workbook once, and of the same
//                      program started without checking anything; growth_MB is the difference
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "bench/bench_workbooks.h"
#include "bench/checking_job.h"
#include "bench/read_floor.h"

namespace terv::bench {

namespace {

enum class Format { Xlsx, Xls };

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::string reportPath() {
    return (std::filesystem::path(workbookFolder()) / "Errors.txt").string();
}

// The peak resident memory of terv_job_peak with these arguments, in kB; -1 if it failed.
long childPeakKilobytes(const std::string& arguments, std::string* rest = nullptr) {
    const std::string command = std::string("'") + TERV_JOB_PEAK_PATH + "' " + arguments;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    long peak = -1;
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) {
        long value = 0;
        if (std::sscanf(line, "peak_kB %ld", &value) == 1) {
            peak = value;
        } else if (rest) {
            *rest += line;
        }
    }
    return pclose(pipe) == 0 ? peak : -1;
}

void checkingJob(benchmark::State& state, const FormShape* shape, Format format) {
    const FormFiles& files = formFiles(*shape);
    const std::string& workbook = format == Format::Xlsx ? files.xlsx : files.xls;
    if (workbook.empty()) {
        state.SkipWithError(("no .xls: " + files.xlsMissingWhy).c_str());
        return;
    }
    const std::vector<std::string> members =
        format == Format::Xlsx ? membersTheJobNeeds(workbook) : std::vector<std::string>{};
    auto floor = [&] { return format == Format::Xlsx ? inflateMembers(workbook, members) : readWholeFile(workbook); };

    // Memory first, in processes of their own, so nothing of this one is counted.
    std::string childSays;
    const long base = childPeakKilobytes("--baseline");
    const long peak = childPeakKilobytes("'" + workbook + "' '" + reportPath() + "'", &childSays);
    const std::string expectedChild = "recognised 1 failed " + std::to_string(files.failedChecks) + "\n";
    if (base < 0 || peak < 0 || childSays != expectedChild) {
        state.SkipWithError(("terv_job_peak did not check the workbook as expected: " + childSays).c_str());
        return;
    }

    CheckingJob job(reportPath());
    double jobSeconds = 0;
    double floorSeconds = 0;
    std::uint64_t floorBytes = 0;
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        const checking::SectionSummary section = job.run(workbook);
        const double jobDone = threadCpuSeconds();
        state.PauseTiming();
        if (!section.recognised || section.failedChecks != files.failedChecks) {
            state.SkipWithError(("wrong result: " + std::to_string(section.failedChecks) + " failed checks instead of " +
                                 std::to_string(files.failedChecks))
                                    .c_str());
            break;
        }
        const double floorStart = threadCpuSeconds();
        floorBytes = floor();
        floorSeconds += threadCpuSeconds() - floorStart;
        jobSeconds += jobDone - start;
        state.ResumeTiming();
    }
    const double runs = static_cast<double>(state.iterations());
    if (runs == 0) return;
    std::error_code ec;
    state.counters["job_ms"] = jobSeconds / runs * 1e3;
    state.counters["floor_ms"] = floorSeconds / runs * 1e3;
    state.counters["ratio"] = floorSeconds > 0 ? jobSeconds / floorSeconds : 0;
    state.counters["floor_MB"] = static_cast<double>(floorBytes) / (1 << 20);
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(workbook, ec)) / (1 << 20);
    state.counters["cells"] = static_cast<double>(files.cells);
    state.counters["peak_MB"] = static_cast<double>(peak) / 1024;
    state.counters["base_MB"] = static_cast<double>(base) / 1024;
    state.counters["growth_MB"] = static_cast<double>(peak - base) / 1024;
}

BENCHMARK_CAPTURE(checkingJob, typical_xlsx, &typicalShape(), Format::Xlsx)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK_CAPTURE(checkingJob, typical_xls, &typicalShape(), Format::Xls)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK_CAPTURE(checkingJob, large_xlsx, &largeShape(), Format::Xlsx)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(checkingJob, large_xls, &largeShape(), Format::Xls)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(checkingJob, bulky_xlsx, &bulkyShape(), Format::Xlsx)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK_CAPTURE(checkingJob, bulky_xls, &bulkyShape(), Format::Xls)->Unit(benchmark::kMillisecond)->MinTime(1);

}  // namespace

}  // namespace terv::bench
