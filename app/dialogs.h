#pragma once
// The program's modal boxes, and the seam through which tests answer them without a modal loop.

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <vector>

class QWidget;

namespace terv::app {

// A question with a question icon and Yes/No, Yes the default (Enter answers Yes). Anything but
// Yes, the close box included, counts as No.
bool askYesNo(QWidget* parent, const QString& text, const QString& caption);

// A notice with a question icon and OK only.
void showNotice(QWidget* parent, const QString& text, const QString& caption);

// The application's standard message dialog: no icon, OK, the application title as caption.
void showMessage(const QString& text);

// The standard error box: the message, the application title as caption, an error icon, OK.
void showError(const QString& message);

// A warning about something the user asked for that did not happen: a warning icon, OK, the
// application title as caption, and a text that can be selected and copied (it may name a path).
void showWarning(QWidget* parent, const QString& text);

// The room a message box leaves for its caption: the caption in a bold title font plus what the
// window manager puts beside it (icon, buttons). A narrower box gets its caption cut.
int captionRoom(const QString& caption);
// Widens a box to captionRoom of its caption; every box of the program goes through it.
void makeRoomForCaption(QMessageBox& box);

// The error box's text: a full stop is added to a non-empty message whose last character comes
// after '.' in code order (a letter or digit, not a bracket, quote or '!').
QString errorBoxText(const QString& message);

// What a message box showed, read back from the configured box.
struct ShownBox {
    QWidget* parent = nullptr;
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QMessageBox::StandardButton answer = QMessageBox::NoButton;
    int minimumWidth = 0;  // the narrowest the box lays itself out
    bool textSelectable = false;
};

// One entry of a file dialog's filter: the text shown, and the patterns it applies (letter case
// ignored).
struct FileFilter {
    QString text;
    QStringList patterns;
    friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

// What the file dialog would have shown.
struct ShownFileDialog {
    QWidget* parent = nullptr;
    QString folder;    // the folder it opens in
    QString fileName;  // pre-filled in the file-name box
    QList<FileFilter> filters;  // the first is chosen when the dialog opens
    bool multiSelect = false;
};

// While a DialogScript exists, no box and no file dialog runs a modal loop: each is recorded and
// answered from the queues (an empty queue answers "no button" for a box, Cancel for the file
// dialog). One script at a time.
class DialogScript {
public:
    DialogScript();
    ~DialogScript();
    DialogScript(const DialogScript&) = delete;
    DialogScript& operator=(const DialogScript&) = delete;

    void setNextAnswer(QMessageBox::StandardButton button);
    void setNextFileNames(const QStringList& paths);
    void setNextCancel();

    const std::vector<ShownBox>& boxes() const { return boxes_; }
    const std::vector<ShownFileDialog>& fileDialogs() const { return fileDialogs_; }
    std::size_t pendingAnswers() const { return answers_.size() + fileAnswers_.size(); }

    // Used by the dialogs themselves.
    static DialogScript* active();
    QMessageBox::StandardButton answerBox(ShownBox shown);
    std::optional<QStringList> answerFileDialog(ShownFileDialog shown);

private:
    std::deque<QMessageBox::StandardButton> answers_;
    std::deque<std::optional<QStringList>> fileAnswers_;
    std::vector<ShownBox> boxes_;
    std::vector<ShownFileDialog> fileDialogs_;
};

}  // namespace terv::app
