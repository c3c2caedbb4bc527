#pragma once
// terv-check --summary FILE: beside the report, one line per checked workbook, for a spreadsheet
// (FILE.csv) or for a script (FILE.json).

#include <optional>
#include <string>

#include "checking/form_checker.h"
#include "platform/output_file.h"

namespace terv::cli {

enum class SummaryFormat { Csv, Json };

// Chosen by the name's extension, letter case ignored; nothing for any other name.
std::optional<SummaryFormat> summaryFormatFor(const std::string& path);

// What the summary says of one workbook.
struct SummaryLine {
    std::string file;
    std::string status;        // one of the kStatus… texts
    std::string message;       // why the form is unknown, or the error its check or the run ended in
    bool recognised = false;   // false: the form's fields below are left blank (JSON: null)
    std::string formCode;
    std::string formName;      // the report's two title lines, as the report shows them
    std::string organisation;
    int failedChecks = 0;
    // Formula cells whose saved value was missing or did not match their formula (the check used
    // the computed value), and cells that could be neither computed nor read.
    int missingValues = 0;
    int staleValues = 0;
    int uncomputedCells = 0;
};

inline constexpr const char* kStatusClean = "чисто";
inline constexpr const char* kStatusFindings = "ошибки";
inline constexpr const char* kStatusUnknown = "неизвестный документ";  // read, but not a form the program knows
// A workbook the reader refused, by what is wrong with the file: each asks something else of
// the office that sent it.
inline constexpr const char* kStatusMissing = "файл не найден";
inline constexpr const char* kStatusUnreadable = "файл не читается";
inline constexpr const char* kStatusNotWorkbook = "не книга";
inline constexpr const char* kStatusProtected = "защищена паролем";
inline constexpr const char* kStatusOldFormat = "старый формат";
inline constexpr const char* kStatusDamaged = "повреждена";
inline constexpr const char* kStatusRefused = "отклонена";
inline constexpr const char* kStatusCheckFailed = "ошибка проверки";  // the run went on past it (--keep-going)
inline constexpr const char* kStatusStopped = "проверка прервана";

SummaryLine summaryLineOf(const checking::SectionSummary& section);

// One record as the file holds it, line end included. Text that is not UTF-8 (a file name in
// another encoding) has U+FFFD for each byte that does not decode, so the file stays UTF-8. In the
// CSV the form code, and a text beginning like a formula, are the formula ="TEXT", which a
// spreadsheet shows as TEXT.
std::string csvHeader();
std::string csvRecord(const SummaryLine& line);
std::string jsonObject(const SummaryLine& line);  // without a line end

// The summary file, written anew. Each add() reaches the system before it returns, and the file
// is complete after every one: a CSV is a header and whole records; a JSON file is an array that
// is closed after each object (the next object is written over the closing bracket), so a run
// stopped for any reason, even killed, leaves a file any JSON reader takes.
class SummaryFile {
public:
    // Throws platform::FileError.
    SummaryFile(const std::string& path, SummaryFormat format);
    void add(const SummaryLine& line);  // throws platform::FileError
    void close();                       // throws platform::FileError

private:
    platform::OutputFile file_;
    SummaryFormat format_;
    bool empty_ = true;
};

}  // namespace terv::cli
