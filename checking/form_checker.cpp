#include "checking/form_checker.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <optional>
#include <string_view>

#include "platform/paths.h"
#include "platform/shell.h"
#include "workbookdb/connection_string.h"

namespace terv::checking {

namespace {

constexpr const char* kAsterisks = "******************************************************************";
constexpr const char* kUnknownDocument = "***      Ошибка №1: Неизвестный документ!!!           ***";
constexpr const char* kNoErrorsFound = "Ошибки в документе не найдены.";

constexpr const char* kFormCodeSql = "Select Val from Data_Adr Where ID_Element = 'P_OKUD'";
constexpr const char* kCaptionSql = "Select (Name &  Val) as CaptionInForm, ID_Element from Data_Adr";
constexpr const char* kFailedChecksSql =
    "Select ID_Form, ID_Section, ID_Rule, ID_Check, Name, Result from T_Check where Result>0 "
    "Order by ID_Form, ID_Section, ID_Rule, ID_Check";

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

std::string defaultReportPath() { return platform::joinPath(reportFolderFor(platform::programFolder()), "Errors.txt"); }

std::string errorBoxText(const std::string& message) {
    // Compared as a code unit: every byte of a multi-byte UTF-8 letter sorts after '.', as the
    // letter's UTF-16 unit does.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        return message + ".";
    return message;
}

FormChecker::FormChecker(CheckingServices services)
    : strReportPath(platform::joinPath(platform::programFolder(), "Errors.txt")), qwData(FormConnection), services_(std::move(services)) {
    FormConnection.setProvider(kFormProvider);
}

bool FormChecker::ConnectToForm(const std::string& strPath) {
    if (FormConnection.connected()) FormConnection.disconnect();
    lastConnectError_.clear();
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
    strConnection = workbookdb::buildConnectionString(platform::workbookPathIn(strPathName, strFileName));

    // A folder that could not be resolved leaves no folder in the string, and the bare name
    // would point at the root of the file system: a different file, or none.
    if (strPathName.empty() || strFileName.empty()) {
        lastConnectError_ = strFileName.empty() ? "Не указано имя файла книги: \"" + strPath + "\""
                                                : "Папка не найдена или недоступна: \"" + folder + "\"";
        strFileName.clear();
        strPathName.clear();
        strConnection.clear();
        return false;
    }
    try {
        FormConnection.setConnectionString(strConnection);
        FormConnection.connect();
        if (FormConnection.connected()) return true;
        lastConnectError_ = "Книга не открылась";
    } catch (const std::exception& e) {
        // the workbook counts as not connected; the run reports it as an unknown document
        lastConnectError_ = e.what();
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

void FormChecker::Verification(bool stateVerification, const std::string& id_form) {
    lastSection_ = SectionSummary{strFile, id_form, false, 0};
    const platform::LocaleSettings locale = FormConnection.localeSettings();
    auto timeText = [&] {
        const LocalDateTime t = services_.clock();
        return platform::formatTime(locale, t.hour, t.minute, t.second);
    };

    // Outside a run the report is held for this section only, and released on every path out.
    std::unique_ptr<ReportWriter> ownReport;
    if (!report_) ownReport = services_.openReport(strReportPath, stateVerification);
    ReportWriter* const report = report_ ? report_.get() : ownReport.get();
    SectionOnError keepPartial{*report};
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
        lastSection_.formName = qwData.fieldAsText("CaptionInForm");
        report->writeLine(lastSection_.formName);
        qwData.setFiltered(false);
        qwData.setFilter(" ID_Element = 'P_Name'");
        qwData.setFiltered(true);
        lastSection_.organisation = qwData.fieldAsText("CaptionInForm");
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
    } else {
        report->writeLine(kAsterisks);
        report->writeLine(kUnknownDocument);
        report->writeLine(kAsterisks);
    }

    report->writeLine("Проверка завершена: " + timeText() + ".");
    for (int i = 0; i < 3; ++i) report->writeLine("");
    keepPartial.dismiss();
    report->endSection();
    if (ownReport) ownReport->close();
}

void FormChecker::closeConnection() {
    qwData.close();
    FormConnection.disconnect();
}

RunResult FormChecker::checkEntries(const std::vector<ListEntry>& entries, const std::string& reportPath) {
    RunResult result;
    if (std::none_of(entries.begin(), entries.end(), [](const ListEntry& e) { return e.checked; })) {
        result.outcome = RunOutcome::NothingTicked;
        return result;
    }
    strReportPath = reportPath;

    bool firstOfRun = true;
    try {
        // Held from the first section to the last: another run onto the same report is refused
        // here, before anything is checked, and cannot slip in between two sections.
        report_ = services_.openReport(strReportPath, true);
        for (const ListEntry& entry : entries) {
            if (!entry.checked) continue;
            strFile = entry.text;
            std::string formCode;
            std::string readError;
            try {
                if (ConnectToForm(strFile)) formCode = IdentifyForm();
                else readError = lastConnectError_;
            } catch (...) {
                // The workbook counts as unrecognised; its section carries the banner.
            }
            Verification(firstOfRun, formCode);
            if (!lastSection_.recognised) lastSection_.reason = readError;
            lastSection_.readError = std::move(readError);
            result.sections.push_back(lastSection_);
            firstOfRun = false;
            if (services_.sectionWritten) services_.sectionWritten(result.sections.back());
            FormConnection.disconnect();
        }
        closeConnection();
        std::unique_ptr<ReportWriter> report = std::move(report_);
        report->close();
    } catch (const std::exception& e) {
        result.outcome = RunOutcome::Failed;
        result.errorMessage = e.what();
    } catch (...) {
        result.outcome = RunOutcome::Failed;
        result.errorMessage = "Проверка прервана непредвиденной ошибкой";
    }
    report_.reset();  // released on every path out of the run
    if (result.outcome == RunOutcome::Failed) {
        // Let the next run connect afresh; a failure to close changes nothing for the user.
        try {
            closeConnection();
        } catch (...) {
        }
        return result;
    }

    result.outcome = RunOutcome::Finished;
    if (services_.showReport) {
        services_.showReport(reportPath);
    } else {
        platform::shellExecute(services_.owner, "open", reportPath, std::nullopt, std::nullopt,
                               platform::kShowNormal);
    }
    return result;
}

}  // namespace terv::checking
