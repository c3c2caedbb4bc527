/*
 * Checks how a run's findings become a summary in CSV or JSON. A SectionSummary is turned into a
 * SummaryLine by summaryLineOf, csvRecord and jsonObject write that line as text, and SummaryFile
 * puts such lines into a file that is whole after each addition. Expected text is mostly compared
 * byte for byte, and the escaping cases are also read back through the strict readers of
 * summary_reader.h, which catches output that matches an expectation but would be misread. The
 * file tests read the summary while it is still open, so they depend on each line reaching the
 * disk before add returns.
 */
#include "cli/summary_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/cli/summary_reader.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_dir.h"

namespace terv::cli {
namespace {

using summarytest::JsonArrayReader;
using summarytest::readCsv;
using testsupport::readBytes;
using testsupport::TempDir;

// Leaves the remaining fields at their defaults, which the tests expect as empty CSV fields and
// JSON nulls.
SummaryLine lineFor(const std::string& file) {
    SummaryLine line;
    line.file = file;
    line.status = kStatusUnknown;
    return line;
}

// One text with its expected form in both formats. The two optional members are positional, so a
// case that differs only in the spreadsheet passes std::nullopt for readBack before giving
// csvShown.
struct TextCase {
    const char* what;
    std::string text;
    std::string csvField;    // as the file holds it
    std::string jsonString;  // as the file holds it
    std::optional<std::string> readBack = std::nullopt;  // what a reader gets, when it is not `text`
    // What a spreadsheet shows, when it is not readBack: a control character is written visibly,
    // so that no field can begin a record or cut one.
    std::optional<std::string> csvShown = std::nullopt;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TextCase. Without it a failure would print the struct as raw bytes instead of the case's name.
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.what; }

class SummaryTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(SummaryTextTest, IsWrittenSoThatItReadsBackUnchanged) {
    const TextCase& c = GetParam();
    const SummaryLine line = lineFor(c.text);

    const std::string record = csvRecord(line);
    // The status is followed by eight empty fields, which with the file and the status makes the
    // ten columns checked below.
    EXPECT_EQ(record, c.csvField + ";неизвестный документ;;;;;;;;\r\n");
    const auto rows = summarytest::asSpreadsheetShows(readCsv(record));
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), 10u);
    const std::string readBack = c.readBack.value_or(c.text);
    // The expectation falls back from csvShown to readBack to text. For "a\nb.xlsx" the
    // spreadsheet shows a visible \n while JSON gives back the real line feed; for the byte 0xFF
    // both give the replacement character, so readBack serves them both.
    EXPECT_EQ(rows[0][0], c.csvShown.value_or(readBack));
    // The length 5 is needed because the set itself holds a NUL, at which a plain literal would
    // end and leave NUL unsearched. The first hit must be the CR of the closing CR LF, two bytes
    // before the end.
    EXPECT_EQ(record.find_first_of(std::string("\r\n\f\t\0", 5)), record.size() - 2) << "only the record's own end";

    const std::string object = jsonObject(line);
    // Cuts the object off before its second key, so only the encoding of the file name is compared
    // here.
    EXPECT_EQ(object.substr(0, object.find(", \"status\"")), "{\"file\": " + c.jsonString);
    // The reader accepts only an array, so the single object is put in brackets.
    const auto objects = JsonArrayReader("[" + object + "]").read();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].at("file"), readBack);
}

// Texts beginning with =, + or @, or with a minus and no number, are expected as the formula
// ="TEXT", so that a spreadsheet shows them and does not compute them. Quotes are then doubled
// twice, once for the formula's string and once for the CSV field: each quote in the HYPERLINK
// case becomes four. The NUL case passes its length, 8, because the literal would otherwise stop
// after "a".
INSTANTIATE_TEST_SUITE_P(
    Texts, SummaryTextTest,
    ::testing::Values(
        TextCase{"plain", "/формы/а.xlsx", "/формы/а.xlsx", "\"/формы/а.xlsx\""},
        TextCase{"empty", "", "", "\"\""},
        TextCase{"separator", "a;b.xlsx", "\"a;b.xlsx\"", "\"a;b.xlsx\""},
        TextCase{"quotes", "«x» \"y\".xlsx", "\"«x» \"\"y\"\".xlsx\"", "\"«x» \\\"y\\\".xlsx\""},
        TextCase{"line feed", "a\nb.xlsx", "a\\nb.xlsx", "\"a\\nb.xlsx\"", std::nullopt, "a\\nb.xlsx"},
        TextCase{"carriage return", "a\rb.xlsx", "a\\rb.xlsx", "\"a\\rb.xlsx\"", std::nullopt, "a\\rb.xlsx"},
        TextCase{"CR LF", "a\r\nb.xlsx", "a\\r\\nb.xlsx", "\"a\\r\\nb.xlsx\"", std::nullopt, "a\\r\\nb.xlsx"},
        TextCase{"form feed", "a\fb.xlsx", "a\\u000cb.xlsx", "\"a\\u000cb.xlsx\"", std::nullopt, "a\\u000cb.xlsx"},
        TextCase{"NUL", std::string("a\0b.xlsx", 8), "a\\u0000b.xlsx", "\"a\\u0000b.xlsx\"", std::nullopt,
                 "a\\u0000b.xlsx"},
        TextCase{"line separator U+2028", "a\u2028b.xlsx", "a\\u2028b.xlsx", "\"a\\u2028b.xlsx\"", std::nullopt,
                 "a\\u2028b.xlsx"},
        TextCase{"next line U+0085", "a\u0085b.xlsx", "a\\u0085b.xlsx", "\"a\\u0085b.xlsx\"", std::nullopt,
                 "a\\u0085b.xlsx"},
        TextCase{"leading space", " a.xlsx", "\" a.xlsx\"", "\" a.xlsx\""},
        TextCase{"trailing space", "a.xlsx ", "\"a.xlsx \"", "\"a.xlsx \""},
        TextCase{"tab and other control characters", "\ta\x01\x1F\x7F.xlsx", "\\ta\\u0001\\u001f\\u007f.xlsx",
                 "\"\\ta\\u0001\\u001f\\u007f.xlsx\"", std::nullopt, "\\ta\\u0001\\u001f\\u007f.xlsx"},
        TextCase{"a formula", "=HYPERLINK(\"http://x\";\"y\")", "\"=\"\"=HYPERLINK(\"\"\"\"http://x\"\"\"\";\"\"\"\"y\"\"\"\")\"\"\"",
                 "\"=HYPERLINK(\\\"http://x\\\";\\\"y\\\")\""},
        TextCase{"a plus", "+7 (495) 000-00-00", "\"=\"\"+7 (495) 000-00-00\"\"\"", "\"+7 (495) 000-00-00\""},
        TextCase{"a minus", "- нет -", "\"=\"\"- нет -\"\"\"", "\"- нет -\""},
        TextCase{"an at sign", "@SUM(1)", "\"=\"\"@SUM(1)\"\"\"", "\"@SUM(1)\""},
        TextCase{"backslashes of a Windows path", "C:\\Формы\\а.xls", "C:\\Формы\\а.xls", "\"C:\\\\Формы\\\\а.xls\""},
        TextCase{"a byte that is not UTF-8", "Отчёт \xFF.xlsx", "Отчёт \xEF\xBF\xBD.xlsx", "\"Отчёт \xEF\xBF\xBD.xlsx\"",
                 "Отчёт \xEF\xBF\xBD.xlsx"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return testsupport::caseName(info.param.what); });

// Sets what a finished check reports. The fault, the reason, checkError and the counts of computed
// values keep their defaults, and tests that need them set them afterwards.
checking::SectionSummary section(std::string file, std::string code, bool recognised, int failed, std::string formName = {},
                                 std::string organisation = {}) {
    checking::SectionSummary s;
    s.file = std::move(file);
    s.formCode = std::move(code);
    s.recognised = recognised;
    s.failedChecks = failed;
    s.formName = std::move(formName);
    s.organisation = std::move(organisation);
    return s;
}

// A section with no form code. Without a fault the expected status is «неизвестный документ»; with
// one, the fault decides the status, and the reason becomes the message either way.
checking::SectionSummary unrecognised(std::string file, std::optional<workbookdb::WorkbookFault> fault, std::string reason) {
    checking::SectionSummary s = section(std::move(file), "", false, 0);
    s.fault = fault;
    s.reason = std::move(reason);
    return s;
}

TEST(SummaryLine, SaysWhatTheRunFoundForEachKindOfWorkbook) {
    const checking::SectionSummary clean = section("/a.xlsx", "0606024", true, 0, "Форма: Ф", "Организация: О");
    const checking::SectionSummary findings = section("/b.xlsx", "0606021", true, 3, "Форма: Г");
    const checking::SectionSummary unknown = unrecognised("/c.xlsx", std::nullopt, "Код формы «606024» не входит в число кодов");
    const checking::SectionSummary unreadable = unrecognised("/d.xlsx", workbookdb::WorkbookFault::Missing, "Файл не найден");
    // Recognised and with one failed check, yet checkError takes precedence: the expected record
    // has neither the form code nor the count. The message also gains a full stop that the error
    // text lacks, and is quoted because it holds quotes.
    checking::SectionSummary failed = section("/e.xlsx", "0606024", true, 1, "Форма: Ф");
    failed.checkError = "Таблица \"T_Check\" не найдена в книге";

    // The code as the text ="0606024": a spreadsheet would show the number 606024.
    EXPECT_EQ(csvRecord(summaryLineOf(clean)), "/a.xlsx;чисто;;\"=\"\"0606024\"\"\";Форма: Ф;Организация: О;0;0;0;0\r\n");
    // No organisation was given, so its field is empty, but its separator stays and the count 3
    // remains in the seventh column.
    EXPECT_EQ(csvRecord(summaryLineOf(findings)), "/b.xlsx;ошибки;;\"=\"\"0606021\"\"\";Форма: Г;;3;0;0;0\r\n");
    // The counts are empty here and not 0, which keeps a workbook that was never checked apart
    // from one checked without findings.
    EXPECT_EQ(csvRecord(summaryLineOf(unknown)), "/c.xlsx;неизвестный документ;Код формы «606024» не входит в число кодов;;;;;;;\r\n");
    EXPECT_EQ(csvRecord(summaryLineOf(unreadable)), "/d.xlsx;файл не найден;Файл не найден;;;;;;;\r\n");
    // A form checked by the values its formulas give counts them, in the columns after «Ошибок».
    checking::SectionSummary computed = findings;
    // Three different numbers, so that two swapped columns would show.
    computed.missingValues = 7;
    computed.staleValues = 2;
    computed.uncomputedCells = 1;
    EXPECT_EQ(csvRecord(summaryLineOf(computed)), "/b.xlsx;ошибки;;\"=\"\"0606021\"\"\";Форма: Г;;3;7;2;1\r\n");
    EXPECT_TRUE(jsonObject(summaryLineOf(computed)).ends_with("\"failedChecks\": 3, \"missingValues\": 7, \"staleValues\": 2, \"uncomputedCells\": 1}"));
    // A form whose check broke off says so, and none of its half-read fields.
    EXPECT_EQ(csvRecord(summaryLineOf(failed)),
              "/e.xlsx;ошибка проверки;\"Таблица \"\"T_Check\"\" не найдена в книге.\";;;;;;;\r\n");

    // In JSON the code is a string and keeps its leading zero without the formula wrapping that
    // CSV needs, while the counts are bare numbers.
    EXPECT_EQ(jsonObject(summaryLineOf(clean)),
              "{\"file\": \"/a.xlsx\", \"status\": \"чисто\", \"message\": null, \"formCode\": \"0606024\", "
              "\"formName\": \"Форма: Ф\", \"organisation\": \"Организация: О\", \"failedChecks\": 0, "
              "\"missingValues\": 0, \"staleValues\": 0, \"uncomputedCells\": 0}");
    // What CSV leaves empty is null in JSON, with each key still present, so every object has the
    // same ten keys.
    EXPECT_EQ(jsonObject(summaryLineOf(unreadable)),
              "{\"file\": \"/d.xlsx\", \"status\": \"файл не найден\", \"message\": \"Файл не найден\", "
              "\"formCode\": null, \"formName\": null, \"organisation\": null, \"failedChecks\": null, "
              "\"missingValues\": null, \"staleValues\": null, \"uncomputedCells\": null}");
}

// Each thing a reader finds wrong with a file has a status of its own, so that a summary can be
// sorted by what to ask of the office that sent the file.
TEST(SummaryLine, NamesWhatIsWrongWithTheFileInItsStatus) {
    using workbookdb::WorkbookFault;
    const std::vector<std::pair<WorkbookFault, std::string>> cases = {
        {WorkbookFault::Missing, "файл не найден"},     {WorkbookFault::Unreadable, "файл не читается"},
        {WorkbookFault::NotWorkbook, "не книга"},       {WorkbookFault::Protected, "защищена паролем"},
        {WorkbookFault::OldFormat, "старый формат"},    {WorkbookFault::Damaged, "повреждена"},
        {WorkbookFault::Refused, "отклонена"},
    };
    for (const auto& [fault, status] : cases) {
        // The reason arrives as the message unchanged, without the full stop that a broken-off
        // check's error receives.
        const SummaryLine line = summaryLineOf(unrecognised("/x.xls", fault, "Причина"));
        EXPECT_EQ(line.status, status);
        EXPECT_EQ(line.message, "Причина");
        EXPECT_FALSE(line.recognised);
    }
}

TEST(SummaryFormat, IsChosenByTheExtension) {
    struct Case {
        const char* path;
        std::optional<SummaryFormat> format;
    };
    // Only the last extension counts and its letter case does not: "s.csv.txt" is refused and
    // "ИТОГ.CSV" accepted. A bare "csv" has no extension, and "s.jsonl" shows that a matching
    // beginning is not enough.
    const std::vector<Case> cases = {
        {"сводка.csv", SummaryFormat::Csv},   {"D:\\Сводки\\ИТОГ.CSV", SummaryFormat::Csv},
        {"out/s.json", SummaryFormat::Json},  {"s.Json", SummaryFormat::Json},
        {"s.txt", std::nullopt},              {"s.csv.txt", std::nullopt},
        {"csv", std::nullopt},                {"s.jsonl", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(summaryFormatFor(c.path), c.format) << c.path;
}

TEST(SummaryFile, ACsvFileIsCompleteAfterEveryLine) {
    TempDir dir;
    const std::filesystem::path path = dir.file("сводка.csv");
    SummaryFile summary(dir.utf8("сводка.csv"), SummaryFormat::Csv);
    // The three bytes in front are the UTF-8 byte order mark, by which Excel recognises the
    // encoding; without it the Cyrillic headings could be read in a local code page. The ten
    // headings match the ten fields of a record.
    const std::string head = "\xEF\xBB\xBF" "Файл;Результат;Сообщение;Код формы;Форма;Организация;Ошибок;Значений не было;Значений не совпало;Не вычислено\r\n";
    EXPECT_EQ(readBytes(path), head);
    summary.add(lineFor("/a.xlsx"));
    // Read before close, so a line still held in a buffer would fail here. A run that is cut short
    // thus leaves the records added so far.
    EXPECT_EQ(readBytes(path), head + "/a.xlsx;неизвестный документ;;;;;;;;\r\n");
    summary.add(lineFor("/b;c.xlsx"));
    summary.close();
    // The second name is quoted because it holds the separator, and close adds nothing after the
    // last record.
    EXPECT_EQ(readBytes(path), head + "/a.xlsx;неизвестный документ;;;;;;;;\r\n\"/b;c.xlsx\";неизвестный документ;;;;;;;;\r\n");
}

TEST(SummaryFile, AJsonFileIsAClosedArrayAfterEveryLine) {
    TempDir dir;
    const std::filesystem::path path = dir.file("сводка.json");
    // The old content is far longer than the empty array, so opening without truncating would
    // leave x's behind the closing bracket.
    testsupport::writeBytes(path, std::string(5000, 'x'));  // written anew
    SummaryFile summary(dir.utf8("сводка.json"), SummaryFormat::Json);
    // Already valid JSON before the first line is added, so a run that finds nothing leaves a
    // readable file.
    EXPECT_EQ(readBytes(path), "[\n]\n");
    EXPECT_TRUE(JsonArrayReader(readBytes(path)).read().empty());

    const std::string a = "{\"file\": \"/a.xlsx\", \"status\": \"неизвестный документ\", \"message\": null, "
                          "\"formCode\": null, \"formName\": null, \"organisation\": null, \"failedChecks\": null, "
              "\"missingValues\": null, \"staleValues\": null, \"uncomputedCells\": null}";
    summary.add(lineFor("/a.xlsx"));
    // The end of the array is written after every line, so the next add has to put a comma and its
    // object where "\n]\n" stood.
    EXPECT_EQ(readBytes(path), "[\n  " + a + "\n]\n");
    summary.add(lineFor("/b.xlsx"));
    summary.add(lineFor("/c.xlsx"));
    const auto objects = JsonArrayReader(readBytes(path)).read();
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[2].at("file"), "/c.xlsx");
    // The 6 extra bytes are the four of "[\n  " before the first object and the two of ",\n" after
    // it.
    EXPECT_EQ(readBytes(path).substr(0, a.size() + 6), "[\n  " + a + ",\n");
    summary.close();
    // Closing must not end the array a second time; the reader refuses any text after it.
    EXPECT_EQ(JsonArrayReader(readBytes(path)).read().size(), 3u);
}

TEST(SummaryFile, AFileThatCannotBeMadeIsNamedWithTheReason) {
    TempDir dir;
    // A folder under the summary's own name makes opening fail whatever rights the user running
    // the test has.
    std::filesystem::create_directory(dir.file("s.csv"));
    try {
        SummaryFile summary(dir.utf8("s.csv"), SummaryFormat::Csv);
        // Without this the test would pass when the constructor does not throw.
        FAIL() << "a folder was opened as the summary";
    } catch (const platform::FileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Не удаётся открыть файл сводки \"" + dir.utf8("s.csv") + "\": по этому пути находится папка");
    }
}

}  // namespace
}  // namespace terv::cli
