// "Проверка по ТЕРВ" in the real window: the run over the ticked entries, and what the user
// sees when nothing is ticked or the run ends on an error.
#include "app/un_Main.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/application.h"
#include "app/dialogs.h"
#include "platform/shell.h"
#include "tests/support/form_workbook.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/system.h"
#include "tests/support/temp_dir.h"

namespace {

using terv::app::DialogScript;
using terv::platform::ShellCall;
using terv::testsupport::CellSpec;
using terv::testsupport::FormWorkbookSpec;
using terv::testsupport::TempDir;

FormWorkbookSpec recognisedForm(bool withChecks = true) {
    FormWorkbookSpec layout;
    layout.table("Data_Adr", "Титул", "A1",
               {{"ID_Element", "Name", "Val"},
                {"P_OKUD", "Код формы ", "0606024"},
                {"P_FormName", "Форма ", "1-ТЕРВ"},
                {"P_Name", "Организация: ", "ООО Ромашка"}});
    if (withChecks)
        layout.table("T_Check", "Контроль", "A1",
                   {{"ID_Form", "ID_Section", "ID_Rule", "ID_Check", "Name", "Result"},
                    {1, 2, 1, 1, "Раздел 2: сумма не сходится", CellSpec::formula("=1+1", 2)},
                    {1, 1, 1, 1, "Раздел 1: пусто", CellSpec::formula("=0", 0)},
                    {1, 1, 2, 1, "Раздел 1: строка 2", CellSpec::formula("=1", 1)}});
    return layout;
}

class CheckButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        terv::platform::setShellHandler([this](const ShellCall& call) { shellCalls.push_back(call); });
        window = std::make_unique<TfrmMain>();
        window->setProgramFolder(QString::fromStdString(folder.utf8("program")));
        QDir().mkpath(window->programFolder());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void TearDown() override {
        window.reset();
        terv::platform::setShellHandler(nullptr);
    }

    std::string workbook(const std::string& name, const FormWorkbookSpec& layout) {
        terv::testsupport::writeFormXlsx(folder.file(name), layout);
        return folder.utf8(name);
    }

    void list(const std::vector<std::pair<std::string, bool>>& entries) {
        for (const auto& [path, ticked] : entries) {
            window->CheckListBox1->addEntry(QString::fromStdString(path));
            window->CheckListBox1->setChecked(window->CheckListBox1->count() - 1, ticked);
        }
    }

    // The report as UTF-8: the program writes it in the system's ANSI code page (1251 on a
    // Russian Windows, the bytes as they are elsewhere).
    std::string report() const {
        return terv::testsupport::fromAnsiCodePage(terv::testsupport::readBytes(window->reportPath().toStdString()));
    }

    // Clicks "Проверка по ТЕРВ" and waits until the run's end has been shown.
    void check() {
        QSignalSpy finished(window.get(), &TfrmMain::checkFinished);
        QTest::mouseClick(window->btnVerificationData, Qt::LeftButton);
        ASSERT_TRUE(finished.count() > 0 || finished.wait(kRunTimeoutMs)) << "the check never ended";
    }

    // A safety net for a run that hangs, never a pause: the waits end with the run.
    static constexpr int kRunTimeoutMs = 120000;

    TempDir folder;
    DialogScript script;
    std::vector<ShellCall> shellCalls;
    std::unique_ptr<TfrmMain> window;
};

TEST_F(CheckButtonTest, WithNothingTickedSaysSoAndLeavesTheReportAlone) {
    for (bool withEntries : {false, true}) {
        SCOPED_TRACE(withEntries ? "entries, none ticked" : "empty list");
        window->CheckListBox1->clear();
        if (withEntries) list({{workbook("a.xlsx", recognisedForm()), false}, {"/nowhere/b.xls", false}});
        terv::testsupport::writeBytes(window->reportPath().toStdString(), "earlier report");
        const std::size_t boxesBefore = script.boxes().size();

        check();

        ASSERT_EQ(script.boxes().size(), boxesBefore + 1);
        const auto& box = script.boxes().back();
        EXPECT_EQ(box.text, QStringLiteral("Выберите документ для проверки."));
        EXPECT_EQ(box.caption, QStringLiteral("Модуль проверки по ТЕРВ"));
        EXPECT_EQ(box.icon, QMessageBox::NoIcon);
        EXPECT_EQ(box.buttons, QMessageBox::Ok);
        EXPECT_EQ(report(), "earlier report");
        EXPECT_TRUE(shellCalls.empty());
    }
}

TEST_F(CheckButtonTest, ChecksTheTickedEntriesInListOrderAndOpensTheReport) {
    const std::string form = workbook("форма 1.xlsx", recognisedForm());
    const std::string skipped = workbook("skipped.xlsx", recognisedForm());
    list({{"/nowhere/missing.xlsx", true}, {skipped, false}, {form, true}});

    check();

    EXPECT_TRUE(script.boxes().empty()) << "a run that finishes shows nothing of its own";
    const std::string text = report();
    const std::size_t unknown = text.find("Файл: /nowhere/missing.xlsx\r\n");
    const std::size_t recognised = text.find("Файл: " + form + "\r\n");
    ASSERT_NE(unknown, std::string::npos) << text;
    ASSERT_NE(recognised, std::string::npos) << text;
    EXPECT_LT(unknown, recognised);
    EXPECT_EQ(text.find("skipped.xlsx"), std::string::npos);
    EXPECT_NE(text.find("***      Ошибка №1: Неизвестный документ!!!           ***\r\n"), std::string::npos);
    EXPECT_NE(text.find("Форма 1-ТЕРВ\r\nОрганизация: ООО Ромашка\r\n"
                        "Раздел 1: строка 2\r\nРаздел 2: сумма не сходится\r\nПроверка завершена: "),
              std::string::npos)
        << text;

    ASSERT_EQ(shellCalls.size(), 1u);
    EXPECT_EQ(shellCalls[0].operation, "open");
    EXPECT_EQ(shellCalls[0].file, window->reportPath().toStdString());
    EXPECT_EQ(shellCalls[0].showCommand, terv::platform::kShowNormal);
    EXPECT_FALSE(shellCalls[0].parameters.has_value());
    EXPECT_FALSE(shellCalls[0].directory.has_value());
    EXPECT_EQ(shellCalls[0].owner, reinterpret_cast<terv::platform::WindowHandle>(window->winId()));
    EXPECT_FALSE(window->checker.FormConnection.connected());
}

TEST_F(CheckButtonTest, ARunEndingOnAnErrorShowsItKeepsEarlierSectionsAndTheNextRunWorks) {
    const std::string good = workbook("good.xlsx", recognisedForm());
    const std::string noChecks = workbook("no-checks.xlsx", recognisedForm(false));
    list({{good, true}, {noChecks, true}, {good, true}});

    check();

    ASSERT_EQ(script.boxes().size(), 1u);
    const auto& box = script.boxes().back();
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.caption, QStringLiteral("Модуль проверки по ТЕРВ"));
    EXPECT_TRUE(box.text.contains(QStringLiteral("T_Check"))) << box.text.toStdString();
    EXPECT_TRUE(box.text.endsWith(u'.'));
    EXPECT_TRUE(shellCalls.empty()) << "a run ended by an error does not open the report";
    const std::string text = report();
    EXPECT_NE(text.find("Файл: " + good + "\r\n"), std::string::npos);
    EXPECT_NE(text.find("Файл: " + noChecks + "\r\n"), std::string::npos) << "the section began before the error";
    EXPECT_FALSE(window->checker.FormConnection.connected());

    // The file and the connection were released: a second run writes the report anew.
    window->CheckListBox1->setChecked(1, false);
    check();
    EXPECT_EQ(script.boxes().size(), 1u);
    ASSERT_EQ(shellCalls.size(), 1u);
    const std::string second = report();
    EXPECT_EQ(second.find("no-checks.xlsx"), std::string::npos);
    EXPECT_EQ(second.rfind("Файл: ", 0), 0u);
}

// The report was written; when the desktop cannot show it, the user learns where it lies.
TEST_F(CheckButtonTest, AReportTheDesktopCannotOpenIsNamedWithWhereItWasWritten) {
    terv::platform::setShellHandler([this](const ShellCall& call) {
        shellCalls.push_back(call);
        return terv::platform::ShellResult{terv::platform::ShellStatus::NoApplication, 3};
    });
    list({{workbook("good.xlsx", recognisedForm()), true}});

    check();
    QCoreApplication::processEvents();

    ASSERT_EQ(shellCalls.size(), 1u);
    EXPECT_EQ(shellCalls[0].file, window->reportPath().toStdString());
    ASSERT_EQ(script.boxes().size(), 1u);
    const auto& box = script.boxes()[0];
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.text, QStringLiteral("Проверка завершена, но открыть отчёт не удалось. В системе не назначена программа "
                                       "для открытия файлов «.txt». Назначьте её в настройках системы и повторите.\n\n"
                                       "Отчёт записан в файл\n") +
                            window->reportPath() + QStringLiteral("\nОткройте его вручную."));
    EXPECT_EQ(report().rfind("Файл: " + folder.utf8("good.xlsx") + "\r\n", 0), 0u) << "the report itself is whole";
}

// An installed program's folder takes no report: the run writes it into the user's own data folder
// and hands that file to the shell. Moved through XDG_DATA_HOME here; Windows takes the folder
// from the user's profile, which a test cannot move (tests/windows checks that folder).
#ifndef _WIN32
TEST_F(CheckButtonTest, WhereTheProgramFolderTakesNoFilesTheReportGoesToTheUsersFolder) {
    const terv::testsupport::ScopedVariable dataHome("XDG_DATA_HOME", folder.utf8("data"));
    window->setProgramFolder(QString::fromStdString(folder.utf8("not there")));
    list({{workbook("good.xlsx", recognisedForm()), true}});

    check();

    const std::string expected = folder.utf8("data/terv/Errors.txt");
    EXPECT_EQ(window->reportPath().toStdString(), expected);
    ASSERT_EQ(shellCalls.size(), 1u);
    EXPECT_EQ(shellCalls[0].file, expected);
    EXPECT_EQ(terv::testsupport::readBytes(expected).rfind("Файл: " + folder.utf8("good.xlsx") + "\r\n", 0), 0u);
    EXPECT_FALSE(QDir(QString::fromStdString(folder.utf8("not there"))).exists());
}
#endif

}  // namespace
