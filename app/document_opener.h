#pragma once
// Documents handed to the desktop, and a message box for any the desktop could not open.

#include <QObject>
#include <QString>

#include <memory>

#include "platform/shell.h"

class QWidget;

namespace terv::app {

// What the window opens; each names differently what could not be opened.
enum class Document { Workbook, Template, Manual, Report };

// The message a failure gives, in plain Russian: which file, and why.
QString openFailureText(Document document, const QString& path, const platform::ShellResult& result);

// Hands documents to the desktop with the six values the window has always passed, and reports
// in a warning box, owned by the window, each document the desktop could not open. A missing file
// is told without asking the desktop. The desktop's answer may come from another thread and long
// after the call (xdg-open waits for the document's application on some desktops); it is shown on
// the window's thread, and not at all once the opener is gone.
class DocumentOpener : public QObject {
    Q_OBJECT

public:
    explicit DocumentOpener(QWidget* window);
    ~DocumentOpener() override;

    void open(const QString& path, int showCommand, Document document);

private:
    void report(Document document, const QString& path, const platform::ShellResult& result);

    struct Mailbox;
    std::shared_ptr<Mailbox> mailbox_;
    QWidget* window_;
};

}  // namespace terv::app
