// The desktop's default-application launcher (xdg-open) started for one document.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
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

}  // namespace

// The opener is started by a short-lived intermediate process that exits at once: the opener is
// then adopted by init, which reaps it, so the caller neither waits for the document's
// application nor leaves a zombie behind. The path is one argv element, never seen by a shell.
// Parameters, folder and show command have no counterpart in xdg-open; no caller passes the first two.
void systemShellExecute(const ShellCall& call) {
    if (call.file.empty()) return;
    const std::string opener = findExecutable("xdg-open");
    if (opener.empty()) return;

    std::string fileArgument = call.file;
    std::vector<char*> argv{const_cast<char*>(opener.c_str()), fileArgument.data(), nullptr};

    const pid_t intermediate = ::fork();
    if (intermediate < 0) return;
    if (intermediate == 0) {
        const pid_t launcher = ::fork();
        if (launcher == 0) {
            ::setsid();
            sigset_t nothingBlocked;
            sigemptyset(&nothingBlocked);
            ::sigprocmask(SIG_SETMASK, &nothingBlocked, nullptr);
            const int devNull = ::open("/dev/null", O_RDONLY);
            if (devNull > 0) {
                ::dup2(devNull, STDIN_FILENO);
                ::close(devNull);
            }
            ::execv(opener.c_str(), argv.data());
            ::_exit(127);
        }
        ::_exit(launcher < 0 ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace terv::platform::detail
