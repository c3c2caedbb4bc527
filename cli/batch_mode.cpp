/*
 * Runs a check over many workbooks in stages: the arguments become BatchOptions, the paths become
 * one flat list of entries, and the checker is given that list. While it runs, the sectionWritten
 * callback reports read errors on `err` and adds lines to the summary. Wrong usage, a folder that
 * cannot be listed and a summary that cannot be opened end the run before the checker starts. The
 * callback and the code after the run share `summarised` and `summaryBroken`, which tell where a
 * failed run stopped.
 */
#include "cli/batch_mode.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <system_error>

#include "checking/form_checker.h"
#include "checking/workbook_files.h"
#include "cli/summary_file.h"
#include "platform/paths.h"

namespace terv::cli {

namespace {

namespace fs = std::filesystem;

// Filled by the argument loop of runBatchMode. A repeated -o or --summary replaces the earlier
// value, while paths add up in the order given.
struct BatchOptions {
    std::string reportPath;  // empty: standard output
    std::string summaryPath;  // empty: no summary
    SummaryFormat summaryFormat = SummaryFormat::Csv;
    std::vector<std::string> paths;
};

// A message as one line of standard error: a file name may hold a line break, which would
// split it; control characters show as '?', as ls shows them.
std::string oneLine(std::string text) {
    // The cast keeps bytes from 0x80 up out of the test where char is signed, so Cyrillic letters
    // in UTF-8 pass unchanged.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return text;
}

// Compares the resolved locations, not the spelling: "a.csv" and "./a.csv" are the same file.
// weakly_canonical accepts a path whose last parts do not exist yet, which is usual for output
// files. A path that cannot be resolved counts as different.
bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    const fs::path first = fs::weakly_canonical(fs::absolute(platform::toNativePath(a), ec), ec);
    if (ec) return false;
    const fs::path second = fs::weakly_canonical(fs::absolute(platform::toNativePath(b), ec), ec);
    return !ec && first == second;
}

}  // namespace

// The help() of main.cpp joins this text with its own and that of the SQL mode, so it has to end
// with a line break. The options and exit statuses named here repeat what runBatchMode does and
// must change together with it.
std::string batchModeHelp() {
    return "  terv-check [-o ОТЧЁТ] [--summary СВОДКА] ПУТЬ...\n"
           "      Проверяет книги форм так же, как кнопка «Проверка по ТЕРВ» в окне программы.\n"
           "      ПУТЬ — книга (.xls, .xlsx, .xlt, .ods) или папка: в папке проверяются все\n"
           "      такие книги, в том числе во вложенных папках, в порядке их полных путей. Пути\n"
           "      проверяются в том порядке, в каком указаны; путь, начинающийся с «-», пишут\n"
           "      после «--».\n"
           "      Без -o отчёт выводится на стандартный вывод в UTF-8; с -o пишется заново в файл\n"
           "      ОТЧЁТ в той же кодировке, что и Errors.txt. Строки отчёта оканчиваются CR LF.\n"
           "      С --summary рядом с отчётом пишется заново сводка, по строке на книгу: путь,\n"
           "      результат (чисто, ошибки, неизвестный документ, ошибка чтения — с сообщением),\n"
           "      код формы, строки заголовка из отчёта (форма и организация), число ошибок.\n"
           "      СВОДКА.csv — таблица для LibreOffice Calc и Excel: UTF-8 с BOM, разделитель «;»;\n"
           "      СВОДКА.json — массив объектов с полями file, status, message, formCode,\n"
           "      formName, organisation, failedChecks. Строка пишется сразу после проверки\n"
           "      книги; если проверка прервана, сводка остаётся целой, и её последняя строка\n"
           "      («проверка прервана») называет книгу и ошибку.\n"
           "      О каждой книге, которую не удалось открыть, в поток ошибок выводится строка\n"
           "      с путём и причиной; отчёт показывает такую книгу как неизвестный документ.\n"
           "      Пример: terv-check -o отчёт.txt --summary сводка.csv Формы\n"
           "      Код завершения 0 — все книги распознаны и ошибок не найдено; 1 — найдены\n"
           "      ошибки или неизвестные документы; 2 — неверные параметры или проверка\n"
           "      прервана ошибкой (сообщение — в поток ошибок, записанные разделы остаются).\n";
}

int runBatchMode(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    BatchOptions options;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Only the first "--" is a switch; after it, arguments are taken as paths, even "-o" or
        // another "--".
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg == "-o") {
            // An empty name is refused because an empty reportPath means standard output. The next
            // argument is taken as the name whatever it looks like, so "-o --summary" names a
            // report file "--summary".
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                err << "terv-check: после -o нужно указать файл отчёта\n";
                return kBatchError;
            }
            options.reportPath = args[++i];
        } else if (!optionsEnded && arg == "--summary") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                err << "terv-check: после --summary нужно указать файл сводки (.csv или .json)\n";
                return kBatchError;
            }
            options.summaryPath = args[++i];
            // The format follows from the file name alone, so a wrong ending is refused here,
            // before a folder is read or a file opened.
            const std::optional<SummaryFormat> format = summaryFormatFor(options.summaryPath);
            if (!format) {
                err << "terv-check: файл сводки \"" << options.summaryPath
                    << "\" должен оканчиваться на .csv (таблица) или .json\n";
                return kBatchError;
            }
            options.summaryFormat = *format;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            // A single "-" does not get here, since its size is 1; it is taken as a path.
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
    // Entries keep the order of the command line, and only the files within one folder are sorted.
    // Duplicates stay: a folder given together with a file from it puts that file in the list
    // twice.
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
    // Reached only when each path given was a folder without workbooks, because any other path
    // adds an entry of its own.
    if (entries.empty()) {
        err << "terv-check: в указанных папках нет книг .xls, .xlsx, .xlt или .ods\n";
        return kBatchError;
    }

    // Must come before the summary is opened, since the SummaryFile constructor already writes a
    // header or an empty array into the file.
    if (!options.summaryPath.empty() && !options.reportPath.empty() && sameFile(options.summaryPath, options.reportPath)) {
        err << "terv-check: сводка и отчёт не могут быть одним файлом: \"" << options.summaryPath << "\"\n";
        return kBatchError;
    }
    // Opened before the first workbook: a summary that cannot be written stops the run before
    // anything is checked, and the report is not touched.
    std::optional<SummaryFile> summary;
    if (!options.summaryPath.empty()) {
        try {
            summary.emplace(options.summaryPath, options.summaryFormat);
        } catch (const std::exception& e) {
            err << "terv-check: " << checking::errorBoxText(e.what()) << '\n';
            return kBatchError;
        }
    }

    checking::CheckingServices services;
    services.showReport = [](const std::string&) {};  // a batch run opens nothing
    if (options.reportPath.empty()) {
        // Both parameters are ignored: there is no path to open, and nothing on a stream can be
        // emptied, so sections simply follow one another.
        services.openReport = [&out](const std::string&, bool) { return checking::streamReportWriter(out); };
    }
    std::size_t summarised = 0;
    bool summaryBroken = false;
    // Captures locals by reference, so they have to outlive the checker that holds this callback.
    // The stop handling below relies on one call per entry, in the order of `entries`.
    services.sectionWritten = [&](const checking::SectionSummary& section) {
        if (!section.readError.empty()) {
            err << "terv-check: " << oneLine(section.file) << ": " << oneLine(section.readError) << '\n';
            err.flush();
        }
        if (!summary) return;
        summaryBroken = true;  // until the line is in: a failed write ends the run
        summary->add(summaryLineOf(section));
        summaryBroken = false;
        ++summarised;
    };
    checking::FormChecker checker(std::move(services));
    const checking::RunResult result = checker.checkEntries(entries, options.reportPath);

    if (result.outcome == checking::RunOutcome::Failed) {
        // Pushes out the sections already written before the message, so that the two keep their
        // order where both streams end up in one place.
        out.flush();
        err << "terv-check: " << checking::errorBoxText(result.errorMessage) << '\n';
        // The summary says where the run stopped, so that it is not taken for a complete one.
        if (summary && !summaryBroken && summarised < entries.size()) {
            // Skipped when a summary write was what failed, since the file may then end in a
            // partial line. The count is compared first because it serves as an index.
            SummaryLine stopped;
            // The count of finished lines is also the index of the entry where the run stopped:
            // with three entries and two lines written, summarised is 2 and entries[2] is named.
            stopped.file = entries[summarised].text;
            stopped.status = kStatusStopped;
            stopped.message = checking::errorBoxText(result.errorMessage);
            try {
                summary->add(stopped);
                summary->close();
            } catch (const std::exception& e) {
                err << "terv-check: " << checking::errorBoxText(e.what()) << '\n';
            }
        }
        return kBatchError;
    }
    if (summary) {
        try {
            // Closed explicitly, so that a failure at this last step can be caught and ends the
            // run with kBatchError, even though the checks themselves were completed.
            summary->close();
        } catch (const std::exception& e) {
            err << "terv-check: " << checking::errorBoxText(e.what()) << '\n';
            return kBatchError;
        }
    }
    // An unrecognised document counts as a finding even with no failed check. Sections with 0, 0
    // and 2 failed checks give kBatchFindings; if all are recognised and have 0, the result is
    // kBatchClean.
    const bool findings = std::any_of(result.sections.begin(), result.sections.end(),
                                      [](const checking::SectionSummary& s) { return !s.recognised || s.failedChecks > 0; });
    return findings ? kBatchFindings : kBatchClean;
}

}  // namespace terv::cli
