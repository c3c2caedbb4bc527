// terv-check: the command-line companion of the ТЕРВ form checker. Only the choice of mode
// lives here; each mode is its own file.

#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#endif

#include "cli/batch_mode.h"
#include "cli/sql_mode.h"

namespace {

constexpr int kUsageError = 2;

std::string help() {
    return "terv-check — проверка форм ТЕРВ из командной строки.\n"
           "\n"
           "Использование:\n" +
           terv::cli::batchModeHelp() + terv::cli::sqlModeHelp() +
           "  terv-check --help\n"
           "      Выводит эту справку.\n"
           "\n"
           "Окно программы (terv) пишет отчёт Errors.txt в свою папку, рядом с программой. Если\n"
           "в эту папку писать нельзя (программа установлена в /opt/terv или в «Program Files»),\n"
           "отчёт пишется в папку данных пользователя: ~/.local/share/terv (или $XDG_DATA_HOME/terv)\n"
           "в Linux, %LOCALAPPDATA%\\ТЕРВ в Windows.\n";
}

#ifdef _WIN32
// The arguments as the user typed them, in UTF-8. The narrow argv of a Windows program holds
// them in the ANSI code page: Cyrillic bytes that are not UTF-8, and '?' for anything else.
std::vector<std::string> commandLineArguments() {
    std::vector<std::string> args;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return args;
    for (int i = 1; i < count; ++i) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(n > 0 ? static_cast<std::size_t>(n) : 1, '\0');
        if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), n, nullptr, nullptr);
        arg.resize(arg.size() - 1);  // the terminating zero
        args.push_back(std::move(arg));
    }
    LocalFree(wide);
    return args;
}
#endif

#ifdef _WIN32
// The console shows UTF-8 only when told so (it starts in the OEM code page, 866 for Russian);
// its code page belongs to the whole console, so it is given back when the program ends.
class Utf8Console {
public:
    Utf8Console() : previous_(GetConsoleOutputCP()) {
        if (previous_ != 0) SetConsoleOutputCP(CP_UTF8);
    }
    ~Utf8Console() {
        // What is still buffered must reach the console while it reads UTF-8.
        std::cout.flush();
        std::cerr.flush();
        if (previous_ != 0) SetConsoleOutputCP(previous_);
    }
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;

private:
    UINT previous_;
};
#endif

int usageError(const std::string& what) {
    std::cerr << "terv-check: " << what << "\nСправка: terv-check --help\n";
    return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // UTF-8 with "\n" line ends, as on every other system.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    const Utf8Console console;
    (void)argc;
    (void)argv;
    const std::vector<std::string> args = commandLineArguments();
#else
    const std::vector<std::string> args(argv + 1, argv + argc);
#endif
    if (args.empty()) return usageError("не указано, что делать");
    if (args[0] == "--help" || args[0] == "-h") {
        std::cout << help();
        return std::cout ? 0 : kUsageError;
    }
    if (args[0] == "--sql") {
        if (args.size() != 3) return usageError("после --sql нужны два параметра: текст запроса и путь к книге");
        return terv::cli::runSqlMode(args[1], args[2], std::cout, std::cerr);
    }
    return terv::cli::runBatchMode(args, std::cout, std::cerr);
}
