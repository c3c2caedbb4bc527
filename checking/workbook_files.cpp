/*
 * Decides by extension what counts as a workbook and gathers such files from a folder tree into
 * one sorted list. The walk uses error codes instead of exceptions, and a failure to go on is
 * turned into one exception after the loop.
 */
#include "checking/workbook_files.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "platform/paths.h"

namespace terv::checking {

namespace fs = std::filesystem;

bool isWorkbookName(const fs::path& path) {
    std::string ext = platform::fromNativePath(path.extension());
    // Only ASCII letters are lowered, whatever the locale: "A.XLSX" gives ".xlsx" and matches.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return ext == ".xls" || ext == ".xlsx" || ext == ".xlt" || ext == ".ods";
}

std::vector<std::string> workbooksInFolder(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, ec);
    const fs::recursive_directory_iterator end;
    fs::path current = folder;  // where a failure to go on happened: the last entry seen
    for (; !ec && it != end; it.increment(ec)) {
        current = it->path();
        std::error_code typeError;
        // A folder named like a workbook is not listed itself, but the walk still descends into
        // it.
        if (it->is_regular_file(typeError) && isWorkbookName(current)) found.push_back(platform::fromNativePath(current));
    }
    if (ec) {
        const std::string reason = ec == std::errc::permission_denied          ? "доступ запрещён"
                                   : ec == std::errc::no_such_file_or_directory ? "папка не существует"
                                                                                : "системная ошибка " + std::to_string(ec.value());
        throw std::runtime_error("Не удаётся прочитать папку \"" + platform::fromNativePath(current) + "\": " + reason);
    }
    // The order of directory iteration is unspecified; sorting makes repeated runs list the files
    // alike.
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace terv::checking
