#include "app/un_Main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFontMetrics>
#include <QScreen>
#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "app/dialogs.h"
#include "app/entry_outcome.h"
#include "app/workbook_files.h"
#include "platform/paths.h"
#include "platform/shell.h"

using terv::app::askYesNo;
using terv::app::showError;
using terv::app::showMessage;
using terv::app::showNotice;

namespace {

// Ends a run at the next section's end when the window closes; never shown to the user.
class CheckStopped : public std::runtime_error {
public:
    CheckStopped() : std::runtime_error("Проверка остановлена при закрытии программы") {}
};

// A check that lasts longer than this shows its progress.
constexpr int kProgressDelayMs = 400;

}  // namespace

TfrmMain::TfrmMain(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      // Called on the run's thread: the window's thread opens the report once the run has ended.
      checker(terv::checking::CheckingServices{[this](const std::string& path) { reportToShow_ = path; }}),
      programFolder_(QString::fromStdString(terv::platform::programFolder())) {
    setupUi(this);
    // The designed face is "MS Sans Serif"; where it is missing, a face with Cyrillic letters.
    QFont face = font();
    face.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Tahoma"),
                      QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"), QStringLiteral("Noto Sans"),
                      QStringLiteral("Arial")});
    setFont(face);
    // Sizes are device-independent pixels designed at 96 DPI; Qt scales them on denser screens.
    setFixedSize(660, 185);

    OpenDialog1 = new terv::app::TOpenDialog(this);
    documents_ = new terv::app::DocumentOpener(this);

    connect(btnQuit, &QPushButton::clicked, this, [this] { runHandler(&TfrmMain::btnQuitClick); });
    connect(btnChoiceFile, &QPushButton::clicked, this, [this] { runHandler(&TfrmMain::btnChoiceFileClick); });
    connect(btnFillForm, &QPushButton::clicked, this, [this] { runHandler(&TfrmMain::btnFillFormClick); });
    connect(btnHelp, &QPushButton::clicked, this, [this] { runHandler(&TfrmMain::btnHelpClick); });
    connect(btnCheckAll, &QPushButton::clicked, this, [this] { runHandler(&TfrmMain::btnCheckAllClick); });
    connect(btnUncheckAll, &QPushButton::clicked, this, [this] { runHandler(&TfrmMain::btnUncheckAllClick); });
    connect(btnInvertCheck, &QPushButton::clicked, this, [this] { runHandler(&TfrmMain::btnInvertCheckClick); });
    connect(btnCleanList, &QPushButton::clicked, this, [this] { runHandler(&TfrmMain::btnCleanListClick); });
    connect(CheckListBox1, &terv::app::TCheckListBox::dblClick, this,
            [this] { runHandler(&TfrmMain::CheckListBox1DblClick); });
    // Delete in the list is the remove button: the same question, the same rules.
    connect(CheckListBox1, &terv::app::TCheckListBox::deletePressed, this,
            [this] { runHandler(&TfrmMain::btnCleanListClick); });
    // Queued: the drop is over for the file manager before a question or a message box waits for
    // the user, so that it is not left hanging in the middle of its drag.
    connect(
        CheckListBox1, &terv::app::TCheckListBox::filesDropped, this,
        [this](const QStringList& paths) {
            if (!isChecking()) runCommand([&] { CheckListBox1FilesDropped(paths); });
        },
        Qt::QueuedConnection);
    connect(btnVerificationData, &QPushButton::clicked, this,
            [this] { runHandler(&TfrmMain::btnVerificationDataClick); });

    disconnectFormConnection = [this] {
        if (checker.holdsWorkbook()) checker.closeConnection();
    };
    // Called on the run's thread: what it learns is handed to the window's thread.
    checker.services().sectionWritten = [this](const terv::checking::SectionSummary& section) {
        QMetaObject::invokeMethod(this, [this, section] { sectionChecked(section); }, Qt::QueuedConnection);
        if (stopRequested_) throw CheckStopped();
    };

    // What a screen reader says of each control: the caption or hint as its name, and what it does.
    const struct {
        QWidget* control;
        const char* description;
    } spoken[] = {
        {btnFillForm, "Открыть шаблон формы из папки «Шаблоны» для заполнения"},
        {btnChoiceFile, "Добавить книги в список для проверки"},
        {btnVerificationData, "Проверить отмеченные книги и открыть отчёт"},
        {btnQuit, "Закрыть программу"},
        {CheckListBox1, "Книги для проверки: отметка решает, проверять ли книгу, знак после неё — итог последней проверки"},
        {btnCheckAll, "Отметить все книги списка"},
        {btnUncheckAll, "Снять отметки со всех книг списка"},
        {btnInvertCheck, "Отметить неотмеченные книги и снять отметки с отмеченных"},
        {btnCleanList, "Удалить выделенные файлы из списка"},
        {btnHelp, "Открыть руководство пользователя"},
    };
    for (const auto& item : spoken) {
        const auto* button = qobject_cast<QPushButton*>(item.control);
        QString name = button != nullptr ? button->text() : QString();
        if (name.isEmpty()) name = item.control->toolTip();
        if (name.isEmpty()) name = QStringLiteral("Список книг");
        item.control->setAccessibleName(name);
        item.control->setAccessibleDescription(QString::fromUtf8(item.description));
    }

    lblProgress = new QLabel(this);
    lblProgress->setObjectName(QStringLiteral("lblProgress"));
    // Below "Завершить работу", level with the list's lower edge.
    lblProgress->setGeometry(8, 164, 145, 17);
    lblProgress->setAlignment(Qt::AlignCenter);
    lblProgress->hide();
    progressDelay_.setSingleShot(true);
    progressDelay_.setInterval(kProgressDelayMs);
    connect(&progressDelay_, &QTimer::timeout, this, &TfrmMain::showRunInProgress);

#if QT_CONFIG(sessionmanager)
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { sessionEnding(); });
#endif

    centreOnDesktop();
    FormCreate();
}

TfrmMain::~TfrmMain() { stopCheck(); }

QString TfrmMain::templateFolder() const {
    return QDir::toNativeSeparators(QDir(programFolder_).filePath(QStringLiteral("Шаблоны")));
}

QString TfrmMain::userManualPath() const {
    return QDir::toNativeSeparators(QDir(programFolder_).filePath(QStringLiteral("Руководство пользователя.doc")));
}

// The report folder is chosen by the checking code from the program folder, so it need not be the
// program folder itself.
QString TfrmMain::reportPath() const {
    const QString folder = QString::fromStdString(terv::checking::reportFolderFor(programFolder_.toStdString()));
    return QDir::toNativeSeparators(QDir(folder).filePath(QStringLiteral("Errors.txt")));
}

void TfrmMain::centreOnDesktop() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect desktop = screen->availableGeometry();
    // Subtracts the window's own centre from the desktop's. On a free area of 1920 by 1080 the
    // centres are (959, 539) and (329, 92), which puts the window at (630, 447).
    move(desktop.center() - rect().center());
}

template <typename Command>
void TfrmMain::runCommand(Command&& command) {
    try {
        command();
    } catch (const std::exception& error) {
        showError(QString::fromUtf8(error.what()));
    } catch (...) {
        showError(QStringLiteral("Неизвестная ошибка"));
    }
    // After a question or a message the keys go to the list again, Delete among them.
    if (isVisible()) CheckListBox1->setFocus(Qt::OtherFocusReason);
}

void TfrmMain::runHandler(void (TfrmMain::*handler)()) {
    // While a check runs only closing is open to the user, as it asks first.
    if (isChecking() && handler != &TfrmMain::btnQuitClick) return;
    runCommand([this, handler] { (this->*handler)(); });
}

// Lets Ctrl and Shift select several rows, which btnCleanListClick then removes together.
void TfrmMain::FormCreate() { CheckListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection); }

void TfrmMain::FormClose(TCloseAction& Action) {
    if (!sessionEnding_ &&
        !askYesNo(this, QStringLiteral("Вы действительно хотите выйти из программы?"), QStringLiteral("Сообщение"))) {
        Action = caNone;
        return;
    }
    // The sections written so far stay in the report; the checker is free again once the run is over.
    stopCheck();
    if (disconnectFormConnection) disconnectFormConnection();
    Action = caFree;
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    // Starting from caFree means that an exception while disconnecting is shown but the window
    // still closes.
    TCloseAction action = caFree;
    try {
        FormClose(action);
    } catch (const std::exception& error) {
        showError(QString::fromUtf8(error.what()));
    }
    if (action == caNone)
        event->ignore();
    else
        event->accept();
}

void TfrmMain::sessionEnding() {
    // Has to be set before close(), which calls closeEvent, and so FormClose, before it returns.
    sessionEnding_ = true;
    close();
}

void TfrmMain::btnQuitClick() { close(); }

void TfrmMain::askAddOrReplace() {
    // The flag is tested first, so a list without an earlier choice raises no question.
    if (stateFileList &&
        !askYesNo(this,
                  QStringLiteral("Вы хотите добавить файлы к уже выбранным или произвести замену?\n\r"
                                 "Для замены нажмите кнопку Нет"),
                  QStringLiteral("Добавить/Заменить файлы"))) {
        // Cleared together with the list, so the flag still matches if the file dialog is then
        // cancelled.
        stateFileList = false;
        CheckListBox1->clear();
    }
}

void TfrmMain::btnChoiceFileClick() {
    askAddOrReplace();
    if (!OpenDialog1->execute(this)) return;
    addChosenFiles(OpenDialog1->files());
}

void TfrmMain::CheckListBox1FilesDropped(const QStringList& paths) {
    // Read before anything is asked: a folder that cannot be read, or a drop without a workbook,
    // leaves the list as it was.
    const QStringList workbooks = terv::app::workbooksAmong(paths);
    if (workbooks.isEmpty()) {
        showMessage(QStringLiteral("Среди перенесённых файлов и папок нет книг Excel (*.xls, *.xlsx, *.xlt) и таблиц OpenDocument (*.ods)."));
        return;
    }
    askAddOrReplace();
    addChosenFiles(workbooks);
}

void TfrmMain::addChosenFiles(const QStringList& paths) {
    stateFileList = true;
    for (const QString& path : paths) CheckListBox1->addEntry(path);

    const QFontMetrics metrics(CheckListBox1->font());
    // Measures old rows too, since an earlier path may be wider than the new ones. A widest text
    // of 400 pixels gives an extent of 402.
    int widest = 0;
    for (int row = 0; row < CheckListBox1->count(); ++row)
        widest = std::max(widest, metrics.horizontalAdvance(CheckListBox1->item(row)->text()));
    CheckListBox1->setHorizontalExtent(widest + 2);
}

void TfrmMain::btnFillFormClick() {
    // btnChoiceFileClick uses the same dialog object, and nothing in this window resets the folder
    // set here.
    OpenDialog1->setInitialDir(templateFolder());
    if (!OpenDialog1->execute(this)) return;
    // fileName() is the first file chosen, so one template opens even when several were selected.
    documents_->open(OpenDialog1->fileName(), terv::platform::kShowNormal, terv::app::Document::Template);
}

void TfrmMain::btnVerificationDataClick() {
    std::vector<terv::checking::ListEntry> entries;
    entries.reserve(static_cast<std::size_t>(CheckListBox1->count()));
    checkedRows_.clear();
    for (int row = 0; row < CheckListBox1->count(); ++row) {
        entries.push_back({CheckListBox1->item(row)->text().toStdString(), CheckListBox1->isChecked(row)});
        if (entries.back().checked) checkedRows_.push_back(row);
    }
    const std::string report = reportPath().toStdString();

    // The outcomes shown are those of the last check: this one replaces them all.
    CheckListBox1->clearOutcomes();
    // Nothing changes on the screen yet: a short run ends before the delay does.
    checking_ = true;
    stopRequested_ = false;
    reportToShow_.reset();
    sectionsDone_ = 0;
    CheckListBox1->setLocked(true);
    progressDelay_.start();
    try {
        checkRun_ = std::thread([this, entries = std::move(entries), report] {
            terv::checking::RunResult result = checker.checkEntries(entries, report);
            QMetaObject::invokeMethod(
                this, [this, result = std::move(result)]() mutable { checkEnded(std::move(result)); },
                Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        // The system gave no thread: nothing was checked, and the window is as before.
        progressDelay_.stop();
        CheckListBox1->setLocked(false);
        checking_ = false;
        throw std::runtime_error("Проверку не удалось начать: системе не хватает ресурсов. Закройте лишние программы и повторите");
    }
}

QList<QWidget*> TfrmMain::commands() const {
    return {btnFillForm, btnChoiceFile, btnVerificationData, btnCheckAll, btnUncheckAll, btnInvertCheck,
            btnCleanList, btnHelp};
}

void TfrmMain::showRunInProgress() {
    if (!checking_) return;
    for (QWidget* command : commands()) command->setEnabled(false);
    lblProgress->setText(QStringLiteral("Проверено %1 из %2").arg(sectionsDone_).arg(checkedRows_.size()));
    lblProgress->show();
    setCursor(Qt::BusyCursor);
}

void TfrmMain::sectionChecked(const terv::checking::SectionSummary& section) {
    if (sectionsDone_ < checkedRows_.size()) {
        const terv::app::ShownOutcome shown = terv::app::shownOutcome(section);
        CheckListBox1->setOutcome(checkedRows_[sectionsDone_], shown.outcome, shown.reason);
    }
    ++sectionsDone_;
    if (lblProgress->isVisible())
        lblProgress->setText(QStringLiteral("Проверено %1 из %2").arg(sectionsDone_).arg(checkedRows_.size()));
}

void TfrmMain::stopCheck() {
    if (!checkRun_.joinable()) return;
    stopRequested_ = true;
    checkRun_.join();
}

void TfrmMain::checkEnded(terv::checking::RunResult result) {
    if (checkRun_.joinable()) checkRun_.join();
    const bool stopped = stopRequested_;
    progressDelay_.stop();
    lblProgress->hide();
    unsetCursor();
    for (QWidget* command : commands()) command->setEnabled(true);
    CheckListBox1->setLocked(false);
    checking_ = false;
    // A run stopped by closing ends quietly: the window is going.
    if (!stopped) {
        runCommand([&] {
            switch (result.outcome) {
                case terv::checking::RunOutcome::NothingTicked:
                    showMessage(QStringLiteral("Выберите документ для проверки."));
                    break;
                case terv::checking::RunOutcome::Failed:
                    showError(QString::fromStdString(result.errorMessage));
                    break;
                case terv::checking::RunOutcome::Finished:
                    // A finished run always names its report.
                    documents_->open(QString::fromStdString(reportToShow_.value()), terv::platform::kShowNormal,
                                     terv::app::Document::Report);
                    break;
            }
        });
    }
    emit checkFinished();
}

void TfrmMain::btnHelpClick() {
    documents_->open(userManualPath(), terv::platform::kShowRestore, terv::app::Document::Manual);
}

void TfrmMain::btnCheckAllClick() {
    for (int row = 0; row < CheckListBox1->count(); ++row) CheckListBox1->setChecked(row, true);
}

void TfrmMain::btnUncheckAllClick() {
    for (int row = 0; row < CheckListBox1->count(); ++row) CheckListBox1->setChecked(row, false);
}

void TfrmMain::btnInvertCheckClick() {
    for (int row = 0; row < CheckListBox1->count(); ++row) CheckListBox1->toggleChecked(row);
}

void TfrmMain::btnCleanListClick() {
    // Works on the selected rows, not the ticked ones.
    if (!CheckListBox1->selectedItems().isEmpty()) {
        if (askYesNo(this,
                     QStringLiteral("Удалить выделенные файлы из списка?\n\rДля удаления нажмите кнопку Да"),
                     QStringLiteral("Удалить файлы из списка")))
            CheckListBox1->deleteSelected();
    } else {
        showNotice(this, QStringLiteral("Файлы для удаления не выбраны."), QStringLiteral("Файлы не выбраны"));
    }
    // Recounted on every path, so once the list is emptied the next choice of files raises no
    // question.
    stateFileList = CheckListBox1->count() > 0;
}

void TfrmMain::CheckListBox1DblClick() {
    const QListWidgetItem* current = CheckListBox1->currentItem();
    // An empty list has no current row, and then nothing opens.
    if (current == nullptr) return;
    documents_->open(current->text(), terv::platform::kShowNormal, terv::app::Document::Workbook);
}
