/*
 * Checks the program's message boxes and their wording without a user present. A DialogScript that
 * is alive while a box function runs records the box as a ShownBox and supplies the answer, so it
 * has to be created before the call and read after it. Answers are queued first and used up by the
 * question. The last test also shows a real QMessageBox, because the width Qt settles on can only
 * be read from a window that is on screen.
 */
#include "app/dialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

#include "app/application.h"

#include "tests/app/qt_printers.h"

namespace {

using terv::app::DialogScript;
using terv::app::ShownBox;

// The rule compares the last character with '.' (code 46) by code: '2' is 50 and the Cyrillic
// letters are above 1000, so they get a stop, while '!' (33), '"' (34), ')' (41), '-' (45), a
// space (32) and '.' itself do not. An empty message has no last character and stays empty.
TEST(ErrorBoxText, AddsAFullStopOnlyAfterCharactersThatComeAfterIt) {
    const struct {
        QString message;
        QString shown;
    } cases[] = {
        {QString(), QString()},
        {QStringLiteral("Файл не найден"), QStringLiteral("Файл не найден.")},
        {QStringLiteral("Error 42"), QStringLiteral("Error 42.")},
        {QStringLiteral("C:/data/"), QStringLiteral("C:/data/.")},  // '/' comes after '.'
        {QStringLiteral("Готово."), QStringLiteral("Готово.")},
        {QStringLiteral("Стоп!"), QStringLiteral("Стоп!")},
        {QStringLiteral("(неверный код)"), QStringLiteral("(неверный код)")},
        {QStringLiteral("поле \"P_OKUD\""), QStringLiteral("поле \"P_OKUD\"")},
        {QStringLiteral("a-"), QStringLiteral("a-")},
        {QStringLiteral("trailing "), QStringLiteral("trailing ")},
    };
    for (const auto& c : cases) EXPECT_EQ(terv::app::errorBoxText(c.message), c.shown) << c.message.toStdString();
}

TEST(MessageBoxes, ShowTheirTextCaptionIconAndButtons) {
    QWidget owner;
    const QString title = terv::app::applicationTitle();
    const struct {
        const char* name;
        std::function<void()> show;
        ShownBox expected;
    } cases[] = {
        {"question", [&] { terv::app::askYesNo(&owner, QStringLiteral("Текст?"), QStringLiteral("Вопрос")); },
         {&owner, QStringLiteral("Вопрос"), QStringLiteral("Текст?"), QMessageBox::Question,
          QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes}},
        {"notice", [&] { terv::app::showNotice(&owner, QStringLiteral("Нет."), QStringLiteral("Заметка")); },
         {&owner, QStringLiteral("Заметка"), QStringLiteral("Нет."), QMessageBox::Question, QMessageBox::Ok,
          QMessageBox::Ok}},
        {"message", [&] { terv::app::showMessage(QStringLiteral("Не выбрано")); },
         {nullptr, title, QStringLiteral("Не выбрано"), QMessageBox::NoIcon, QMessageBox::Ok, QMessageBox::Ok}},
        {"error", [&] { terv::app::showError(QStringLiteral("Сбой чтения")); },
         {nullptr, title, QStringLiteral("Сбой чтения."), QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok}},
    };
    for (const auto& c : cases) {
        // A new script for each case starts with no boxes, so the count below is that of this call
        // alone.
        DialogScript script;
        c.show();
        ASSERT_EQ(script.boxes().size(), 1u) << c.name;
        // The count is asserted above because front() on an empty list is undefined.
        const ShownBox& shown = script.boxes().front();
        EXPECT_EQ(shown.parent, c.expected.parent) << c.name;
        EXPECT_EQ(shown.caption, c.expected.caption) << c.name;
        // Of the four, the error case alone expects text other than what was passed: its message
        // gains a full stop.
        EXPECT_EQ(shown.text, c.expected.text) << c.name;
        EXPECT_EQ(shown.icon, c.expected.icon) << c.name;
        EXPECT_EQ(shown.buttons, c.expected.buttons) << c.name;
        EXPECT_EQ(shown.defaultButton, c.expected.defaultButton) << c.name;
    }
}

TEST(MessageBoxes, OnlyYesCountsAsYes) {
    const struct {
        QMessageBox::StandardButton answer;
        bool yes;
    } cases[] = {
        {QMessageBox::Yes, true},
        {QMessageBox::No, false},
        {QMessageBox::Cancel, false},
        {QMessageBox::NoButton, false},  // the box closed without a button
    };
    for (const auto& c : cases) {
        DialogScript script;
        script.setNextAnswer(c.answer);
        EXPECT_EQ(terv::app::askYesNo(nullptr, QStringLiteral("?"), QStringLiteral("?")), c.yes) << c.answer;
        // Nothing left in the queue means that the question was really asked; a function that
        // returned false without a box would otherwise pass three of the four cases.
        EXPECT_EQ(script.pendingAnswers(), 0u);
    }
}

TEST(MessageBoxes, ButtonsSpeakRussianWhateverTheDesktopLanguage) {
    // The texts Qt puts on the standard buttons come through the translator set up at start.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Да"));
    // The ampersand is part of the key and of the result: it marks the letter that works as the
    // button's keyboard shortcut.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&No"), QStringLiteral("&Нет"));
    // And the words the file dialog's type column uses, which Qt's own translation lacks.
    EXPECT_EQ(QCoreApplication::translate("QAbstractFileIconProvider", "Folder", "All other platforms"),
              QStringLiteral("Папка"));
    EXPECT_EQ(QCoreApplication::translate("QAbstractFileIconProvider", "Drive"), QStringLiteral("Диск"));
    // Qt's own translation still comes first.
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Back"), QStringLiteral("Назад"));
}

// A caption in the bold title font, with room beside it for the window's icon and three buttons
// of the title bar: the least that shows a caption uncut.
int leastWidthFor(const QString& caption) {
    QFont titleFont = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    titleFont.setBold(true);
    // The fixed part is 16 + 3 * 24 = 88 pixels, so a caption 200 pixels wide needs 288.
    return QFontMetrics(titleFont).horizontalAdvance(caption) + 16 + 3 * 24;
}

TEST(MessageBoxes, AreWideEnoughForTheirCaption) {
    const struct {
        const char* name;
        std::function<void()> show;
        QString caption;
    } cases[] = {
        // Short texts under long captions: the boxes Qt would make narrowest.
        {"message", [] { terv::app::showMessage(QStringLiteral("Нет.")); }, terv::app::applicationTitle()},
        {"error", [] { terv::app::showError(QStringLiteral("Сбой")); }, terv::app::applicationTitle()},
        {"question",
         [] { terv::app::askYesNo(nullptr, QStringLiteral("Да?"), QStringLiteral("Добавить/Заменить файлы")); },
         QStringLiteral("Добавить/Заменить файлы")},
        {"notice", [] { terv::app::showNotice(nullptr, QStringLiteral("Нет."), QStringLiteral("Файлы не выбраны")); },
         QStringLiteral("Файлы не выбраны")},
        {"warning", [] { terv::app::showWarning(nullptr, QStringLiteral("Нет.")); }, terv::app::applicationTitle()},
    };
    for (const auto& c : cases) {
        DialogScript script;
        c.show();
        ASSERT_EQ(script.boxes().size(), 1u) << c.name;
        // The script records the box's minimum width, so this part needs no width measured on
        // screen.
        EXPECT_GE(script.boxes()[0].minimumWidth, leastWidthFor(c.caption)) << c.name;
    }

    // A real box, shown (without a modal loop): Qt's own sizing at showing keeps the room.
    QMessageBox box(QMessageBox::NoIcon, terv::app::applicationTitle(), QStringLiteral("Нет."), QMessageBox::Ok);
    // The room has to be made before the box is shown, since showing is when Qt works out its
    // size.
    terv::app::makeRoomForCaption(box);
    box.show();
    // Waiting runs the event loop until the window is on screen; before that its width may not be
    // final.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_GE(box.width(), leastWidthFor(terv::app::applicationTitle()));
}

}  // namespace
