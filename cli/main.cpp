// terv-check: the command-line companion of the ТЕРВ form checker. Only the choice of mode
// lives here; each mode is its own file.

#include <iostream>
#include <string>
#include <vector>

#include "cli/batch_mode.h"
#include "cli/sql_mode.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "terv_version.h"

namespace {

// The same value as kBatchError and kSqlFailure, so a caller can read 2 as an error whichever mode
// ran.
constexpr int kUsageError = 2;

std::string help() {
    return "terv-check " TERV_VERSION_TEXT " — проверка форм ТЕРВ из командной строки.\n"
           "\n"
           "Использование:\n" +
           terv::cli::batchModeHelp() + terv::cli::sqlModeHelp() +
           "  terv-check --help\n"
           "      Выводит эту справку.\n"
           "  terv-check --version\n"
           "      Выводит версию программы.\n"
           "\n"
           "Окно программы (terv) пишет отчёт Errors.txt в свою папку, рядом с программой. Если\n"
           "в эту папку писать нельзя (программа установлена в /opt/terv или в «Program Files»),\n"
           "отчёт пишется в папку данных пользователя: ~/.local/share/terv (или $XDG_DATA_HOME/terv)\n"
           "в Linux, %LOCALAPPDATA%\\ТЕРВ в Windows.\n";
}

int usageError(const std::string& what) {
    std::cerr << "terv-check: " << what << "\nСправка: terv-check --help\n";
    return kUsageError;
}

}  // namespace

// Only the first argument picks the mode: --help after a path is not acted on here but passed to
// the batch mode with the rest. The console object lives until main returns, so it spans the
// output of each mode.
int main(int argc, char** argv) {
    terv::platform::keepFreedMemoryForReuse();
    const terv::platform::Utf8ConsoleOutput console;
    const std::vector<std::string> args = terv::platform::commandLineArguments(argc, argv);
    if (args.empty()) return usageError("не указано, что делать");
    if (args[0] == "--help" || args[0] == "-h") {
        std::cout << help();
        // Tested after the write, so a stream left in a failed state ends the program with 2
        // instead of 0.
        return std::cout ? 0 : kUsageError;
    }
    if (args[0] == "--version") {
        std::cout << "terv-check " TERV_VERSION_TEXT "\n";
        return std::cout ? 0 : kUsageError;
    }
    if (args[0] == "--sql") {
        // The count includes --sql itself. A statement typed without quotes falls apart into words
        // and is refused: --sql Select Name from T_Check форма.xls makes six arguments.
        if (args.size() != 3) return usageError("после --sql нужны два параметра: текст запроса и путь к книге");
        return terv::cli::runSqlMode(args[1], args[2], std::cout, std::cerr);
    }
    // Arguments go on whole, the first included, since it may be a path or an option such as -o.
    return terv::cli::runBatchMode(args, std::cout, std::cerr);
}
