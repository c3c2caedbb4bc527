#include "platform/console.h"

namespace terv::platform {

// The arguments arrive as the terminal sent them, in UTF-8 under every desktop locale we
// support; the streams pass bytes through untouched.
std::vector<std::string> commandLineArguments(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

Utf8ConsoleOutput::Utf8ConsoleOutput() = default;
Utf8ConsoleOutput::~Utf8ConsoleOutput() = default;

}  // namespace terv::platform
