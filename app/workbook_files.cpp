#include "app/workbook_files.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "checking/workbook_files.h"
#include "platform/paths.h"

namespace terv::app {

bool isWorkbookName(const QString& path) {
    return checking::isWorkbookName(platform::toNativePath(path.toStdString()));
}

QStringList workbooksAmong(const QStringList& paths) {
    std::vector<std::string> given;
    for (const QString& path : paths) given.push_back(path.toStdString());
    const checking::GivenWorkbooks found = checking::workbooksAmong(given, checking::GivenFiles::WorkbooksOnly);
    // A drop is taken whole or not at all: a folder not read through would leave forms unlisted.
    if (!found.unreadable.empty()) throw std::runtime_error(found.unreadable.front().message);
    QStringList workbooks;
    for (const std::string& file : found.files) workbooks.append(QString::fromStdString(file));
    return workbooks;
}

}  // namespace terv::app
