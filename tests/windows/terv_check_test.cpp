// terv-check.exe as a Windows user runs it: a folder of .xlsx, .xls and .xlt workbooks whose
// path holds spaces and Cyrillic letters, given on a UTF-16 command line. The sections are the
// ones the Linux build writes for the same workbooks (paths aside); the report file is in code
// page 1251, standard output in UTF-8.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/text_file.h"
#include "tests/support/system.h"
#include "tests/support/temp_dir.h"
#include "tests/windows/win32_helpers.h"

namespace terv {
namespace {

namespace fs = std::filesystem;
using testsupport::readBytes;
using testsupport::TempDir;
using testsupport::writeBytes;
using wintest::utf8;
using wintest::wide;

// A path CMake gave us: a POSIX path when the tests run under Wine, which shows the host's
// root as drive Z:.
fs::path hostPath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return fs::path(wide("Z:" + path)).make_preferred();
    return fs::path(wide(path)).make_preferred();
}

std::wstring quoted(const std::wstring& arg) { return L"\"" + arg + L"\""; }

struct ToolRun {
    DWORD status = 0xFFFFFFFF;
    std::string out;  // standard output, bytes as written
    std::string err;  // standard error, bytes as written
};

// Starts terv-check.exe with a UTF-16 command line and waits for it.
ToolRun runTool(const std::vector<std::wstring>& args, const fs::path& scratch) {
    const fs::path exe = hostPath(TERV_CHECK_EXECUTABLE);
    std::wstring commandLine = quoted(exe.native());
    for (const auto& a : args) commandLine += L" " + quoted(a);

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const fs::path outPath = scratch / L"stdout.txt";
    wintest::Handle out(CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(out.valid());
    const fs::path errPath = scratch / L"stderr.txt";
    wintest::Handle err(CreateFileW(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(err.valid());

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out.get();
    startup.hStdError = err.get();
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    ToolRun run;
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        ADD_FAILURE() << "cannot start " << utf8(exe) << ": error " << GetLastError();
        return run;
    }
    wintest::Handle processHandle(process.hProcess);
    wintest::Handle threadHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &run.status);
    out.reset();
    err.reset();
    run.out = readBytes(outPath);
    run.err = readBytes(errPath);
    return run;
}

std::vector<std::string> splitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
    return lines;
}

const char* const kBanner[] = {"******************************************************************",
                               "***      Ошибка №1: Неизвестный документ!!!           ***",
                               "******************************************************************"};

struct Section {
    std::string file;                 // relative to the checked folder
    std::vector<std::string> middle;  // the lines between the date and the end-of-check line
};

// What the Linux build writes for the same folder.
std::vector<Section> expectedSections() {
    const std::vector<std::string> banner(std::begin(kBanner), std::end(kBanner));
    return {
        {"form-number-code.xls", banner},
        {"form-with-errors.xlsx",
         {"Форма: Сведения о производстве тепловой энергии", "Организация: МУП «Гортеплосеть»",
          "Раздел 1: заполнен код по ОКПО", "Раздел 2: отпуск тепла не превышает выработку"}},
        {"form-without-errors.xlsx",
         {"Форма: Сведения об использовании топлива", "Организация: ООО «Котельная №3»",
          "Ошибки в документе не найдены."}},
        {"unknown-document.xlsx", banner},
        {"Вложенная папка\\form-recognised.xls",
         {"Форма: Сведения о численности и оплате труда", "Организация: ООО «Ромашка»",
          "Раздел 1: графа 3 не меньше графы 4", "Раздел 2: контрольная сумма",
          "Раздел 2: строка 01 должна быть равна сумме строк 02–05"}},
        {"Вложенная папка\\form-template.xlt",
         {"Форма: Сведения о численности и оплате труда", "Организация: ", "Ошибки в документе не найдены."}},
        {"заметки.xls", banner},
    };
}

// Compares a whole report; the clock lines must have the Russian regional format.
void expectSections(const std::string& text, const std::string& folder, const std::vector<Section>& sections) {
    const std::vector<std::string> lines = splitCrLf(text);
    const std::regex dateLine("Дата: \\d\\d\\.\\d\\d\\.\\d{4}   \\d\\d:\\d\\d:\\d\\d");
    const std::regex endLine("Проверка завершена: \\d\\d:\\d\\d:\\d\\d\\.");
    std::size_t i = 0;
    auto next = [&]() -> std::string { return i < lines.size() ? lines[i++] : std::string("(end of report)"); };
    for (const Section& s : sections) {
        SCOPED_TRACE(s.file);
        EXPECT_EQ(next(), "Файл: " + folder + "\\" + s.file);
        const std::string date = next();
        EXPECT_TRUE(std::regex_match(date, dateLine)) << date;
        for (const std::string& line : s.middle) EXPECT_EQ(next(), line);
        const std::string end = next();
        EXPECT_TRUE(std::regex_match(end, endLine)) << end;
        for (int blank = 0; blank < 3; ++blank) EXPECT_EQ(next(), "");
    }
    EXPECT_EQ(i, lines.size()) << "nothing after the last section";
}

class TervCheckExe : public ::testing::Test {
protected:
    TervCheckExe() {
        fs::create_directories(folder / L"Вложенная папка");
        const fs::path examples = hostPath(TERV_EXAMPLE_FORMS);
        const fs::path fixtures = hostPath(TERV_XLS_FIXTURES);
        for (const wchar_t* name : {L"form-with-errors.xlsx", L"form-without-errors.xlsx", L"unknown-document.xlsx"})
            fs::copy_file(examples / name, folder / name);
        fs::copy_file(fixtures / L"form-number-code.xls", folder / L"form-number-code.xls");
        fs::copy_file(fixtures / L"form-recognised.xls", folder / L"Вложенная папка" / L"form-recognised.xls");
        fs::copy_file(fixtures / L"form-template.xlt", folder / L"Вложенная папка" / L"form-template.xlt");
        writeBytes(folder / L"заметки.xls", "не книга");
    }

    TempDir dir;
    const fs::path folder = dir.file("Проверка форм 2024");
};

TEST_F(TervCheckExe, WritesTheReportFileInCodePage1251) {
    const fs::path report = dir.file("Отчёт о проверке.txt");
    writeBytes(report, "old report, to be replaced\r\n");
    const ToolRun run = runTool({L"-o", report.native(), folder.native()}, dir.path());

    EXPECT_EQ(run.status, 1u) << "failed checks and unknown documents were found";
    EXPECT_EQ(run.out, "") << "with -o nothing goes to the output";
    // Every form not recognised is named on standard error, in UTF-8, with the reason.
    EXPECT_EQ(run.err,
              "terv-check: " + utf8(folder / L"form-number-code.xls") +
                  ": Код формы «606024» не входит в число кодов, которые знает программа\n"
                  "terv-check: " + utf8(folder / L"unknown-document.xlsx") +
                  ": Код формы «1234567» не входит в число кодов, которые знает программа\n"
                  "terv-check: " + utf8(folder / L"заметки.xls") +
                  ": Файл не является книгой Excel (.xlsx, .xls или .xlt) или таблицей OpenDocument (.ods)\n");
    const std::string bytes = readBytes(report);
    // Code page 1251 throughout: the en dash of the .xls fixture is one byte, 0x96.
    EXPECT_NE(bytes.find("02\x96" "05\r\n"), std::string::npos);
    expectSections(testsupport::fromAnsiCodePage(bytes), utf8(folder), expectedSections());
}

TEST_F(TervCheckExe, WritesTheSameSectionsToStandardOutputInUtf8) {
    const ToolRun run = runTool({folder.native()}, dir.path());
    EXPECT_EQ(run.status, 1u);
    expectSections(run.out, utf8(folder), expectedSections());
}

// The summary is made through the wide API like the report: "✓" has no place in code page 1251.
TEST_F(TervCheckExe, WritesTheSummaryWhereverItsNameLeadsInUtf8) {
    const fs::path summary = dir.file("Сводка ✓.csv");
    const ToolRun run = runTool({L"--summary", summary.native(), folder.native()}, dir.path());
    EXPECT_EQ(run.status, 1u) << run.err;
    ASSERT_TRUE(fs::exists(summary)) << run.err;
    const std::string bytes = readBytes(summary);
    const std::string head = "\xEF\xBB\xBF" "Файл;Результат;Сообщение;Код формы;Форма;Организация;Ошибок;Значений не было;Значений не совпало;Не вычислено\r\n";
    EXPECT_EQ(bytes.substr(0, head.size()), head);
    const std::string clean = utf8(folder / L"form-without-errors.xlsx") + ";чисто;;\"=\"\"0609562\"\"\";";
    EXPECT_NE(bytes.find("\r\n" + clean), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("\r\n" + utf8(folder / L"заметки.xls") + ";не книга;"), std::string::npos) << bytes;
    std::size_t records = 0;
    for (std::size_t at = 0; (at = bytes.find("\r\n", at)) != std::string::npos; at += 2) ++records;
    EXPECT_EQ(records, 1u + 7u) << "the header and one record per workbook";
}

// "✓" has no place in code page 1251: a program that took its arguments in that code page
// would look for "?" in the name and report an unknown document.
TEST_F(TervCheckExe, FindsAWorkbookWhoseNameIsOutsideTheAnsiCodePage) {
    const fs::path workbook = folder / L"Котельная ✓ 2024.xlsx";
    fs::copy_file(folder / L"form-without-errors.xlsx", workbook);
    const ToolRun run = runTool({workbook.native()}, dir.path());

    EXPECT_EQ(run.status, 0u) << run.out;
    expectSections(run.out, utf8(folder),
                   {{"Котельная ✓ 2024.xlsx",
                     {"Форма: Сведения об использовании топлива", "Организация: ООО «Котельная №3»",
                      "Ошибки в документе не найдены."}}});
}

// While a run holds the report (here this test's own, through the same report file), a second
// terv-check.exe onto it is refused at its start with the reason, and the report keeps what the
// first run wrote; once the first lets go, the second one writes it.
TEST_F(TervCheckExe, ASecondRunOntoAHeldReportIsRefusedAtItsStart) {
    const fs::path report = dir.file("Отчёт.txt");
    const std::string reportPath = utf8(report);
    const fs::path form = folder / L"form-with-errors.xlsx";
    {
        platform::AnsiTextFile first(reportPath, platform::AnsiTextFile::Mode::Create);
        first.writeLines({"Файл: первый запуск", ""});
        const ToolRun second = runTool({L"-o", report.native(), form.native()}, dir.path());
        EXPECT_EQ(second.status, 2u);
        EXPECT_EQ(second.err, "terv-check: Не удаётся открыть файл отчёта \"" + reportPath +
                                  "\": отчёт сейчас пишет другая проверка.\n");
        EXPECT_EQ(readBytes(report), platform::toAnsi("Файл: первый запуск\r\n\r\n"));
    }
    const ToolRun after = runTool({L"-o", report.native(), form.native()}, dir.path());
    EXPECT_EQ(after.status, 1u) << after.err;
    EXPECT_EQ(testsupport::fromAnsiCodePage(readBytes(report)).rfind("Файл: " + utf8(form) + "\r\n", 0), 0u);
}

}  // namespace
}  // namespace terv
