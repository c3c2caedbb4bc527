#include "checking/form_checker.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "checking/form_statements.h"
#include "platform/paths.h"
#include "checking/visible_text.h"
#include "workbookdb/case_folding.h"
#include "workbookdb/connection_string.h"
#include "workbookdb/errors.h"
#include "workbookdb/utf8.h"

namespace terv::checking {

namespace {

constexpr const char* kAsterisks = "******************************************************************";
constexpr const char* kUnknownDocument = "***      Ошибка №1: Неизвестный документ!!!           ***";
constexpr const char* kNoErrorsFound = "Ошибки в документе не найдены.";

// "у 1 формулы", "у 5 формул", "у 21 формулы".
std::string formulasCount(std::size_t n) {
    return "у " + std::to_string(n) + (n % 10 == 1 && n % 100 != 11 ? " формулы" : " формул");
}

// The section's word on the values the file kept for its formulas; empty when they all matched.
std::string savedValuesLine(const workbookdb::FormulaValues& values) {
    if (values.missing == 0 && values.stale == 0) return {};
    std::string line = "Значения, сохранённые в файле, ";
    if (values.missing > 0) line += "отсутствовали " + formulasCount(values.missing);
    if (values.missing > 0 && values.stale > 0) line += " и ";
    if (values.stale > 0) line += "не совпадали с формулами формы " + formulasCount(values.stale);
    return line + "; проверка выполнена по значениям, которые дают формулы.";
}

constexpr std::size_t kNamedUncomputed = 3;
constexpr std::size_t kUncomputedNameLength = 80;

std::string shortened(const std::string& text) {
    if (text.size() <= kUncomputedNameLength) return text;
    std::size_t cut = kUncomputedNameLength;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a letter
    return text.substr(0, cut) + "…";
}

// The cells the check could not compute and has no value for, the first few named: a check by
// its own name, any other cell by its place.
std::string uncomputedLine(const workbookdb::FormulaValues& values, const std::function<std::string(const std::string&, std::size_t)>& checkName) {
    if (values.uncomputed.empty()) return {};
    std::string line = "Не удалось вычислить формулы, значений которых нет в файле (" + std::to_string(values.uncomputed.size()) + "): ";
    for (std::size_t i = 0; i < values.uncomputed.size() && i < kNamedUncomputed; ++i) {
        const auto& cell = values.uncomputed[i];
        if (i > 0) line += "; ";
        const std::string name = checkName(cell.table, cell.row);
        line += name.empty() ? cell.address : "«" + shortened(name) + "» (" + cell.address + ")";
        line += " — " + shortened(cell.why);
    }
    if (values.uncomputed.size() > kNamedUncomputed)
        line += " и ещё " + std::to_string(values.uncomputed.size() - kNamedUncomputed);
    return line + ".";
}

// A reader's message names the file as the reader was given it; the verdict is shown beside the
// file's own name (a line of standard error, a summary record, the entry's tooltip), so the name
// is taken out: "Файл \"…\" не является книгой" reads "Файл не является книгой".
std::string withoutPath(std::string message, const std::string& path) {
    if (path.empty()) return message;
    for (const std::string& shown : {"\"" + path + "\"", path}) {
        std::size_t at = message.find(shown);
        if (at == std::string::npos) continue;
        std::size_t end = at + shown.size();
        if (at > 0 && message[at - 1] == ' ') --at;
        if (end == message.size() && at > 0 && message[at - 1] == ':') --at;
        message.erase(at, end - at);
        break;
    }
    // A sentence begins with a capital: the readers of .xls begin theirs in lower case.
    if (message.empty()) return message;
    std::size_t pos = 0;
    char32_t first = workbookdb::utf8::next(message, pos);
    if (first >= U'a' && first <= U'z') first -= 0x20;
    else if (first >= 0x430 && first <= 0x44F) first -= 0x20;  // а…я
    else if (first >= 0x450 && first <= 0x45F) first -= 0x50;  // ѐ…џ, ё among them
    std::string capital;
    workbookdb::utf8::append(capital, first);
    return capital + message.substr(pos);
}

// A section that ends on an error keeps the lines written before it, as it always has; if the
// report cannot take them either, the first error is the one to tell.
class SectionOnError {
public:
    explicit SectionOnError(ReportWriter& report) : report_(report) {}
    SectionOnError(const SectionOnError&) = delete;
    SectionOnError& operator=(const SectionOnError&) = delete;
    // The section's own end is under way: whatever it throws is not to be written again.
    void dismiss() { dismissed_ = true; }
    ~SectionOnError() {
        if (dismissed_ || std::uncaught_exceptions() <= unwinding_) return;
        try {
            report_.endSection();
        } catch (...) {
        }
    }

private:
    ReportWriter& report_;
    int unwinding_ = std::uncaught_exceptions();
    bool dismissed_ = false;
};

}  // namespace

LocalDateTime systemLocalTime() {
    const std::time_t now = std::time(nullptr);
    const std::tm parts = platform::localCalendarTime(now);
    return LocalDateTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                         parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

std::string reportFolderFor(const std::string& programFolder) {
    if (platform::canCreateFilesIn(programFolder)) return programFolder;
    const std::string own = platform::userDataFolder();
    if (own.empty() || !platform::makeFolders(own)) return programFolder;
    return own;
}

std::string errorBoxText(const std::string& message) {
    // Compared as a code unit: every byte of a multi-byte UTF-8 letter sorts after '.', as the
    // letter's UTF-16 unit does.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        return message + ".";
    return message;
}

FormChecker::FormChecker(CheckingServices services) : qwData(FormConnection), services_(std::move(services)) {
    if (!services_.showReport) throw std::invalid_argument("FormChecker: no one to hand the finished report to");
    FormConnection.setProvider(kFormProvider);
}

bool FormChecker::ConnectToForm(const std::string& strPath) {
    if (FormConnection.connected()) FormConnection.disconnect();
    failedConnection_ = {};
    // Read here, once for the workbook's section: its queries and its report lines alike.
    FormConnection.setLocaleSettings(services_.localeSettings());

    const std::size_t cut = strPath.find_last_of(platform::folderBoundaries());
    std::string folder;
    if (cut == std::string::npos) {
        strFileName = strPath;
    } else {
        strFileName = strPath.substr(cut + 1);
        folder = strPath.substr(0, cut);
        // A root keeps its separator ("C:\", "/"); a drive colon stays with its drive ("C:").
        const bool root = folder.empty() || (folder.size() == 2 && folder[1] == ':');
        if (root || strPath[cut] == ':') folder = strPath.substr(0, cut + 1);
    }
    strPathName = platform::shortPathName(folder);

    // "DSN=Excel Files;DBQ=" + folder + separator + name. A path holding ";" or braces would cut
    // the string short and a valid form would be reported unknown: such a path alone is braced.
    const std::string workbookPath = platform::workbookPathIn(strPathName, strFileName);
    strConnection = workbookdb::buildConnectionString(workbookPath);

    // A folder that could not be resolved leaves no folder in the string, and the bare name
    // would point at the root of the file system: a different file, or none.
    if (strPathName.empty() || strFileName.empty()) {
        failedConnection_.fault = workbookdb::WorkbookFault::Missing;
        failedConnection_.reason = strFileName.empty() ? "В пути не указано имя файла книги"
                                                       : "Папка книги не найдена или недоступна";
        strFileName.clear();
        strPathName.clear();
        strConnection.clear();
        return false;
    }
    try {
        FormConnection.setConnectionString(strConnection);
        FormConnection.connect();
        if (FormConnection.connected()) return true;
        failedConnection_.reason = "Книга не открылась";
    } catch (const workbookdb::WorkbookError& e) {
        // the workbook counts as not connected; the run reports it as an unknown document
        failedConnection_.fault = e.fault();
        failedConnection_.reason = withoutPath(e.what(), workbookPath);
    } catch (const workbookdb::DatabaseError& e) {
        failedConnection_.reason = withoutPath(e.what(), workbookPath);
    }
    strFileName.clear();
    strPathName.clear();
    strConnection.clear();
    return false;
}

bool FormChecker::Form_ID_Check(const std::string& P_FormID) {
    return std::string_view(kRecognisedFormCodes).find("#" + P_FormID + "#") != std::string_view::npos;
}

std::string FormChecker::IdentifyForm() {
    qwData.setSql(kFormCodeSql);  // closes the query still open from the previous workbook
    qwData.open();
    const std::string code = qwData.fieldValue("Val").toText(FormConnection.localeSettings());  // throws for a null value
    if (Form_ID_Check(code)) return qwData.firstFieldAsText();
    return "0";
}

FormChecker::Identification FormChecker::identifyListedForm() {
    if (!ConnectToForm(strFile)) return failedConnection_;
    const std::string workbookPath = platform::workbookPathIn(strPathName, strFileName);
    Identification found;
    // Only what says "this is not a form the program knows" makes an unknown document; memory
    // run out or a program error ends the run as any other error does.
    try {
        found.formCode = IdentifyForm();
    } catch (const workbookdb::WorkbookError& e) {
        found.fault = e.fault();
        found.reason = withoutPath(e.what(), workbookPath);
    } catch (const workbookdb::NoSuchTableError&) {
        found.reason = "В книге нет таблицы Data_Adr (именованного диапазона с кодом формы)";
    } catch (const workbookdb::NullValueError&) {
        found.reason = qwData.isOpen() && qwData.isEmpty() ? "В таблице Data_Adr нет строки P_OKUD с кодом формы"
                                                           : "Код формы (P_OKUD в таблице Data_Adr) не заполнен";
    } catch (const workbookdb::DatabaseError& e) {
        found.reason = "Код формы не удаётся прочитать из таблицы Data_Adr: " + withoutPath(e.what(), workbookPath);
    }
    if (found.formCode == "0")
        found.reason = "Код формы «" + qwData.firstFieldAsText() + "» не входит в число кодов, которые знает программа";
    return found;
}

// `stateVerification` is kept as the window has always called it; the run started its report
// anew when it opened it, before the first section.
void FormChecker::Verification([[maybe_unused]] bool stateVerification, const std::string& id_form) {
    lastSection_ = SectionSummary{};
    lastSection_.file = strFile;
    lastSection_.formCode = id_form;
    const platform::LocaleSettings locale = FormConnection.localeSettings();
    auto timeText = [&] {
        const LocalDateTime t = services_.clock();
        return platform::formatTime(locale, t.hour, t.minute, t.second);
    };

    ReportWriter& held = *report_;  // the run's, held from its first section to its last
    SectionOnError keepPartial{held};
    // Every line goes through here: no text of a workbook, nor a file's name, can end a line of
    // the report or begin one.
    struct Lines {
        ReportWriter& writer;
        void writeLine(const std::string& text) { writer.writeLine(visibleText(text)); }
        void endSection() { writer.endSection(); }
    } lines{held}, *report = &lines;
    report->writeLine("Файл: " + strFile);
    const LocalDateTime today = services_.clock();
    const std::string date = platform::formatDate(locale, today.year, today.month, today.day);
    report->writeLine("Дата: " + date + "   " + timeText());

    // Compared by code units: the empty text and "0" are not above "0", every listed code is.
    if (id_form > std::string("0")) {
        lastSection_.recognised = true;
        if (qwData.isOpen()) qwData.close();
        qwData.setSql(kCaptionSql);
        qwData.open();
        qwData.setFiltered(false);
        qwData.setFilter(" ID_Element = 'P_FormName'");
        qwData.setFiltered(true);
        lastSection_.formName = visibleText(qwData.fieldAsText("CaptionInForm"));
        report->writeLine(lastSection_.formName);
        qwData.setFiltered(false);
        qwData.setFilter(" ID_Element = 'P_Name'");
        qwData.setFiltered(true);
        lastSection_.organisation = visibleText(qwData.fieldAsText("CaptionInForm"));
        report->writeLine(lastSection_.organisation);
        qwData.setFiltered(false);
        qwData.setFilter("");

        if (qwData.isOpen()) qwData.close();
        qwData.setSql(kFailedChecksSql);
        qwData.open();
        if (!qwData.isEmpty()) {
            while (!qwData.eof()) {
                report->writeLine(qwData.fieldAsText("Name"));
                ++lastSection_.failedChecks;
                qwData.next();
            }
        } else {
            report->writeLine(kNoErrorsFound);
        }
        qwData.close();
        qwData.clearSql();

        const workbookdb::FormulaValues values = FormConnection.formulaValues();
        lastSection_.missingValues = static_cast<int>(values.missing);
        lastSection_.staleValues = static_cast<int>(values.stale);
        lastSection_.uncomputedCells = static_cast<int>(values.uncomputed.size());
        if (const std::string line = savedValuesLine(values); !line.empty()) report->writeLine(line);
        const auto checkName = [this](const std::string& table, std::size_t row) -> std::string {
            if (!workbookdb::equalsIgnoreCase(table, "T_Check")) return {};
            return FormConnection.cellText(table, row, "Name");
        };
        if (const std::string line = uncomputedLine(values, checkName); !line.empty()) report->writeLine(line);
    } else {
        report->writeLine(kAsterisks);
        report->writeLine(kUnknownDocument);
        report->writeLine(kAsterisks);
    }

    report->writeLine("Проверка завершена: " + timeText() + ".");
    for (int i = 0; i < 3; ++i) report->writeLine("");
    keepPartial.dismiss();
    report->endSection();
}

bool FormChecker::holdsWorkbook() const { return FormConnection.connected() || qwData.isOpen(); }

void FormChecker::closeConnection() {
    qwData.close();
    FormConnection.disconnect();
}

RunResult FormChecker::checkEntries(const std::vector<ListEntry>& entries, const std::string& reportPath,
                                     OnFormError onFormError) {
    RunResult result;
    if (std::none_of(entries.begin(), entries.end(), [](const ListEntry& e) { return e.checked; })) {
        result.outcome = RunOutcome::NothingTicked;
        return result;
    }
    strReportPath = reportPath;

    // Let the next form, or the next run, connect afresh; a failure to close changes nothing.
    const auto release = [this] {
        try {
            closeConnection();
        } catch (const std::exception&) {
        }
    };
    bool firstOfRun = true;
    try {
        // Held from the first section to the last: another run onto the same report is refused
        // here, before anything is checked, and cannot slip in between two sections.
        report_ = services_.openReport(strReportPath, true);
        for (const ListEntry& entry : entries) {
            if (!entry.checked) continue;
            strFile = entry.text;
            lastSection_ = SectionSummary{};
            lastSection_.file = strFile;
            Identification identified;
            std::string checkError;
            bool sectionBegun = false;
            try {
                identified = identifyListedForm();
                sectionBegun = true;
                Verification(firstOfRun, identified.formCode);
            } catch (const workbookdb::DatabaseError& e) {
                if (onFormError == OnFormError::StopRun) throw;
                checkError = e.what();
            } catch (const std::bad_alloc&) {
                if (onFormError == OnFormError::StopRun) throw;
                checkError = "Недостаточно памяти для проверки книги";
            }
            if (sectionBegun) firstOfRun = false;  // the report was started, whole or cut
            if (!lastSection_.recognised) {
                lastSection_.fault = identified.fault;
                lastSection_.reason = std::move(identified.reason);
            }
            lastSection_.checkError = std::move(checkError);
            result.sections.push_back(lastSection_);
            if (!lastSection_.checkError.empty()) release();
            if (services_.sectionWritten) services_.sectionWritten(result.sections.back());
            FormConnection.disconnect();
        }
        closeConnection();
        std::unique_ptr<ReportWriter> report = std::move(report_);
        report->close();
    } catch (const std::bad_alloc&) {
        result.outcome = RunOutcome::Failed;
        result.errorMessage = "Недостаточно памяти для проверки книги \"" + strFile + "\"";
    } catch (const std::exception& e) {
        result.outcome = RunOutcome::Failed;
        result.errorMessage = e.what();
    } catch (...) {
        result.outcome = RunOutcome::Failed;
        result.errorMessage = "Проверка прервана непредвиденной ошибкой";
    }
    report_.reset();  // released on every path out of the run
    if (result.outcome == RunOutcome::Failed) {
        release();
        return result;
    }

    result.outcome = RunOutcome::Finished;
    services_.showReport(reportPath);
    return result;
}

}  // namespace terv::checking
