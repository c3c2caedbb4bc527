#pragma once
// Which of the files and folders a user hands over are workbooks the program can check.

#include <QString>
#include <QStringList>

namespace terv::app {

// .xls, .xlsx, .xlt or .ods, letter case ignored.
bool isWorkbookName(const QString& path);

// The workbooks among `paths`, full paths with the system's separators: a workbook as it is, a
// folder as the workbooks inside it and its subfolders ordered by full path, as terv-check takes a
// folder; other files are left out. The order of `paths` is kept. Throws std::runtime_error, with
// the folder and the reason in Russian, when a folder cannot be read through.
QStringList workbooksAmong(const QStringList& paths);

}  // namespace terv::app
