#include "app/workbook_files.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/paths.h"

namespace terv::app {

namespace {

namespace fs = std::filesystem;

// Ordered as terv-check orders them: by the UTF-8 bytes of the full path.
std::vector<std::string> workbooksInFolder(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    // A subfolder that cannot be read stops the whole drop rather than being skipped: what the
    // list then shows would silently lack its workbooks.
    fs::recursive_directory_iterator it(folder, ec);
    const fs::recursive_directory_iterator end;
    fs::path current = folder;
    for (; !ec && it != end; it.increment(ec)) {
        current = it->path();
        std::error_code typeError;
        const std::string path = platform::fromNativePath(current);
        if (it->is_regular_file(typeError) && isWorkbookName(QString::fromStdString(path))) found.push_back(path);
    }
    if (ec) {
        const std::string reason = ec == std::errc::permission_denied          ? "доступ запрещён"
                                   : ec == std::errc::no_such_file_or_directory ? "папка не существует"
                                                                                : "системная ошибка " + std::to_string(ec.value());
        throw std::runtime_error("Не удаётся прочитать папку \"" + platform::fromNativePath(current) + "\": " + reason);
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

bool isWorkbookName(const QString& path) {
    const QString suffix = QFileInfo(path).suffix();
    for (const char* workbook : {"xls", "xlsx", "xlt"})
        if (suffix.compare(QLatin1String(workbook), Qt::CaseInsensitive) == 0) return true;
    return false;
}

QStringList workbooksAmong(const QStringList& paths) {
    QStringList workbooks;
    for (const QString& given : paths) {
        const QString path = QDir::cleanPath(QFileInfo(given).absoluteFilePath());
        const QFileInfo info(path);
        if (info.isDir()) {
            for (const std::string& found : workbooksInFolder(platform::toNativePath(path.toStdString())))
                workbooks.append(QDir::toNativeSeparators(QString::fromStdString(found)));
        } else if (info.isFile() && isWorkbookName(path)) {
            workbooks.append(QDir::toNativeSeparators(path));
        }
    }
    return workbooks;
}

}  // namespace terv::app
