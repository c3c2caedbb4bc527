#pragma once
// What the test helpers ask of the system they run on. One implementation per system:
// system_posix.cpp here, tests/windows/support/system_windows.cpp for Windows.

#include <optional>
#include <string>

namespace terv::testsupport {

// Sets a variable of this process's environment; nothing removes it.
void setEnvironmentVariable(const std::string& name, const std::optional<std::string>& value);

// Whether the locale named as on POSIX ("ru_RU.UTF-8", "ru_RU.CP1251") can be used here.
bool localeInstalled(const std::string& name);

// True where the environment (LC_ALL, LANG, ...) chooses the locale; Windows takes it from the
// user's regional settings instead.
bool environmentChoosesLocale();

// One argument of a command line for the system's command interpreter, quoted so that it
// arrives whole; and a command line run by that interpreter, with its exit status (-1 when the
// command did not end normally). Both texts are UTF-8.
std::string shellQuoted(const std::string& argument);
int runShellCommand(const std::string& command);

// Text a program wrote in the system's ANSI code page, as UTF-8. On POSIX the bytes are given
// back as they are: the tests that read such text run under a UTF-8 or neutral locale.
std::string fromAnsiCodePage(const std::string& bytes);

}  // namespace terv::testsupport
