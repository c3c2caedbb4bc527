// The desktop's default-application launcher (xdg-open) started for one document, and its exit
// status brought back to the caller.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/shell_system.h"

namespace terv::platform::detail {

namespace {

// Resolved before forking: the child of a threaded program may only make async-signal-safe
// calls, and a PATH walk allocates.
std::string findExecutable(std::string_view name) {
    const char* pathVariable = std::getenv("PATH");
    const std::string searchPath = pathVariable != nullptr ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
    std::string_view rest = searchPath;
    while (true) {
        const std::size_t colon = rest.find(':');
        std::string folder(rest.substr(0, colon));
        if (folder.empty()) folder = ".";
        std::string candidate = folder + "/" + std::string(name);
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos) return {};
        rest.remove_prefix(colon + 1);
    }
}

// What the watcher sends back: whether the launcher could be started, and its wait status.
struct WatcherReport {
    int started = 0;
    int waitStatus = 0;
};

constexpr int kReportDescriptor = 3;

void setDisposition(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

// Runs in a child of the program, so only async-signal-safe calls. It may live as long as the
// document's application (xdg-open waits for it on some desktops), so it keeps none of the
// program's files, sockets or signal handlers, only the pipe that carries its report.
[[noreturn]] void watchLauncher(const char* opener, char* const argv[], int reportEnd, int descriptorLimit) {
    ::setsid();
    if (reportEnd != kReportDescriptor) {
        ::dup2(reportEnd, kReportDescriptor);
    }
    if (::close_range(kReportDescriptor + 1, ~0U, 0) != 0) {
        for (int fd = kReportDescriptor + 1; fd < descriptorLimit; ++fd) ::close(fd);
    }
    setDisposition(SIGCHLD, SIG_DFL);
    // The program may have ended before there is anything to report.
    setDisposition(SIGPIPE, SIG_IGN);
    sigset_t nothingBlocked;
    sigemptyset(&nothingBlocked);
    ::sigprocmask(SIG_SETMASK, &nothingBlocked, nullptr);

    WatcherReport report;
    const pid_t launcher = ::fork();
    if (launcher == 0) {
        setDisposition(SIGPIPE, SIG_DFL);
        ::close(kReportDescriptor);
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull > 0) {
            ::dup2(devNull, STDIN_FILENO);
            ::close(devNull);
        }
        ::execv(opener, argv);
        ::_exit(127);
    }
    if (launcher > 0) {
        report.started = 1;
        while (::waitpid(launcher, &report.waitStatus, 0) < 0 && errno == EINTR) {
        }
    }
    const char* bytes = reinterpret_cast<const char*>(&report);
    std::size_t left = sizeof report;
    while (left > 0) {
        const ssize_t written = ::write(kReportDescriptor, bytes, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        bytes += written;
        left -= static_cast<std::size_t>(written);
    }
    ::_exit(0);
}

ShellResult readReport(int readEnd) {
    WatcherReport report;
    char* bytes = reinterpret_cast<char*>(&report);
    std::size_t got = 0;
    while (got < sizeof report) {
        const ssize_t n = ::read(readEnd, bytes + got, sizeof report - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(readEnd);
    // A watcher that vanished without a word, or could not start the launcher.
    if (got != sizeof report || !report.started) return {ShellStatus::Failed, 0};
    if (WIFEXITED(report.waitStatus)) return shellResultFromOpenerExit(WEXITSTATUS(report.waitStatus));
    if (WIFSIGNALED(report.waitStatus)) return shellResultFromOpenerSignal(WTERMSIG(report.waitStatus));
    return {ShellStatus::Failed, 0};
}

}  // namespace

// The launcher is started by a watcher process, itself started by a short-lived intermediate
// process that exits at once: the watcher is then adopted by init, which reaps it, so the program
// neither waits for the document's application nor leaves a zombie behind. The watcher waits for
// the launcher and writes its exit status into a pipe, which a thread of the program reads. The
// path is one argv element, never seen by a shell. Parameters, folder and show command have no
// counterpart in xdg-open; no caller passes the first two.
void systemShellExecute(const ShellCall& call, ShellDone done) {
    const auto finish = [&done](ShellResult result) {
        if (done) done(result);
    };
    if (call.file.empty()) return finish({ShellStatus::FileNotFound, 0});
    const std::string opener = findExecutable("xdg-open");
    if (opener.empty()) return finish({ShellStatus::NoOpener, 0});

    std::string fileArgument = call.file;
    std::vector<char*> argv{const_cast<char*>(opener.c_str()), fileArgument.data(), nullptr};
    const long openMax = ::sysconf(_SC_OPEN_MAX);
    const int descriptorLimit = openMax > 0 && openMax < 65536 ? static_cast<int>(openMax) : 65536;

    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return finish({ShellStatus::Failed, 0});
    const int readEnd = pipeEnds[0];
    const int writeEnd = pipeEnds[1];

    const pid_t intermediate = ::fork();
    if (intermediate < 0) {
        ::close(readEnd);
        ::close(writeEnd);
        return finish({ShellStatus::Failed, 0});
    }
    if (intermediate == 0) {
        const pid_t watcher = ::fork();
        if (watcher == 0) {
            ::close(readEnd);
            watchLauncher(opener.c_str(), argv.data(), writeEnd, descriptorLimit);
        }
        ::_exit(watcher < 0 ? 1 : 0);
    }
    ::close(writeEnd);
    int status = 0;
    while (::waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ::close(readEnd);
        return finish({ShellStatus::Failed, 0});
    }
    if (!done) {
        ::close(readEnd);
        return;
    }
    try {
        std::thread([readEnd, done] { done(readReport(readEnd)); }).detach();
    } catch (const std::system_error&) {
        // No thread to wait with: the launcher runs all the same, its result unknown.
        ::close(readEnd);
        done({ShellStatus::Opened, 0});
    }
}

}  // namespace terv::platform::detail
