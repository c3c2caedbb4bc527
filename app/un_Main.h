#pragma once
// The main window: the list of chosen workbooks, its commands, and closing.

#include <QLabel>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/check_list_box.h"
#include "app/document_opener.h"
#include "app/open_dialog.h"
#include "checking/form_checker.h"
#include "ui_un_Main.h"

// What closing the window leads to: caFree closes it and ends the program, caNone keeps it.
enum TCloseAction { caNone, caFree };

class TfrmMain : public QWidget, public Ui::TfrmMain {
    Q_OBJECT

public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // The file dialog of the choice of files and of the templates.
    terv::app::TOpenDialog* OpenDialog1 = nullptr;

    // The checking state (FormConnection, qwData and the paths of the workbook being checked) and
    // the run over the list. It lives below the window so that terv-check runs exactly the same
    // check.
    terv::checking::FormChecker checker;

    // Closing calls this; by default it lets go of the workbook the checker still holds.
    std::function<void()> disconnectFormConnection;

    // True while the list holds files from an earlier choice.
    bool stateFileList = false;

    // The folder of the executable; tests point it elsewhere.
    QString programFolder() const { return programFolder_; }
    void setProgramFolder(const QString& folder) { programFolder_ = folder; }
    // The template folder and the user manual inside the program folder.
    QString templateFolder() const;
    QString userManualPath() const;
    QString reportPath() const;

    void FormCreate();
    void FormClose(TCloseAction& Action);

    // True from the click on "Проверка по ТЕРВ" until the run's end has been shown. The run works
    // on a thread of its own; meanwhile no command of the window runs and the checker is not
    // touched from here.
    bool isChecking() const { return checkRun_.joinable() || checking_; }
    // How long a run goes on before the window shows its progress, so that a check of a few forms
    // flashes nothing.
    void setProgressDelay(int milliseconds) { progressDelay_.setInterval(milliseconds); }
    // «Проверено 37 из 200», shown while a long check runs.
    QLabel* lblProgress = nullptr;

signals:
    // A check has ended and what it ends with has been shown (a box, or the report handed on).
    void checkFinished();

public slots:
    void btnQuitClick();
    void btnChoiceFileClick();
    void btnFillFormClick();
    void btnVerificationDataClick();
    void btnHelpClick();
    void btnCheckAllClick();
    void btnUncheckAllClick();
    void btnInvertCheckClick();
    void btnCleanListClick();
    void CheckListBox1DblClick();
    // Files and folders dropped on the list from a file manager: the workbooks among them, and in
    // the folders, are added as if chosen in the file dialog.
    void CheckListBox1FilesDropped(const QStringList& paths);
    // The desktop session is ending: the window closes without asking.
    void sessionEnding();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // A failure inside a command ends that command with the standard error box; the program goes on.
    void runHandler(void (TfrmMain::*handler)());
    template <typename Command>
    void runCommand(Command&& command);
    // After a choice the user confirmed: the new entries at the end, unticked, and the scroll
    // extent measured over the whole list.
    void addChosenFiles(const QStringList& paths);
    // Asked before files are added to a list that holds an earlier choice; No empties the list.
    void askAddOrReplace();
    void centreOnDesktop();
    // The commands look unavailable and the progress shows, once the run has lasted a while.
    void showRunInProgress();
    void sectionChecked(const terv::checking::SectionSummary& section);
    void checkEnded(terv::checking::RunResult result);
    // Asks a running check to stop after the section it is writing, and waits for it.
    void stopCheck();
    QList<QWidget*> commands() const;

    terv::app::DocumentOpener* documents_ = nullptr;
    QString programFolder_;
    bool sessionEnding_ = false;

    std::thread checkRun_;
    bool checking_ = false;
    std::atomic<bool> stopRequested_{false};
    // Written by the run's thread, read here once it has been joined.
    std::optional<std::string> reportToShow_;
    // The list rows of the ticked entries, in the order the run reports their sections.
    std::vector<int> checkedRows_;
    std::size_t sectionsDone_ = 0;
    QTimer progressDelay_;
};
