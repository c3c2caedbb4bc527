/*
 * Does the helpers' system work with POSIX calls, changing this process's environment and running
 * commands through sh.
 */
#include "tests/support/system.h"

#include <locale.h>
#include <sys/wait.h>

#include <cstdlib>

namespace terv::testsupport {

void setEnvironmentVariable(const std::string& name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

bool localeInstalled(const std::string& name) {
    // Loading the locale is the test for it; newlocale does not switch the current locale.
    locale_t loc = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) return false;
    freelocale(loc);
    return true;
}

bool environmentChoosesLocale() { return true; }

// Single quotes keep everything literal in sh; a quote itself is closed, escaped and reopened.
std::string shellQuoted(const std::string& argument) {
    // For example, it's becomes 'it'\''s', and an empty argument becomes '', which still counts as
    // one.
    std::string q = "'";
    for (char c : argument) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

int runShellCommand(const std::string& command) {
    const int raw = std::system(command.c_str());
    // std::system gives a wait status, not an exit code: on Linux exit 3 comes back as 768.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string fromAnsiCodePage(const std::string& bytes) { return bytes; }

}  // namespace terv::testsupport
