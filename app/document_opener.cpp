/*
 * Passes documents to the desktop and turns each failure into a warning on the window. An answer
 * goes from the callback given to shellExecute to Mailbox::deliver, which queues a call to report
 * on the opener's thread; successes end silently in the callback. The opener and its pending
 * callbacks share the mailbox, and the destructor empties its pointer under the mutex, so a late
 * answer finds nobody to tell.
 */
#include "app/document_opener.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QWidget>

#include <mutex>

#include "app/dialogs.h"

namespace terv::app {

using platform::ShellResult;
using platform::ShellStatus;

namespace {

QString reason(const QString& path, const ShellResult& result) {
    switch (result.status) {
        case ShellStatus::Opened:
            return {};
        case ShellStatus::FileNotFound:
            return QStringLiteral("Файл не найден.");
        case ShellStatus::PathNotFound:
            return QStringLiteral("Не найдена папка, в которой должен быть файл.");
        case ShellStatus::NoApplication: {
            // Only the part after the last dot: "a.tar.gz" is described as a «.gz» file.
            const QString suffix = QFileInfo(path).suffix();
            const QString type = suffix.isEmpty() ? QStringLiteral("файлов без расширения")
                                                  : QStringLiteral("файлов «.%1»").arg(suffix);
            return QStringLiteral("В системе не назначена программа для открытия %1. "
                                  "Назначьте её в настройках системы и повторите.")
                .arg(type);
        }
        case ShellStatus::AccessDenied:
            return QStringLiteral("Нет доступа к файлу.");
        case ShellStatus::SharingViolation:
            return QStringLiteral("Файл занят другой программой.");
        case ShellStatus::OutOfMemory:
            return QStringLiteral("Не хватает памяти, чтобы запустить программу для этого файла.");
        case ShellStatus::NoOpener:
            return QStringLiteral("Не установлена программа xdg-open, через которую открываются документы "
                                  "(пакет xdg-utils).");
        case ShellStatus::Failed:
            return QStringLiteral("Программа для файлов этого типа не запустилась или сообщила об ошибке (код %1).")
                .arg(result.code);
    }
    // Reached only by a value outside the enumeration; the switch has no default, so compilers can
    // warn about an unhandled status.
    return {};
}

}  // namespace

QString openFailureText(Document document, const QString& path, const ShellResult& result) {
    const QString why = reason(path, result);
    switch (document) {
        case Document::Workbook:
            // Both values go into one arg call, so a path that itself contains "%2" is shown
            // unchanged; chained calls would replace it.
            return QStringLiteral("Не удалось открыть файл\n%1\n\n%2").arg(path, why);
        case Document::Template:
            return QStringLiteral("Не удалось открыть шаблон\n%1\n\n%2").arg(path, why);
        case Document::Manual:
            return QStringLiteral("Не удалось открыть руководство пользователя\n%1\n\n%2").arg(path, why);
        case Document::Report:
            // Here the reason comes first and the path second, the reverse of the other texts.
            return QStringLiteral("Проверка завершена, но открыть отчёт не удалось. %1\n\n"
                                  "Отчёт записан в файл\n%2\nОткройте его вручную.")
                .arg(why, path);
    }
    return {};
}

// Where answers from other threads are left for the opener, for as long as it lives.
struct DocumentOpener::Mailbox {
    std::mutex mutex;
    DocumentOpener* opener = nullptr;

    void deliver(Document document, const QString& path, const ShellResult& result) {
        // Held until the call is posted, so the opener cannot be destroyed between the null test
        // and invokeMethod. The box itself runs later, without the lock.
        const std::lock_guard<std::mutex> lock(mutex);
        if (opener == nullptr) return;
        // Queued even on the window's own thread: the box comes after the command that opened
        // the document has ended (the checking run's wait cursor included).
        DocumentOpener* target = opener;
        // The target is also the context object, so Qt drops the call if the opener dies first.
        // The values are captured as copies because the references end with this call.
        QMetaObject::invokeMethod(
            target, [target, document, path, result] { target->report(document, path, result); }, Qt::QueuedConnection);
    }
};

DocumentOpener::DocumentOpener(QWidget* window)
    : QObject(window), mailbox_(std::make_shared<Mailbox>()), window_(window) {
    // No lock is needed yet, as no callback holds the mailbox.
    mailbox_->opener = this;
}

DocumentOpener::~DocumentOpener() {
    const std::lock_guard<std::mutex> lock(mailbox_->mutex);
    mailbox_->opener = nullptr;
}

void DocumentOpener::open(const QString& path, int showCommand, Document document) {
    if (!QFileInfo::exists(path)) {
        // Takes the same queued route as the desktop's answers, so open returns before the box
        // appears.
        mailbox_->deliver(document, path, {ShellStatus::FileNotFound, 0});
        return;
    }
    const auto owner = reinterpret_cast<platform::WindowHandle>(window_->winId());
    // The callback holds the mailbox and not the opener, since it may run after the opener is
    // gone.
    platform::shellExecute(owner, "open", path.toStdString(), std::nullopt, std::nullopt, showCommand,
                           [mailbox = mailbox_, document, path](const ShellResult& result) {
                               if (!result.opened()) mailbox->deliver(document, path, result);
                           });
}

void DocumentOpener::report(Document document, const QString& path, const ShellResult& result) {
    showWarning(window_, openFailureText(document, path, result));
}

}  // namespace terv::app
