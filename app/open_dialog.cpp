#include "app/open_dialog.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>

#include "app/dialogs.h"

namespace terv::app {

TOpenDialog::TOpenDialog(QObject* parent) : QObject(parent) {}

QString TOpenDialog::filterText() { return QStringLiteral("Файл MS Excel (*.xls,*.xlsx, *.xlt)"); }

QStringList TOpenDialog::filterPatterns() {
    return {QStringLiteral("*.xls"), QStringLiteral("*.xlsx"), QStringLiteral("*.xlt")};
}

QString TOpenDialog::startFolder() const {
    if (!initialDir_.isEmpty() && QFileInfo(initialDir_).isDir()) return QDir::toNativeSeparators(initialDir_);
    if (!fileName_.isEmpty()) {
        const QFileInfo remembered(fileName_);
        if (remembered.absoluteDir().exists()) return QDir::toNativeSeparators(remembered.absolutePath());
    }
    return QDir::toNativeSeparators(QDir::currentPath());
}

bool TOpenDialog::execute(QWidget* parent) {
    const QString folder = startFolder();
    QStringList chosen;
    if (DialogScript* script = DialogScript::active()) {
        ShownFileDialog shown;
        shown.parent = parent;
        shown.folder = folder;
        shown.fileName = fileName_;
        shown.filterText = filterText();
        shown.patterns = filterPatterns();
        shown.multiSelect = true;
        const std::optional<QStringList> answer = script->answerFileDialog(shown);
        if (!answer) return false;
        chosen = *answer;
    } else {
        FileChooser chooser(parent, folder, fileName_, filterText(), filterPatterns());
        if (chooser.exec() != QDialog::Accepted) return false;
        chosen = chooser.chosenFiles();
    }
    if (chosen.isEmpty()) return false;
    files_.clear();
    for (const QString& path : chosen) files_.append(QDir::toNativeSeparators(path));
    fileName_ = files_.first();
    return true;
}

FileChooser::FileChooser(QWidget* parent, const QString& folder, const QString& fileName, const QString& filterText,
                         const QStringList& patterns)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Открыть"));
    setSizeGripEnabled(true);

    model_ = new QFileSystemModel(this);
    model_->setReadOnly(true);
    model_->setFilter(QDir::AllDirs | QDir::Files | QDir::Drives | QDir::NoDotAndDotDot);
    model_->setNameFilters(patterns);
    model_->setNameFilterDisables(false);

    folderEdit_ = new QLineEdit(this);
    folderEdit_->setObjectName(QStringLiteral("folderEdit"));
    folderEdit_->installEventFilter(this);
    upButton_ = new QToolButton(this);
    upButton_->setObjectName(QStringLiteral("upButton"));
    upButton_->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    upButton_->setToolTip(QStringLiteral("На уровень вверх"));

    view_ = new QTreeView(this);
    view_->setObjectName(QStringLiteral("fileView"));
    view_->setModel(model_);
    view_->setRootIsDecorated(false);
    view_->setItemsExpandable(false);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setSortingEnabled(true);
    view_->sortByColumn(0, Qt::AscendingOrder);
    view_->header()->setStretchLastSection(false);
    view_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < model_->columnCount(); ++column)
        view_->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);

    nameEdit_ = new QLineEdit(this);
    nameEdit_->setObjectName(QStringLiteral("fileNameEdit"));
    typeCombo_ = new QComboBox(this);
    typeCombo_->setObjectName(QStringLiteral("fileTypeCombo"));
    typeCombo_->addItem(filterText);
    openButton_ = new QPushButton(QStringLiteral("Открыть"), this);
    openButton_->setObjectName(QStringLiteral("openButton"));
    openButton_->setDefault(true);
    cancelButton_ = new QPushButton(QStringLiteral("Отмена"), this);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Папка:"), this));
    top->addWidget(folderEdit_, 1);
    top->addWidget(upButton_);

    auto* bottom = new QGridLayout;
    auto* nameLabel = new QLabel(QStringLiteral("&Имя файла:"), this);
    nameLabel->setBuddy(nameEdit_);
    auto* typeLabel = new QLabel(QStringLiteral("&Тип файлов:"), this);
    typeLabel->setBuddy(typeCombo_);
    bottom->addWidget(nameLabel, 0, 0);
    bottom->addWidget(nameEdit_, 0, 1);
    bottom->addWidget(openButton_, 0, 2);
    bottom->addWidget(typeLabel, 1, 0);
    bottom->addWidget(typeCombo_, 1, 1);
    bottom->addWidget(cancelButton_, 1, 2);
    bottom->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(view_, 1);
    layout->addLayout(bottom);
    resize(640, 420);

    connect(openButton_, &QPushButton::clicked, this, &FileChooser::accept);
    connect(cancelButton_, &QPushButton::clicked, this, &FileChooser::reject);
    connect(upButton_, &QToolButton::clicked, this, [this] {
        QDir parentFolder(folder_);
        if (parentFolder.cdUp()) setFolder(parentFolder.absolutePath());
    });
    connect(view_, &QTreeView::doubleClicked, this, &FileChooser::openIndex);
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &FileChooser::showSelection);

    setFolder(folder);
    nameEdit_->setText(fileName);
    nameEdit_->setFocus();
}

void FileChooser::setFolder(const QString& folder) {
    folder_ = QDir::cleanPath(QDir(folder).absolutePath());
    folderEdit_->setText(QDir::toNativeSeparators(folder_));
    view_->setRootIndex(model_->setRootPath(folder_));
    view_->selectionModel()->clear();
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

void FileChooser::accept() {
    const QStringList names = splitNames(nameEdit_->text());
    if (names.isEmpty()) return;
    const QDir here(folder_);
    QStringList paths;
    for (const QString& name : names) paths.append(QDir::cleanPath(here.absoluteFilePath(QDir::fromNativeSeparators(name))));
    if (paths.size() == 1 && QFileInfo(paths.first()).isDir()) {
        setFolder(paths.first());
        nameEdit_->clear();
        return;
    }
    chosen_.clear();
    for (const QString& path : paths) chosen_.append(QDir::toNativeSeparators(path));
    QDialog::accept();
}

bool FileChooser::eventFilter(QObject* watched, QEvent* event) {
    // Enter in the folder box goes to that folder instead of pressing Open.
    if (watched == folderEdit_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            const QString typed = QDir::fromNativeSeparators(folderEdit_->text().trimmed());
            if (QFileInfo(typed).isDir())
                setFolder(typed);
            else
                folderEdit_->setText(QDir::toNativeSeparators(folder_));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FileChooser::showSelection() {
    // In the order the folder shows them, whatever the order of the clicks.
    QModelIndexList rows = view_->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList names;
    for (const QModelIndex& index : rows) names.append(model_->fileName(index));
    if (names.isEmpty()) return;
    if (names.size() == 1) {
        nameEdit_->setText(names.first());
        return;
    }
    for (QString& name : names) name = u'"' + name + u'"';
    nameEdit_->setText(names.join(u' '));
}

void FileChooser::openIndex(const QModelIndex& index) {
    if (!index.isValid()) return;
    if (model_->isDir(index)) {
        setFolder(model_->filePath(index));
        nameEdit_->clear();
        return;
    }
    nameEdit_->setText(model_->fileName(index));
    accept();
}

}  // namespace terv::app
