// Takes the manual's pictures from the real window on an X server: docs/manual/take-screenshots
// starts Xvfb (and a window manager, so that captions show) and runs this program there.
//
//     terv_manual_screenshots OUTPUT_FOLDER WORKBOOK...
//
// The list is filled through the window's own "Выбор файлов" handler, with the file-dialog seam
// answering with the given workbooks; the two dialogs of a second choice are the real modal
// ones, captured while they are up and then answered as a user would.

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QWindow>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>

#include "app/application.h"
#include "app/dialogs.h"
#include "app/un_Main.h"
#include "platform/shell.h"

namespace {

QString outputFolder;

[[noreturn]] void fail(const QString& what) {
    std::fprintf(stderr, "terv_manual_screenshots: %s\n", what.toLocal8Bit().constData());
    std::exit(1);
}

// Lets the X server and the window manager finish drawing before a capture.
void settle(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitFor(const std::function<bool()>& condition, int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > milliseconds) return false;
        settle(20);
    }
    return true;
}

// What is on the screen, window frames and pop-ups included: QWidget::grab would draw the widget
// alone, without the caption the window manager gives it.
QPixmap grabScreen(const QRect& area) {
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
}

void save(const QPixmap& picture, const QString& name) {
    if (picture.isNull()) fail(QStringLiteral("пустой снимок ") + name);
    const QString path = QDir(outputFolder).filePath(name);
    if (!picture.save(path, "PNG")) fail(QStringLiteral("не удалось записать ") + path);
    std::printf("%s %dx%d\n", name.toUtf8().constData(), picture.width(), picture.height());
}

// The frame the window manager drew around a window, as a screen rectangle.
// The widget's own frameGeometry is not kept up to date for a message box; the window's is.
QRect frameOf(const QWidget* window) {
    const QWindow* handle = window->windowHandle();
    return handle != nullptr ? handle->frameGeometry() : window->frameGeometry();
}

// Runs `then` once a modal dialog is up and painted. The click that opens the dialog blocks in
// its modal loop, so the capture has to be scheduled before the click.
void whenModalShown(const std::function<void(QWidget*)>& then) {
    auto* poll = new QTimer(qApp);
    poll->setInterval(50);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, then] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible() || modal->windowHandle() == nullptr ||
            !modal->windowHandle()->isExposed())
            return;
        poll->stop();
        poll->deleteLater();
        QTimer::singleShot(700, modal, [modal, then] { then(modal); });
    });
    poll->start();
}

QString glyphFileName(const QPushButton* button) {
    // btnCheckAll → button-check-all.png
    QString name = button->objectName().mid(3);
    QString words;
    for (const QChar c : name) {
        if (c.isUpper() && !words.isEmpty()) words += u'-';
        words += c.toLower();
    }
    return QStringLiteral("button-") + words + QStringLiteral(".png");
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    terv::app::setUpApplication();
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        fail(QStringLiteral("нужен X-сервер (платформа xcb); запускайте через docs/manual/take-screenshots"));
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) fail(QStringLiteral("использование: terv_manual_screenshots ПАПКА_СНИМКОВ КНИГА..."));
    outputFolder = args.at(1);
    const QStringList workbooks = args.mid(2);
    for (const QString& path : workbooks)
        if (!QFileInfo(path).isFile()) fail(QStringLiteral("нет книги ") + path);

    // A stuck step must not hang the script.
    QTimer::singleShot(60000, qApp, [] { fail(QStringLiteral("снимки не сделаны за минуту")); });

    TfrmMain window;
    window.show();
    if (!waitFor([&] { return window.windowHandle() != nullptr && window.windowHandle()->isExposed(); }, 10000))
        fail(QStringLiteral("окно не показано"));
    settle(800);

    // The first choice of files: the seam answers the dialog.
    {
        terv::app::DialogScript script;
        script.setNextFileNames(workbooks);
        window.btnChoiceFile->click();
        if (script.fileDialogs().size() != 1 || window.CheckListBox1->count() != workbooks.size())
            fail(QStringLiteral("список не заполнен"));
    }
    // Two entries ticked; the last one highlighted only, to show that the two differ.
    auto* list = window.CheckListBox1;
    for (int row = 0; row < list->count(); ++row) list->setChecked(row, row < 2);
    list->setCurrentRow(list->count() - 1);
    list->setFocus();
    QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
    settle(500);

    const QPixmap mainWindow = grabScreen(frameOf(&window));
    save(mainWindow, QStringLiteral("main-window.png"));

    // The glyph-only buttons, cut from the same capture.
    const QPoint clientInFrame = window.geometry().topLeft() - window.frameGeometry().topLeft();
    for (QPushButton* button : {window.btnCheckAll, window.btnUncheckAll, window.btnInvertCheck, window.btnCleanList,
                                window.btnHelp})
        save(mainWindow.copy(QRect(clientInFrame + button->pos(), button->size())), glyphFileName(button));

    // A hint, shown the way a user sees it: the pointer rests on the button.
    QCursor::setPos(window.btnInvertCheck->mapToGlobal(window.btnInvertCheck->rect().center()));
    auto hintShown = [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->inherits("QTipLabel") && top->isVisible()) return top;
        return static_cast<QWidget*>(nullptr);
    };
    if (!waitFor([&] { return hintShown() != nullptr; }, 5000)) fail(QStringLiteral("подсказка не появилась"));
    settle(400);
    {
        const QRect frame = frameOf(&window);
        const QRect hint = hintShown()->frameGeometry();
        // The right half of the window and the hint below the pointer.
        QRect area = frame.united(hint.adjusted(-8, -8, 8, 8));
        area.setLeft(frame.left() + frame.width() / 2);
        save(grabScreen(area), QStringLiteral("hint.png"));
    }
    QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
    QToolTip::hideText();
    settle(300);

    // A second choice: the real question, answered "Да" (add), then the real file dialog in the
    // workbooks' folder with every workbook highlighted, cancelled.
    window.OpenDialog1->setInitialDir(QFileInfo(workbooks.first()).absolutePath());
    bool questionTaken = false;
    bool dialogTaken = false;
    whenModalShown([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr) fail(QStringLiteral("ожидался вопрос «Добавить/Заменить файлы»"));
        save(grabScreen(frameOf(box)), QStringLiteral("add-or-replace.png"));
        questionTaken = true;
        whenModalShown([&](QWidget* chooser) {
            auto* view = chooser->findChild<QTreeView*>(QStringLiteral("treeView"));
            if (view == nullptr) fail(QStringLiteral("ожидался диалог выбора файлов"));
            if (!waitFor([&] { return view->model()->rowCount(view->rootIndex()) >= workbooks.size(); }, 5000))
                fail(QStringLiteral("диалог не показал книги"));
            // Wide enough for the whole names beside the type column; the dialog can be resized.
            chooser->resize(860, 420);
            view->setFocus();
            view->selectAll();
            settle(400);
            save(grabScreen(frameOf(chooser)), QStringLiteral("file-dialog.png"));
            dialogTaken = true;
            static_cast<QDialog*>(chooser)->reject();
        });
        box->button(QMessageBox::Yes)->click();
    });
    window.btnChoiceFile->click();
    if (!questionTaken || !dialogTaken) fail(QStringLiteral("диалоги второго выбора не сняты"));
    if (list->count() != workbooks.size()) fail(QStringLiteral("отменённый диалог изменил список"));

    // A check of every entry, held as its second workbook begins (the run reads the regional
    // settings once for each) so that the progress can be taken; the report is not handed to
    // the desktop here.
    terv::platform::setShellHandler([](const terv::platform::ShellCall&) {});
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    int opened = 0;
    auto settings = window.checker.services().localeSettings;
    window.checker.services().localeSettings = [&, settings] {
        {
            std::unique_lock lock(mutex);
            if (++opened == 2) released.wait(lock, [&] { return open; });
        }
        return settings();
    };
    const auto release = [&] {
        {
            const std::lock_guard lock(mutex);
            open = true;
        }
        released.notify_all();
    };
    for (int row = 0; row < list->count(); ++row) list->setChecked(row, true);
    list->clearSelection();
    window.setProgressDelay(0);
    bool finished = false;
    QObject::connect(&window, &TfrmMain::checkFinished, [&] { finished = true; });
    window.btnVerificationData->click();
    if (!waitFor([&] { return window.lblProgress->isVisible() && list->outcome(0) != terv::app::EntryOutcome::None; },
                 10000)) {
        release();
        fail(QStringLiteral("проверка не показала, как идёт"));
    }
    settle(400);
    save(grabScreen(frameOf(&window)), QStringLiteral("check-progress.png"));
    release();
    if (!waitFor([&] { return finished; }, 20000)) fail(QStringLiteral("проверка не завершилась"));
    list->setCurrentRow(0);
    list->clearSelection();
    QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
    settle(500);
    {
        // The outcome of each entry, and the reason of the unknown document in its tooltip.
        const int row = list->count() - 1;
        const QRect entry = list->visualItemRect(list->item(row));
        QCursor::setPos(list->viewport()->mapToGlobal(QPoint(entry.left() + 60, entry.center().y())));
        if (!waitFor([&] { return hintShown() != nullptr; }, 5000)) fail(QStringLiteral("подсказка к итогу не появилась"));
        settle(400);
        const QRect frame = frameOf(&window);
        save(grabScreen(frame.united(hintShown()->frameGeometry().adjusted(-8, -8, 8, 8))),
             QStringLiteral("check-outcomes.png"));
    }

    window.hide();
    return 0;
}
