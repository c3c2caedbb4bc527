/*
 * Drives a TfrmMain through mouse clicks, key presses, drag events and direct calls, then checks
 * its list, the dialogs it raised and the documents it handed to the shell. Answers are queued in
 * a DialogScript before the action that needs them, and the same object records the boxes and file
 * dialogs shown; shell calls land in a vector. Table-driven tests reuse one window for all their
 * rows, so they put the list and its flag back by hand and count boxes relative to the start of
 * the row. Refusals by the shell and dropped files arrive through the event loop, which has to run
 * before their results are checked.
 */
#include "app/un_Main.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/application.h"
#include "app/dialogs.h"
#include "platform/shell.h"

#include "tests/app/qt_printers.h"

namespace {

using terv::app::DialogScript;
using terv::app::ShownBox;
using terv::platform::ShellCall;
using terv::platform::ShellResult;
using terv::platform::ShellStatus;

// The line break is "\n\r", in that order. expectQuestion() compares the whole text, so the order
// matters as much as the words.
const QString kAddOrReplace =
    QStringLiteral("Вы хотите добавить файлы к уже выбранным или произвести замену?\n\rДля замены нажмите кнопку Нет");
const QString kRemoveQuestion = QStringLiteral("Удалить выделенные файлы из списка?\n\rДля удаления нажмите кнопку Да");

// Leaves a path as it is where the system separates with "/", so the same expectations hold on
// either kind of system.
QString native(const QString& path) { return QDir::toNativeSeparators(path); }
// The list shows paths as the system writes them: "/d/1.xls" is "\d\1.xls" on Windows.
QStringList native(const QStringList& paths) {
    QStringList result;
    for (const QString& path : paths) result.append(native(path));
    return result;
}

// The real window, shown offscreen, with every dialog answered by a script, the shell call
// recorded, and a program folder of its own.
class MainWindowTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the bodies can rely on a valid
    // folder and an exposed window. The shell handler goes in before the window exists, which
    // leaves no moment when a command could reach the real desktop.
    void SetUp() override {
        ASSERT_TRUE(programDir.isValid());
        terv::platform::setShellHandler([this](const ShellCall& call) { shellCalls.push_back(call); });
        window = std::make_unique<TfrmMain>();
        // Templates and the manual are now looked for in the temporary folder, which starts out
        // empty. A test that needs one of them to be found must create it with makeFile() first.
        window->setProgramFolder(programDir.path());
        window->disconnectFormConnection = [this] { ++disconnects; };
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // An answer left in the queue means that an expected dialog was never shown, which the checks
    // in the body may not notice. The window goes before the handler is cleared, and the handler
    // must be cleared because its lambda holds a pointer to this fixture, which is about to be
    // destroyed.
    void TearDown() override {
        EXPECT_EQ(script.pendingAnswers(), 0u) << "an answer was prepared for a dialog that never came";
        window.reset();
        terv::platform::setShellHandler(nullptr);
    }

    void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // Chooses files through "Выбор файлов"; the add-or-replace answer is queued only when given.
    void chooseFiles(const QStringList& files, std::optional<QMessageBox::StandardButton> addOrReplace = std::nullopt) {
        // Both replies must be queued before the click, because the click returns only after the
        // dialogs have been answered. Passing an answer when no question comes leaves it in the
        // queue, and TearDown() then fails the test.
        if (addOrReplace) script.setNextAnswer(*addOrReplace);
        script.setNextFileNames(files);
        click(window->btnChoiceFile);
    }

    QStringList entries() const {
        QStringList texts;
        for (int row = 0; row < window->CheckListBox1->count(); ++row) texts.append(window->CheckListBox1->item(row)->text());
        return texts;
    }

    std::vector<bool> ticks() const {
        std::vector<bool> result;
        for (int row = 0; row < window->CheckListBox1->count(); ++row) result.push_back(window->CheckListBox1->isChecked(row));
        return result;
    }

    // Row i takes values[i]. A vector shorter than the list leaves the ticks of the later rows as
    // they were.
    void setTicks(const std::vector<bool>& values) {
        for (std::size_t row = 0; row < values.size(); ++row) window->CheckListBox1->setChecked(int(row), values[row]);
    }

    // Ends with exactly these rows highlighted, because the old selection is cleared first and the
    // list allows several selected rows. Each row must exist, since its item is dereferenced; an
    // empty list of rows just clears the highlight.
    void select(std::initializer_list<int> rows) {
        window->CheckListBox1->clearSelection();
        for (int row : rows) window->CheckListBox1->item(row)->setSelected(true);
    }

    std::vector<int> selectedRows() const {
        std::vector<int> rows;
        for (int row = 0; row < window->CheckListBox1->count(); ++row)
            if (window->CheckListBox1->item(row)->isSelected()) rows.push_back(row);
        return rows;
    }

    // The x offset counts from the entry's left edge, which moves when the list is scrolled
    // sideways. Tests pass 80 to land on the text, beyond the tick box, so that the click
    // highlights the row without changing its tick.
    QPoint pointInRow(int row, int x) const {
        const QRect rect = window->CheckListBox1->visualItemRect(window->CheckListBox1->item(row));
        return {rect.left() + x, rect.center().y()};
    }

    // Uses EXPECT throughout, so one run reports every property that differs. Yes must be the
    // default button, and the box must belong to the main window.
    void expectQuestion(const ShownBox& box, const QString& text, const QString& caption) {
        EXPECT_EQ(box.text, text);
        EXPECT_EQ(box.caption, caption);
        EXPECT_EQ(box.icon, QMessageBox::Question);
        EXPECT_EQ(box.buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(box.defaultButton, QMessageBox::Yes);
        EXPECT_EQ(box.parent, window.get());
    }

    QString pathInProgramFolder(const QString& name) const { return native(QDir(programDir.path()).filePath(name)); }

    // A file in the program folder (its folders made too), by its native path.
    QString makeFile(const QString& name) const {
        // The path is built in native form because callers compare it directly with list entries
        // and with the file name given to the shell.
        const QString path = pathInProgramFolder(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // Opening for writing is what creates the file; it stays empty, which is enough because
        // the shell handler never opens it. EXPECT is used because the ASSERT macros return
        // without a value and so do not compile in a function that returns one.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        return path;
    }

    // Lets the answers that come back through the event loop (the desktop's refusals) arrive.
    void settle() { QCoreApplication::processEvents(); }

    // Members are destroyed in reverse order, so the window, declared last, goes before the
    // script, the folder and the vectors it can still reach, even if TearDown() did not get as far
    // as resetting it.
    DialogScript script;
    QTemporaryDir programDir;
    std::vector<ShellCall> shellCalls;
    // Counts the calls of the window's disconnectFormConnection hook. Closing must call it once,
    // and a refused closing not at all.
    int disconnects = 0;
    std::unique_ptr<TfrmMain> window;
};

// ---- the definition ----

TEST_F(MainWindowTest, ControlsStandWhereDesignedWithTheirCaptionsHintsAndGlyphs) {
    // Geometry is relative to the parent widget, as QWidget::geometry() reports it. Empty braces
    // for a caption or hint mean that the widget must have none, which works because QString
    // treats null and empty as equal.
    const struct {
        const char* name;
        QRect geometry;
        QString caption;
        QString hint;
    } controls[] = {
        {"btnFillForm", {8, 8, 145, 33}, QStringLiteral("Заполнить форму"), {}},
        {"btnChoiceFile", {8, 48, 145, 33}, QStringLiteral("Выбор файлов"), {}},
        {"btnVerificationData", {8, 88, 145, 33}, QStringLiteral("Проверка по ТЕРВ"), {}},
        {"btnQuit", {8, 128, 145, 33}, QStringLiteral("Завершить работу"), {}},
        {"CheckListBox1", {160, 9, 447, 169}, {}, {}},
        {"btnCheckAll", {616, 8, 38, 33}, {}, QStringLiteral("Выбрать все")},
        {"btnUncheckAll", {616, 41, 38, 36}, {}, QStringLiteral("Отменить все")},
        {"btnInvertCheck", {616, 77, 38, 33}, {}, QStringLiteral("Инвертировать выбранное")},
        {"btnCleanList", {616, 111, 38, 33}, {}, QStringLiteral("Удалить выделенные файлы из списка")},
        {"btnHelp", {616, 144, 38, 33}, {}, QStringLiteral("Руководство пользователя")},
    };
    for (const auto& c : controls) {
        const auto* widget = window->findChild<QWidget*>(QString::fromLatin1(c.name));
        ASSERT_NE(widget, nullptr) << c.name;
        EXPECT_EQ(widget->geometry(), c.geometry) << c.name;
        EXPECT_EQ(widget->toolTip(), c.hint) << c.name;
        // The list is not a push button, so the cast gives null and its row skips the caption and
        // glyph checks.
        if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
            EXPECT_EQ(button->text(), c.caption) << c.name;
            EXPECT_EQ(button->iconSize(), QSize(24, 24)) << c.name;
            // The caption and glyph fit the button in the font the window really got.
            EXPECT_LE(button->sizeHint().width(), c.geometry.width()) << c.name;
        }
    }
    EXPECT_EQ(window->CheckListBox1->frameShadow(), QFrame::Sunken);
}

TEST_F(MainWindowTest, NineDistinctGlyphsAndAnApplicationIcon) {
    const std::vector<QPushButton*> buttons{window->btnFillForm, window->btnChoiceFile, window->btnVerificationData,
                                            window->btnQuit,     window->btnCheckAll,   window->btnUncheckAll,
                                            window->btnInvertCheck, window->btnCleanList, window->btnHelp};
    // Holds ten pictures in the end: nine button glyphs and then the application icon. The loops
    // below compare each pair once, 45 in all, so a glyph used twice is reported with both of its
    // positions.
    std::vector<QImage> pictures;
    for (const QPushButton* button : buttons) {
        const QImage picture = button->icon().pixmap(QSize(24, 24)).toImage();
        ASSERT_FALSE(picture.isNull()) << button->objectName().toStdString();
        pictures.push_back(picture);
    }
    pictures.push_back(QApplication::windowIcon().pixmap(QSize(24, 24)).toImage());
    ASSERT_FALSE(pictures.back().isNull());
    for (std::size_t i = 0; i < pictures.size(); ++i)
        for (std::size_t j = i + 1; j < pictures.size(); ++j) EXPECT_NE(pictures[i], pictures[j]) << i << " and " << j;
}

// The size is fixed by making the minimum and the maximum equal to it. The missing minimise and
// maximise hints are checked separately, since a fixed size alone would not remove those buttons.
TEST_F(MainWindowTest, AFixedDialogStyleWindowCentredOnTheDesktop) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Программный модуль \"ТЕРВ\""));
    EXPECT_EQ(window->size(), QSize(660, 185));
    EXPECT_EQ(window->minimumSize(), QSize(660, 185));
    EXPECT_EQ(window->maximumSize(), QSize(660, 185));
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    // Centred as far as the frame, which the system adds around the client area, allows.
    const QPoint desktopCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    const QMargins frame = window->windowHandle()->frameMargins();
    // The allowance grows with the frame, as the geometry compared is that of the client area
    // alone. With borders of 4 pixels on the left and right, the centres may lie 9 pixels apart;
    // with no frame only 1, which covers the rounding of a centre to whole pixels.
    EXPECT_LE(std::abs(window->geometry().center().x() - desktopCentre.x()), frame.left() + frame.right() + 1);
    EXPECT_LE(std::abs(window->geometry().center().y() - desktopCentre.y()), frame.top() + frame.bottom() + 1);
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Модуль проверки по ТЕРВ"));
    EXPECT_EQ(QCoreApplication::applicationVersion(), QStringLiteral("1.0.0.0"));
}

TEST_F(MainWindowTest, TheDesignedFontOrAFallbackWithCyrillicLetters) {
    // families() returns what was asked for, not the face that was found, so the first checks pass
    // on a system without this font. The metrics further down work with the face in use and show
    // whether it can draw the captions.
    const QFont font = window->font();
    ASSERT_FALSE(font.families().isEmpty());
    EXPECT_EQ(font.families().first(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(font.pointSize(), 8);
    // The face the buttons really use can draw every letter of their captions.
    const QFontMetrics metrics(window->btnQuit->font());
    // Ё and ё are listed on their own because Unicode places them outside the unbroken range from
    // А to я, so a font may have the rest of the alphabet and lack these two.
    for (const QChar letter : QStringLiteral("ЗавершитьработуПроверкаТЕРВЁёЖж")) EXPECT_TRUE(metrics.inFont(letter)) << int(letter.unicode());
    EXPECT_EQ(window->CheckListBox1->font(), window->font());
}

TEST_F(MainWindowTest, TabWalksTheControlsInTheDesignedOrder) {
    // QApplication::focusWidget() is null while no window of the application is active, so the
    // window has to be active before the walk begins.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->btnFillForm->setFocus();
    const QStringList expected{QStringLiteral("btnFillForm"),   QStringLiteral("btnChoiceFile"),
                               QStringLiteral("btnVerificationData"), QStringLiteral("btnQuit"),
                               QStringLiteral("CheckListBox1"), QStringLiteral("btnCheckAll"),
                               QStringLiteral("btnUncheckAll"), QStringLiteral("btnInvertCheck"),
                               QStringLiteral("btnCleanList"),  QStringLiteral("btnHelp"),
                               QStringLiteral("btnFillForm")};
    QStringList visited;
    // Records the focused control first and presses Tab afterwards. The eleven steps cover the ten
    // controls and then the first one again, which proves that the order wraps round and that the
    // list lets Tab through.
    for (int step = 0; step < expected.size(); ++step) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        visited.append(focused->objectName());
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    EXPECT_EQ(visited, expected);
}

TEST_F(MainWindowTest, TheListHighlightsSeveralEntriesWithShiftAndCtrl) {
    chooseFiles({QStringLiteral("/d/1.xls"), QStringLiteral("/d/2.xls"), QStringLiteral("/d/3.xls"), QStringLiteral("/d/4.xls")});
    QWidget* viewport = window->CheckListBox1->viewport();
    // A plain click on row 0 and a Ctrl click on row 2 give {0, 2}. The next plain click drops
    // both and makes row 1 the anchor, from which the Shift click on row 3 extends to {1, 2, 3}.
    // All clicks land on the text, so no tick may change.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, pointInRow(0, 80));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, pointInRow(2, 80));
    EXPECT_EQ(selectedRows(), (std::vector<int>{0, 2}));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, pointInRow(1, 80));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, pointInRow(3, 80));
    EXPECT_EQ(selectedRows(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(window->CheckListBox1->currentRow(), 3);
    EXPECT_EQ(ticks(), (std::vector<bool>{false, false, false, false}));
}

// ---- choosing files ----

TEST_F(MainWindowTest, TheFirstChoiceNeverAsksAndListsTheFilesUnticked) {
    // None of these files is created, so the test also shows that choosing lists a path without
    // checking that it exists.
    const QStringList files{QStringLiteral("/data/Отчёт 1.xls"), QStringLiteral("/data/нет такого файла.xlsx"),
                            QStringLiteral("/data/a.xlt")};
    chooseFiles(files);
    EXPECT_TRUE(script.boxes().empty());
    EXPECT_EQ(entries(), native(files));
    EXPECT_EQ(ticks(), (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(window->stateFileList);
    ASSERT_EQ(script.fileDialogs().size(), 1u);
    EXPECT_EQ(script.fileDialogs()[0].parent, window.get());
}

TEST_F(MainWindowTest, ALaterChoiceAsksWhetherToAddOrReplace) {
    const QStringList first{QStringLiteral("/data/a.xls"), QStringLiteral("/data/b.xls")};
    const QStringList second{QStringLiteral("/data/b.xls"), QStringLiteral("/data/c.xls")};
    // Each row starts from a.xls and b.xls with the first one ticked, then chooses b.xls and
    // c.xls. Yes gives a, b, b, c with the ticks {true, false, false, false}. Cancel must end like
    // No, with the new files alone and unticked.
    const struct {
        QMessageBox::StandardButton answer;
        QStringList entries;
        std::vector<bool> ticks;
    } cases[] = {
        // Yes keeps the list and its ticks; a file chosen again is listed twice.
        {QMessageBox::Yes, first + second, {true, false, false, false}},
        {QMessageBox::No, second, {false, false}},
        {QMessageBox::Cancel, second, {false, false}},
    };
    for (const auto& c : cases) {
        window->CheckListBox1->clear();
        // Goes back to the state before any choice, so that chooseFiles(first) raises no question.
        // Without the reset, the rows after the first would meet a question for which no answer is
        // queued.
        window->stateFileList = false;
        chooseFiles(first);
        window->CheckListBox1->setChecked(0, true);
        const std::size_t boxesBefore = script.boxes().size();
        chooseFiles(second, c.answer);
        ASSERT_EQ(script.boxes().size(), boxesBefore + 1);
        expectQuestion(script.boxes().back(), kAddOrReplace, QStringLiteral("Добавить/Заменить файлы"));
        EXPECT_EQ(entries(), native(c.entries)) << c.answer;
        EXPECT_EQ(ticks(), c.ticks) << c.answer;
        EXPECT_TRUE(window->stateFileList);
    }
}

TEST_F(MainWindowTest, ReplacingThenCancellingLeavesAnEmptyListAndNoQuestionNextTime) {
    chooseFiles({QStringLiteral("/data/a.xls")});
    // The answer goes to the question and the cancel to the file dialog that follows it. The list
    // is already emptied by the No, and cancelling the dialog does not bring the old entries back.
    script.setNextAnswer(QMessageBox::No);
    script.setNextCancel();
    click(window->btnChoiceFile);
    EXPECT_EQ(window->CheckListBox1->count(), 0);
    EXPECT_FALSE(window->stateFileList);
    ASSERT_EQ(script.boxes().size(), 1u);

    chooseFiles({QStringLiteral("/data/b.xls")});
    // The count is still 1, the question from before, so the second choice asked nothing.
    EXPECT_EQ(script.boxes().size(), 1u);
    EXPECT_EQ(entries(), native(QStringList{QStringLiteral("/data/b.xls")}));
}

TEST_F(MainWindowTest, ACancelledFirstChoiceChangesNothing) {
    script.setNextCancel();
    click(window->btnChoiceFile);
    EXPECT_EQ(window->CheckListBox1->count(), 0);
    EXPECT_FALSE(window->stateFileList);
    EXPECT_TRUE(script.boxes().empty());
}

TEST_F(MainWindowTest, TheScrollExtentIsTheWidestEntryPlusTwoAndRemovalKeepsIt) {
    const QString longPath = QStringLiteral("/home/пользователь/Документы/Отчётность за длинный период/")
                                 .repeated(3) + QStringLiteral("форма.xlsx");
    chooseFiles({QStringLiteral("/d/a.xls"), longPath});
    const QFontMetrics metrics(window->CheckListBox1->font());
    // The extent covers the text alone, while the scroll range also includes the tick box in front
    // of it. For example, an indent of 17, an extent of 1200 and a viewport 443 pixels wide would
    // give a maximum of 17 + 1200 - 443 = 774.
    const int extent = metrics.horizontalAdvance(longPath) + 2;
    EXPECT_EQ(window->CheckListBox1->horizontalExtent(), extent);
    QScrollBar* bar = window->CheckListBox1->horizontalScrollBar();
    EXPECT_EQ(bar->maximum(), window->CheckListBox1->textIndent() + extent - window->CheckListBox1->viewport()->width());
    // Makes sure the long path really overflows the list; otherwise the later checks of the scroll
    // range would show nothing.
    EXPECT_GT(bar->maximum(), 0);

    select({0, 1});
    script.setNextAnswer(QMessageBox::Yes);
    click(window->btnCleanList);
    ASSERT_EQ(window->CheckListBox1->count(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->CheckListBox1->horizontalExtent(), extent);
    // Nothing to scroll in an empty list; an entry listed without a new choice scrolls as far.
    EXPECT_FALSE(bar->isVisible());
    // Adding the entry directly bypasses the file choice, which is what measures the widest entry.
    // The short path therefore scrolls as far as the removed long one did.
    window->CheckListBox1->addEntry(QStringLiteral("/d/c.xls"));
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->maximum(), window->CheckListBox1->textIndent() + extent - window->CheckListBox1->viewport()->width());
    window->CheckListBox1->clear();

    // The next choice measures the entries it finds then.
    chooseFiles({QStringLiteral("/d/b.xls")});
    // The extent shrinks here because a choice measures the entries present at that time. The
    // removal above has also reset stateFileList, so this choice comes without a question.
    EXPECT_EQ(window->CheckListBox1->horizontalExtent(), metrics.horizontalAdvance(QStringLiteral("/d/b.xls")) + 2);
    EXPECT_EQ(bar->maximum(), 0);
}

// ---- list commands ----

TEST_F(MainWindowTest, TickCommandsWorkOnEveryEntryAndIgnoreTheHighlight) {
    chooseFiles({QStringLiteral("/d/1.xls"), QStringLiteral("/d/2.xls"), QStringLiteral("/d/3.xls"), QStringLiteral("/d/4.xls")});
    // Mixes ticked and unticked rows so that each command has something to change. Only row 1 is
    // highlighted, and a command limited to the highlight would give a different result in all
    // three cases.
    const std::vector<bool> start{true, false, true, false};
    const struct {
        const char* name;
        QPushButton* button;
        std::vector<bool> after;
    } cases[] = {
        {"check all", window->btnCheckAll, {true, true, true, true}},
        {"uncheck all", window->btnUncheckAll, {false, false, false, false}},
        {"invert", window->btnInvertCheck, {false, true, false, true}},
    };
    for (const auto& c : cases) {
        setTicks(start);
        select({1});
        click(c.button);
        EXPECT_EQ(ticks(), c.after) << c.name;
        EXPECT_EQ(selectedRows(), std::vector<int>{1}) << c.name;
    }
    // Inverting twice must give back the starting ticks, which shows that the second run works on
    // the current ticks and not on remembered ones.
    setTicks(start);
    click(window->btnInvertCheck);
    click(window->btnInvertCheck);
    EXPECT_EQ(ticks(), start);
}

TEST_F(MainWindowTest, TickCommandsOnAnEmptyListDoNothing) {
    for (QPushButton* button : {window->btnCheckAll, window->btnUncheckAll, window->btnInvertCheck}) click(button);
    EXPECT_EQ(window->CheckListBox1->count(), 0);
    EXPECT_TRUE(script.boxes().empty());
}

TEST_F(MainWindowTest, RemovalTakesTheHighlightedEntriesAfterAYes) {
    const QStringList files{QStringLiteral("/d/1.xls"), QStringLiteral("/d/2.xls"), QStringLiteral("/d/3.xls"),
                            QStringLiteral("/d/4.xls")};
    // In the first row, entries 1 and 2 go and entries 0 and 3 stay, so the ticks {true, true,
    // false, false} become {true, false}. The flag is false only in the case that empties the
    // list; after a No everything is as before.
    const struct {
        const char* name;
        std::initializer_list<int> selected;
        QMessageBox::StandardButton answer;
        QStringList remaining;
        std::vector<bool> ticks;
        bool stateFileList;
    } cases[] = {
        // Ticked but unhighlighted entries stay; highlighted ones go ticked or not.
        {"some", {1, 2}, QMessageBox::Yes, {files[0], files[3]}, {true, false}, true},
        {"all", {0, 1, 2, 3}, QMessageBox::Yes, {}, {}, false},
        {"answered no", {1, 2}, QMessageBox::No, files, {true, true, false, false}, true},
    };
    for (const auto& c : cases) {
        window->CheckListBox1->clear();
        window->stateFileList = false;
        chooseFiles(files);
        setTicks({true, true, false, false});
        select(c.selected);
        const std::size_t boxesBefore = script.boxes().size();
        script.setNextAnswer(c.answer);
        click(window->btnCleanList);
        ASSERT_EQ(script.boxes().size(), boxesBefore + 1) << c.name;
        expectQuestion(script.boxes().back(), kRemoveQuestion, QStringLiteral("Удалить файлы из списка"));
        EXPECT_EQ(entries(), native(c.remaining)) << c.name;
        EXPECT_EQ(ticks(), c.ticks) << c.name;
        EXPECT_EQ(window->stateFileList, c.stateFileList) << c.name;
    }
}

TEST_F(MainWindowTest, RemovalWithNothingHighlightedShowsTheNotice) {
    const struct {
        const char* name;
        QStringList files;
        bool stateBefore;
        bool stateAfter;
    } cases[] = {
        {"empty list", {}, false, false},
        {"entries, none highlighted", {QStringLiteral("/d/1.xls")}, true, true},
        // The flag is recomputed from the list whatever it was.
        {"empty list, flag left true", {}, true, false},
    };
    for (const auto& c : cases) {
        window->CheckListBox1->clear();
        // Entries are added directly and not through the file dialog, so they keep their spelling,
        // and the comparison below uses the paths without native(). It also lets the flag be set
        // independently of the list, as the third row needs.
        for (const QString& file : c.files) window->CheckListBox1->addEntry(file);
        window->stateFileList = c.stateBefore;
        // A ticked entry that is not highlighted must not count as chosen for removal, so the
        // notice has to appear here too.
        window->CheckListBox1->setChecked(0, true);
        const std::size_t boxesBefore = script.boxes().size();
        // No answer is queued, because the notice has just an OK button and decides nothing.
        click(window->btnCleanList);
        ASSERT_EQ(script.boxes().size(), boxesBefore + 1) << c.name;
        const ShownBox& notice = script.boxes().back();
        EXPECT_EQ(notice.text, QStringLiteral("Файлы для удаления не выбраны.")) << c.name;
        EXPECT_EQ(notice.caption, QStringLiteral("Файлы не выбраны")) << c.name;
        EXPECT_EQ(notice.icon, QMessageBox::Question) << c.name;
        EXPECT_EQ(notice.buttons, QMessageBox::StandardButtons(QMessageBox::Ok)) << c.name;
        EXPECT_EQ(entries(), c.files) << c.name;
        EXPECT_EQ(window->stateFileList, c.stateAfter) << c.name;
    }
}

TEST_F(MainWindowTest, AfterRemovingEverythingTheNextChoiceDoesNotAsk) {
    chooseFiles({QStringLiteral("/d/1.xls")});
    select({0});
    script.setNextAnswer(QMessageBox::Yes);
    click(window->btnCleanList);
    // Fatal because the rest depends on it: with the flag still set, the next choice would raise a
    // question that has no answer waiting.
    ASSERT_FALSE(window->stateFileList);
    const std::size_t boxesBefore = script.boxes().size();
    chooseFiles({QStringLiteral("/d/2.xls")});
    EXPECT_EQ(script.boxes().size(), boxesBefore);
    EXPECT_EQ(entries(), native(QStringList{QStringLiteral("/d/2.xls")}));
}

// ---- handing documents to the shell ----

TEST_F(MainWindowTest, EveryShellCallPassesItsSixValues) {
    // The documents have to exist, since a missing one is reported to the user without the shell
    // being called at all.
    const QString entry = makeFile(QStringLiteral("Формы/Отчёт за 2024 год.xls"));
    const QString templ = makeFile(QStringLiteral("Шаблоны/Форма 1.xlt"));
    const QString manual = makeFile(QStringLiteral("Руководство пользователя.doc"));
    // The actions run in the loop below, in this order, and capture local variables by reference.
    // The first one lists two files and double-clicks the second, so passing the first entry
    // instead of the clicked one would be noticed.
    const struct {
        const char* name;
        std::function<void()> act;
        QString file;
        int showCommand;
    } cases[] = {
        {"double click",
         [&] {
             chooseFiles({makeFile(QStringLiteral("Формы/другой.xls")), entry});
             QTest::mouseDClick(window->CheckListBox1->viewport(), Qt::LeftButton, Qt::NoModifier, pointInRow(1, 80));
         },
         entry, 1},
        {"template",
         [&] {
             script.setNextFileNames({templ});
             click(window->btnFillForm);
         },
         templ, 1},
        {"manual", [&] { click(window->btnHelp); }, manual, 9},
    };
    for (const auto& c : cases) {
        shellCalls.clear();
        c.act();
        ASSERT_EQ(shellCalls.size(), 1u) << c.name;
        const ShellCall& call = shellCalls.front();
        EXPECT_EQ(call.owner, reinterpret_cast<terv::platform::WindowHandle>(window->winId())) << c.name;
        EXPECT_EQ(call.operation, "open") << c.name;
        EXPECT_EQ(QString::fromStdString(call.file), c.file) << c.name;
        // Parameters and directory must be absent, which std::nullopt tells apart from an empty
        // string.
        EXPECT_EQ(call.parameters, std::nullopt) << c.name;
        EXPECT_EQ(call.directory, std::nullopt) << c.name;
        EXPECT_EQ(call.showCommand, c.showCommand) << c.name;
        // A refusal would reach the window through the event loop, so checking for boxes without
        // running it first could pass too early.
        settle();
        EXPECT_TRUE(script.boxes().empty()) << c.name << ": a document that opened needs no word";
    }
}

TEST_F(MainWindowTest, ADoubleClickOpensTheCurrentEntryOrNothing) {
    // With an empty list there is no current entry, so the double click must not reach the shell.
    QTest::mouseDClick(window->CheckListBox1->viewport(), Qt::LeftButton, Qt::NoModifier, {100, 40});
    EXPECT_TRUE(shellCalls.empty());

    const QString second = makeFile(QStringLiteral("d/2.xls"));
    chooseFiles({makeFile(QStringLiteral("d/1.xls")), second});
    // Sets the current entry without the mouse. The double click that follows lands below both
    // rows, so the entry opened can come only from the current row and not from the position of
    // the pointer.
    window->CheckListBox1->setCurrentRow(1);
    // Below the last entry: the current entry is opened.
    QTest::mouseDClick(window->CheckListBox1->viewport(), Qt::LeftButton, Qt::NoModifier, {100, 150});
    ASSERT_EQ(shellCalls.size(), 1u);
    EXPECT_EQ(QString::fromStdString(shellCalls[0].file), second);
}

TEST_F(MainWindowTest, TheTemplateFolderStaysForTheNextChoiceWithTheTemplateOffered) {
    const QString templateFolder = pathInProgramFolder(QStringLiteral("Шаблоны"));
    const QString templ = makeFile(QStringLiteral("Шаблоны/0606024.xls"));
    chooseFiles({QStringLiteral("/d/1.xls")});

    // Two names are returned, but only the first may be opened, and neither may be added to the
    // list.
    script.setNextFileNames({templ, pathInProgramFolder(QStringLiteral("Шаблоны/второй.xls"))});
    click(window->btnFillForm);
    ASSERT_EQ(shellCalls.size(), 1u);
    EXPECT_EQ(QString::fromStdString(shellCalls[0].file), templ);
    EXPECT_EQ(entries(), native(QStringList{QStringLiteral("/d/1.xls")}));

    // The list holds an entry, so the question comes before the file dialog: the Yes answers the
    // first and the cancel the second.
    script.setNextAnswer(QMessageBox::Yes);
    script.setNextCancel();
    click(window->btnChoiceFile);
    // The dialogs are recorded in order: 0 is the choice that filled the list, 1 the template and
    // 2 the cancelled choice. The last must open in the template folder and offer the template's
    // full path as its file name.
    ASSERT_EQ(script.fileDialogs().size(), 3u);
    EXPECT_EQ(script.fileDialogs()[1].folder, templateFolder);
    EXPECT_EQ(script.fileDialogs()[2].folder, templateFolder);
    EXPECT_EQ(script.fileDialogs()[2].fileName, templ);
    EXPECT_EQ(entries(), native(QStringList{QStringLiteral("/d/1.xls")}));
}

TEST_F(MainWindowTest, AMissingTemplateFolderOrACancelOpensNothing) {
    script.setNextCancel();
    click(window->btnFillForm);
    EXPECT_TRUE(shellCalls.empty());
    ASSERT_EQ(script.fileDialogs().size(), 1u);
    // The program folder has no template folder in this test, so the dialog must not be pointed at
    // it and has to start in some folder that exists.
    EXPECT_NE(script.fileDialogs()[0].folder, pathInProgramFolder(QStringLiteral("Шаблоны")));
    EXPECT_TRUE(QDir(script.fileDialogs()[0].folder).exists());
}

TEST_F(MainWindowTest, AFailingCommandEndsWithTheStandardErrorBox) {
    makeFile(QStringLiteral("Руководство пользователя.doc"));
    // Replaces the recording handler from SetUp() with one that throws. The manual was created
    // first so that the command gets as far as the shell call.
    terv::platform::setShellHandler([](const ShellCall&) { throw std::runtime_error("Нет доступа к файлу"); });
    click(window->btnHelp);
    ASSERT_EQ(script.boxes().size(), 1u);
    // The exception's text has no full stop, and the box must add one: "Нет доступа к файлу" is
    // shown as "Нет доступа к файлу.".
    EXPECT_EQ(script.boxes()[0].text, QStringLiteral("Нет доступа к файлу."));
    EXPECT_EQ(script.boxes()[0].caption, terv::app::applicationTitle());
    EXPECT_EQ(script.boxes()[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindowTest, ADocumentTheDesktopCannotOpenIsNamedWithTheReason) {
    const QString entry = makeFile(QStringLiteral("Формы/Отчёт за 2024 год.xls"));
    const QString templ = makeFile(QStringLiteral("Шаблоны/Форма 1.xlt"));
    const QString manual = makeFile(QStringLiteral("Руководство пользователя.doc"));
    chooseFiles({entry});
    // Each row pairs a command with the result the shell reports and the parts its message must
    // contain. The opening words depend on the kind of document, the reason on the status. The
    // number in the result can show up as well, as 4 does in "код 4".
    const struct {
        const char* name;
        std::function<void()> act;
        ShellResult result;
        QStringList said;  // what the message must say besides the file's path
    } cases[] = {
        {"double click",
         [&] { QTest::mouseDClick(window->CheckListBox1->viewport(), Qt::LeftButton, Qt::NoModifier, pointInRow(0, 80)); },
         {ShellStatus::NoApplication, 31},
         {QStringLiteral("Не удалось открыть файл"), QStringLiteral("не назначена программа для открытия файлов «.xls»")}},
        {"template",
         [&] {
             script.setNextFileNames({templ});
             click(window->btnFillForm);
         },
         {ShellStatus::NoOpener, 0},
         {QStringLiteral("Не удалось открыть шаблон"), QStringLiteral("xdg-utils")}},
        {"manual, no application", [&] { click(window->btnHelp); }, {ShellStatus::NoApplication, 3},
         {QStringLiteral("Не удалось открыть руководство пользователя"), QStringLiteral("«.doc»")}},
        {"manual, the application failed", [&] { click(window->btnHelp); }, {ShellStatus::Failed, 4},
         {QStringLiteral("не запустилась или сообщила об ошибке (код 4)")}},
        {"manual, refused", [&] { click(window->btnHelp); }, {ShellStatus::AccessDenied, 5},
         {QStringLiteral("Нет доступа к файлу.")}},
        {"manual, held by another program", [&] { click(window->btnHelp); }, {ShellStatus::SharingViolation, 26},
         {QStringLiteral("Файл занят другой программой.")}},
    };
    for (const auto& c : cases) {
        shellCalls.clear();
        // Records the call as the usual handler does, but also returns the row's result, which
        // makes the window treat the opening as refused.
        terv::platform::setShellHandler([&](const ShellCall& call) {
            shellCalls.push_back(call);
            return c.result;
        });
        const std::size_t boxesBefore = script.boxes().size();
        c.act();
        ASSERT_EQ(shellCalls.size(), 1u) << c.name;
        // The message is shown only when the event loop runs, not within the click, so the box
        // count is checked after this.
        settle();
        ASSERT_EQ(script.boxes().size(), boxesBefore + 1) << c.name;
        const ShownBox& box = script.boxes().back();
        // Compares with the path the shell was given, so the user is told about the very file that
        // was refused.
        EXPECT_TRUE(box.text.contains(QString::fromStdString(shellCalls[0].file))) << box.text.toStdString();
        for (const QString& said : c.said) EXPECT_TRUE(box.text.contains(said)) << c.name << ": " << box.text.toStdString();
        EXPECT_EQ(box.caption, terv::app::applicationTitle());
        EXPECT_EQ(box.icon, QMessageBox::Warning);
        EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        EXPECT_EQ(box.parent, window.get());
        // The path can be copied out of the box.
        EXPECT_TRUE(box.textSelectable);
    }
    // A document that could not be opened stays in the list.
    EXPECT_EQ(entries(), native(QStringList{entry}));
}

TEST_F(MainWindowTest, AMissingDocumentIsToldWithoutAskingTheDesktop) {
    // None of these three files is created. Unlike the refusals reported by the shell, these must
    // be noticed before the handler is called, so shellCalls stays empty through all the rows and
    // needs no clearing.
    const QString gone = pathInProgramFolder(QStringLiteral("Формы/удалённая.xls"));
    const QString typedTemplate = pathInProgramFolder(QStringLiteral("Шаблоны/нет такого.xlt"));
    const struct {
        const char* name;
        std::function<void()> act;
        QString file;
        QString what;
    } cases[] = {
        {"double click",
         [&] {
             chooseFiles({gone});
             window->CheckListBox1->setCurrentRow(0);
             QTest::mouseDClick(window->CheckListBox1->viewport(), Qt::LeftButton, Qt::NoModifier, pointInRow(0, 80));
         },
         gone, QStringLiteral("Не удалось открыть файл\n")},
        {"template typed in the dialog",
         [&] {
             script.setNextFileNames({typedTemplate});
             click(window->btnFillForm);
         },
         typedTemplate, QStringLiteral("Не удалось открыть шаблон\n")},
        {"manual", [&] { click(window->btnHelp); }, pathInProgramFolder(QStringLiteral("Руководство пользователя.doc")),
         QStringLiteral("Не удалось открыть руководство пользователя\n")},
    };
    for (const auto& c : cases) {
        const std::size_t boxesBefore = script.boxes().size();
        c.act();
        settle();
        EXPECT_TRUE(shellCalls.empty()) << c.name;
        ASSERT_EQ(script.boxes().size(), boxesBefore + 1) << c.name;
        // Compares the complete text: the opening line for the kind of document, the path on a
        // line of its own, an empty line and then the reason.
        EXPECT_EQ(script.boxes().back().text, c.what + c.file + QStringLiteral("\n\nФайл не найден.")) << c.name;
        EXPECT_EQ(script.boxes().back().icon, QMessageBox::Warning) << c.name;
    }
}

// ---- the keyboard and files dropped from a file manager ----

TEST_F(MainWindowTest, DeleteInTheListIsTheRemoveButton) {
    const QStringList files{QStringLiteral("/d/1.xls"), QStringLiteral("/d/2.xls"), QStringLiteral("/d/3.xls")};
    const struct {
        const char* name;
        std::initializer_list<int> selected;
        // Empty for the row that leads to the notice, which takes no answer; one queued for it
        // would be left over and fail TearDown().
        std::optional<QMessageBox::StandardButton> answer;
        QStringList remaining;
        QString boxText;
    } cases[] = {
        {"answered yes", {0, 2}, QMessageBox::Yes, {files[1]}, kRemoveQuestion},
        {"answered no", {0, 2}, QMessageBox::No, files, kRemoveQuestion},
        {"nothing highlighted", {}, std::nullopt, files, QStringLiteral("Файлы для удаления не выбраны.")},
    };
    for (const auto& c : cases) {
        window->CheckListBox1->clear();
        window->stateFileList = false;
        chooseFiles(files);
        select(c.selected);
        window->CheckListBox1->setFocus();
        const std::size_t boxesBefore = script.boxes().size();
        if (c.answer) script.setNextAnswer(*c.answer);
        // The key goes to the list itself, so this shows that Delete does there what the button
        // does, both the question and the notice.
        QTest::keyClick(window->CheckListBox1, Qt::Key_Delete);
        ASSERT_EQ(script.boxes().size(), boxesBefore + 1) << c.name;
        EXPECT_EQ(script.boxes().back().text, c.boxText) << c.name;
        EXPECT_EQ(entries(), native(c.remaining)) << c.name;
        EXPECT_TRUE(window->stateFileList) << c.name;
    }
    // With a modifier the key is not the remove command.
    select({0});
    // The last row of the table left all three files in the list, so there is a highlighted entry
    // that Shift+Delete could remove, and the unchanged count shows that it did not even ask.
    const std::size_t boxesBefore = script.boxes().size();
    QTest::keyClick(window->CheckListBox1, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(script.boxes().size(), boxesBefore);
    EXPECT_EQ(entries(), native(files));
}

TEST_F(MainWindowTest, AfterEveryQuestionTheKeysGoToTheListAndDeleteWorks) {
    const QStringList files{QStringLiteral("/d/1.xls"), QStringLiteral("/d/2.xls")};
    chooseFiles(files);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Each action ends in one box, reached by a different route. Most start with a click on a
    // button, which can take the focus, so finding it on the list afterwards means that the window
    // put it there.
    const struct {
        const char* name;
        std::function<void()> ask;
    } questions[] = {
        {"remove, answered no",
         [&] {
             select({0});
             script.setNextAnswer(QMessageBox::No);
             click(window->btnCleanList);
         }},
        {"nothing to remove", [&] {
             window->CheckListBox1->clearSelection();
             click(window->btnCleanList);
         }},
        {"add or replace, then cancelled",
         [&] {
             script.setNextAnswer(QMessageBox::Yes);
             script.setNextCancel();
             click(window->btnChoiceFile);
         }},
        {"closing, answered no",
         [&] {
             script.setNextAnswer(QMessageBox::No);
             click(window->btnQuit);
         }},
        {"nothing ticked", [&] {
             // The check ends after the click has returned, so its end is awaited by signal.
             // wait() reacts only to a signal that arrives while it is waiting, here for up to a
             // minute.
             QSignalSpy finished(window.get(), &TfrmMain::checkFinished);
             click(window->btnVerificationData);
             // Inside a lambda a failed ASSERT leaves just the lambda, so the loop goes on to its
             // own checks and reports the row by name there.
             ASSERT_TRUE(finished.wait(60000));
         }},
    };
    for (const auto& q : questions) {
        const std::size_t boxesBefore = script.boxes().size();
        q.ask();
        ASSERT_GT(script.boxes().size(), boxesBefore) << q.name;
        EXPECT_EQ(QApplication::focusWidget(), window->CheckListBox1) << q.name;
        // Delete, straight away, is the remove command.
        select({1});
        script.setNextAnswer(QMessageBox::No);
        // Sends the key to whichever widget has the focus, not to the list by name, as a real key
        // press would go. The answer is No, so both files are still there for the next row.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
        // The count is 2 above the start of the row: one box from the action and one from Delete.
        ASSERT_EQ(script.boxes().size(), boxesBefore + 2) << q.name;
        EXPECT_EQ(script.boxes().back().text, kRemoveQuestion) << q.name;
        EXPECT_EQ(entries(), native(files)) << q.name;
    }
}

TEST_F(MainWindowTest, EveryControlHasAnAccessibleNameAndDescription) {
    const struct {
        QWidget* control;
        QString name;
    } controls[] = {
        {window->btnFillForm, QStringLiteral("Заполнить форму")},
        {window->btnChoiceFile, QStringLiteral("Выбор файлов")},
        {window->btnVerificationData, QStringLiteral("Проверка по ТЕРВ")},
        {window->btnQuit, QStringLiteral("Завершить работу")},
        {window->CheckListBox1, QStringLiteral("Список книг")},
        {window->btnCheckAll, QStringLiteral("Выбрать все")},
        {window->btnUncheckAll, QStringLiteral("Отменить все")},
        {window->btnInvertCheck, QStringLiteral("Инвертировать выбранное")},
        {window->btnCleanList, QStringLiteral("Удалить выделенные файлы из списка")},
        {window->btnHelp, QStringLiteral("Руководство пользователя")},
    };
    // Collects the descriptions seen so far, so that each must be present and differ from those
    // before it. The buttons without a caption still need a name, which is the text of their hint.
    QStringList descriptions;
    for (const auto& c : controls) {
        EXPECT_EQ(c.control->accessibleName(), c.name) << c.control->objectName().toStdString();
        EXPECT_FALSE(c.control->accessibleDescription().isEmpty()) << c.control->objectName().toStdString();
        EXPECT_FALSE(descriptions.contains(c.control->accessibleDescription())) << c.control->objectName().toStdString();
        descriptions.append(c.control->accessibleDescription());
    }
}

// A drop on the list as a file manager makes it: enter, move, drop. The action the list takes,
// or IgnoreAction when it refuses the drag.
Qt::DropAction dropOn(QWidget* target, const QList<QUrl>& urls, Qt::DropActions offered) {
    // The events keep only a pointer to this object, so it has to live until the last of them is
    // delivered. sendEvent() returns after the handling is finished, which makes a local variable
    // enough.
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // Stops where a real drag would: a target that refuses the enter or the move event never
    // receives the drop.
    if (!enter.isAccepted()) return Qt::IgnoreAction;
    QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    if (!move.isAccepted()) return Qt::IgnoreAction;
    QDropEvent drop(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

class DroppedFilesTest : public MainWindowTest {
protected:
    void SetUp() override {
        // Comes first because makeFile() needs the program folder that the base class has checked
        // and given to the window.
        MainWindowTest::SetUp();
        top = makeFile(QStringLiteral("drop/top.XLS"));
        // Four of these seven count as workbooks. The ending is matched without regard to case, as
        // .XLS shows, and only at the end of the name, so d.xls.bak is left out, as are e.xlsm and
        // notes.txt.
        for (const char* name : {"b.xls", "A/c.xlsx", "a.xlt", "z/Отчёт.XLS", "notes.txt", "e.xlsm", "z/deeper/d.xls.bak"})
            makeFile(QStringLiteral("drop/folder/") + QString::fromUtf8(name));
        ignored = makeFile(QStringLiteral("drop/ignored.txt"));
        folder = pathInProgramFolder(QStringLiteral("drop/folder"));
        // The top file first, as dropped; the folder's workbooks by full path, as terv-check takes them.
        dropped = {top,
                   pathInProgramFolder(QStringLiteral("drop/folder/A/c.xlsx")),
                   pathInProgramFolder(QStringLiteral("drop/folder/a.xlt")),
                   pathInProgramFolder(QStringLiteral("drop/folder/b.xls")),
                   pathInProgramFolder(QStringLiteral("drop/folder/z/Отчёт.XLS"))};
    }

    // Drops and then runs the event loop, so the list is up to date on return. The action is the
    // one given to the drag source, decided before the files are looked at.
    Qt::DropAction drop(const QStringList& paths, Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction) {
        QList<QUrl> urls;
        for (const QString& path : paths) urls.append(QUrl::fromLocalFile(path));
        const Qt::DropAction taken = dropOn(window->CheckListBox1->viewport(), urls, offered);
        settle();
        return taken;
    }

    QString top, ignored, folder;
    QStringList dropped;
};

TEST_F(DroppedFilesTest, AreAddedAsIfChosenWithFoldersReadThrough) {
    // Checked separately because dropOn() sends its events straight to the widget and would reach
    // it even with drops switched off.
    EXPECT_TRUE(window->CheckListBox1->viewport()->acceptDrops());
    // Copied, never moved: a move would have the file manager delete what it dropped.
    EXPECT_EQ(dropOn(window->CheckListBox1->viewport(),
                     {QUrl::fromLocalFile(top), QUrl::fromLocalFile(folder), QUrl::fromLocalFile(ignored)},
                     Qt::CopyAction | Qt::MoveAction),
              Qt::CopyAction);
    // Taken up once the drop is over for the file manager, not inside it.
    EXPECT_TRUE(entries().isEmpty());
    // dropOn() is called directly in this test, without drop(), so that the list can be seen still
    // empty before the loop runs.
    settle();
    EXPECT_TRUE(script.boxes().empty()) << "the first files need no question";
    EXPECT_EQ(entries(), native(dropped));
    EXPECT_EQ(ticks(), std::vector<bool>(dropped.size(), false));
    EXPECT_TRUE(window->stateFileList);
    int widest = 0;
    for (const QString& path : dropped) widest = std::max(widest, QFontMetrics(window->CheckListBox1->font()).horizontalAdvance(path));
    // Dropped files are measured just as chosen ones are: the widest path plus 2 pixels.
    EXPECT_EQ(window->CheckListBox1->horizontalExtent(), widest + 2);
}

TEST_F(DroppedFilesTest, OnAListThatHoldsFilesAskWhetherToAddOrReplace) {
    const QStringList earlier{QStringLiteral("/d/1.xls")};
    const struct {
        QMessageBox::StandardButton answer;
        QStringList entries;
    } cases[] = {
        {QMessageBox::Yes, earlier + QStringList{top}},
        {QMessageBox::No, {top}},
    };
    for (const auto& c : cases) {
        window->CheckListBox1->clear();
        window->stateFileList = false;
        chooseFiles(earlier);
        const std::size_t boxesBefore = script.boxes().size();
        script.setNextAnswer(c.answer);
        // The question is asked while drop() runs the event loop. The file manager has been told
        // "copy" by then, so the action is the same whether the user answers Yes or No.
        EXPECT_EQ(drop({top}), Qt::CopyAction);
        ASSERT_EQ(script.boxes().size(), boxesBefore + 1);
        expectQuestion(script.boxes().back(), kAddOrReplace, QStringLiteral("Добавить/Заменить файлы"));
        EXPECT_EQ(entries(), native(c.entries)) << c.answer;
    }
}

TEST_F(DroppedFilesTest, WithoutAWorkbookNothingChangesAndTheUserIsTold) {
    chooseFiles({QStringLiteral("/d/1.xls")});
    // The drag is accepted because both are local paths; that they hold no workbook comes to light
    // afterwards. The folder contains just d.xls.bak.
    EXPECT_EQ(drop({ignored, pathInProgramFolder(QStringLiteral("drop/folder/z/deeper"))}), Qt::CopyAction);
    ASSERT_EQ(script.boxes().size(), 1u) << "no add-or-replace question for nothing to add";
    EXPECT_EQ(script.boxes()[0].text,
              QStringLiteral("Среди перенесённых файлов и папок нет книг Excel (*.xls, *.xlsx, *.xlt) и таблиц OpenDocument (*.ods)."));
    EXPECT_EQ(script.boxes()[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(entries(), native(QStringList{QStringLiteral("/d/1.xls")}));
}

TEST_F(DroppedFilesTest, OnlyLocalFilesAreTakenAndOnlyAsACopyOrALink) {
    // The web address is refused although its name ends like a workbook. An offer of a move alone
    // is refused too, but when a link is offered beside it, the link is taken and the file is
    // listed.
    const struct {
        const char* name;
        QList<QUrl> urls;
        Qt::DropActions offered;
        Qt::DropAction taken;
    } cases[] = {
        {"a web address", {QUrl(QStringLiteral("https://server/form.xls"))}, Qt::CopyAction, Qt::IgnoreAction},
        {"nothing but a move offered", {QUrl::fromLocalFile(top)}, Qt::MoveAction, Qt::IgnoreAction},
        {"a link offered", {QUrl::fromLocalFile(top)}, Qt::LinkAction | Qt::MoveAction, Qt::LinkAction},
    };
    for (const auto& c : cases) {
        window->CheckListBox1->clear();
        // Starts each row with an empty list and a cleared flag, so an accepted drop raises no
        // question and the final check can expect no boxes at all.
        window->stateFileList = false;
        EXPECT_EQ(dropOn(window->CheckListBox1->viewport(), c.urls, c.offered), c.taken) << c.name;
        settle();
        EXPECT_EQ(entries(), native(c.taken == Qt::IgnoreAction ? QStringList() : QStringList{top})) << c.name;
    }
    EXPECT_TRUE(script.boxes().empty());
}

// ---- closing ----

TEST_F(MainWindowTest, EveryRouteToClosingAsksFirst) {
    // The second route closes the native window, as the system does, while the others start from
    // the widget. All must lead to the same single question.
    const struct {
        const char* route;
        std::function<void(TfrmMain&)> close;
    } routes[] = {
        {"quit button", [](TfrmMain& w) { QTest::mouseClick(w.btnQuit, Qt::LeftButton); }},
        {"close box, Alt+F4, system menu", [](TfrmMain& w) { w.windowHandle()->close(); }},
        {"close()", [](TfrmMain& w) { w.close(); }},
    };
    for (const auto& route : routes) {
        for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
            // The window is hidden after a Yes on the previous route, so it is shown again before
            // each attempt.
            window->show();
            window->CheckListBox1->clear();
            window->CheckListBox1->addEntry(QStringLiteral("/d/1.xls"));
            disconnects = 0;
            const std::size_t boxesBefore = script.boxes().size();
            script.setNextAnswer(answer);
            route.close(*window);
            ASSERT_EQ(script.boxes().size(), boxesBefore + 1) << route.route;
            expectQuestion(script.boxes().back(), QStringLiteral("Вы действительно хотите выйти из программы?"),
                           QStringLiteral("Сообщение"));
            const bool closes = answer == QMessageBox::Yes;
            EXPECT_EQ(window->isVisible(), !closes) << route.route;
            EXPECT_EQ(disconnects, closes ? 1 : 0) << route.route;
            // The entries are still there after either answer: closing hides the window and
            // neither destroys it nor clears its list.
            EXPECT_EQ(entries(), QStringList{QStringLiteral("/d/1.xls")}) << route.route;
        }
    }
}

TEST_F(MainWindowTest, TheEndOfTheDesktopSessionClosesWithoutAsking) {
    // No answer is queued, because no question may appear when the session ends. The connection
    // hook must run all the same.
    window->sessionEnding();
    EXPECT_TRUE(script.boxes().empty());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(disconnects, 1);
}

TEST_F(MainWindowTest, ClosingWithoutAConnectionHookStillCloses) {
    // Leaves the hook empty. Calling an empty std::function throws, so closing has to work without
    // calling it.
    window->disconnectFormConnection = nullptr;
    script.setNextAnswer(QMessageBox::Yes);
    click(window->btnQuit);
    EXPECT_FALSE(window->isVisible());
}

// Does not use the fixture, whose SetUp() sets another program folder, and so sees the defaults of
// a fresh window. The window is never shown; the paths are known as soon as it is constructed.
TEST(MainWindowFolders, TheProgramFolderIsTheExecutablesFolder) {
    TfrmMain window;
    EXPECT_EQ(QDir(window.programFolder()), QDir(QCoreApplication::applicationDirPath()));
    EXPECT_EQ(window.templateFolder(), native(QCoreApplication::applicationDirPath() + QStringLiteral("/Шаблоны")));
    EXPECT_EQ(window.userManualPath(),
              native(QCoreApplication::applicationDirPath() + QStringLiteral("/Руководство пользователя.doc")));
    EXPECT_FALSE(window.stateFileList);
    EXPECT_EQ(window.CheckListBox1->selectionMode(), QAbstractItemView::ExtendedSelection);
}

}  // namespace
