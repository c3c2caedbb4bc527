// The report file where only POSIX systems go: FIFOs, name limits, file modes, locales chosen
// by the environment.

#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/platform/text_file_cases.h"
#include "tests/support/locale_environment.h"
#include "tests/support/printable_text.h"
#include "tests/support/requirement.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged_posix.h"

namespace terv::platform::texttest {
namespace {

using testsupport::readBytes;

// The `TEST_P` body that runs these stands in text_file_test.cpp: it calls `prepare` on a new temp
// dir, opens the returned path and compares the whole message, so `reason` must be the exact text
// after the colon. The name in the second case is 304 bytes, above the 255 that common file
// systems allow.
const std::vector<OpenFailureCase> kPosixOpenFailures = {
    OpenFailureCase{"a FIFO in the file's place does not hang",
                    [](const TempDir& d) {
                        ::mkfifo(d.file("Errors.txt").c_str(), 0600);
                        // No one opens the other end, and a blocking open for writing waits for a
                        // reader, so a regression shows as a hung test and not as a failed
                        // comparison.
                        return d.utf8("Errors.txt");
                    },
                    AnsiTextFile::Mode::Create, "это не обычный файл"},
    OpenFailureCase{"name too long",
                    [](const TempDir& d) { return d.utf8(std::string(300, 'x') + ".txt"); },
                    AnsiTextFile::Mode::Create, "слишком длинный путь"},
};

// The prefix has to differ from `Paths`, which the common cases use for the same suite.
INSTANTIATE_TEST_SUITE_P(PosixPaths, OpenFailureTest, ::testing::ValuesIn(kPosixOpenFailures));

// Root passes over permission bits, so the open is tried in a child process without root's rights
// and only its message comes back to be compared.
TEST(AnsiTextFile, AFolderTheUserMayNotWriteToIsReportedAsAccessDenied) {
    TempDir dir;
    const auto folder = dir.file("locked");
    std::filesystem::create_directory(folder);
    // Any user may now pass through the temp dir, so the refusal comes from `locked` itself.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all, std::filesystem::perm_options::add);
    // Replaces the mode with 0505: the folder can be listed and entered, but nothing can be
    // created in it, even by its owner when the tests run as an ordinary user.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                             std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    const std::string path = dir.utf8("locked") + "/Errors.txt";
    const auto message = testsupport::runWithoutRoot([&] { return messageOf([&] { AnsiTextFile file(path, AnsiTextFile::Mode::Create); }); });
    TERV_NEEDS(message, "cannot run a child process without root's rights here");
    EXPECT_EQ(*message, "Не удаётся открыть файл отчёта \"" + path + "\": доступ запрещён");
}

// `text` is what the caller passes, normally UTF-8; `bytes` is what must reach the file, without
// the line end.
struct EncodingCase {
    const char* locale;
    const char* codePage;
    std::string text;
    std::string bytes;
};
// Some texts hold bytes that are not UTF-8, so they go through `printableText` before they reach
// the test log.
void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.locale << ' ' << testsupport::printableText(c.text); }

class EncodingTest : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(EncodingTest, WritesTheLocalesCharacterSet) {
    const EncodingCase& c = GetParam();
    TERV_NEEDS_LOCALE(c.locale);
    // Set before the conversion and the file are used, and in force to the end of the test, so
    // both see the same locale.
    testsupport::ScopedLocaleEnvironment env(c.locale);
    EXPECT_EQ(ansiCodePageName(), c.codePage);
    EXPECT_EQ(toAnsi(c.text), c.bytes);

    TempDir dir;
    const std::string path = dir.utf8("report.txt");
    writeLines(path, AnsiTextFile::Mode::Create, {c.text});
    // The line end is added here because `bytes` leaves it out.
    EXPECT_EQ(readBytes(path), c.bytes + "\r\n");
}

// One '?' stands for one character, not one byte: "✓" takes three bytes in UTF-8 and "😀" four, yet
// each gives a single '?'. 0xFF and 0xD0 are letters in code page 1251, so "a?b?" also shows that
// broken input is not copied through. The literal is split after \xFF because the "b" would
// otherwise be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Locales, EncodingTest,
    ::testing::Values(
        EncodingCase{"ru_RU.UTF-8", "UTF-8", "Файл: №1 € ✓", "Файл: №1 € ✓"},
        // The neutral locale would be ASCII only; the report is UTF-8 there rather than all '?'.
        EncodingCase{"C", "UTF-8", "Ошибка", "Ошибка"},
        // "№" and "€" are in code page 1251 (0xB9, 0x88); "✓" and "😀" are not.
        EncodingCase{"ru_RU.CP1251", "CP1251", "Фа№€✓x😀", "\xD4\xE0\xB9\x88?x?"},
        EncodingCase{"ru_RU.CP1251", "CP1251", "Ошибки в документе не найдены.",
                     "\xCE\xF8\xE8\xE1\xEA\xE8 \xE2 \xE4\xEE\xEA\xF3\xEC\xE5\xED\xF2\xE5 \xED\xE5 "
                     "\xED\xE0\xE9\xE4\xE5\xED\xFB."},
        // Bytes that are not UTF-8 at all become '?' instead of being passed on or dropping the line.
        EncodingCase{"ru_RU.UTF-8", "UTF-8", "a\xFF" "b\xD0", "a?b?"},
        EncodingCase{"ru_RU.CP1251", "CP1251", "a\xFF" "b\xD0", "a?b?"}));

}  // namespace
}  // namespace terv::platform::texttest
