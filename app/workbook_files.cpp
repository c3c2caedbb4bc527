/*
 * Turns the files and folders a user hands over into full workbook paths, converting between Qt
 * strings and native paths and leaving the name rule and the folder walk to the checking code.
 */
#include "app/workbook_files.h"

#include <QDir>
#include <QFileInfo>

#include <string>

#include "checking/workbook_files.h"
#include "platform/paths.h"

namespace terv::app {

bool isWorkbookName(const QString& path) {
    return checking::isWorkbookName(platform::toNativePath(path.toStdString()));
}

QStringList workbooksAmong(const QStringList& paths) {
    QStringList workbooks;
    for (const QString& given : paths) {
        // Made absolute first, so an entry still holds if the working folder changes later.
        const QString path = QDir::cleanPath(QFileInfo(given).absoluteFilePath());
        const QFileInfo info(path);
        if (info.isDir()) {
            for (const std::string& found : checking::workbooksInFolder(platform::toNativePath(path.toStdString())))
                workbooks.append(QDir::toNativeSeparators(QString::fromStdString(found)));
        } else if (info.isFile() && isWorkbookName(path)) {
            workbooks.append(QDir::toNativeSeparators(path));
        }
    }
    return workbooks;
}

}  // namespace terv::app
