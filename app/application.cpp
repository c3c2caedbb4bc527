#include "app/application.h"

#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QTranslator>

static void initResources() {
    Q_INIT_RESOURCE(terv);
    Q_INIT_RESOURCE(qt_translations);
}

namespace terv::app {

QString applicationTitle() { return QStringLiteral("Модуль проверки по ТЕРВ"); }

void setUpApplication() {
    // The resources sit in a static library, where nothing else would pull them in.
    initResources();
    // The name, not the display name: Qt appends a display name to every window's caption.
    QCoreApplication::setApplicationName(applicationTitle());
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kApplicationVersion));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/terv.svg")));

    // Sizes and dates in the file dialog, like every other text the user meets, are Russian.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // Every text the user meets is Russian, the buttons of message boxes and the file dialog's
    // included, whatever the desktop's language; the translation travels inside the program.
    auto* translator = new QTranslator(qApp);
    if (translator->load(QStringLiteral(":/translations/qtbase_ru.qm")))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

}  // namespace terv::app
