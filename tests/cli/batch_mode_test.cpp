/*
 * Exercises the batch mode of terv-check: workbooks and folders go in as arguments, and an exit
 * status, a report, error text and an optional CSV or JSON summary come out. A fixture fills a
 * temporary folder with forms that are clean, failing, of unknown code or lacking their checks,
 * and a derived fixture adds a table of files with the summary row expected for each. Most tests
 * call the run through a helper and compare the outcome with paths built from the same folder. The
 * last ones start the built executable instead. The parsing helpers record test failures
 * themselves, so badly ended report lines or a summary with a wrong header fail whichever test
 * reads them.
 */
#include "cli/batch_mode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/output_file.h"
#include "platform/paths.h"
#include "tests/checking/form_fixtures.h"
#include "tests/cli/batch_run.h"
#include "tests/cli/summary_reader.h"
#include "tests/formats/compound_file_builder.h"
#include "tests/support/locale_environment.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "terv_version.h"

namespace terv::cli {
namespace {

namespace fs = std::filesystem;
using testsupport::CellSpec;
using testsupport::FormContent;
using testsupport::TempDir;

using batchtest::Outcome;

// Splits on CR LF and drops the terminators, so "a\r\n\r\n" gives "a" and "", and an empty text
// gives no lines. Text after the last CR LF is not returned: start then stops short of the size
// and the expectation fails.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        result.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
    return result;
}

// A report file as UTF-8 text. Windows writes it in the ANSI code page.
std::string reportText(const std::string& path) { return testsupport::fromAnsiCodePage(testsupport::readBytes(path)); }

// A name as the outputs show it: a line break in it cannot end their line.
std::string shown(std::string text) {
    // Each pass removes one line break and puts in a backslash and an "n", which the search does
    // not match again, so the loop ends.
    for (std::size_t at; (at = text.find('\n')) != std::string::npos;) text.replace(at, 1, "\\n");
    return text;
}

// Gives the paths of the report's sections in report order. rfind with position 0 tests only the
// beginning of the line, and the length cut off is counted in bytes, which differs from the number
// of letters for a Cyrillic prefix in UTF-8.
std::vector<std::string> fileLines(const std::string& report) {
    std::vector<std::string> result;
    for (const auto& line : lines(report))
        if (line.rfind("Файл: ", 0) == 0) result.push_back(line.substr(std::string("Файл: ").size()));
    return result;
}

// Every test gets a fixture object of its own, so files one test adds to the folder are not there
// for the next. Tests count on the exact contents made here: another workbook in "forms" or
// "clean" changes the section counts and path lists they expect.
class BatchModeTest : public ::testing::Test {
protected:
    BatchModeTest() {
        fs::create_directories(dir.file("forms/вложенная"));
        FormContent failing;
        // The last value decides whether the check fails: a nonzero one puts the text into the
        // report, while SummaryTest has a check with 0 that is not counted as failed.
        failing.checks = {{1, 1, 1, 1, "Итог не сходится", 1}};
        writeForm("forms/b-failing.xlsx", failing);
        writeForm("forms/a-clean.xlsx", FormContent{});
        // The upper-case extension and the subfolder make the folder test cover both case-blind
        // matching and recursion.
        writeForm("forms/вложенная/C-CLEAN.XLSX", FormContent{});
        testsupport::writeBytes(dir.file("forms/readme.txt"), "не книга");
        // Has ".xlsx" inside its name but not at the end, so a search for the extension anywhere
        // in the name would wrongly pick it up.
        testsupport::writeBytes(dir.file("forms/lock.xlsx.bak"), "не книга");
        fs::create_directories(dir.file("clean"));
        writeForm("clean/one.xls", FormContent{});  // the name says .xls, the content is .xlsx
        writeForm("clean/two.XLT", FormContent{});
        FormContent unknown;
        // A code the program does not know. The form is otherwise a default one, so the code alone
        // makes it an unknown document.
        unknown.code = CellSpec("1234567");
        writeForm("unknown.xlsx", unknown);
        FormContent noChecks;
        // Without its checks the form makes the run itself fail, which is a different outcome from
        // a failed check or an unknown form: kBatchError instead of kBatchFindings.
        noChecks.withChecks = false;
        writeForm("no-checks.xlsx", noChecks);
    }

    void writeForm(const std::string& relative, const FormContent& form) { testsupport::writeForm(dir.file(relative), form); }
    // With the system's own separators, as the program reports paths.
    std::string path(const std::string& relative) const {
        // Expected and reported paths are compared as whole strings, so a separator of the wrong
        // kind would fail the test even though both name the same file.
        return platform::fromNativePath(dir.file(relative).make_preferred());
    }

    Outcome run(const std::vector<std::string>& args) { return batchtest::run(args); }

    // Members are initialised before the constructor body and in the order declared, so the locale
    // setting is in place before the folder and its forms are made, and goes away only after the
    // folder has.
    testsupport::ScopedLocaleEnvironment env{"C"};
    TempDir dir;
};

// The failing form is written first but must be listed second, so creation order cannot pass for
// path order. The two files that are not workbooks by extension must leave no section at all.
TEST_F(BatchModeTest, AFolderIsCheckedRecursivelyInPathOrder) {
    const Outcome o = run({path("forms")});
    EXPECT_EQ(o.status, kBatchFindings) << o.err;
    EXPECT_EQ(fileLines(o.out), (std::vector<std::string>{path("forms/a-clean.xlsx"), path("forms/b-failing.xlsx"),
                                                          path("forms/вложенная/C-CLEAN.XLSX")}));
    const auto all = lines(o.out);
    EXPECT_NE(std::find(all.begin(), all.end(), "Итог не сходится"), all.end());
    // A failed check is told in the report and by the status only; standard error stays empty.
    EXPECT_EQ(o.err, "");
}

// Paths are kept relative because the cases are built before any fixture has made its temporary
// folder; the test completes them with path().
struct StatusCase {
    const char* what;
    std::vector<std::string> relativePaths;
    int status;
    std::size_t sections;
};
// GoogleTest finds this overload by the argument's namespace and uses it to print the parameter;
// otherwise a failure would show the raw bytes of the struct.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.what; }

class BatchStatusTest : public BatchModeTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(BatchStatusTest, TellsWhatTheRunFound) {
    std::vector<std::string> args;
    for (const auto& p : GetParam().relativePaths) args.push_back(path(p));
    const Outcome o = run(args);
    EXPECT_EQ(o.status, GetParam().status) << GetParam().what << "\n" << o.err;
    EXPECT_EQ(fileLines(o.out).size(), GetParam().sections);
}

// Each case comes to 3 sections: the folder "clean" brings two workbooks and the other path one.
// Unknown and missing files count too, because they also get a section.
INSTANTIATE_TEST_SUITE_P(
    Findings, BatchStatusTest,
    ::testing::Values(StatusCase{"every workbook clean", {"clean", "forms/a-clean.xlsx"}, kBatchClean, 3},
                      StatusCase{"a failed check", {"clean", "forms/b-failing.xlsx"}, kBatchFindings, 3},
                      StatusCase{"an unknown document", {"unknown.xlsx", "clean"}, kBatchFindings, 3},
                      StatusCase{"a missing file is an unknown document", {"clean", "missing.xlsx"}, kBatchFindings, 3}));

// The order of the arguments wins over path order. Only the contents of a folder are sorted, and
// they take the place of the folder's argument, here between the two single files.
TEST_F(BatchModeTest, WorkbooksAreCheckedInTheOrderGiven) {
    const Outcome o = run({path("forms/b-failing.xlsx"), path("clean"), path("forms/a-clean.xlsx")});
    EXPECT_EQ(fileLines(o.out), (std::vector<std::string>{path("forms/b-failing.xlsx"), path("clean/one.xls"),
                                                          path("clean/two.XLT"), path("forms/a-clean.xlsx")}));
}

TEST_F(BatchModeTest, ARelativePathIsReportedAbsolute) {
    const fs::path previous = fs::current_path();
    // The working folder belongs to the whole process, so it is put back straight after the run,
    // before the checks and before the temporary folder is removed.
    fs::current_path(dir.path());
    const Outcome o = run({"clean/one.xls"});
    fs::current_path(previous);
    EXPECT_EQ(o.status, kBatchClean) << o.err;
    EXPECT_EQ(fileLines(o.out), std::vector<std::string>{platform::fromNativePath(fs::absolute(dir.path() / "clean/one.xls").make_preferred())});
}

// The arguments go to the run exactly as written, not through path(), and messagePart need only
// occur somewhere in the error text.
struct UsageCase {
    const char* what;
    std::vector<std::string> args;
    const char* messagePart;
};
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.what; }

class BatchUsageTest : public BatchModeTest, public ::testing::WithParamInterface<UsageCase> {};

// The workbook "a.xlsx" need not exist. Were the arguments accepted, a missing file would give a
// section and kBatchFindings, so the empty output and kBatchError show that the run was refused
// before it looked at any workbook.
TEST_P(BatchUsageTest, RefusesWithAMessage) {
    const Outcome o = run(GetParam().args);
    EXPECT_EQ(o.status, kBatchError) << GetParam().what;
    EXPECT_NE(o.err.find(GetParam().messagePart), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
}

// In the case with only an -o, "report.txt" is taken as the option's value, which leaves no path
// and gives the same message as an empty command line.
INSTANTIATE_TEST_SUITE_P(
    Arguments, BatchUsageTest,
    ::testing::Values(UsageCase{"no path", {}, "не указано ни одной книги"},
                      UsageCase{"-o without a file", {"-o"}, "после -o нужно указать файл отчёта"},
                      UsageCase{"unknown option", {"-x", "a.xlsx"}, "неизвестный параметр \"-x\""},
                      UsageCase{"only an -o", {"-o", "report.txt"}, "не указано ни одной книги"},
                      UsageCase{"--summary without a file", {"a.xlsx", "--summary"}, "после --summary нужно указать файл сводки"},
                      UsageCase{"a summary neither .csv nor .json",
                                {"--summary", "сводка.txt", "a.xlsx"},
                                "файл сводки \"сводка.txt\" должен оканчиваться на .csv (таблица) или .json"}));

// A folder with nothing to check must not end as a clean run, or a mistyped folder would look like
// a success. The text file sits one level down so that the search has to go through the subfolder
// first.
TEST_F(BatchModeTest, AFolderWithoutWorkbooksIsAUsageError) {
    fs::create_directories(dir.file("empty/sub"));
    testsupport::writeBytes(dir.file("empty/sub/notes.txt"), "x");
    const Outcome o = run({path("empty")});
    EXPECT_EQ(o.status, kBatchError);
    EXPECT_NE(o.err.find("нет книг"), std::string::npos) << o.err;
}

TEST_F(BatchModeTest, AnErrorEndsTheRunKeepingTheSectionsBefore) {
    const Outcome o = run({path("clean/one.xls"), path("no-checks.xlsx"), path("clean/two.XLT")});
    EXPECT_EQ(o.status, kBatchError);
    // The form that failed already has its "Файл: " line, since the section is begun before the
    // error is known, and the workbook after it is never reached.
    EXPECT_EQ(fileLines(o.out), (std::vector<std::string>{path("clean/one.xls"), path("no-checks.xlsx")}));
    EXPECT_EQ(o.err.rfind("terv-check: ", 0), 0u) << o.err;
    // Compares with the length of the bare prefix and line end, so an error line without any
    // message fails.
    EXPECT_GT(o.err.size(), std::string("terv-check: \n").size());
}

TEST_F(BatchModeTest, AReportFileIsWrittenAnewAndNothingGoesToTheOutput) {
    const std::string report = path("report.txt");
    testsupport::writeBytes(report, "старый отчёт\r\n");
    const Outcome o = run({"-o", report, path("clean")});
    EXPECT_EQ(o.status, kBatchClean) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(fileLines(reportText(report)), (std::vector<std::string>{path("clean/one.xls"), path("clean/two.XLT")}));

    // "--" lets a path begin with a minus
    testsupport::writeForm(dir.file("-dash.xlsx"), FormContent{});
    // An absolute path never begins with a minus, so the test has to work from inside the folder
    // and pass a relative name.
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    const Outcome dashed = run({"-o", report, "--", "-dash.xlsx"});
    fs::current_path(previous);
    EXPECT_EQ(dashed.status, kBatchClean) << dashed.err;
    // This run writes to the same report as the one before. The two workbooks of that run must be
    // gone from the list, which shows that the report is replaced and not appended to.
    EXPECT_EQ(fileLines(reportText(report)),
              std::vector<std::string>{platform::fromNativePath(fs::absolute(dir.path() / "-dash.xlsx"))});
}

TEST_F(BatchModeTest, AReportThatCannotBeWrittenEndsTheRun) {
    // A folder standing at the report's path cannot be opened as a file on any system, which gives
    // a dependable failure without touching permissions.
    fs::create_directories(dir.file("report-folder"));
    const Outcome o = run({"-o", path("report-folder"), path("clean")});
    EXPECT_EQ(o.status, kBatchError);
    EXPECT_EQ(o.err, "terv-check: Не удаётся открыть файл отчёта \"" + path("report-folder") +
                         "\": по этому пути находится папка.\n");
}

// --summary: one line per workbook, beside the report.

using summarytest::CsvRow;
using summarytest::JsonArrayReader;
using summarytest::JsonObject;
using summarytest::readCsv;

const std::string kBom = "\xEF\xBB\xBF";
// The tests address these ten columns by position, from 0 for the file to 9 for the uncomputed
// cells. The list of JSON keys in the test of every workbook follows the same order, so a new or
// moved column has to be changed in both places.
const CsvRow kCsvHeader = {"Файл",  "Результат", "Сообщение",        "Код формы",           "Форма",
                           "Организация", "Ошибок", "Значений не было", "Значений не совпало", "Не вычислено"};

// A summary .csv as a spreadsheet reads it: the records after the byte-order mark and the header.
std::vector<CsvRow> csvRecords(const fs::path& file) {
    const std::string bytes = testsupport::readBytes(file);
    EXPECT_EQ(bytes.substr(0, kBom.size()), kBom);
    // The byte-order mark is cut off first; left in, it would become part of the first header cell
    // and the header would not match.
    std::vector<CsvRow> rows = summarytest::asSpreadsheetShows(readCsv(bytes.substr(kBom.size())));
    EXPECT_FALSE(rows.empty());
    // An expectation does not stop the function, and the fatal kind cannot be used in a function
    // that returns a value. Without this return, front() would be called on an empty vector.
    if (rows.empty()) return rows;
    EXPECT_EQ(rows.front(), kCsvHeader);
    rows.erase(rows.begin());
    return rows;
}

std::vector<JsonObject> jsonRecords(const fs::path& file) { return JsonArrayReader(testsupport::readBytes(file)).read(); }

std::string bytesOf(const formats::testing::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// One workbook and the summary line it must give. The last four fields are text as a reader gets
// them, and are all empty for a file that is not recognised as a form, where a recognised form
// without failures has "0" in failedChecks.
struct SummaryRow {
    std::string name;                             // in the folder "summary"
    std::function<void(const fs::path&)> make;    // nothing: the file is not there
    std::string status;
    const char* messagePart;                      // nullptr: no message
    std::string formCode;
    std::string formName;
    std::string organisation;
    std::string failedChecks;
};

class SummaryTest : public BatchModeTest {
protected:
    SummaryTest() {
        fs::create_directories(dir.file("summary"));
        // Returns a writer to be called later with the path. The content is captured by value
        // because the parameter is gone by the time the writer runs.
        const auto form = [](FormContent content) {
            return [content](const fs::path& p) { testsupport::writeForm(p, content); };
        };
        const auto bytes = [](std::string content) {
            return [content](const fs::path& p) { testsupport::writeBytes(p, content); };
        };
        FormContent failing;
        // The checks are out of order and one has 0 failures. The summary must say 2, the number
        // of checks that failed, and not 6, the sum of 5 and 1.
        failing.checks = {{1, 1, 1, 2, "Вторая", 5}, {1, 1, 1, 1, "Первая", 1}, {1, 1, 1, 3, "Прошла", 0}};
        FormContent unknown;
        unknown.code = CellSpec("1234567");
        FormContent formulaLike;  // a title line a spreadsheet would compute, were it written bare
        // The label and the value are joined in the summary's organisation field, so this "="
        // becomes its first character. The row below expects the joined text back unchanged, as
        // text.
        formulaLike.organisationLabel = "=";
        formulaLike.organisation = "HYPERLINK(\"http://example.com\";\"ООО\")";
        const std::string fixture = bytesOf(formats::testing::readFixture("form-recognised.xls"));
        const std::string form1 = "Форма: Сведения о тепловой энергии";
        const std::string org1 = "Организация: ООО «Теплосеть»";
        // Each row's file differs in content, not just in name: the damaged one is the first half
        // of a real fixture, and the protected one holds only the two encryption streams with
        // filler bytes. The bytes of the "Excel 4.xls" row are given with an explicit length
        // because they contain zeros, at the first of which a plain literal would end.
        rows = {
            {"чистая.xlsx", form({}), "чисто", nullptr, "0606024", form1, org1, "0"},
            {"с ошибками.xlsx", form(failing), "ошибки", nullptr, "0606024", form1, org1, "2"},
            {"form-recognised.xls", bytes(fixture), "ошибки", nullptr, "0606024",
             "Форма: Сведения о численности и оплате труда", "Организация: ООО «Ромашка»", "3"},
            {"формула.xlsx", form(formulaLike), "чисто", nullptr, "0606024", form1,
             "=HYPERLINK(\"http://example.com\";\"ООО\")", "0"},
            {"неизвестная.xlsx", form(unknown), "неизвестный документ",
             "Код формы «1234567» не входит в число кодов, которые знает программа", "", "", "", ""},
            {"нет такой.xlsx", nullptr, "файл не найден", "Файл не найден", "", "", "", ""},
            {"текст.xlsx", bytes("Это не книга.\n"), "не книга", "Файл не является книгой Excel", "", "", "", ""},
            {"повреждённая.xls", bytes(fixture.substr(0, fixture.size() / 2)), "повреждена", "Книга повреждена: ", "", "", "", ""},
            {"с паролем.xls",
             bytes(bytesOf(formats::testing::buildCompoundFile({{"EncryptionInfo", formats::testing::Bytes(200, 1)},
                                                                {"EncryptedPackage", formats::testing::Bytes(5000, 2)}}))),
             "защищена паролем", "Книга защищена паролем", "", "", "", ""},
            {"Excel 4.xls", bytes(std::string("\x09\x00\x04\x00\x02\x00\x10\x00", 8)), "старый формат",
             "старой версии Excel", "", "", "", ""},
            // Names a spreadsheet would cut or trim if they were written bare. A system that
            // cannot hold one (Windows: a quote or a line break) leaves that row out.
            {"точка;с запятой.xlsx", form({}), "чисто", nullptr, "0606024", form1, org1, "0"},
            {"\"в кавычках\".xlsx", form({}), "чисто", nullptr, "0606024", form1, org1, "0"},
            {"перевод\nстроки.xlsx", form({}), "чисто", nullptr, "0606024", form1, org1, "0"},
            {" пробелы по краям.xlsx ", bytes("не книга"), "не книга", "не является книгой Excel", "", "", "", ""},
        };
        // The predicate does the work of creating the files as well as choosing rows; it is
        // applied once to each row. Afterwards the table lists exactly the files the tests may
        // pass on.
        std::erase_if(rows, [&](const SummaryRow& row) {
            // A row without a writer is kept on purpose, since its file has to be missing.
            if (!row.make) return false;
            try {
                row.make(dir.file("summary/" + row.name));
            } catch (const std::exception&) {
                return true;
            }
            std::error_code ec;
            // A write that did not throw is not enough: the row stays only if a regular file is
            // found under that name. The overload with an error code answers false instead of
            // throwing for a name the system rejects.
            return !fs::is_regular_file(dir.file("summary/" + row.name), ec);
        });
    }

    // Keeps the order of the rows, so workbook i, row i and summary record i belong together in
    // the tests.
    std::vector<std::string> workbookArgs() const {
        std::vector<std::string> args;
        for (const SummaryRow& row : rows) args.push_back(path("summary/" + row.name));
        return args;
    }

    std::vector<SummaryRow> rows;
};

TEST_F(SummaryTest, SaysForEveryWorkbookWhatTheRunFound) {
    // Fourteen rows are listed and only the last four have unusual names, so fewer than ten means
    // that an ordinary file could not be made.
    ASSERT_GE(rows.size(), 10u) << "only names every system holds may be left out";
    for (const char* name : {"сводка.csv", "сводка.json"}) {
        SCOPED_TRACE(name);
        std::vector<std::string> args = {"--summary", path(name)};
        const auto workbooks = workbookArgs();
        args.insert(args.end(), workbooks.begin(), workbooks.end());
        const Outcome o = run(args);
        // Unreadable, missing and protected files are findings about those files, not errors of
        // the run, so the status stays below kBatchError and the run reaches the last workbook.
        EXPECT_EQ(o.status, kBatchFindings) << o.err;
        std::vector<std::string> shownWorkbooks;
        for (const std::string& w : workbooks) shownWorkbooks.push_back(shown(w));
        EXPECT_EQ(fileLines(o.out), shownWorkbooks) << "the report is there as ever, a line break in a name shown as \\n";

        std::vector<CsvRow> got;
        const bool csv = std::string(name).ends_with(".csv");
        if (csv) {
            got = csvRecords(dir.file(name));
        } else {
            for (const JsonObject& object : jsonRecords(dir.file(name))) {
                // Together with the key list below this proves that the object has those ten keys
                // and no others: a null becomes an empty cell, as in the CSV, and an absent key
                // becomes "(missing)" and fails the comparison.
                EXPECT_EQ(object.size(), 10u);
                CsvRow row;
                for (const char* key : {"file", "status", "message", "formCode", "formName", "organisation", "failedChecks",
                                        "missingValues", "staleValues", "uncomputedCells"})
                    row.push_back(object.count(key) ? object.at(key).value_or("") : "(missing)");
                // The row has already turned null into an empty text, so the original object is
                // asked again. An empty string in place of null would have a value here while the
                // cell is empty, and the two sides would differ.
                EXPECT_EQ(object.at("formCode").has_value(), !row[3].empty()) << "a form's fields are null, not empty";
                got.push_back(row);
            }
        }
        // Fatal, because the loop below uses one index for both lists.
        ASSERT_EQ(got.size(), rows.size());
        std::string expectedErr;
        std::set<std::string> messages;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const SummaryRow& want = rows[i];
            SCOPED_TRACE(want.name);
            const CsvRow& row = got[i];
            ASSERT_EQ(row.size(), 10u);
            // JSON gives a reader the name back exactly; a spreadsheet shows a line break as \n.
            EXPECT_EQ(row[0], csv ? shown(workbooks[i]) : workbooks[i]);
            EXPECT_EQ(row[1], want.status);
            if (want.messagePart == nullptr) {
                EXPECT_EQ(row[2], "");
            } else {
                EXPECT_NE(row[2].find(want.messagePart), std::string::npos) << row[2];
                messages.insert(row[2]);
                // Collected in the order of the rows, so the comparison after the loop checks the
                // order of the error lines as well as their text.
                expectedErr += "terv-check: " + shown(workbooks[i]) + ": " + row[2] + "\n";
                // The name has its own column in the summary and its own place in front of the
                // message on standard error, so a message that repeated it would show it twice.
                EXPECT_EQ(row[2].find(workbooks[i]), std::string::npos) << "the message leaves the name out";
            }
            EXPECT_EQ((CsvRow{row[3], row[4], row[5], row[6]}),
                      (CsvRow{want.formCode, want.formName, want.organisation, want.failedChecks}));
            // These forms keep plain values: nothing was missing, stale or left uncomputed.
            const std::string none = want.formCode.empty() ? "" : "0";
            // Files not recognised as forms have empty counts, not zeros, so a reader can tell
            // "nothing found" from "not checked".
            EXPECT_EQ((CsvRow{row[7], row[8], row[9]}), (CsvRow{none, none, none}));
        }
        // Standard error: one line per form not recognised, the same message.
        EXPECT_EQ(o.err, expectedErr);
        // Two rows have the status "не книга" and must give the same message, while different
        // statuses must give different ones. The seven rows with a message therefore come down to
        // six statuses and six messages.
        std::set<std::string> statuses;
        for (const SummaryRow& r : rows)
            if (r.messagePart != nullptr) statuses.insert(r.status);
        EXPECT_EQ(messages.size(), statuses.size()) << "each kind of fault has a reason of its own";
    }
}

TEST_F(SummaryTest, ALineBreakInANameDoesNotSplitTheLineOnStandardError) {
    const fs::path file = dir.file("summary/две\nстроки.xls");
    try {
        testsupport::writeBytes(file, "не книга");
    } catch (const std::exception&) {
        GTEST_SKIP() << "the file system holds no line break in a name";
    }
    const Outcome o = run({path("summary/две\nстроки.xls")});
    EXPECT_EQ(o.status, kBatchFindings);
    // The one line break allowed is the end of the message. The name in the argument holds a real
    // break, while the text expected below holds a backslash and an "n".
    ASSERT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_EQ(o.err.rfind("terv-check: " + path("summary/две\\nстроки.xls") + ": ", 0), 0u) << o.err;
}

TEST_F(SummaryTest, AStoppedRunKeepsItsLinesAndSaysWhereItStopped) {
    for (const char* name : {"прервана.csv", "прервана.json"}) {
        SCOPED_TRACE(name);
        const Outcome o = run({"--summary", path(name), path("clean/one.xls"), path("no-checks.xlsx"), path("clean/two.XLT")});
        EXPECT_EQ(o.status, kBatchError);
        // The error, as the run reports it, is the last line's message.
        ASSERT_EQ(o.err.rfind("terv-check: ", 0), 0u) << o.err;
        // Takes off the 12 bytes of the prefix and the final line break, 13 in all, which leaves
        // the bare message to compare with the summary.
        const std::string error = o.err.substr(std::string("terv-check: ").size(), o.err.size() - 13);
        std::vector<CsvRow> got;
        if (std::string(name).ends_with(".csv")) {
            for (const CsvRow& row : csvRecords(dir.file(name))) got.push_back({row[0], row[1], row[2]});
        } else {
            for (const JsonObject& object : jsonRecords(dir.file(name)))
                got.push_back({*object.at("file"), *object.at("status"), object.at("message").value_or("")});
        }
        // The workbook after the error has no record, and the stopping one has a status used for a
        // stopped run, unlike the "ошибка проверки" that the keep-going test expects for the same
        // file.
        EXPECT_EQ(got, (std::vector<CsvRow>{{path("clean/one.xls"), "чисто", ""},
                                            {path("no-checks.xlsx"), "проверка прервана", error}}));
    }
}

// --keep-going: a form whose check ends in an error is told on standard error and in the summary,
// and the forms after it are checked; the exit status still says that one failed.
TEST_F(SummaryTest, KeepGoingChecksTheFormsAfterAFailedOne) {
    for (const char* option : {"-k", "--keep-going"}) {
        for (const char* name : {"дальше.csv", "дальше.json"}) {
            SCOPED_TRACE(std::string(option) + " " + name);
            const Outcome o = run({option, "--summary", path(name), path("clean/one.xls"), path("no-checks.xlsx"),
                                   path("unknown.xlsx"), path("clean/two.XLT")});
            // The error outranks everything after it: neither the unknown form nor the clean one
            // that follows brings the status back down.
            EXPECT_EQ(o.status, kBatchError) << o.err;
            EXPECT_EQ(fileLines(o.out), (std::vector<std::string>{path("clean/one.xls"), path("no-checks.xlsx"),
                                                                  path("unknown.xlsx"), path("clean/two.XLT")}));
            // Standard error ends its lines with a bare LF, while lines() splits on CR LF and
            // would fail on it, so the ends are converted first.
            const std::vector<std::string> errLines = lines(std::regex_replace(o.err, std::regex("\n"), "\r\n"));
            ASSERT_EQ(errLines.size(), 2u) << o.err;
            // With more forms to come, the error line has to name its workbook; the summary below
            // keeps the same message without the name, which stands in the first column.
            EXPECT_EQ(errLines[0], "terv-check: " + path("no-checks.xlsx") + ": Таблица \"T_Check\" не найдена в книге.");
            EXPECT_EQ(errLines[1].rfind("terv-check: " + path("unknown.xlsx") + ": Код формы «1234567»", 0), 0u) << errLines[1];
            std::vector<CsvRow> got;
            if (std::string(name).ends_with(".csv")) {
                for (const CsvRow& row : csvRecords(dir.file(name))) got.push_back({row[0], row[1], row[2], row[3]});
            } else {
                for (const JsonObject& object : jsonRecords(dir.file(name)))
                    got.push_back({*object.at("file"), *object.at("status"), object.at("message").value_or(""),
                                   object.at("formCode").value_or("")});
            }
            ASSERT_EQ(got.size(), 4u);
            EXPECT_EQ(got[0], (CsvRow{path("clean/one.xls"), "чисто", "", "0606024"}));
            EXPECT_EQ(got[1], (CsvRow{path("no-checks.xlsx"), "ошибка проверки", "Таблица \"T_Check\" не найдена в книге.", ""}));
            EXPECT_EQ(got[2][1], "неизвестный документ");
            EXPECT_EQ(got[3], (CsvRow{path("clean/two.XLT"), "чисто", "", "0606024"}));
        }
    }
    // The option is an option only before "--".
    const Outcome asPath = run({path("clean/one.xls"), "--", "-k"});
    // After "--" the "-k" is a path to a file that is not there, which counts as an unknown
    // document: hence findings instead of a clean run, and a second section.
    EXPECT_EQ(asPath.status, kBatchFindings) << asPath.err;
    EXPECT_EQ(fileLines(asPath.out).size(), 2u);
}

TEST_F(SummaryTest, ASummaryThatCannotBeWrittenStopsTheRunBeforeAnyCheck) {
    // The name has an accepted extension, so the arguments pass and the failure comes from opening
    // the file.
    fs::create_directories(dir.file("s.csv"));
    const std::string report = path("report.txt");
    const Outcome o = run({"-o", report, "--summary", path("s.csv"), path("clean")});
    EXPECT_EQ(o.status, kBatchError);
    EXPECT_EQ(o.err, "terv-check: Не удаётся открыть файл сводки \"" + path("s.csv") + "\": по этому пути находится папка.\n");
    // The summary has to be opened before the report is created; in the opposite order an empty
    // report would be left behind, or an earlier one lost.
    EXPECT_FALSE(fs::exists(dir.file("report.txt"))) << "nothing was checked";

    const Outcome txt = run({"-o", report, "--summary", path("s.txt"), path("clean")});
    EXPECT_EQ(txt.status, kBatchError);
    EXPECT_FALSE(fs::exists(dir.file("report.txt")));
    EXPECT_FALSE(fs::exists(dir.file("s.txt")));

    // Two outputs into one file would overwrite each other, so the run is refused while neither
    // has been created.
    const Outcome same = run({"-o", path("same.csv"), "--summary", path("same.csv"), path("clean")});
    EXPECT_EQ(same.status, kBatchError);
    EXPECT_EQ(same.err, "terv-check: сводка и отчёт не могут быть одним файлом: \"" + path("same.csv") + "\" и \"" +
                            path("same.csv") + "\"\n");
    EXPECT_FALSE(fs::exists(dir.file("same.csv")));
}

// A report with its clock lines' digits blanked: runs a second apart compare alike.
std::string withoutTimes(const std::string& report) {
    // A time such as 12:34:56 or a dotted date with a four-digit year becomes a single "#",
    // wherever it stands. Other digits stay, so differences in counts or codes still show.
    static const std::regex digits("\\d\\d:\\d\\d:\\d\\d|\\d\\d\\.\\d\\d\\.\\d{4}");
    return std::regex_replace(report, digits, "#");
}

// Each write of a run with a report and a summary made to fail in turn, as a full disk fails it:
// the summary is always a whole file (the CSV whole records, the JSON an array a reader takes),
// the report whole sections, and when the report is what failed the summary says the run stopped.
TEST_F(SummaryTest, AFailedWriteLeavesAWholeSummaryAndAWholeReport) {
    const std::vector<std::string> forms = {path("clean/one.xls"), path("unknown.xlsx"), path("clean/two.XLT")};
    const std::string report = path("report.txt");
    // The empty fourth element is a place for the summary's path, filled in through args[3] for
    // each format. The forms come after it, so that index must keep pointing at the value of
    // --summary.
    std::vector<std::string> args = {"-o", report, "--summary", ""};
    args.insert(args.end(), forms.begin(), forms.end());
    for (const char* name : {"сводка.csv", "сводка.json"}) {
        SCOPED_TRACE(name);
        args[3] = path(name);
        // A run without failures comes first and gives the full report that each cut-short one is
        // compared with.
        ASSERT_EQ(run(args).status, kBatchFindings);
        const std::string whole = withoutTimes(testsupport::readBytes(dir.file("report.txt")));
        const bool csv = std::string(name).ends_with(".csv");
        bool reportFailed = false, summaryFailed = false;
        // The limit only keeps the loop finite. It normally ends at the first number greater than
        // the count of writes the run makes, when nothing fails any more.
        for (int failing = 1; failing <= 40; ++failing) {
            SCOPED_TRACE("write " + std::to_string(failing) + " fails");
            // Both files are removed first, so that a file found after the run was written by this
            // run and not by an earlier round.
            fs::remove(dir.file("report.txt"));
            fs::remove(dir.file(name));
            platform::failOutputWriteAfter(failing);
            const Outcome o = run(args);
            // The setting outlives the run, so it is cleared at once; otherwise it could hit a
            // later write that has nothing to do with this round.
            platform::failOutputWriteAfter(0);
            if (o.status != kBatchError) {
                EXPECT_EQ(o.status, kBatchFindings) << o.err;
                break;  // the run makes fewer writes than this
            }
            EXPECT_NE(o.err.find("на диске нет места"), std::string::npos) << o.err;

            // The report: the whole run's first sections, nothing cut.
            const std::string got =
                fs::exists(dir.file("report.txt")) ? withoutTimes(testsupport::readBytes(dir.file("report.txt"))) : "";
            // The report must be a beginning of the full one. If it were longer, substr would
            // return the whole text and the comparison would fail too.
            EXPECT_EQ(whole.substr(0, got.size()), got);
            EXPECT_TRUE(got.empty() || got.ends_with("\r\n\r\n\r\n\r\n")) << "ends inside a section";

            if (!fs::exists(dir.file(name))) {
                summaryFailed = true;  // its first piece did not fit: nothing was checked
                EXPECT_TRUE(got.empty());
                continue;
            }
            std::vector<std::string> statuses;
            if (csv) {
                const std::string bytes = testsupport::readBytes(dir.file(name));
                // A record cut in the middle would lack the line end here or some of the ten
                // fields below.
                EXPECT_TRUE(bytes.ends_with("\r\n"));
                for (const CsvRow& row : csvRecords(dir.file(name))) {
                    EXPECT_EQ(row.size(), 10u);
                    statuses.push_back(row[1]);
                }
            } else {
                for (const JsonObject& object : jsonRecords(dir.file(name))) statuses.push_back(*object.at("status"));
            }
            // The error text tells which of the two files failed. With the report lost, the
            // summary can still take a last record saying the run stopped; with the summary lost,
            // that record has nowhere to go and must not appear.
            if (o.err.find("файл отчёта") != std::string::npos) {
                reportFailed = true;
                ASSERT_FALSE(statuses.empty());
                EXPECT_EQ(statuses.back(), "проверка прервана");
            } else {
                summaryFailed = true;
                EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "проверка прервана"), 0);
            }
        }
        // Guards the loop itself: if it ended early, or only one file's writes were ever hit, the
        // checks above would pass without having covered both cases.
        EXPECT_TRUE(reportFailed && summaryFailed) << "both files' writes were made to fail";
    }
}

// The built executable as a user runs it: the folder argument, the exit status, the help.
using ToolRun = testsupport::ProgramRun;

// Starts a separate process, so settings made inside the test program, such as the failing write,
// do not reach it.
ToolRun runTool(const std::vector<std::string>& args) { return testsupport::runProgram(TERV_CHECK_EXECUTABLE, args); }

TEST_F(BatchModeTest, TheExecutableChecksAFolderAndSaysWhatItFound) {
    const ToolRun findings = runTool({path("forms")});
    EXPECT_EQ(findings.status, kBatchFindings) << findings.err;
    EXPECT_EQ(fileLines(findings.out).size(), 3u);
    // Compares the very first line, so anything printed ahead of the first section fails.
    EXPECT_EQ(findings.out.substr(0, findings.out.find("\r\n")), "Файл: " + path("forms/a-clean.xlsx"));

    const ToolRun clean = runTool({path("clean")});
    EXPECT_EQ(clean.status, kBatchClean) << clean.err;
    EXPECT_EQ(fileLines(clean.out).size(), 2u);

    // The summary and the reason on standard error, through the program's own streams and files.
    testsupport::writeBytes(dir.file("text.xlsx"), "не книга");
    const ToolRun summarised = runTool({"--summary", path("сводка.csv"), path("clean"), path("text.xlsx")});
    EXPECT_EQ(summarised.status, kBatchFindings) << summarised.err;
    EXPECT_EQ(summarised.err, "terv-check: " + path("text.xlsx") +
                                  ": Файл не является книгой Excel (.xlsx, .xls или .xlt) или таблицей OpenDocument (.ods)\n");
    EXPECT_EQ(std::count(summarised.err.begin(), summarised.err.end(), '\n'), 1) << summarised.err;
    const auto records = csvRecords(dir.file("сводка.csv"));
    ASSERT_EQ(records.size(), 3u);
    // Records follow the order of the arguments: the two workbooks of "clean" are 0 and 1, and the
    // text file is 2.
    EXPECT_EQ(records[2][1], "не книга");

    const ToolRun broken = runTool({path("clean"), path("no-checks.xlsx")});
    EXPECT_EQ(broken.status, kBatchError);
    EXPECT_EQ(fileLines(broken.out).size(), 3u) << "the sections written before the error stay";
    EXPECT_NE(broken.err, "");
}

// A folder holding the same forms saved by LibreOffice as .xls, .xlsx and .ods: every file is
// listed, and the sections of one form differ only in the lines that name the file and the time.
TEST_F(BatchModeTest, TheExecutableChecksEveryFormatOfAFolderAlike) {
    const fs::path fixtures = fs::u8path(TERV_FIXTURES);
    fs::create_directories(dir.file("saved"));
    // The files come from two folders and land in one, so their names must stay distinct: with
    // copy_options::none a name that is already there is an error, not a silent overwrite.
    for (const char* file : {"xls/form-recognised.xls", "ods/form-recognised.xlsx", "ods/form-recognised.ods",
                             "xls/form-number-code.xls", "ods/form-number-code.ods"})
        fs::copy_file(fixtures / fs::u8path(file), dir.file("saved") / fs::u8path(file).filename(),
                      fs::copy_options::none);
    const ToolRun run = runTool({path("saved")});
    EXPECT_EQ(run.status, kBatchFindings) << run.err;
    const std::vector<std::string> files{path("saved/form-number-code.ods"), path("saved/form-number-code.xls"),
                                         path("saved/form-recognised.ods"), path("saved/form-recognised.xls"),
                                         path("saved/form-recognised.xlsx")};
    // Fatal, because the sections below are compared by number: 0 and 1 are the form with a number
    // code, 2 to 4 the recognised one.
    ASSERT_EQ(fileLines(run.out), files);

    std::vector<std::string> sections(files.size());
    std::size_t section = 0;
    for (const std::string& line : lines(run.out)) {
        // The first file's line leaves the counter at 0 and each later one moves it on, so five
        // files fill sections 0 to 4 and the index stays within the vector.
        if (line.rfind("Файл: ", 0) == 0 && line != "Файл: " + files[0]) ++section;
        if (line.rfind("Файл: ", 0) == 0 || line.rfind("Дата: ", 0) == 0 || line.rfind("Проверка завершена: ", 0) == 0)
            continue;
        sections[section] += line + "\n";
    }
    EXPECT_EQ(sections[1], sections[0]);
    EXPECT_EQ(sections[3], sections[2]);
    EXPECT_EQ(sections[4], sections[2]);
    // Equal sections could also be equally empty; a known failed check shows that the forms were
    // really evaluated.
    EXPECT_NE(sections[2].find("Раздел 2: контрольная сумма\n"), std::string::npos) << sections[2];
}

// Forms LibreOffice saved under calculation settings of their own (letter case told apart, or
// criteria that match a part of a cell; tests/formulas/differential/make-settings-fixtures): the
// executable reports the failed checks LibreOffice computes under them, and finds every saved
// value as the formulas give it.
class CalculationSettingsForm : public ::testing::TestWithParam<const char*> {};

TEST_P(CalculationSettingsForm, FailsTheChecksLibreOfficeFailsUnderTheFilesSettings) {
    const std::string file = std::string(TERV_SETTINGS_FIXTURES) + "/" + GetParam() + ".ods";
    // A file that cannot be opened yields no lines, and the size check below then reports the
    // missing expectation instead of comparing with nothing.
    std::ifstream in(fs::u8path(file + ".expected"));
    std::vector<std::string> expected;
    for (std::string line; std::getline(in, line);) expected.push_back(line);
    ASSERT_GE(expected.size(), 3u) << "the expectation of " << GetParam() << " is missing";

    const ToolRun run = runTool({"--", file});
    EXPECT_EQ(run.status, kBatchFindings) << run.err;
    std::vector<std::string> section;
    for (const std::string& line : lines(run.out)) {
        // Blank lines are skipped along with those naming the file and the times, so an
        // ".expected" file must hold the remaining report lines only, in report order and without
        // blank ones.
        if (line.empty() || line.rfind("Файл: ", 0) == 0 || line.rfind("Дата: ", 0) == 0 || line.rfind("Проверка завершена: ", 0) == 0)
            continue;
        section.push_back(line);
    }
    EXPECT_EQ(section, expected);
}

INSTANTIATE_TEST_SUITE_P(Forms, CalculationSettingsForm, ::testing::Values("form-case-sensitive", "form-part-of-cell"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             // GoogleTest allows only letters, digits and underscores in a
                             // parameter's name, so "form-case-sensitive" becomes
                             // "form_case_sensitive".
                             for (const char* c = info.param; *c; ++c) name += *c == '-' ? '_' : *c;
                             return name;
                         });

TEST(BatchModeHelp, ExplainsBothModes) {
    const ToolRun run = runTool({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("terv-check [-k] [-o ОТЧЁТ] [--summary СВОДКА] [--] ПУТЬ..."), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("-k, --keep-going"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("terv-check --sql"), std::string::npos) << run.out;
    // The literals around the version macro are joined at compile time, so the version must be a
    // string literal, and the help has to begin with it.
    EXPECT_EQ(run.out.rfind("terv-check " TERV_VERSION_TEXT " — ", 0), 0u) << "the version comes first: " << run.out;
    EXPECT_NE(run.out.find("terv-check --version"), std::string::npos) << run.out;
}

// Scripts and installers read the version from this one line; nothing else goes to either stream.
TEST(BatchModeHelp, VersionIsOneLineAndChecksNothing) {
    const ToolRun run = runTool({"--version"});
    EXPECT_EQ(run.status, 0);
    // An exact comparison: the line ends with a bare LF, unlike the CR LF of the report.
    EXPECT_EQ(run.out, "terv-check " TERV_VERSION_TEXT "\n");
    EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace terv::cli
