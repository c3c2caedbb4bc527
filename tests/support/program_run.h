#pragma once
// A built program run as a user runs it from the command interpreter.

#include <string>
#include <vector>

namespace terv::testsupport {

struct ProgramRun {
    int status = -1;  // the exit status; -1 when the program did not end normally
    std::string out;  // standard output, bytes as written
    std::string err;  // standard error, bytes as written
};

// Arguments and path in UTF-8; on Windows the command line goes to the system in UTF-16, as a
// user's does (a narrow one would be read in the ANSI code page).
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args);

}  // namespace terv::testsupport
