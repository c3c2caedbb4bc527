/*
 * Builds every message box in run, which either shows it modally or, while a DialogScript exists,
 * records its configuration and returns a queued answer. The public functions differ in icon,
 * buttons, caption and parent. The script is found through one file-wide pointer, set by its
 * constructor and cleared by its destructor; neither it nor the queues are locked, so all of this
 * belongs on the GUI thread.
 */
#include "app/dialogs.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>

#include <cassert>

#include "app/application.h"
#include "checking/form_checker.h"

namespace terv::app {

namespace {

DialogScript* currentScript = nullptr;

// Beside the caption the window manager puts the window's icon and its buttons: on Windows a
// close button of 46 pixels and an icon, under the usual X11 window managers an icon and up to
// three buttons.
constexpr int kCaptionDecorations = 120;

QMessageBox::StandardButton run(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                                bool textSelectable = false) {
    QMessageBox box(icon, caption, text, buttons, parent);
    box.setDefaultButton(defaultButton);
    if (textSelectable) box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Comes before the script branch, so the recorded minimum width includes the caption's room.
    makeRoomForCaption(box);
    if (DialogScript* script = DialogScript::active()) {
        ShownBox shown;
        shown.parent = box.parentWidget();
        shown.caption = box.windowTitle();
        shown.text = box.text();
        shown.icon = box.icon();
        shown.buttons = box.standardButtons();
        shown.defaultButton = box.defaultButton() ? box.standardButton(box.defaultButton()) : QMessageBox::NoButton;
        // The box is never shown on this path, so its layout is brought up to date by hand before
        // being measured.
        box.layout()->activate();
        shown.minimumWidth = box.layout()->totalMinimumSize().width();
        shown.textSelectable = box.textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
        return script->answerBox(shown);
    }
    box.exec();
    // Without a clicked button the result is NoButton, which askYesNo treats as No.
    return box.clickedButton() ? box.standardButton(box.clickedButton()) : QMessageBox::NoButton;
}

}  // namespace

bool askYesNo(QWidget* parent, const QString& text, const QString& caption) {
    return run(parent, QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) ==
           QMessageBox::Yes;
}

void showNotice(QWidget* parent, const QString& text, const QString& caption) {
    run(parent, QMessageBox::Question, caption, text, QMessageBox::Ok, QMessageBox::Ok);
}

void showMessage(const QString& text) {
    // activeWindow is null when no window of the program is active; the box then has no parent.
    run(QApplication::activeWindow(), QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::Ok, QMessageBox::Ok);
}

void showError(const QString& message) {
    run(QApplication::activeWindow(), QMessageBox::Critical, applicationTitle(), errorBoxText(message), QMessageBox::Ok,
        QMessageBox::Ok);
}

void showWarning(QWidget* parent, const QString& text) {
    run(parent, QMessageBox::Warning, applicationTitle(), text, QMessageBox::Ok, QMessageBox::Ok, true);
}

// Qt sizes a message box by its text and buttons only; a short question under a long caption
// («Модуль проверки по ТЕРВ») would get a box whose caption the window manager cuts.
void makeRoomForCaption(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (grid == nullptr) return;
    // An extra row under the existing ones, spanning all columns: its fixed width holds the box
    // open and its zero height adds no content. A caption 180 pixels wide asks for 300.
    grid->addItem(new QSpacerItem(captionRoom(box.windowTitle()), 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

int captionRoom(const QString& caption) {
    QFont titleFont = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    titleFont.setBold(true);
    return QFontMetrics(titleFont).horizontalAdvance(caption) + kCaptionDecorations;
}

QString errorBoxText(const QString& message) {
    // The text makes the round trip as UTF-8, so Cyrillic survives it.
    return QString::fromStdString(checking::errorBoxText(message.toStdString()));
}

DialogScript::DialogScript() {
    assert(currentScript == nullptr && "one dialog script at a time");
    currentScript = this;
}

// Clears the pointer instead of restoring an earlier one, so scripts cannot be nested.
DialogScript::~DialogScript() { currentScript = nullptr; }

DialogScript* DialogScript::active() { return currentScript; }

void DialogScript::setNextAnswer(QMessageBox::StandardButton button) { answers_.push_back(button); }

void DialogScript::setNextFileNames(const QStringList& paths) { fileAnswers_.emplace_back(paths); }

// Cancel shares the queue with the file names, so choices and cancels come back in the order they
// were set. Box answers have a queue of their own.
void DialogScript::setNextCancel() { fileAnswers_.emplace_back(std::nullopt); }

QMessageBox::StandardButton DialogScript::answerBox(ShownBox shown) {
    // With Yes and No queued, a third box keeps the default NoButton.
    if (!answers_.empty()) {
        shown.answer = answers_.front();
        answers_.pop_front();
    }
    boxes_.push_back(shown);
    return shown.answer;
}

std::optional<QStringList> DialogScript::answerFileDialog(ShownFileDialog shown) {
    std::optional<QStringList> answer;
    if (!fileAnswers_.empty()) {
        answer = fileAnswers_.front();
        fileAnswers_.pop_front();
    }
    // Recorded even when the answer is Cancel; an empty queue and a queued Cancel both return
    // nullopt.
    fileDialogs_.push_back(std::move(shown));
    return answer;
}

}  // namespace terv::app
