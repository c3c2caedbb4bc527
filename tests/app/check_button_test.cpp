// "Проверка по ТЕРВ" in the real window: the run over the ticked entries, and what the user
// sees when nothing is ticked or the run ends on an error.
#include "app/un_Main.h"

#include <QDir>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "app/application.h"
#include "app/dialogs.h"
#include "app/entry_outcome.h"
#include "checking/report_writer.h"
#include "platform/shell.h"
#include "tests/support/form_workbook.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/system.h"
#include "tests/support/temp_dir.h"

namespace {

using terv::app::DialogScript;
using terv::app::EntryOutcome;
using terv::platform::ShellCall;
using terv::testsupport::CellSpec;
using terv::testsupport::FormWorkbookSpec;
using terv::testsupport::TempDir;

// A form the check recognises by its code. With withChecks false the T_Check sheet is left out,
// which is how a test gets a run to end on an error.
FormWorkbookSpec recognisedForm(bool withChecks = true) {
    FormWorkbookSpec layout;
    layout.table("Data_Adr", "Титул", "A1",
               {{"ID_Element", "Name", "Val"},
                {"P_OKUD", "Код формы ", "0606024"},
                {"P_FormName", "Форма ", "1-ТЕРВ"},
                {"P_Name", "Организация: ", "ООО Ромашка"}});
    // The rows are out of section order and one has the result 0. The report is expected to drop
    // that row and to put section 1 before section 2, so this sheet yields two failed checks.
    if (withChecks)
        layout.table("T_Check", "Контроль", "A1",
                   {{"ID_Form", "ID_Section", "ID_Rule", "ID_Check", "Name", "Result"},
                    {1, 2, 1, 1, "Раздел 2: сумма не сходится", CellSpec::formula("=1+1", 2)},
                    {1, 1, 1, 1, "Раздел 1: пусто", CellSpec::formula("=0", 0)},
                    {1, 1, 2, 1, "Раздел 1: строка 2", CellSpec::formula("=1", 1)}});
    return layout;
}

// Runs the real window with its surroundings replaced: workbooks and report lie in a temporary
// folder, script takes the message boxes and file dialogs, and shell calls land in shellCalls. A
// test fills the list with list(), runs check(), then compares boxes, report and shell calls.
class CheckButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the window exists so that a report opened by the run reaches this vector and
        // not the desktop. The lambda holds this, so TearDown has to take it out again.
        terv::platform::setShellHandler([this](const ShellCall& call) { shellCalls.push_back(call); });
        window = std::make_unique<TfrmMain>();
        window->setProgramFolder(QString::fromStdString(folder.utf8("program")));
        QDir().mkpath(window->programFolder());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void TearDown() override {
        // The window goes first, while the handler is still in place, so nothing it does on its
        // way out can reach the real shell.
        window.reset();
        terv::platform::setShellHandler(nullptr);
    }

    std::string workbook(const std::string& name, const FormWorkbookSpec& layout) {
        terv::testsupport::writeFormXlsx(folder.file(name), layout);
        return folder.utf8(name);
    }

    // Adds at the end of the list, so a second call continues the first. The tick goes to row
    // count() - 1, the one just added; the same path may be listed more than once.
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
        // The spy is made before the click because a run with nothing to check may be over before
        // mouseClick returns. The signal has then been counted already, and waiting for another
        // would time out.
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
        // A known text in the report's place: if it is still there afterwards, the run neither
        // emptied nor rewrote the file.
        terv::testsupport::writeBytes(window->reportPath().toStdString(), "earlier report");
        // Boxes add up over the two passes, so each pass compares with the count it began with: 0
        // then 1, and 1 then 2.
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
    // The missing file comes first and the form last, with an unticked entry between them: one run
    // shows both that a file that cannot be read does not stop it and that list order is kept.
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
    // One unbroken text on purpose: the row with the result 0 would break it if printed, and so
    // would section 2 coming first as it does in the sheet.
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
    EXPECT_FALSE(window->checker.holdsWorkbook());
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
    EXPECT_FALSE(window->checker.holdsWorkbook());

    // The file and the connection were released: a second run writes the report anew.
    window->CheckListBox1->setChecked(1, false);
    check();
    EXPECT_EQ(script.boxes().size(), 1u);
    ASSERT_EQ(shellCalls.size(), 1u);
    const std::string second = report();
    // The first report named this file, so its absence shows that the old text was replaced, not
    // added to.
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
    // This folder is never made, so no report can be written there; the last check makes sure the
    // run did not create it.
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


// Holds a run as it begins one of its workbooks, until the test lets it go: the run's thread
// waits there, the window's goes on.
class SectionGate {
public:
    // Wraps the regional settings, which the run reads once as each workbook begins (the report
    // is opened once for the whole run); `heldSection` counts from 1.
    void install(terv::checking::CheckingServices& services, int heldSection) {
        // Written without the lock, so install has to come before a run starts.
        held_ = heldSection;
        // The earlier function is copied into the wrapper, which still returns its settings;
        // calling services.localeSettings from inside would call the wrapper itself without end.
        auto settings = services.localeSettings;
        services.localeSettings = [this, settings] {
            {
                std::unique_lock lock(mutex_);
                // With held_ at 2 the first workbook makes opened_ 1 and passes, the second makes
                // it 2 and waits, later ones pass. If release() came earlier, open_ is already
                // true and the wait returns at once. The block ends before settings() so that the
                // mutex is not held during that call.
                if (++opened_ == held_) released_.wait(lock, [this] { return open_; });
            }
            return settings();
        };
    }
    // May be called more than once: open_ stays true for the rest of the gate's life. The flag is
    // set under the lock so that a thread between testing it and falling asleep cannot miss the
    // notification.
    void release() {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        released_.notify_all();
    }
    ~SectionGate() { release(); }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    int held_ = 0;
    int opened_ = 0;
    bool open_ = false;
};

// Counts how often a widget was shown.
class ShowCounter : public QObject {
public:
    explicit ShowCounter(QWidget* widget) { widget->installEventFilter(this); }
    int shown = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Counting events catches a label that was shown and hidden again, which isVisible() asked
        // afterwards would miss.
        if (event->type() == QEvent::Show) ++shown;
        return false;
    }
};

FormWorkbookSpec formWithCode(const char* code) {
    FormWorkbookSpec layout;
    layout.table("Data_Adr", "Титул", "A1", {{"ID_Element", "Name", "Val"}, {"P_OKUD", "Код формы ", code}});
    return layout;
}

FormWorkbookSpec formWithoutFailures() {
    FormWorkbookSpec layout = recognisedForm(false);
    layout.table("T_Check", "Контроль", "A1",
               {{"ID_Form", "ID_Section", "ID_Rule", "ID_Check", "Name", "Result"}, {1, 1, 1, 1, "Итог", 0}});
    return layout;
}

// Lists six entries and holds the run at the start of the second, so that a test can act at a
// fixed point: the first outcome is in and five sections are still to come. The test itself opens
// the gate.
class LongCheckTest : public CheckButtonTest {
protected:
    void SetUp() override {
        CheckButtonTest::SetUp();
        const std::string form = workbook("форма.xlsx", recognisedForm());
        for (int i = 0; i < kForms; ++i) list({{form, true}});
        // Has to follow the base SetUp, which makes the window and its checker. The wrapper holds
        // a pointer to gate, which is destroyed before the base's members; that is why the window
        // must be gone by the end of TearDown.
        gate.install(window->checker.services(), 2);
    }

    void TearDown() override {
        // Comes first, since a test that stopped at a failed ASSERT may have left the run's thread
        // at the gate, and the wait below could then only time out.
        gate.release();
        if (window && window->isChecking()) {
            QSignalSpy finished(window.get(), &TfrmMain::checkFinished);
            finished.wait(kRunTimeoutMs);
        }
        CheckButtonTest::TearDown();
    }

    // Starts the check and waits until the first section has been reported to the window.
    void startAndWaitForFirstSection() {
        QTest::mouseClick(window->btnVerificationData, Qt::LeftButton);
        // qWaitFor keeps the event loop going, which lets the run's news reach the window. Row 0
        // gets its outcome while the second section is held, so the run cannot have ended when
        // isChecking() is asked.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->CheckListBox1->outcome(0) != EntryOutcome::None; },
                                    kRunTimeoutMs));
        ASSERT_TRUE(window->isChecking());
    }

    // Every way the user has to change the list or start a command, tried while the run is on.
    void tryEveryCommand() {
        TCheckListBoxProbe list{window->CheckListBox1};
        const std::vector<bool> before = list.ticks();
        for (QPushButton* button : {window->btnFillForm, window->btnChoiceFile, window->btnVerificationData,
                                    window->btnCheckAll, window->btnUncheckAll, window->btnInvertCheck,
                                    window->btnCleanList, window->btnHelp})
            button->click();  // a click the program makes itself reaches a disabled button's handler too
        // Row 1 gets the focus, the current row and the selection so that Space and Delete have
        // something to act on; without them the keys could do nothing for the wrong reason.
        window->CheckListBox1->setFocus();
        window->CheckListBox1->setCurrentRow(1);
        window->CheckListBox1->item(1)->setSelected(true);
        QTest::keyClick(window->CheckListBox1, Qt::Key_Space);
        QTest::keyClick(window->CheckListBox1, Qt::Key_Delete);
        const QRect row = window->CheckListBox1->visualItemRect(window->CheckListBox1->item(1));
        QTest::mouseClick(window->CheckListBox1->viewport(), Qt::LeftButton, Qt::NoModifier,
                          {row.left() + 5, row.center().y()});
        QTest::mouseDClick(window->CheckListBox1->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
        // An effect that was only queued gets its chance to show before the comparisons.
        QCoreApplication::processEvents();
        EXPECT_EQ(list.ticks(), before);
        EXPECT_EQ(window->CheckListBox1->count(), kForms);
        // front() is evaluated only when the expectation fails, and then there is a box to name.
        EXPECT_TRUE(script.boxes().empty()) << script.boxes().front().text.toStdString();
        EXPECT_TRUE(script.fileDialogs().empty());
        EXPECT_TRUE(shellCalls.empty());
    }

    struct TCheckListBoxProbe {
        terv::app::TCheckListBox* list;
        std::vector<bool> ticks() const {
            std::vector<bool> result;
            for (int row = 0; row < list->count(); ++row) result.push_back(list->isChecked(row));
            return result;
        }
    };

    static std::size_t sections(const std::string& text) {
        std::size_t count = 0;
        for (std::size_t at = text.find("Файл: "); at != std::string::npos; at = text.find("Файл: ", at + 1)) ++count;
        return count;
    }

    // Has to stay above 2 for the gate to hold a run that still has work left; the progress text
    // expected below names 6 outright.
    static constexpr int kForms = 6;
    SectionGate gate;
};

TEST_F(LongCheckTest, ShowsItsProgressAndTakesNoCommandWhileItRuns) {
    window->setProgressDelay(0);
    ShowCounter progressShown(window->lblProgress);
    startAndWaitForFirstSection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->lblProgress->isVisible(); }, kRunTimeoutMs));
    // One section is done and the second is held, hence 1 of 6.
    EXPECT_EQ(window->lblProgress->text(), QStringLiteral("Проверено 1 из 6"));
    // The window still paints while the run's thread is held.
    const QImage picture = window->grab().toImage();
    EXPECT_FALSE(picture.isNull());
    for (QPushButton* button : {window->btnFillForm, window->btnChoiceFile, window->btnVerificationData,
                                window->btnCheckAll, window->btnCleanList, window->btnHelp})
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    EXPECT_TRUE(window->btnQuit->isEnabled()) << "closing stays open: it asks first";
    tryEveryCommand();

    gate.release();
    // The spy is made after the release and its count is not asked first, so the test relies on
    // the end being announced only when wait() runs the event loop.
    QSignalSpy finished(window.get(), &TfrmMain::checkFinished);
    ASSERT_TRUE(finished.wait(kRunTimeoutMs));
    EXPECT_FALSE(window->lblProgress->isVisible());
    EXPECT_EQ(progressShown.shown, 1);
    for (QPushButton* button : {window->btnFillForm, window->btnVerificationData, window->btnCleanList})
        EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    EXPECT_EQ(sections(report()), std::size_t(kForms));
    ASSERT_EQ(shellCalls.size(), 1u) << "the report is opened as after any run";
    EXPECT_EQ(shellCalls[0].file, window->reportPath().toStdString());
    for (int row = 0; row < kForms; ++row) EXPECT_EQ(window->CheckListBox1->outcome(row), EntryOutcome::FailedChecks);
}

TEST_F(LongCheckTest, AShortRunChangesNothingOnTheScreenYetTakesNoCommand) {
    // An hour, 3,600,000 ms against the 120,000 ms a wait may last, so the progress never comes
    // due during the test.
    window->setProgressDelay(60 * 60 * 1000);
    ShowCounter progressShown(window->lblProgress);
    startAndWaitForFirstSection();
    EXPECT_FALSE(window->lblProgress->isVisible());
    EXPECT_TRUE(window->btnCheckAll->isEnabled()) << "no flash of greyed buttons";
    // The buttons look enabled here, so it is the commands themselves that have to refuse while a
    // run is on.
    tryEveryCommand();

    gate.release();
    QSignalSpy finished(window.get(), &TfrmMain::checkFinished);
    ASSERT_TRUE(finished.wait(kRunTimeoutMs));
    EXPECT_EQ(progressShown.shown, 0);
    EXPECT_EQ(shellCalls.size(), 1u);
    // Commands work again at once.
    script.setNextAnswer(QMessageBox::No);
    window->CheckListBox1->item(0)->setSelected(true);
    window->btnCleanList->click();
    EXPECT_EQ(script.boxes().size(), 1u);
}

TEST_F(LongCheckTest, ClosingAsksAndThenStopsTheRunKeepingTheSectionsWritten) {
    startAndWaitForFirstSection();
    script.setNextAnswer(QMessageBox::No);
    window->close();
    ASSERT_EQ(script.boxes().size(), 1u);
    EXPECT_EQ(script.boxes()[0].text, QStringLiteral("Вы действительно хотите выйти из программы?"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isChecking()) << "No leaves the run going";

    script.setNextAnswer(QMessageBox::Yes);
    // Opened before closing, because a thread asleep at the gate cannot notice that it is to stop.
    // How many more sections it finishes is left open, which is why the checks below count instead
    // of expecting a fixed number.
    gate.release();
    window->close();
    EXPECT_FALSE(window->isVisible());
    QSignalSpy finished(window.get(), &TfrmMain::checkFinished);
    ASSERT_TRUE(finished.count() > 0 || finished.wait(kRunTimeoutMs));
    EXPECT_EQ(script.boxes().size(), 2u) << "a run stopped by closing shows no error";
    EXPECT_TRUE(shellCalls.empty()) << "nor opens the report";
    EXPECT_FALSE(window->checker.holdsWorkbook());
    // Every section the window was told of is whole in the report, and nothing else is.
    int told = 0;
    for (int row = 0; row < kForms; ++row) told += window->CheckListBox1->outcome(row) != EntryOutcome::None;
    const std::string text = report();
    EXPECT_GE(told, 1);
    EXPECT_EQ(sections(text), std::size_t(told));
    // The last six characters are three CR LF pairs, the end of a finished section; one cut off in
    // the middle would not have them.
    EXPECT_EQ(text.substr(text.size() - 6), "\r\n\r\n\r\n");
}

TEST_F(LongCheckTest, TheWindowGoingAwayMidRunStopsItWithoutACrash) {
    startAndWaitForFirstSection();
    const std::string path = window->reportPath().toStdString();
    gate.release();
    // The report is read straight after this, with no wait, so the run has to be over by the time
    // the window's destructor returns.
    window.reset();
    const std::string text = terv::testsupport::fromAnsiCodePage(terv::testsupport::readBytes(path));
    EXPECT_GE(sections(text), 1u);
    EXPECT_EQ(text.substr(text.size() - 6), "\r\n\r\n\r\n");
}

TEST_F(CheckButtonTest, EachCheckedEntryShowsItsOutcomeAndWhy) {
    const std::string failing = workbook("ошибки.xlsx", recognisedForm());
    const std::string clean = workbook("чистая.xlsx", formWithoutFailures());
    const std::string unknown = workbook("чужая.xlsx", formWithCode("0999999"));
    const std::string missing = folder.utf8("нет такой.xlsx");
    const std::string unticked = workbook("не отмечена.xlsx", formWithoutFailures());
    list({{failing, true}, {clean, true}, {unknown, true}, {missing, true}, {unticked, false}});

    check();

    // said lists pieces the tooltip has to contain. Row 0 says 2 because two rows of its sheet
    // have a result other than 0; the results 2 and 1 are not added up to 3.
    const struct {
        int row;
        EntryOutcome outcome;
        std::vector<QString> said;
    } expected[] = {
        {0, EntryOutcome::FailedChecks,
         {QStringLiteral("Найдено ошибок: 2"), QStringLiteral("Форма 1-ТЕРВ"), QStringLiteral("ООО Ромашка")}},
        {1, EntryOutcome::NoFailedChecks, {QStringLiteral("Ошибки в документе не найдены."), QStringLiteral("Форма 1-ТЕРВ")}},
        {2, EntryOutcome::UnknownDocument,
         {QStringLiteral("Неизвестный документ."), QStringLiteral("Код формы «0999999» не входит в число кодов")}},
        {3, EntryOutcome::Unreadable, {QStringLiteral("Файл не удалось прочитать."), QStringLiteral("Файл не найден")}},
        {4, EntryOutcome::None, {}},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.row);
        EXPECT_EQ(window->CheckListBox1->outcome(e.row), e.outcome);
        const QString tip = window->CheckListBox1->item(e.row)->toolTip();
        for (const QString& part : e.said) EXPECT_TRUE(tip.contains(part)) << tip.toStdString();
        if (e.said.empty()) {
            EXPECT_TRUE(tip.isEmpty());
        }
        EXPECT_EQ(window->CheckListBox1->item(e.row)->data(Qt::AccessibleDescriptionRole).toString(), tip);
    }
    EXPECT_TRUE(window->CheckListBox1->showsOutcomes());

    // A change of the list leaves the other entries' outcomes; the next check replaces them all.
    window->CheckListBox1->clearSelection();
    window->CheckListBox1->item(1)->setSelected(true);
    script.setNextAnswer(QMessageBox::Yes);
    // Removes row 1, so the unknown document moves from 2 to 1, the missing file from 3 to 2 and
    // the unticked one from 4 to 3. The file chosen next is added as row 4.
    window->btnCleanList->click();
    script.setNextAnswer(QMessageBox::Yes);
    script.setNextFileNames({QString::fromStdString(clean)});
    window->btnChoiceFile->click();
    ASSERT_EQ(window->CheckListBox1->count(), 5);
    EXPECT_EQ(window->CheckListBox1->outcome(0), EntryOutcome::FailedChecks);
    EXPECT_EQ(window->CheckListBox1->outcome(2), EntryOutcome::Unreadable);
    EXPECT_EQ(window->CheckListBox1->outcome(4), EntryOutcome::None);
    // Only the new entry is ticked, so the other rows show that a new check clears outcomes even
    // where it checks nothing.
    for (int row = 0; row < 5; ++row) window->CheckListBox1->setChecked(row, row == 4);
    check();
    for (int row = 0; row < 4; ++row) EXPECT_EQ(window->CheckListBox1->outcome(row), EntryOutcome::None) << row;
    EXPECT_EQ(window->CheckListBox1->outcome(4), EntryOutcome::NoFailedChecks);
}

}  // namespace
