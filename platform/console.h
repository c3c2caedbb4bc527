#pragma once
// A command-line program's arguments and its standard streams, the same on every system:
// arguments in UTF-8, output in UTF-8 with "\n" line ends.

#include <string>
#include <vector>

namespace terv::platform {

// The arguments after the program's name, in UTF-8. On Windows they are taken from the wide
// command line: the narrow argv holds them in the ANSI code page, with '?' for what it lacks.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// While alive, standard output and error carry UTF-8 bytes unchanged (no "\r\n" translation)
// and a console shows them as UTF-8. The console's code page belongs to the whole console
// window, not to this program, so the old one is given back at the end.
class Utf8ConsoleOutput {
public:
    Utf8ConsoleOutput();
    ~Utf8ConsoleOutput();
    Utf8ConsoleOutput(const Utf8ConsoleOutput&) = delete;
    Utf8ConsoleOutput& operator=(const Utf8ConsoleOutput&) = delete;

private:
    unsigned previousCodePage_ = 0;  // 0: nothing to give back
};

}  // namespace terv::platform
