#pragma once
// The file-open dialog of the window: the component that keeps its settings between showings,
// and the dialog window it shows.

#include <QDialog>
#include <QObject>
#include <QString>
#include <QStringList>

class QComboBox;
class QFileSystemModel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QToolButton;
class QTreeView;

namespace terv::app {

class TOpenDialog : public QObject {
    Q_OBJECT

public:
    explicit TOpenDialog(QObject* parent = nullptr);

    // The filter as shown, and the patterns it applies (letter case ignored).
    static QString filterText();
    static QStringList filterPatterns();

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
    QString initialDir_;
    QString fileName_;
    QStringList files_;
};

// The dialog window: a folder's contents under the filter, several files can be chosen, and a
// typed name is returned as a full path whether or not such a file exists.
class FileChooser : public QDialog {
    Q_OBJECT

public:
    FileChooser(QWidget* parent, const QString& folder, const QString& fileName, const QString& filterText,
                const QStringList& patterns);

    QString folder() const { return folder_; }
    void setFolder(const QString& folder);
    // The chosen files, full paths with the system's separators, once the dialog is accepted.
    QStringList chosenFiles() const { return chosen_; }

    // Names typed into the file-name box: one name as it stands, or several each in double quotes.
    static QStringList splitNames(const QString& text);

public slots:
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showSelection();
    void openIndex(const QModelIndex& index);

    QString folder_;
    QStringList chosen_;
    QFileSystemModel* model_ = nullptr;
    QLineEdit* folderEdit_ = nullptr;
    QToolButton* upButton_ = nullptr;
    QTreeView* view_ = nullptr;
    QLineEdit* nameEdit_ = nullptr;
    QComboBox* typeCombo_ = nullptr;
    QPushButton* openButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};

}  // namespace terv::app
