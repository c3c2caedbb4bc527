#pragma once
// The checking state and operations the main window owns: connecting to a form workbook,
// recognising its form code, writing its section of the report, and the run over the ticked
// entries of the list. The window and terv-check are thin callers of this class.
//
//     // one per window; the window opens the finished report on the desktop, terv-check does not
//     checking::FormChecker checker{checking::CheckingServices{[](const std::string& report) { open(report); }}};
//     const std::string report = platform::joinPath(checking::reportFolderFor(programFolder), "Errors.txt");
//     auto result = checker.checkEntries(entries, report);
//     switch (result.outcome) {
//         case RunOutcome::NothingTicked: show "Выберите документ для проверки."; break;
//         case RunOutcome::Finished:      nothing more: the report was handed to showReport; break;
//         case RunOutcome::Failed:        error box with errorBoxText(result.errorMessage); break;
//     }

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "checking/report_writer.h"
#include "platform/locale_settings.h"
#include "workbookdb/connection.h"
#include "workbookdb/errors.h"
#include "workbookdb/query.h"

namespace terv::checking {

// The twelve recognised form codes, each between number signs.
inline constexpr const char* kRecognisedFormCodes =
    "#0606024#0606021#0606020#0606026#0000001#0000002#0609552#0609535#0609549#0609541#0609540#0609562#";

// The provider the window definition names for the connection.
inline constexpr const char* kFormProvider = "MSDASQL.1";

// One entry of the window's list: the workbook's full path as listed, and its tick.
struct ListEntry {
    std::string text;
    bool checked = false;
};

struct LocalDateTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
};

// The system's local time now.
LocalDateTime systemLocalTime();

// The folder the window's report goes to: the program folder; where this user cannot make files
// there (a package installed under /opt, a folder under "Program Files"), the user's own data
// folder instead (platform::userDataFolder), made when missing. When neither can be had, the
// program folder, so that the run says why the report cannot be written.
std::string reportFolderFor(const std::string& programFolder);

// What a run wrote for one workbook.
struct SectionSummary {
    std::string file;
    std::string formCode;  // recognised code, "0", or "" when no code could be read
    bool recognised = false;
    int failedChecks = 0;
    std::string formName;      // the section's two title lines as written (recognised forms only)
    std::string organisation;
    // What is wrong with the file, when a reader refused it: on opening, or while Data_Adr was read.
    std::optional<workbookdb::WorkbookFault> fault;
    // Why the form is an unknown document, in plain Russian and without the file's name, as
    // terv-check tells it on standard error and the window in the entry's tooltip; empty for a
    // recognised form.
    std::string reason;
    // The error the form's check ended in, when the run went on past it (OnFormError::GoOn); the
    // section in the report is cut where the error struck.
    std::string checkError;
    // Formula cells of the form's tables whose value the file did not keep, or kept a value the
    // formula does not give: the check used the computed values (the section says so).
    int missingValues = 0;
    int staleValues = 0;
    // Cells the formulas of which cannot be computed and whose value the file did not keep.
    int uncomputedCells = 0;
};

// The services a run uses, replaceable by a test or by the caller. What becomes of the finished
// report is the caller's to say: the window opens it on the desktop, terv-check leaves it be.
struct CheckingServices {
    explicit CheckingServices(std::function<void(const std::string& path)> showFinishedReport)
        : showReport(std::move(showFinishedReport)) {}

    // Read once per report section: a change of the regional format applies to the next section.
    std::function<platform::LocaleSettings()> localeSettings = platform::currentLocaleSettings;
    std::function<LocalDateTime()> clock = systemLocalTime;
    // Opens the report, once for a run (see openReportFile).
    std::function<std::unique_ptr<ReportWriter>(const std::string& path, bool startAnew)> openReport = openReportFile;
    // Given the finished report's path, once for a run that finished.
    std::function<void(const std::string& path)> showReport;
    // Told of each workbook as soon as its section is in the report; may throw to end the run.
    std::function<void(const SectionSummary&)> sectionWritten;
};

// What a run does when a form's check ends in an error (a table missing from the workbook, damage
// found in T_Check, memory run out): the window stops there, as ever; terv-check --keep-going
// records it and checks the next form. A report that cannot be written stops the run either way.
enum class OnFormError { StopRun, GoOn };

enum class RunOutcome {
    NothingTicked,  // the caller shows "Выберите документ для проверки."; the report was not touched
    Finished,       // every ticked workbook has its section; the report was handed to showReport
    Failed,         // the run ended on an error: errorMessage; earlier sections stay in the report
};

struct RunResult {
    RunOutcome outcome = RunOutcome::NothingTicked;
    std::string errorMessage;
    std::vector<SectionSummary> sections;  // complete sections only, in report order
};

// The text of the application's error box for a message: a full stop is appended when the
// message is not empty and its last character sorts after the full stop (a letter or digit,
// not a closing bracket, quote, exclamation mark or full stop).
std::string errorBoxText(const std::string& message);

class FormChecker {
public:
    // Throws std::invalid_argument when services.showReport is empty.
    explicit FormChecker(CheckingServices services);
    FormChecker(const FormChecker&) = delete;
    FormChecker& operator=(const FormChecker&) = delete;

    // True when "#" + code + "#" occurs in the recognised codes.
    static bool Form_ID_Check(const std::string& P_FormID);

    // The run over the list: every ticked entry in list order gets its section in the report at
    // `reportPath`; the finished report is handed to services().showReport.
    RunResult checkEntries(const std::vector<ListEntry>& entries, const std::string& reportPath,
                           OnFormError onFormError = OnFormError::StopRun);

    // True while a workbook is connected or its query open: between runs only when a run could
    // not let it go.
    bool holdsWorkbook() const;

    // Closes the query and the connection (the window does this when it closes).
    void closeConnection();

    CheckingServices& services() { return services_; }

private:
    // Tests look at the connection's parts through this, and nothing else does.
    friend class FormCheckerProbe;

    // Connects FormConnection to the workbook at the full path; false (with strFileName,
    // strPathName and strConnection emptied, no message) when it cannot. Throws only what is no
    // fault of the workbook (memory run out, a program error).
    bool ConnectToForm(const std::string& strPath);

    // Reads the connected workbook's P_OKUD: the recognised code, or "0". Throws when the code
    // cannot be read (no Data_Adr, no P_OKUD row, an empty cell). Leaves qwData open.
    std::string IdentifyForm();

    // Writes one workbook's section into the run's report; only checkEntries calls it, within a
    // run. Throws on any failure of the report or of the section's queries.
    void Verification(bool stateVerification, const std::string& id_form);

    // The window's fields, named as the window has always named them.
    std::string strFile;        // the workbook being checked, as listed
    std::string strFileName;    // file-name part of the path last connected
    std::string strPathName;    // its folder, in short form where the volume keeps one
    std::string strConnection;  // the connection string last built
    std::string strReportPath;  // the report the run's sections go to
    workbookdb::Connection FormConnection;
    workbookdb::Query qwData;

    CheckingServices services_;
    // Why the workbook is not recognised: the form code read (or nothing), and the reason.
    struct Identification {
        std::string formCode;
        std::optional<workbookdb::WorkbookFault> fault;
        std::string reason;
    };
    Identification identifyListedForm();
    Identification failedConnection_;  // set by ConnectToForm when it returns false

    std::unique_ptr<ReportWriter> report_;  // held for the run in progress
    SectionSummary lastSection_;
};

}  // namespace terv::checking
