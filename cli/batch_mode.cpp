#include "cli/batch_mode.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <system_error>

#include "checking/form_checker.h"
#include "checking/visible_text.h"
#include "checking/workbook_files.h"
#include "cli/summary_file.h"
#include "platform/file_identity.h"
#include "platform/paths.h"

namespace terv::cli {

namespace {

namespace fs = std::filesystem;

struct BatchOptions {
    std::string reportPath;  // empty: standard output
    std::string summaryPath;  // empty: no summary
    SummaryFormat summaryFormat = SummaryFormat::Csv;
    bool keepGoing = false;
    std::vector<std::string> paths;
};

// A message as one line of standard error: a file name may hold a line break, which would
// split it.
std::string oneLine(const std::string& text) { return checking::visibleText(text); }

std::string quoted(const std::string& path) { return "\"" + oneLine(path) + "\""; }

std::optional<platform::FileIdentity> identityOf(const std::string& path) { return platform::fileIdentity(path); }

// Where a file not made yet will be: the absolute path with every link resolved, a link whose
// target is missing too (writing through it would make that target).
std::optional<fs::path> placeOf(const std::string& path) {
    std::error_code ec;
    fs::path at = fs::absolute(platform::toNativePath(path), ec);
    std::error_code missing;  // a name with nothing there is no link
    for (int hops = 0; !ec && hops < 40 && fs::is_symlink(fs::symlink_status(at, missing)); ++hops) {
        const fs::path target = fs::read_symlink(at, ec);
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    if (ec) return std::nullopt;
    fs::path place = fs::weakly_canonical(at, ec);
    if (ec) return std::nullopt;
    return place;
}

// Two names of one file: the same file by the system's identity when it exists (another spelling,
// a symbolic or a hard link), the same place with links resolved when it does not yet.
bool sameFile(const std::string& a, const std::string& b) {
    const auto first = identityOf(a), second = identityOf(b);
    if (first && second) return *first == *second;
    if (first || second) return false;
    const auto one = placeOf(a), other = placeOf(b);
    return one && other && *one == *other;
}

// The folder among `folders` that holds `output`, at any depth, by the identity of the
// folders the output's path goes through (links resolved); nothing when none does.
std::optional<std::string> folderHolding(const std::string& output, const std::vector<std::string>& folders) {
    std::vector<std::pair<platform::FileIdentity, std::string>> identities;
    for (const std::string& folder : folders)
        if (const auto id = identityOf(folder)) identities.emplace_back(*id, folder);
    if (identities.empty()) return std::nullopt;
    const auto at = placeOf(output);
    if (!at) return std::nullopt;
    for (fs::path folder = at->parent_path(); !folder.empty();) {
        if (const auto id = identityOf(platform::fromNativePath(folder)))
            for (const auto& [folderId, given] : identities)
                if (*id == folderId) return given;
        fs::path up = folder.parent_path();
        if (up == folder) break;  // the root is its own parent
        folder = std::move(up);
    }
    return std::nullopt;
}

// Why an output may not be written where it is asked to be, in Russian; empty when it may. What
// is given to be checked is never written over: not a file listed or found in a folder, not a
// file inside a folder given, nor any workbook (a file named "-o" in a folder checked as
// `terv-check *` would otherwise make the first workbook the report).
std::string outputRefusal(const std::string& what, const std::string& output, const std::vector<std::string>& given) {
    std::vector<std::string> folders;
    for (const std::string& path : given) {
        std::error_code ec;
        if (fs::is_directory(platform::toNativePath(path), ec)) folders.push_back(path);
        else if (sameFile(output, path))
            return what + " " + quoted(output) + " — это проверяемый файл " + quoted(path) + "; укажите другой файл";
    }
    if (const auto folder = folderHolding(output, folders))
        return what + " " + quoted(output) + " находится в проверяемой папке " + quoted(*folder) +
               "; укажите файл вне её";
    if (checking::holdsWorkbook(output))
        return what + " " + quoted(output) +
               " — это книга или архив, поверх неё ничего не пишется. Если среди проверяемых есть файл с именем, "
               "начинающимся с «-», пишите пути после «--»: terv-check -o ОТЧЁТ -- *";
    return {};
}

}  // namespace

std::string batchModeHelp() {
    return "  terv-check [-k] [-o ОТЧЁТ] [--summary СВОДКА] [--] ПУТЬ...\n"
           "      Проверяет книги форм так же, как кнопка «Проверка по ТЕРВ» в окне программы.\n"
           "      Значения ячеек T_Check и Data_Adr, в которых стоят формулы, программа\n"
           "      вычисляет сама по формулам книги. Если значений формул в файле нет или они не\n"
           "      совпадают с формулами (книгу записала программа, которая их не пересчитала),\n"
           "      проверка идёт по вычисленным значениям, и в разделе отчёта об этом есть строка.\n"
           "      ПУТЬ — книга (.xls, .xlsx, .xlt, .ods) или папка: в папке проверяются все\n"
           "      такие книги, в том числе во вложенных папках, в порядке их полных путей. Пути\n"
           "      проверяются в том порядке, в каком указаны. «--» заканчивает параметры: всё\n"
           "      после него — пути, даже начинающиеся с «-» (terv-check -o отчёт.txt -- *).\n"
           "      Без -o отчёт выводится на стандартный вывод в UTF-8; с -o пишется заново в файл\n"
           "      ОТЧЁТ в той же кодировке, что и Errors.txt. Строки отчёта оканчиваются CR LF.\n"
           "      Перевод строки и другие управляющие знаки в названиях и путях пишутся как \\n,\n"
           "      \\r, \\t или \\u и четыре цифры: книга не может добавить в отчёт своих строк.\n"
           "      С --summary рядом с отчётом пишется заново сводка, по строке на книгу: путь,\n"
           "      результат, сообщение о причине, код формы, строки заголовка из отчёта (форма\n"
           "      и организация), число ошибок; затем число формул, значений которых в файле не\n"
           "      было, не совпало с формулами и не удалось вычислить. Результат — чисто,\n"
           "      ошибки, неизвестный документ (книга прочитана, но её форма не распознана),\n"
           "      файл не найден, файл не читается, не книга, защищена паролем, старый формат,\n"
           "      повреждена, отклонена (превышен предел размера), ошибка проверки (с -k).\n"
           "      СВОДКА.csv — таблица для LibreOffice Calc и Excel: UTF-8 с BOM, разделитель «;»;\n"
           "      СВОДКА.json — массив объектов с полями file, status, message, formCode,\n"
           "      formName, organisation, failedChecks, missingValues, staleValues,\n"
           "      uncomputedCells. Строка пишется сразу после проверки книги; если проверка\n"
           "      прервана, сводка остаётся целой, и её последняя строка («проверка прервана»)\n"
           "      называет книгу и ошибку.\n"
           "      Отчёт и сводка не пишутся поверх проверяемых файлов, файлов в проверяемых\n"
           "      папках, друг друга и любой книги: такой запуск отклоняется до проверки.\n"
           "      О каждой нераспознанной книге в поток ошибок выводится строка с путём и\n"
           "      причиной; в отчёте такая книга — неизвестный документ.\n"
           "      -k, --keep-going: если проверка книги закончилась ошибкой (в книге нет T_Check,\n"
           "      она повреждена, не хватило памяти), её раздел в отчёте обрывается, в поток\n"
           "      ошибок выводится строка, в сводке — «ошибка проверки», и проверка идёт дальше;\n"
           "      так же папка, которую не удаётся прочитать, не останавливает проверку\n"
           "      остальных. Без -k первая такая ошибка прерывает проверку.\n"
           "      Пример: terv-check -k -o отчёт.txt --summary сводка.csv -- Формы\n"
           "      Код завершения 0 — все книги распознаны и ошибок не найдено; 1 — найдены\n"
           "      ошибки или неизвестные документы; 2 — неверные параметры, проверка прервана\n"
           "      ошибкой (сообщение — в поток ошибок, записанные разделы остаются) или с -k\n"
           "      проверка хотя бы одной книги или папки закончилась ошибкой.\n";
}

namespace {

// Reads the arguments; a usage error is told on `err` and gives nothing.
std::optional<BatchOptions> parseArguments(const std::vector<std::string>& args, std::ostream& err) {
    BatchOptions options;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg == "-o") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                err << "terv-check: после -o нужно указать файл отчёта\n";
                return std::nullopt;
            }
            options.reportPath = args[++i];
        } else if (!optionsEnded && arg == "--summary") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                err << "terv-check: после --summary нужно указать файл сводки (.csv или .json)\n";
                return std::nullopt;
            }
            options.summaryPath = args[++i];
            const std::optional<SummaryFormat> format = summaryFormatFor(options.summaryPath);
            if (!format) {
                err << "terv-check: файл сводки " << quoted(options.summaryPath)
                    << " должен оканчиваться на .csv (таблица) или .json\n";
                return std::nullopt;
            }
            options.summaryFormat = *format;
        } else if (!optionsEnded && (arg == "-k" || arg == "--keep-going")) {
            options.keepGoing = true;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            err << "terv-check: неизвестный параметр " << quoted(arg) << "; справка: terv-check --help\n";
            return std::nullopt;
        } else {
            options.paths.push_back(arg);
        }
    }
    if (options.paths.empty()) {
        err << "terv-check: не указано ни одной книги или папки для проверки; справка: terv-check --help\n";
        return std::nullopt;
    }
    return options;
}

}  // namespace

int runBatchMode(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const std::optional<BatchOptions> parsed = parseArguments(args, err);
    if (!parsed) return kBatchError;
    const BatchOptions& options = *parsed;

    checking::GivenWorkbooks given;
    try {
        given = checking::workbooksAmong(options.paths, checking::GivenFiles::AllChecked);
    } catch (const std::exception& e) {
        err << "terv-check: " << oneLine(e.what()) << '\n';
        return kBatchError;
    }
    if (!given.unreadable.empty() && !options.keepGoing) {
        err << "terv-check: " << oneLine(given.unreadable.front().message)
            << "; ничего не проверено (с -k проверяется всё, что удаётся прочитать)\n";
        return kBatchError;
    }
    std::vector<checking::ListEntry> entries;
    for (std::string& file : given.files) entries.push_back({std::move(file), true});
    if (entries.empty() && given.unreadable.empty()) {
        err << "terv-check: в указанных папках нет книг .xls, .xlsx, .xlt или .ods\n";
        return kBatchError;
    }

    // Nothing is written before every output is known to leave what it is given untouched.
    for (const auto& [what, output] : {std::pair<const char*, const std::string&>{"файл отчёта", options.reportPath},
                                       std::pair<const char*, const std::string&>{"файл сводки", options.summaryPath}}) {
        if (output.empty()) continue;
        const std::string refusal = outputRefusal(what, output, options.paths);
        if (!refusal.empty()) {
            err << "terv-check: " << refusal << '\n';
            return kBatchError;
        }
    }
    if (!options.summaryPath.empty() && !options.reportPath.empty() && sameFile(options.summaryPath, options.reportPath)) {
        err << "terv-check: сводка и отчёт не могут быть одним файлом: " << quoted(options.summaryPath) << " и "
            << quoted(options.reportPath) << '\n';
        return kBatchError;
    }
    // Opened before the first workbook: a summary that cannot be written stops the run before
    // anything is checked, and the report is not touched.
    const auto tell = [&err](const std::string& message) { err << "terv-check: " << oneLine(checking::errorBoxText(message)) << '\n'; };
    std::optional<SummaryFile> summary;
    if (!options.summaryPath.empty()) {
        try {
            summary.emplace(options.summaryPath, options.summaryFormat);
        } catch (const std::exception& e) {
            tell(e.what());
            return kBatchError;
        }
    }
    // Adds the lines and, when asked, closes the summary; false, the failure told, when it cannot.
    const auto toSummary = [&](const std::vector<SummaryLine>& lines, bool close) {
        if (!summary) return true;
        try {
            for (const SummaryLine& line : lines) summary->add(line);
            if (close) summary->close();
            return true;
        } catch (const std::exception& e) {
            tell(e.what());
            return false;
        }
    };
    bool anyFailed = false;
    // A folder that could not be read is told first: what it held was never listed.
    for (const checking::FolderFailure& failure : given.unreadable) {
        anyFailed = true;
        err << "terv-check: " << oneLine(failure.message) << '\n';
        SummaryLine line;
        line.file = failure.folder;
        line.status = kStatusCheckFailed;
        line.message = failure.message;
        if (!toSummary({line}, entries.empty())) return kBatchError;
    }
    if (entries.empty()) return kBatchError;

    checking::CheckingServices services{[](const std::string&) {}};  // a batch run opens nothing
    if (options.reportPath.empty()) {
        services.openReport = [&out](const std::string&, bool) { return checking::streamReportWriter(out); };
    }
    std::size_t summarised = 0;
    bool summaryBroken = false;
    services.sectionWritten = [&](const checking::SectionSummary& section) {
        if (!section.checkError.empty()) {
            anyFailed = true;
            out.flush();
            err << "terv-check: " << oneLine(section.file) << ": " << oneLine(checking::errorBoxText(section.checkError)) << '\n';
            err.flush();
        } else if (!section.recognised) {
            err << "terv-check: " << oneLine(section.file) << ": " << oneLine(section.reason) << '\n';
            err.flush();
        }
        if (!summary) return;
        summaryBroken = true;  // until the line is in: a failed write ends the run
        summary->add(summaryLineOf(section));
        summaryBroken = false;
        ++summarised;
    };
    checking::FormChecker checker(std::move(services));
    const checking::RunResult result = checker.checkEntries(
        entries, options.reportPath, options.keepGoing ? checking::OnFormError::GoOn : checking::OnFormError::StopRun);

    if (result.outcome == checking::RunOutcome::Failed) {
        out.flush();
        tell(result.errorMessage);
        // The summary says where the run stopped, so that it is not taken for a complete one.
        if (!summaryBroken && summarised < entries.size()) {
            SummaryLine stopped;
            stopped.file = entries[summarised].text;
            stopped.status = kStatusStopped;
            stopped.message = checking::errorBoxText(result.errorMessage);
            toSummary({stopped}, true);
        }
        return kBatchError;
    }
    if (!toSummary({}, true) || anyFailed) return kBatchError;
    const bool findings = std::any_of(result.sections.begin(), result.sections.end(),
                                      [](const checking::SectionSummary& s) { return !s.recognised || s.failedChecks > 0; });
    return findings ? kBatchFindings : kBatchClean;
}

}  // namespace terv::cli
