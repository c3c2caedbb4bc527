// The report on Windows: the ANSI code page the system reports (1251 under a Russian locale),
// '?' for what that code page cannot hold, CR LF after every line, no byte-order mark.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "platform/text_file.h"
#include "tests/support/temp_dir.h"
#include "tests/windows/win32_helpers.h"

namespace terv {
namespace {

using platform::AnsiTextFile;
using testsupport::readBytes;
using testsupport::TempDir;

class RussianCodePage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(GetACP(), 1251u) << "the Windows tests must run under Wine with LANG=ru_RU.UTF-8";
    }
};

TEST_F(RussianCodePage, IsTheReportsEncoding) { EXPECT_EQ(platform::ansiCodePageName(), "CP1251"); }

struct EncodingCase {
    const char* utf8;
    const char* cp1251;
};

void PrintTo(const EncodingCase& c, std::ostream* os) { *os << '"' << c.utf8 << '"'; }

class ReportLineEncoding : public RussianCodePage, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(ReportLineEncoding, IsWrittenInCodePage1251) {
    TempDir dir;
    const std::string path = dir.utf8("Errors.txt");
    AnsiTextFile file(path, AnsiTextFile::Mode::Create);
    file.writeLine(GetParam().utf8);
    file.close();
    EXPECT_EQ(readBytes(dir.file("Errors.txt")), std::string(GetParam().cp1251) + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ReportLineEncoding,
    ::testing::Values(
        EncodingCase{"Файл: C:\\Формы\\form.xlsx", "\xD4\xE0\xE9\xEB: C:\\\xD4\xEE\xF0\xEC\xFB\\form.xlsx"},
        // The banner's "№" has its own place in 1251.
        EncodingCase{"***      Ошибка №1: Неизвестный документ!!!           ***",
                     "***      \xCE\xF8\xE8\xE1\xEA\xE0 \xB9"
                     "1: \xCD\xE5\xE8\xE7\xE2\xE5\xF1\xF2\xED\xFB\xE9 \xE4\xEE\xEA\xF3\xEC\xE5\xED\xF2!!!           ***"},
        EncodingCase{"Ёлка, ёж", "\xA8\xEB\xEA\xE0, \xB8\xE6"},
        EncodingCase{"«Отчёт» 5 €", "\xAB\xCE\xF2\xF7\xB8\xF2\xBB 5 \x88"},
        // Not in 1251: one '?' each. No best fit: 'Ā' must not quietly become 'A'.
        EncodingCase{"Größe", "Gr??e"},
        EncodingCase{"Āā", "??"},
        EncodingCase{"Итог 中文", "\xC8\xF2\xEE\xE3 ??"},
        EncodingCase{"", ""}));

TEST_F(RussianCodePage, ReportInAFolderWithCyrillicNameAndSpaces) {
    TempDir dir;
    const std::filesystem::path folder = dir.file("Отчёты за 2024 год");
    std::filesystem::create_directory(folder);
    const std::string path = wintest::utf8(folder / L"Ошибки проверки.txt");

    AnsiTextFile(path, AnsiTextFile::Mode::Create).writeLine("Первая");
    {
        AnsiTextFile file(path, AnsiTextFile::Mode::Append);
        file.writeLine("Вторая");
        file.close();
    }

    // The name on disk is the one asked for, not its code-page rendering.
    std::wstring found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) found += entry.path().filename().native();
    EXPECT_EQ(found, L"Ошибки проверки.txt");
    EXPECT_EQ(readBytes(folder / L"Ошибки проверки.txt"), "\xCF\xE5\xF0\xE2\xE0\xFF\r\n\xC2\xF2\xEE\xF0\xE0\xFF\r\n");
}

TEST(AnsiTextFileWindows, WritesTheAnsiCodePage) {
    if (platform::ansiCodePageName() != "CP1251") GTEST_SKIP() << "the system's code page is " << platform::ansiCodePageName();
    // "№" and "€" are in code page 1251, "✓" is not; no best-fit look-alikes either ("ā" is not "a").
    EXPECT_EQ(platform::toAnsi("Фа№€✓xā"), "\xD4\xE0\xB9\x88?x?");
}

}  // namespace
}  // namespace terv
