#include "platform/console.h"

#include "platform/windows/wide_text.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <iostream>

namespace terv::platform {

std::vector<std::string> commandLineArguments(int, char**) {
    std::vector<std::string> args;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return args;
    for (int i = 1; i < count; ++i) args.push_back(windows::toUtf8(wide[i]));
    LocalFree(wide);
    return args;
}

Utf8ConsoleOutput::Utf8ConsoleOutput() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // A console starts in the OEM code page (866 for Russian); a pipe or file has none (0).
    previousCodePage_ = GetConsoleOutputCP();
    if (previousCodePage_ != 0) SetConsoleOutputCP(CP_UTF8);
}

Utf8ConsoleOutput::~Utf8ConsoleOutput() {
    // What is still buffered must reach the console while it reads UTF-8.
    std::cout.flush();
    std::cerr.flush();
    if (previousCodePage_ != 0) SetConsoleOutputCP(previousCodePage_);
}

}  // namespace terv::platform
