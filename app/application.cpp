#include "app/application.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLocale>
#include <QTranslator>

static void initResources() {
    Q_INIT_RESOURCE(glyphs);
    Q_INIT_RESOURCE(qt_translations);
}

namespace terv::app {

namespace {

// Texts that Qt's Russian translation of this Qt version lacks, all in the file dialog: the type
// column's words for a folder, a drive or a link, which Qt 6 moved to a context its translation
// does not have yet. Asked only after Qt's own translation has nothing.
class MissingQtTexts : public QTranslator {
public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* sourceText, const char*, int) const override {
        struct Text {
            const char* context;
            const char* source;
            const char* russian;
        };
        static constexpr Text texts[] = {
            {"QAbstractFileIconProvider", "Folder", "Папка"},
            {"QAbstractFileIconProvider", "File Folder", "Папка с файлами"},
            {"QAbstractFileIconProvider", "Drive", "Диск"},
            {"QAbstractFileIconProvider", "Shortcut", "Ярлык"},
            {"QAbstractFileIconProvider", "Alias", "Псевдоним"},
            {"QAbstractFileIconProvider", "Unknown", "Неизвестно"},
        };
        if (context == nullptr || sourceText == nullptr) return {};
        for (const Text& text : texts) {
            if (qstrcmp(context, text.context) == 0 && qstrcmp(sourceText, text.source) == 0)
                return QString::fromUtf8(text.russian);
        }
        return {};
    }

    bool isEmpty() const override { return false; }
};

}  // namespace

QString applicationTitle() { return QStringLiteral("Модуль проверки по ТЕРВ"); }

void setUpApplication() {
    // The resources sit in a static library, where nothing else would pull them in.
    initResources();
    // The name, not the display name: Qt appends a display name to every window's caption.
    QCoreApplication::setApplicationName(applicationTitle());
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kApplicationVersion));
    // Every size the icon was rendered at: each place that shows it takes the one that fits.
    QIcon icon;
    const QDir icons(QStringLiteral(":/icon"));
    for (const QString& name : icons.entryList(QDir::Files)) icon.addFile(icons.filePath(name));
    QApplication::setWindowIcon(icon);

    // Sizes and dates in the file dialog, like every other text the user meets, are Russian.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // Every text the user meets is Russian, the buttons of message boxes and the file dialog's
    // included, whatever the desktop's language; the translation travels inside the program.
    // Translators are asked newest first, so the gap-filler goes in before Qt's own.
    QCoreApplication::installTranslator(new MissingQtTexts(qApp));
    auto* translator = new QTranslator(qApp);
    if (translator->load(QStringLiteral(":/translations/qtbase_ru.qm")))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

}  // namespace terv::app
