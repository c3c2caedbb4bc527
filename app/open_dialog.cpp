#include "app/open_dialog.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTreeView>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "app/dialogs.h"
#include "platform/file_dialog.h"

namespace terv::app {

TOpenDialog::TOpenDialog(QObject* parent) : QObject(parent) {}

QList<FileFilter> TOpenDialog::filters() {
    return {FileFilter{QStringLiteral("Файл MS Excel (*.xls,*.xlsx, *.xlt)"),
                       {QStringLiteral("*.xls"), QStringLiteral("*.xlsx"), QStringLiteral("*.xlt")}},
            FileFilter{QStringLiteral("Таблица OpenDocument (*.ods)"), {QStringLiteral("*.ods")}}};
}

QString TOpenDialog::startFolder() const {
    if (!initialDir_.isEmpty() && QFileInfo(initialDir_).isDir()) return QDir::toNativeSeparators(initialDir_);
    if (!fileName_.isEmpty()) {
        const QFileInfo remembered(fileName_);
        if (remembered.absoluteDir().exists()) return QDir::toNativeSeparators(remembered.absolutePath());
    }
    return QDir::toNativeSeparators(QDir::currentPath());
}

std::optional<QStringList> TOpenDialog::chooseInSystemDialog(QWidget* parent, const QString& folder) const {
    // Only on the system's own desktop: not on the offscreen or a remote platform of Qt.
    if (QGuiApplication::platformName() != QLatin1String("windows")) return std::nullopt;
    platform::OpenFilesRequest request;
    request.owner = parent != nullptr ? reinterpret_cast<platform::WindowHandle>(parent->window()->winId()) : nullptr;
    request.title = QStringLiteral("Открыть").toStdString();
    request.folder = folder.toStdString();
    request.fileName = fileName_.toStdString();
    for (const FileFilter& entry : filters()) {
        platform::FileFilter filter{entry.text.toStdString(), {}};
        for (const QString& pattern : entry.patterns) filter.patterns.push_back(pattern.toStdString());
        request.filters.push_back(std::move(filter));
    }
    const platform::OpenFilesResult result = platform::chooseFilesToOpen(request);
    if (result.outcome == platform::OpenFilesOutcome::Unavailable) return std::nullopt;
    QStringList chosen;
    for (const std::string& path : result.files) chosen.append(QString::fromStdString(path));
    return chosen;  // empty when cancelled
}

bool TOpenDialog::execute(QWidget* parent) {
    const QString folder = startFolder();
    QStringList chosen;
    if (DialogScript* script = DialogScript::active()) {
        ShownFileDialog shown;
        shown.parent = parent;
        shown.folder = folder;
        shown.fileName = fileName_;
        shown.filters = filters();
        shown.multiSelect = true;
        const std::optional<QStringList> answer = script->answerFileDialog(shown);
        if (!answer) return false;
        chosen = *answer;
    } else if (const std::optional<QStringList> native = chooseInSystemDialog(parent, folder)) {
        chosen = *native;
    } else {
        FileChooser chooser(parent, folder, fileName_, filters());
        if (chooser.exec() != QDialog::Accepted) return false;
        chosen = chooser.chosenFiles();
    }
    if (chosen.isEmpty()) return false;
    files_.clear();
    for (const QString& path : chosen) files_.append(QDir::toNativeSeparators(path));
    fileName_ = files_.first();
    return true;
}

namespace {

// Sizes and dates in the details view as the program's Russian locale writes them. Qt's model
// writes them in the system's locale, which on a desktop set to another language (or to none)
// gives "17 bytes" and "15 Dec 2026" among Russian texts.
class RussianFileDetails : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    static constexpr int kSizeColumn = 1;
    static constexpr int kDateColumn = 3;

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role == Qt::DisplayRole && files != nullptr && index.isValid()) {
            const QModelIndex source = mapToSource(index);
            if (index.column() == kSizeColumn) return files->isDir(source) ? QString() : FileChooser::sizeText(files->size(source));
            if (index.column() == kDateColumn) return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        }
        return QIdentityProxyModel::data(index, role);
    }
};

// Room the window manager's frame takes around the dialog: the title bar and the borders.
constexpr QSize kFrame(16, 48);
constexpr QSize kPreferredSize(860, 500);
constexpr int kPlacesWidth = 150;
// A detail column is not let to crowd the name out.
constexpr int kWidestDetailColumn = 200;
constexpr int kNarrowest = 600;

// Mounted under /media or /mnt but no drive: the system's and sandboxes' own file systems.
bool isPseudoFileSystem(const QByteArray& type) {
    for (const char* pseudo : {"tmpfs", "ramfs", "devtmpfs", "autofs", "proc", "sysfs", "overlay", "squashfs"})
        if (type == pseudo) return true;
    return false;
}

}  // namespace

FileChooser::FileChooser(QWidget* parent, const QString& folder, const QString& fileName, const QList<FileFilter>& filters)
    : QFileDialog(parent) {
    // Qt's own widgets on every system: a system's dialog cannot show a filter text other than its
    // patterns, and with several files allowed it refuses a typed name of a missing file.
    setOption(QFileDialog::DontUseNativeDialog);
    // Qt applies the patterns in the entry's last parentheses, split at spaces; hidden, they leave
    // the text in front of them to be shown as it stands, its own parentheses and commas included.
    setOption(QFileDialog::HideNameFilterDetails);
    setWindowTitle(QStringLiteral("Открыть"));
    setAcceptMode(QFileDialog::AcceptOpen);
    // AnyFile lets a typed name of a missing file through (ExistingFiles greys Open out for it);
    // several files are chosen in the views all the same.
    setFileMode(QFileDialog::AnyFile);
    for (QAbstractItemView* view : findChildren<QAbstractItemView*>()) {
        if (qobject_cast<QListView*>(view) != nullptr || qobject_cast<QTreeView*>(view) != nullptr)
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    QStringList entries;
    for (const FileFilter& filter : filters) entries.append(filter.text + QStringLiteral(" (") + filter.patterns.join(u' ') + u')');
    setNameFilters(entries);
    setProxyModel(new RussianFileDetails(this));
    setSidebarUrls(places());
    setViewMode(QFileDialog::Detail);
    // The name takes what the other columns leave; those fit their texts (a type such as
    // «Электронная таблица Microsoft Excel» is long) once a folder has been read.
    if (auto* details = findChild<QTreeView*>(QStringLiteral("treeView"))) {
        details->header()->setStretchLastSection(false);
        details->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        if (auto* files = qobject_cast<QFileSystemModel*>(proxyModel()->sourceModel())) {
            connect(files, &QFileSystemModel::directoryLoaded, details, [details] {
                const int widest = std::min(kWidestDetailColumn, details->viewport()->width() / 5);
                for (int column = 1; column < details->header()->count(); ++column) {
                    details->resizeColumnToContents(column);
                    if (details->columnWidth(column) > widest) details->setColumnWidth(column, widest);
                }
            });
        }
    }
    setDirectory(folder);
    if (auto* details = findChild<QTreeView*>(QStringLiteral("treeView"))) {
        connect(details->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                &FileChooser::showSelectionInViewOrder);
    }

    // The remembered file, ready to be taken again with Open or replaced by typing.
    nameEdit()->setText(fileName);
    nameEdit()->selectAll();
    nameEdit()->setFocus();

    const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) fitInto(screen->availableGeometry());
    // Too narrow for the details beside the names (a small screen, a large scale factor): the names.
    if (width() < kNarrowest) setViewMode(QFileDialog::List);
    if (auto* splitter = findChild<QSplitter*>(QStringLiteral("splitter"))) {
        const int places = std::min(kPlacesWidth, width() / 5);
        splitter->setSizes({places, width() - places});
    }
}

QLineEdit* FileChooser::nameEdit() const { return findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

QString FileChooser::folder() const { return directory().absolutePath(); }

void FileChooser::fitInto(const QRect& available) {
    const QSize room = (available.size() - kFrame).expandedTo(QSize(0, 0));
    resize(kPreferredSize.boundedTo(room).expandedTo(minimumSizeHint()));
}

QList<QUrl> FileChooser::places() {
    QList<QUrl> urls;
    const auto add = [&urls](const QString& folder) {
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;
        const QUrl url = QUrl::fromLocalFile(QDir::cleanPath(folder));
        if (!urls.contains(url)) urls.append(url);
    };
    add(QDir::homePath());
    for (const auto location :
         {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation, QStandardPaths::DownloadLocation})
        add(QStandardPaths::writableLocation(location));
    // The computer: the drives on Windows, the root folder elsewhere.
    urls.append(QUrl(QStringLiteral("file:")));
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady() || volume.isRoot() || isPseudoFileSystem(volume.fileSystemType()))
            continue;
        const QString root = volume.rootPath();
        const bool mountedDrive = root.startsWith(QLatin1String("/media/")) || root.startsWith(QLatin1String("/mnt/")) ||
                                  root.startsWith(QLatin1String("/run/media/"));
        const bool driveLetter = root.size() <= 3 && root.size() >= 2 && root.at(1) == u':';
        if (mountedDrive || driveLetter) add(root);
    }
    return urls;
}

QString FileChooser::sizeText(qint64 bytes) {
    if (bytes < 1024) {
        // 1 байт, 2 байта, 5 байт, 11 байт, 21 байт, 22 байта.
        const qint64 lastTwo = bytes % 100;
        const qint64 last = bytes % 10;
        const bool few = last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14);
        return QStringLiteral("%1 %2").arg(bytes).arg(few ? QStringLiteral("байта") : QStringLiteral("байт"));
    }
    static const std::array<QString, 4> units{QStringLiteral("КБ"), QStringLiteral("МБ"), QStringLiteral("ГБ"),
                                              QStringLiteral("ТБ")};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < units.size()) {
        value /= 1024;
        ++unit;
    }
    return QLocale().toString(value, 'f', value < 100 ? 1 : 0) + u' ' + units[unit];
}

// Qt lists the highlighted files in the order they were clicked; the list of the window gets them
// in the order the folder shows them, as the names in the box are the files chosen.
void FileChooser::showSelectionInViewOrder() {
    const auto* details = findChild<QTreeView*>(QStringLiteral("treeView"));
    if (details == nullptr || nameEdit()->hasFocus()) return;
    QModelIndexList rows = details->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList names;
    for (const QModelIndex& row : rows) {
        if (!QFileInfo(row.data(QFileSystemModel::FilePathRole).toString()).isDir()) names.append(row.data().toString());
    }
    if (names.isEmpty()) return;
    if (names.size() > 1) {
        for (QString& name : names) name = u'"' + name + u'"';
    }
    nameEdit()->setText(names.join(u' '));
}

QStringList FileChooser::splitNames(const QString& text) {
    if (!text.contains(u'"')) {
        const QString name = text.trimmed();
        return name.isEmpty() ? QStringList() : QStringList{name};
    }
    QStringList names;
    const QStringList parts = text.split(u'"');
    // Odd parts lie between a pair of quotes; the text outside the quotes separates names.
    for (qsizetype i = 1; i < parts.size(); i += 2) {
        if (!parts[i].trimmed().isEmpty()) names.append(parts[i]);
    }
    return names;
}

// Qt's own accept would refuse nothing typed but would return a folder chosen with the files
// (Ctrl+A in the view); here the names in the file-name box are what is chosen.
void FileChooser::accept() {
    const QStringList names = splitNames(nameEdit()->text());
    const QDir here = directory();
    if (names.isEmpty()) {
        // Nothing typed: Open on a folder highlighted in the view goes into it.
        const QStringList highlighted = selectedFiles();
        if (highlighted.size() == 1 && QFileInfo(highlighted.first()).isDir() &&
            QDir(highlighted.first()) != here)
            setDirectory(highlighted.first());
        return;
    }
    QStringList files;
    QString firstFolder;
    for (const QString& name : names) {
        const QString path = QDir::cleanPath(here.absoluteFilePath(QDir::fromNativeSeparators(name)));
        if (QFileInfo(path).isDir()) {
            if (firstFolder.isEmpty()) firstFolder = path;
        } else {
            files.append(QDir::toNativeSeparators(path));
        }
    }
    if (files.isEmpty()) {
        // Only folders named: go into the first, as the desktop's dialogs do.
        setDirectory(firstFolder);
        nameEdit()->clear();
        return;
    }
    chosen_ = files;
    QDialog::accept();
}

}  // namespace terv::app
