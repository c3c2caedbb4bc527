// Whole runs of terv-check, from exec to exit, beside the floor of each case in the same run:
//
//     terv_process_bench [--runs N] [--callgrind] [--case NAME] [TERV_CHECK...]
//
// Cases: "start" (terv-check --help against /bin/true), "typical_xlsx", "typical_xls",
// "large_xlsx", "large_xls" (one workbook, the report to standard output, against the floor:
// terv_read_floor inflating the members the job needs, or reading the .xls whole) and
// "forms_200" (a folder of 200 small forms in one call, against the floor over the 200 files).
// Every program given is run in turn with the floor, N rounds (default 21), the order turning
// each round so that a busy machine slows all alike; each gets the medians of its wall time,
// its CPU time (user + system, from wait4), its peak resident memory and its page faults.
// Several terv-check builds (before and after a change) compare in one run; their reports must
// agree byte for byte, the date and time lines aside, or the benchmark stops.
// Peak memory comes from wait4, which counts a child from the parent's own peak up (a spawned
// child starts in the parent's memory): the workbooks are therefore made by a child of their
// own (--prepare), and the program's own peak, printed first, is the least any figure shows.
// --callgrind adds the instructions of one run of each command under valgrind (user space,
// the dynamic loader included), which a loaded machine does not disturb.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_workbooks.h"
#include "bench/read_floor.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using terv::bench::FormShape;

struct Sample {
    double wallMs = 0;
    double cpuMs = 0;
    long peakKb = 0;
    long minorFaults = 0;
};

struct Outcome {
    Sample sample;
    int exitCode = -1;
};

double msOf(const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; }

// Runs argv with standard output to `out` and standard error to `err` (empty: this program's own).
Outcome run(const std::vector<std::string>& argv, const std::string& out, const std::string& err) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!out.empty()) posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!err.empty()) posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const auto started = std::chrono::steady_clock::now();
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(spawned));
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("wait4 failed for " + argv[0]);
    const auto ended = std::chrono::steady_clock::now();
    Outcome o;
    o.sample.wallMs = std::chrono::duration<double, std::milli>(ended - started).count();
    o.sample.cpuMs = msOf(usage.ru_utime) + msOf(usage.ru_stime);
    o.sample.peakKb = usage.ru_maxrss;
    o.sample.minorFaults = usage.ru_minflt;
    o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return o;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A report with the lines that carry the clock taken out: what must not differ between builds.
std::string withoutClock(const std::string& report) {
    std::istringstream lines(report);
    std::string line, kept;
    while (std::getline(lines, line))
        if (line.rfind("Дата:", 0) != 0 && line.rfind("Проверка завершена:", 0) != 0) kept += line + '\n';
    return kept;
}

// Instructions of one run under callgrind; 0 when valgrind is missing or fails.
unsigned long long instructions(const std::vector<std::string>& argv, const std::string& scratch) {
    std::vector<std::string> wrapped{"/usr/bin/valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    if (!fs::exists(wrapped[0])) return 0;
    run(wrapped, "/dev/null", scratch);
    static const std::regex collected(R"(Collected : (\d+))");
    std::smatch m;
    const std::string log = readText(scratch);
    return std::regex_search(log, m, collected) ? std::stoull(m[1]) : 0;
}

long ownPeakKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

template <typename T, typename F>
double median(const std::vector<T>& samples, F field) {
    std::vector<double> values;
    for (const auto& s : samples) values.push_back(static_cast<double>(field(s)));
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Case {
    std::string name;
    std::vector<std::string> floor;               // the whole command
    std::vector<std::string> checkArgs;           // after the terv-check path
    bool report = true;                           // compare outputs without the clock lines
};

std::string joined(const std::vector<std::string>& parts, char separator) {
    std::string text;
    for (const auto& p : parts) text += (text.empty() ? "" : std::string(1, separator)) + p;
    return text;
}

std::vector<std::string> xlsxFloor(const std::vector<std::string>& files) {
    std::vector<std::string> command{TERV_READ_FLOOR_PATH, "--members",
                                     joined(terv::bench::membersTheJobNeeds(files.front()), ',')};
    command.insert(command.end(), files.begin(), files.end());
    return command;
}

std::vector<Case> allCases() {
    using namespace terv::bench;
    std::vector<Case> cases;
    cases.push_back({"start", {"/bin/true"}, {"--help"}, false});
    for (const FormShape* shape : {&typicalShape(), &largeShape()}) {
        const FormFiles& files = formFiles(*shape);
        cases.push_back({std::string(shape->name) + "_xlsx", xlsxFloor({files.xlsx}), {files.xlsx}});
        if (files.xls.empty())
            std::fprintf(stderr, "%s .xls skipped: %s\n", shape->name, files.xlsMissingWhy.c_str());
        else
            cases.push_back({std::string(shape->name) + "_xls", {TERV_READ_FLOOR_PATH, files.xls}, {files.xls}});
    }
    const std::string folder = formFolder(smallShape(), 200);
    std::vector<std::string> forms;
    for (const auto& entry : fs::directory_iterator(folder)) forms.push_back(entry.path().string());
    std::sort(forms.begin(), forms.end());
    cases.push_back({"forms_200", xlsxFloor(forms), {folder}});
    return cases;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 21;
    bool callgrind = false;
    std::string only;
    std::vector<std::string> programs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--callgrind") callgrind = true;
        else if (arg == "--case" && i + 1 < argc) only = argv[++i];
        else programs.push_back(fs::absolute(arg).string());
    }
    if (programs.empty()) programs.push_back(TERV_CHECK_PATH);
    try {
        if (only == "--prepare") {
            allCases();
            return 0;
        }
        // Writing the large workbook takes a few hundred MB, which would show in every child's peak.
        if (run({fs::read_symlink("/proc/self/exe").string(), "--case", "--prepare"}, "", "").exitCode != 0)
            throw std::runtime_error("the workbooks could not be made");
        const fs::path scratch = fs::path(terv::bench::workbookFolder()) / "process-bench";
        fs::create_directories(scratch);
        std::vector<Case> cases = allCases();
        for (std::size_t p = 0; p < programs.size(); ++p) std::printf("program %zu: %s\n", p + 1, programs[p].c_str());
        std::printf("runs: %d\nthe benchmark's own peak RSS: %.1f MB\n\n", runs, ownPeakKb() / 1024.0);
        std::printf("| case | command | wall | CPU | × floor (wall) | × floor (CPU) | peak RSS | minor faults |%s\n",
                    callgrind ? " instructions | × floor (instr.) |" : "");
        std::printf("|---|---|---|---|---|---|---|---|%s\n", callgrind ? "---|---|" : "");
        for (const Case& c : cases) {
            if (!only.empty() && c.name != only) continue;
            // Commands: the floor first, then each program.
            std::vector<std::vector<std::string>> commands{c.floor};
            for (const auto& program : programs) {
                std::vector<std::string> command{program};
                command.insert(command.end(), c.checkArgs.begin(), c.checkArgs.end());
                commands.push_back(command);
            }
            // One untimed run of each: warms the page cache, and the reports are compared.
            std::string firstReport;
            int firstCode = -1;
            for (std::size_t k = 1; k < commands.size(); ++k) {
                const std::string out = (scratch / ("out-" + std::to_string(k))).string();
                const Outcome o = run(commands[k], out, (scratch / "err").string());
                const std::string report = c.report ? withoutClock(readText(out)) : readText(out);
                if (k == 1) {
                    firstReport = report;
                    firstCode = o.exitCode;
                } else if (report != firstReport || o.exitCode != firstCode) {
                    std::fprintf(stderr, "%s: program %zu reports otherwise than program 1 (see %s)\n", c.name.c_str(), k,
                                 out.c_str());
                    return 1;
                }
            }
            if (run(commands[0], "/dev/null", (scratch / "err").string()).exitCode != 0) {
                std::fprintf(stderr, "%s: the floor failed: %s\n", c.name.c_str(), readText((scratch / "err").string()).c_str());
                return 1;
            }
            std::vector<std::vector<Sample>> samples(commands.size());
            for (int r = 0; r < runs; ++r)
                for (std::size_t j = 0; j < commands.size(); ++j) {
                    const std::size_t k = (j + static_cast<std::size_t>(r)) % commands.size();
                    samples[k].push_back(run(commands[k], "/dev/null", "/dev/null").sample);
                }
            std::vector<unsigned long long> instr(commands.size(), 0);
            if (callgrind)
                for (std::size_t k = 0; k < commands.size(); ++k)
                    instr[k] = instructions(commands[k], (scratch / "callgrind.log").string());
            const double floorWall = median(samples[0], [](const Sample& s) { return s.wallMs; });
            const double floorCpu = median(samples[0], [](const Sample& s) { return s.cpuMs; });
            for (std::size_t k = 0; k < commands.size(); ++k) {
                const double wall = median(samples[k], [](const Sample& s) { return s.wallMs; });
                const double cpu = median(samples[k], [](const Sample& s) { return s.cpuMs; });
                const std::string who = k == 0 ? "floor" : "program " + std::to_string(k);
                std::printf("| %s | %s | %.2f ms | %.2f ms | %.2f | %.2f | %.1f MB | %.0f |", c.name.c_str(), who.c_str(), wall,
                            cpu, wall / floorWall, floorCpu > 0 ? cpu / floorCpu : 0.0,
                            median(samples[k], [](const Sample& s) { return s.peakKb; }) / 1024.0,
                            median(samples[k], [](const Sample& s) { return s.minorFaults; }));
                if (callgrind)
                    std::printf(" %.2f M | %.2f |", static_cast<double>(instr[k]) / 1e6,
                                instr[0] ? static_cast<double>(instr[k]) / static_cast<double>(instr[0]) : 0.0);
                std::printf("\n");
                std::fflush(stdout);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "terv_process_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
