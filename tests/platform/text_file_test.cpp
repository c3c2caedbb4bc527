#include "platform/text_file.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/platform/locale_env.h"
#include "tests/support/temp_dir.h"

namespace terv::platform {
namespace {

using testsupport::readBytes;
using testsupport::TempDir;
using testsupport::writeBytes;

std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const FileError& e) {
        return e.what();
    }
    return "(no error)";
}

void writeLines(const std::string& path, AnsiTextFile::Mode mode, std::initializer_list<std::string> lines) {
    AnsiTextFile file(path, mode);
    for (const auto& line : lines) file.writeLine(line);
    file.close();
}

TEST(AnsiTextFile, EndsEveryLineWithCrLf) {
    TempDir dir;
    const std::string path = dir.utf8("report.txt");
    writeLines(path, AnsiTextFile::Mode::Create, {"one", "", "three"});
    EXPECT_EQ(readBytes(path), "one\r\n\r\nthree\r\n");
}

TEST(AnsiTextFile, CreateEmptiesAnExistingFileAndAppendAddsToIt) {
    TempDir dir;
    const std::string path = dir.utf8("report.txt");
    writeBytes(path, "old content that must go\r\n");
    writeLines(path, AnsiTextFile::Mode::Create, {"first"});
    writeLines(path, AnsiTextFile::Mode::Append, {"second"});
    EXPECT_EQ(readBytes(path), "first\r\nsecond\r\n");
}

TEST(AnsiTextFile, LinesWrittenBeforeAFailureStayInTheFile) {
    TempDir dir;
    const std::string path = dir.utf8("report.txt");
    {
        AnsiTextFile file(path, AnsiTextFile::Mode::Create);
        file.writeLine("kept");
        // the object goes away without close(), as when an exception leaves the section
    }
    EXPECT_EQ(readBytes(path), "kept\r\n");
}

TEST(AnsiTextFile, WritingAfterCloseFails) {
    TempDir dir;
    const std::string path = dir.utf8("report.txt");
    AnsiTextFile file(path, AnsiTextFile::Mode::Create);
    file.close();
    EXPECT_NE(messageOf([&] { file.writeLine("late"); }).find("файл уже закрыт"), std::string::npos);
}

// A second writer is refused while the first holds the file, and admitted once it is released.
TEST(AnsiTextFile, OnlyOneWriterAtATime) {
    TempDir dir;
    const std::string path = dir.utf8("report.txt");
    {
        AnsiTextFile first(path, AnsiTextFile::Mode::Create);
        first.writeLine("first");
        for (auto mode : {AnsiTextFile::Mode::Create, AnsiTextFile::Mode::Append}) {
            EXPECT_EQ(messageOf([&] { AnsiTextFile second(path, mode); }),
                      "Не удаётся открыть файл отчёта \"" + path + "\": файл занят другой программой");
        }
        // The refused Create must not have emptied what the first writer wrote.
        first.writeLine("still first");
    }
    EXPECT_EQ(readBytes(path), "first\r\nstill first\r\n");
    writeLines(path, AnsiTextFile::Mode::Append, {"after"});
    EXPECT_EQ(readBytes(path), "first\r\nstill first\r\nafter\r\n");
}

struct OpenFailureCase {
    const char* what;
    std::function<std::string(const TempDir&)> prepare;  // returns the path to open
    AnsiTextFile::Mode mode;
    const char* reason;
};

class OpenFailureTest : public ::testing::TestWithParam<OpenFailureCase> {};

TEST_P(OpenFailureTest, NamesTheFileAndTheReason) {
    const OpenFailureCase& c = GetParam();
    TempDir dir;
    const std::string path = c.prepare(dir);
    EXPECT_EQ(messageOf([&] { AnsiTextFile file(path, c.mode); }),
              "Не удаётся открыть файл отчёта \"" + path + "\": " + c.reason)
        << c.what;
}

const std::vector<OpenFailureCase> kOpenFailures = {
    OpenFailureCase{"append to a missing file", [](const TempDir& d) { return d.utf8("missing.txt"); },
                    AnsiTextFile::Mode::Append, "файл не существует"},
    OpenFailureCase{"folder missing",
                    [](const TempDir& d) { return d.utf8("no such folder") + "/Errors.txt"; },
                    AnsiTextFile::Mode::Create, "папка не существует"},
    OpenFailureCase{"parent is a regular file",
                    [](const TempDir& d) {
                        writeBytes(d.file("plain"), "x");
                        return d.utf8("plain") + "/Errors.txt";
                    },
                    AnsiTextFile::Mode::Create, "папка не существует"},
    OpenFailureCase{"a folder in the file's place",
                    [](const TempDir& d) {
                        std::filesystem::create_directory(d.file("Errors.txt"));
                        return d.utf8("Errors.txt");
                    },
                    AnsiTextFile::Mode::Create, "по этому пути находится папка"},
    OpenFailureCase{"empty path", [](const TempDir&) { return std::string(); }, AnsiTextFile::Mode::Create,
                    "не указано имя файла"},
#ifndef _WIN32
    OpenFailureCase{"a FIFO in the file's place does not hang",
                    [](const TempDir& d) {
                        ::mkfifo(d.file("Errors.txt").c_str(), 0600);
                        return d.utf8("Errors.txt");
                    },
                    AnsiTextFile::Mode::Create, "это не обычный файл"},
    OpenFailureCase{"name too long",
                    [](const TempDir& d) { return d.utf8(std::string(300, 'x') + ".txt"); },
                    AnsiTextFile::Mode::Create, "слишком длинный путь"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Paths, OpenFailureTest, ::testing::ValuesIn(kOpenFailures));

#ifndef _WIN32
// Root passes every permission check, so the refusal is seen from a child process that gave
// up root for the "nobody" account.
std::optional<std::string> messageAsNobody(const std::function<std::string()>& action) {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        ::close(fds[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        const std::string message = action();
        const ssize_t written = ::write(fds[1], message.data(), message.size());
        ::_exit(written == static_cast<ssize_t>(message.size()) ? 0 : 4);
    }
    ::close(fds[1]);
    std::string message;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return message;
}

TEST(AnsiTextFile, AFolderTheUserMayNotWriteToIsReportedAsAccessDenied) {
    TempDir dir;
    const auto folder = dir.file("locked");
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all, std::filesystem::perm_options::add);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                             std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    const std::string path = dir.utf8("locked") + "/Errors.txt";
    const auto message = messageAsNobody([&] { return messageOf([&] { AnsiTextFile file(path, AnsiTextFile::Mode::Create); }); });
    if (!message) GTEST_SKIP() << "cannot run a child process without root's rights here";
    EXPECT_EQ(*message, "Не удаётся открыть файл отчёта \"" + path + "\": доступ запрещён");
}

struct EncodingCase {
    const char* locale;
    const char* codePage;
    std::string text;
    std::string bytes;
};

class EncodingTest : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(EncodingTest, WritesTheLocalesCharacterSet) {
    const EncodingCase& c = GetParam();
    if (!testsupport::localeInstalled(c.locale))
        GTEST_SKIP() << "locale " << c.locale << " is not installed (scripts/install-packages generates it)";
    testsupport::ScopedLocaleEnvironment env(c.locale);
    EXPECT_EQ(ansiCodePageName(), c.codePage);
    EXPECT_EQ(toAnsi(c.text), c.bytes);

    TempDir dir;
    const std::string path = dir.utf8("report.txt");
    writeLines(path, AnsiTextFile::Mode::Create, {c.text});
    EXPECT_EQ(readBytes(path), c.bytes + "\r\n");
}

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

#endif  // !_WIN32

#ifdef _WIN32
TEST(AnsiTextFileWindows, WritesTheAnsiCodePage) {
    if (ansiCodePageName() != "CP1251") GTEST_SKIP() << "the system's code page is " << ansiCodePageName();
    // "№" and "€" are in code page 1251, "✓" is not; no best-fit look-alikes either ("ā" is not "a").
    EXPECT_EQ(toAnsi("Фа№€✓xā"), "\xD4\xE0\xB9\x88?x?");
}
#endif

}  // namespace
}  // namespace terv::platform
