/*
 * Runs a command line through the system's shell with both output streams sent to files in a
 * scratch folder, then reads those files back into the result.
 */
#include "tests/support/program_run.h"

#include "tests/support/system.h"
#include "tests/support/temp_dir.h"

namespace terv::testsupport {

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args) {
    const TempDir scratch;
    std::string command = shellQuoted(program);
    for (const auto& a : args) command += " " + shellQuoted(a);
    command += " > " + shellQuoted(scratch.utf8("out")) + " 2> " + shellQuoted(scratch.utf8("err"));
    ProgramRun run;
    run.status = runShellCommand(command);
    // The shell creates both files before it starts the program, so they exist even when the
    // program cannot be run.
    run.out = readBytes(scratch.file("out"));
    run.err = readBytes(scratch.file("err"));
    return run;
}

}  // namespace terv::testsupport
