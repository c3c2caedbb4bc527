#include "app/dialogs.h"

#include <QApplication>
#include <QPushButton>

#include <cassert>

#include "app/application.h"
#include "checking/form_checker.h"

namespace terv::app {

namespace {

DialogScript* currentScript = nullptr;

QMessageBox::StandardButton run(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, caption, text, buttons, parent);
    box.setDefaultButton(defaultButton);
    if (DialogScript* script = DialogScript::active()) {
        ShownBox shown;
        shown.parent = box.parentWidget();
        shown.caption = box.windowTitle();
        shown.text = box.text();
        shown.icon = box.icon();
        shown.buttons = box.standardButtons();
        shown.defaultButton = box.defaultButton() ? box.standardButton(box.defaultButton()) : QMessageBox::NoButton;
        return script->answerBox(shown);
    }
    box.exec();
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
    run(QApplication::activeWindow(), QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::Ok, QMessageBox::Ok);
}

void showError(const QString& message) {
    run(QApplication::activeWindow(), QMessageBox::Critical, applicationTitle(), errorBoxText(message), QMessageBox::Ok,
        QMessageBox::Ok);
}

QString errorBoxText(const QString& message) {
    return QString::fromStdString(checking::errorBoxText(message.toStdString()));
}

DialogScript::DialogScript() {
    assert(currentScript == nullptr && "one dialog script at a time");
    currentScript = this;
}

DialogScript::~DialogScript() { currentScript = nullptr; }

DialogScript* DialogScript::active() { return currentScript; }

void DialogScript::setNextAnswer(QMessageBox::StandardButton button) { answers_.push_back(button); }

void DialogScript::setNextFileNames(const QStringList& paths) { fileAnswers_.emplace_back(paths); }

void DialogScript::setNextCancel() { fileAnswers_.emplace_back(std::nullopt); }

QMessageBox::StandardButton DialogScript::answerBox(ShownBox shown) {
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
    fileDialogs_.push_back(std::move(shown));
    return answer;
}

}  // namespace terv::app
