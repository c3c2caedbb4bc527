#include "cli/batch_mode.h"

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <system_error>

#include "checking/form_checker.h"
#include "checking/workbook_files.h"
#include "platform/paths.h"

namespace terv::cli {

namespace {

namespace fs = std::filesystem;

struct BatchOptions {
    std::string reportPath;  // empty: standard output
    std::vector<std::string> paths;
};

}  // namespace

std::string batchModeHelp() {
    return "  terv-check [-o ОТЧЁТ] ПУТЬ...\n"
           "      Проверяет книги форм так же, как кнопка «Проверка по ТЕРВ» в окне программы.\n"
           "      ПУТЬ — книга (.xls, .xlsx, .xlt, .ods) или папка: в папке проверяются все\n"
           "      такие книги, в том числе во вложенных папках, в порядке их полных путей. Пути\n"
           "      проверяются в том порядке, в каком указаны; путь, начинающийся с «-», пишут\n"
           "      после «--».\n"
           "      Без -o отчёт выводится на стандартный вывод в UTF-8; с -o пишется заново в файл\n"
           "      ОТЧЁТ в той же кодировке, что и Errors.txt. Строки отчёта оканчиваются CR LF.\n"
           "      Пример: terv-check -o отчёт.txt Формы\n"
           "      Код завершения 0 — все книги распознаны и ошибок не найдено; 1 — найдены\n"
           "      ошибки или неизвестные документы; 2 — неверные параметры или проверка\n"
           "      прервана ошибкой (сообщение — в поток ошибок, записанные разделы остаются).\n";
}

int runBatchMode(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    BatchOptions options;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg == "-o") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                err << "terv-check: после -o нужно указать файл отчёта\n";
                return kBatchError;
            }
            options.reportPath = args[++i];
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            err << "terv-check: неизвестный параметр \"" << arg << "\"; справка: terv-check --help\n";
            return kBatchError;
        } else {
            options.paths.push_back(arg);
        }
    }
    if (options.paths.empty()) {
        err << "terv-check: не указано ни одной книги или папки для проверки; справка: terv-check --help\n";
        return kBatchError;
    }

    std::vector<checking::ListEntry> entries;
    for (const std::string& given : options.paths) {
        std::error_code ec;
        const fs::path absolute = fs::absolute(platform::toNativePath(given), ec);
        if (ec) {
            err << "terv-check: не удаётся определить полный путь \"" << given << "\"\n";
            return kBatchError;
        }
        if (fs::is_directory(absolute, ec)) {
            try {
                for (auto& file : checking::workbooksInFolder(absolute)) entries.push_back({std::move(file), true});
            } catch (const std::exception& e) {
                err << "terv-check: " << e.what() << '\n';
                return kBatchError;
            }
        } else {
            // A missing or unreadable file is checked all the same: the report shows it as unknown.
            entries.push_back({platform::fromNativePath(absolute), true});
        }
    }
    if (entries.empty()) {
        err << "terv-check: в указанных папках нет книг .xls, .xlsx, .xlt или .ods\n";
        return kBatchError;
    }

    checking::CheckingServices services;
    services.showReport = [](const std::string&) {};  // a batch run opens nothing
    if (options.reportPath.empty()) {
        services.openReport = [&out](const std::string&, bool) { return checking::streamReportWriter(out); };
    }
    checking::FormChecker checker(std::move(services));
    const checking::RunResult result = checker.checkEntries(entries, options.reportPath);

    if (result.outcome == checking::RunOutcome::Failed) {
        out.flush();
        err << "terv-check: " << checking::errorBoxText(result.errorMessage) << '\n';
        return kBatchError;
    }
    const bool findings = std::any_of(result.sections.begin(), result.sections.end(),
                                      [](const checking::SectionSummary& s) { return !s.recognised || s.failedChecks > 0; });
    return findings ? kBatchFindings : kBatchClean;
}

}  // namespace terv::cli
