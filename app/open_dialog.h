#pragma once
// The file-open dialog of the window: the component that keeps its settings between showings,
// and the dialog window it shows.

#include <QFileDialog>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "app/dialogs.h"

#include <optional>

class QLineEdit;

namespace terv::app {

class TOpenDialog : public QObject {
    Q_OBJECT

public:
    explicit TOpenDialog(QObject* parent = nullptr);

    // The filter's entries: the Excel workbooks first, as the dialog opens on them, then the
    // OpenDocument spreadsheets.
    static QList<FileFilter> filters();

    QString initialDir() const { return initialDir_; }
    void setInitialDir(const QString& folder) { initialDir_ = folder; }

    // The first file chosen at the last successful showing, offered pre-filled at the next.
    QString fileName() const { return fileName_; }
    void setFileName(const QString& path) { fileName_ = path; }
    // Every file chosen at the last successful showing, full paths in the order given.
    QStringList files() const { return files_; }

    // The folder the next showing opens in: the initial folder when it exists, else the folder
    // of the remembered file, else the working folder.
    QString startFolder() const;

    // Shows the dialog; false when the user cancels, and then nothing changes.
    bool execute(QWidget* parent);

private:
    // The system's own dialog where there is one: the chosen files (none when cancelled), or
    // nothing when the window is to show its own.
    std::optional<QStringList> chooseInSystemDialog(QWidget* parent, const QString& folder) const;

    QString initialDir_;
    QString fileName_;
    QStringList files_;
};

// The dialog window where the system offers none of its own: Qt's file dialog (places, history,
// icons, Russian texts) with the rules of this program. Each filter entry shows exactly its text
// while applying its patterns; several files can be chosen; a typed name is returned as a full
// path whether or not such a file exists; a folder is never returned as a chosen file; the
// dialog fits the screen it opens on.
class FileChooser : public QFileDialog {
    Q_OBJECT

public:
    FileChooser(QWidget* parent, const QString& folder, const QString& fileName, const QList<FileFilter>& filters);

    QString folder() const;
    // The chosen files, full paths with the system's separators, once the dialog is accepted.
    QStringList chosenFiles() const { return chosen_; }

    // Names typed into the file-name box: one name as it stands, or several each in double quotes.
    static QStringList splitNames(const QString& text);
    // The places panel: the home folder; the desktop, documents and downloads where they exist;
    // the computer (the drives); the drives mounted under /media, /mnt and /run/media.
    static QList<QUrl> places();
    // A file's size as a Russian desktop shows it: "1 байт", "3 байта", "14,6 КБ".
    static QString sizeText(qint64 bytes);

    // Sizes the dialog to fit `available`, a screen's free area in device-independent pixels,
    // frame included: on a small screen or at a large scale factor its buttons stay on screen.
    void fitInto(const QRect& available);

public slots:
    void accept() override;

private:
    QLineEdit* nameEdit() const;
    void showSelectionInViewOrder();

    QStringList chosen_;
};

}  // namespace terv::app
