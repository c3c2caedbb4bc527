/*
 * Exercises the steps a form check rests on: looking up a form code, wording an error message,
 * opening a workbook, reading its code, and choosing the report folder. Connection tests go
 * through the probe, which exposes the path parts, connection string and query that a run keeps to
 * itself. ConnectToForm comes first and fills that state; IdentifyForm then reads the code from
 * the open workbook and gives "0" for one it does not recognise. Several tests reuse one checker
 * for a second workbook, since leftovers of the first are what they look for. Workbooks are
 * written to a temporary folder and opened as real files.
 */
#include "checking/form_checker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/paths.h"
#include "tests/checking/form_checker_probe.h"
#include "tests/checking/form_fixtures.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/temp_dir.h"
#include "workbookdb/errors.h"

namespace terv::checking {
namespace {

using testsupport::CellSpec;
using testsupport::FormContent;
using testsupport::TempDir;
using testsupport::writeForm;

struct CodeCase {
    const char* code;
    bool recognised;
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter. The quotes make
// the leading or trailing space of cases such as " 0606024" visible in a failure.
void PrintTo(const CodeCase& c, std::ostream* os) { *os << '"' << c.code << '"'; }

class FormIdCheckTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(FormIdCheckTest, LooksTheCodeUpBetweenNumberSigns) {
    EXPECT_EQ(FormChecker::Form_ID_Check(GetParam().code), GetParam().recognised) << '"' << GetParam().code << '"';
}

// The code is wrapped in number signs and sought as a substring: "0606024#0606021" becomes
// "#0606024#0606021#" and matches because the two are neighbours in the list, while "0606024#"
// becomes "#0606024##" and does not. The joined cases therefore depend on the order of the
// checker's list, so reordering it changes their results.
INSTANTIATE_TEST_SUITE_P(
    Codes, FormIdCheckTest,
    ::testing::Values(CodeCase{"0606024", true}, CodeCase{"0606021", true}, CodeCase{"0606020", true},
                      CodeCase{"0606026", true}, CodeCase{"0000001", true}, CodeCase{"0000002", true},
                      CodeCase{"0609552", true}, CodeCase{"0609535", true}, CodeCase{"0609549", true},
                      CodeCase{"0609541", true}, CodeCase{"0609540", true}, CodeCase{"0609562", true},
                      // the probe "##" is not in the list
                      CodeCase{"", false},
                      // the leading zero counts: a code read as the number 606024
                      CodeCase{"606024", false},
                      // a run of adjacent listed codes is found as a substring
                      CodeCase{"0606024#0606021", true},
                      CodeCase{"0609541#0609540#0609562", true},
                      // listed codes that are not adjacent in the list
                      CodeCase{"0606024#0606020", false},
                      CodeCase{"0606024#", false}, CodeCase{"#0606024", false},
                      CodeCase{"060602", false}, CodeCase{"06060244", false},
                      CodeCase{" 0606024", false}, CodeCase{"0606024 ", false},
                      CodeCase{"0", false}, CodeCase{"0609999", false}));

struct ErrorBoxCase {
    const char* message;
    const char* shown;
};
void PrintTo(const ErrorBoxCase& c, std::ostream* os) { *os << '"' << c.message << '"'; }

class ErrorBoxTextTest : public ::testing::TestWithParam<ErrorBoxCase> {};

TEST_P(ErrorBoxTextTest, AppendsAFullStopAfterLettersAndDigitsOnly) {
    EXPECT_EQ(errorBoxText(GetParam().message), GetParam().shown);
}

// An empty message stays empty instead of turning into a lone stop. Cyrillic and Latin endings and
// digits get one; closing quotes, brackets, commas and hyphens do not. A colon is followed by a
// stop too, unlike the comma.
INSTANTIATE_TEST_SUITE_P(
    Messages, ErrorBoxTextTest,
    ::testing::Values(ErrorBoxCase{"", ""}, ErrorBoxCase{"нет места", "нет места."},
                      ErrorBoxCase{"I/O error 32", "I/O error 32."}, ErrorBoxCase{"File access denied", "File access denied."},
                      ErrorBoxCase{"Готово.", "Готово."}, ErrorBoxCase{"Стоп!", "Стоп!"},
                      ErrorBoxCase{"файл \"a.txt\"", "файл \"a.txt\""}, ErrorBoxCase{"(код 5)", "(код 5)"},
                      ErrorBoxCase{"вот так:", "вот так:."}, ErrorBoxCase{"a,", "a,"}, ErrorBoxCase{"a-", "a-"}));

class ConnectToFormTest : public ::testing::Test {
protected:
    // Declared before the checker, so it is destroyed after it: the checker and its connection go
    // while the folder still exists.
    TempDir dir;
    FormCheckerProbe checker;
};

// One checker serves the three folders without closing in between, so from the second round on
// each connection replaces one that is still open, with the query of IdentifyForm open as well.
TEST_F(ConnectToFormTest, SplitsThePathAndBuildsTheConnectionString) {
    // The last folder's name would end the string early unless braced.
    for (const char* name : {"plain", "папка с пробелами", "отчёты;2024 {копия}"}) {
        const auto folder = dir.file(name);
        std::filesystem::create_directory(folder);
        const std::string folderText = dir.utf8(name);
        writeForm(folder / std::filesystem::path(u8"Форма 1.xlsx"), FormContent{});  // a narrow literal is not UTF-8 to Windows
        ASSERT_TRUE(checker.ConnectToForm(folderText + platform::pathSeparator() + "Форма 1.xlsx")) << name;
        EXPECT_EQ(checker.strFileName(), "Форма 1.xlsx");
        // the folder in its short form where the volume keeps one
        EXPECT_EQ(checker.strPathName(), platform::shortPathName(folderText));
        // Compares the folders themselves, not their spelling, because a short name differs from
        // the text the test passed in.
        EXPECT_TRUE(std::filesystem::equivalent(platform::toNativePath(checker.strPathName()), folder));
        // Built from the checker's own folder text, so the expected string carries the short form
        // wherever the checker does.
        std::string dbq = checker.strPathName() + platform::pathSeparator() + "Форма 1.xlsx";
        // A short folder name holds none of the characters that call for braces.
        if (dbq.find_first_of(";{}") != std::string::npos) {
            std::string escaped;
            // Inside braces a closing brace is written twice, or it would end the value: "{копия}"
            // becomes "{копия}}", and the whole path then gets its outer pair. Opening braces stay
            // single.
            for (char ch : dbq) escaped += ch == '}' ? std::string("}}") : std::string(1, ch);
            dbq = "{" + escaped + "}";
        }
        EXPECT_EQ(checker.strConnection(), "DSN=Excel Files;DBQ=" + dbq);
        EXPECT_TRUE(checker.FormConnection().connected());
        EXPECT_EQ(checker.IdentifyForm(), "0606024") << "the workbook itself was opened";
    }
}

struct ConnectFailureCase {
    const char* what;
    // A function, because the cases are registered before a test has made its folder. The lambdas
    // below capture nothing, which lets them convert to this plain pointer.
    std::string (*path)(const TempDir&);
};
void PrintTo(const ConnectFailureCase& c, std::ostream* os) { *os << c.what; }

class ConnectFailureTest : public ::testing::TestWithParam<ConnectFailureCase> {};

TEST_P(ConnectFailureTest, FailsQuietlyWithTheFieldsEmptied) {
    TempDir dir;
    writeForm(dir.file("good.xlsx"), FormContent{});
    FormCheckerProbe checker;
    // A successful connection first fills the fields, so finding them empty afterwards proves that
    // the failure cleared them, not that they were never set.
    ASSERT_TRUE(checker.ConnectToForm(dir.utf8("good.xlsx")));
    EXPECT_FALSE(checker.ConnectToForm(GetParam().path(dir))) << GetParam().what;
    EXPECT_EQ(checker.strFileName(), "");
    EXPECT_EQ(checker.strPathName(), "");
    EXPECT_EQ(checker.strConnection(), "");
    // the previous workbook's connection does not linger
    EXPECT_FALSE(checker.FormConnection().connected());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ConnectFailureTest,
    ::testing::Values(
        ConnectFailureCase{"no such file", [](const TempDir& d) { return d.utf8("missing.xlsx"); }},
        ConnectFailureCase{"no such folder", [](const TempDir& d) { return d.utf8("nowhere") + platform::pathSeparator() + "good.xlsx"; }},
        // without a folder the name must not be looked up at the root of the file system
        ConnectFailureCase{"bare name", [](const TempDir&) { return std::string("good.xlsx"); }},
        ConnectFailureCase{"empty path", [](const TempDir&) { return std::string(); }},
        ConnectFailureCase{"a folder", [](const TempDir& d) { return platform::fromNativePath(d.path()); }},
        ConnectFailureCase{"not a workbook",
                           [](const TempDir& d) {
                               testsupport::writeBytes(d.file("notes.xls"), "just some text\n");
                               return d.utf8("notes.xls");
                           }}),
    [](const ::testing::TestParamInfo<ConnectFailureCase>& info) {
        // GoogleTest accepts only ASCII letters, digits and underscores in a parameter's name, so
        // "no such file" is registered as "no_such_file". Two cases must not end up with the same
        // name.
        std::string name = info.param.what;
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

struct IdentifyCase {
    const char* what;
    // No value leaves the P_OKUD row out altogether, whereas a blank cell keeps the row without a
    // code; both make the identification throw.
    std::optional<CellSpec> code;
    const char* formCode;  // nullptr: the identification throws
};
void PrintTo(const IdentifyCase& c, std::ostream* os) { *os << c.what; }

class IdentifyFormTest : public ::testing::TestWithParam<IdentifyCase> {};

TEST_P(IdentifyFormTest, ReadsAndRecognisesTheCode) {
    const IdentifyCase& c = GetParam();
    TempDir dir;
    FormContent form;
    form.code = c.code;
    writeForm(dir.file("form.xlsx"), form);
    FormCheckerProbe checker;
    // Connecting succeeds even for forms without a code: opening the workbook and identifying it
    // fail separately.
    ASSERT_TRUE(checker.ConnectToForm(dir.utf8("form.xlsx")));
    if (c.formCode == nullptr) {
        EXPECT_THROW(checker.IdentifyForm(), workbookdb::DatabaseError) << c.what;
    } else {
        EXPECT_EQ(checker.IdentifyForm(), c.formCode) << c.what;
        EXPECT_TRUE(checker.qwData().isOpen()) << "the section writer closes it, not the identification";
    }
}

// An unrecognised code gives "0", not an exception. The number 606024 reads as "606024", which
// lacks the listed code's leading zero, so it ends as "0" too. A recognised joined text comes back
// whole, not cut to its first code.
INSTANTIATE_TEST_SUITE_P(
    Cells, IdentifyFormTest,
    ::testing::Values(IdentifyCase{"listed code as text", CellSpec("0609562"), "0609562"},
                      IdentifyCase{"code as a number loses its leading zero", CellSpec(606024), "0"},
                      IdentifyCase{"unlisted code", CellSpec("1234567"), "0"},
                      IdentifyCase{"adjacent listed codes", CellSpec("0606024#0606021"), "0606024#0606021"},
                      IdentifyCase{"no P_OKUD row", std::nullopt, nullptr},
                      IdentifyCase{"empty P_OKUD cell", CellSpec::blank(), nullptr}));

TEST(IdentifyForm, ReadsTheCurrentWorkbookAfterAnotherOne) {
    TempDir dir;
    FormContent recognised;
    writeForm(dir.file("a.xlsx"), recognised);
    FormContent unknown;
    // An unlisted code makes the second answer "0", so a query still reading the first workbook
    // would show up as "0606024".
    unknown.code = CellSpec("7777777");
    writeForm(dir.file("b.xlsx"), unknown);

    FormCheckerProbe checker;
    ASSERT_TRUE(checker.ConnectToForm(dir.utf8("a.xlsx")));
    EXPECT_EQ(checker.IdentifyForm(), "0606024");
    // connecting again while connected first lets go of the previous workbook
    ASSERT_TRUE(checker.ConnectToForm(dir.utf8("b.xlsx")));
    EXPECT_EQ(checker.IdentifyForm(), "0");
}

TEST(IdentifyForm, AWorkbookWithoutDataAdrThrows) {
    TempDir dir;
    testsupport::FormWorkbookSpec layout;
    layout.sheet("Лист1").set("A1", "пусто");
    testsupport::writeFormXlsx(dir.file("plain.xlsx"), layout);
    FormCheckerProbe checker;
    // A valid workbook connects whatever its sheets hold; the lack of the Data_Adr table surfaces
    // only when the code is read.
    ASSERT_TRUE(checker.ConnectToForm(dir.utf8("plain.xlsx")));
    EXPECT_THROW(checker.IdentifyForm(), workbookdb::DatabaseError);
}

TEST(FormChecker, TheReportLivesBesideTheProgram) {
    const std::string folder = platform::programFolder();
    ASSERT_FALSE(folder.empty());
    // The tests' own folder is one this user may make files in, as a program's folder is.
    EXPECT_EQ(reportFolderFor(folder), folder);
}

// A run's finished report must go somewhere the caller chose: a checker without that is refused
// when it is made, not when its first run finishes.
TEST(FormChecker, IsNotMadeWithoutSomeoneToHandTheReportTo) {
    EXPECT_THROW(FormChecker{CheckingServices{nullptr}}, std::invalid_argument);
    // A callable that does nothing is enough: construction asks only that there is one.
    EXPECT_NO_THROW(FormChecker{CheckingServices{[](const std::string&) {}}});
}

TEST(ReportFolder, IsTheProgramFolderWhereFilesCanBeMadeThere) {
    TempDir dir;
    // Points the fallback into the temporary folder, so a wrong choice would leave "data" there
    // for the last check to find, instead of touching the real user's folder.
    const testsupport::ScopedVariable dataHome("XDG_DATA_HOME", dir.utf8("data"));
    EXPECT_EQ(reportFolderFor(dir.utf8("")), dir.utf8(""));
    EXPECT_FALSE(std::filesystem::exists(dir.file("data"))) << "nothing is made in the user's folder";
}

}  // namespace
}  // namespace terv::checking
