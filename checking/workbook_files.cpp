/*
 * Turns the paths a program is handed into a flat list of files to check. Folders are walked
 * recursively and their files picked by extension, while a path given directly is kept or filtered
 * according to the rule. Folders that fail are collected beside the files instead of thrown, so
 * the caller decides whether to go on.
 */
#include "checking/workbook_files.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "platform/paths.h"
#include "workbookdb/formats/workbook.h"

namespace terv::checking {

namespace fs = std::filesystem;

namespace {

std::string folderMessage(const fs::path& folder, const std::error_code& ec) {
    const std::string reason = ec == std::errc::permission_denied          ? "доступ запрещён"
                               : ec == std::errc::no_such_file_or_directory ? "папка не существует"
                                                                            : "системная ошибка " + std::to_string(ec.value());
    return "Не удаётся прочитать папку \"" + platform::fromNativePath(folder) + "\": " + reason;
}

void gather(const fs::path& folder, FolderWorkbooks& into) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    std::vector<fs::path> subfolders;
    // An error from the constructor or from increment() ends the loop, but the files found before
    // it stay in the result and the subfolders found before it are still walked.
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        // Links to folders are not followed, as a recursive walk does not follow them: a link
        // back up the tree would never end.
        if (it->is_directory(typeError) && !it->is_symlink(typeError)) {
            subfolders.push_back(it->path());
        } else if (it->is_regular_file(typeError) && isWorkbookName(it->path())) {
            into.files.push_back(platform::fromNativePath(it->path()));
        }
    }
    if (ec) into.unreadable.push_back({platform::fromNativePath(folder), folderMessage(folder, ec)});
    // Directory iteration has no defined order; sorting here makes the order of `unreadable`
    // repeatable, while the files are sorted once in workbooksInFolder().
    std::sort(subfolders.begin(), subfolders.end());
    for (const fs::path& sub : subfolders) gather(sub, into);
}

}  // namespace

bool isWorkbookName(const fs::path& path) {
    std::string ext = platform::fromNativePath(path.extension());
    // Folds ASCII letters only, so the result does not depend on the locale.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return ext == ".xls" || ext == ".xlsx" || ext == ".xlt" || ext == ".ods";
}

bool holdsWorkbook(const std::string& utf8Path) { return formats::beginsAsWorkbook(utf8Path); }

FolderWorkbooks workbooksInFolder(const fs::path& folder) {
    FolderWorkbooks found;
    gather(folder, found);
    std::sort(found.files.begin(), found.files.end());
    return found;
}

// Duplicates are kept: a workbook given by itself and again through its folder is listed twice.
GivenWorkbooks workbooksAmong(const std::vector<std::string>& utf8Paths, GivenFiles rule) {
    GivenWorkbooks result;
    for (const std::string& given : utf8Paths) {
        std::error_code ec;
        fs::path absolute = fs::absolute(platform::toNativePath(given), ec);
        if (ec) throw std::runtime_error("Не удаётся определить полный путь \"" + given + "\"");
        absolute.make_preferred();
        if (rule == GivenFiles::WorkbooksOnly) {
            absolute = absolute.lexically_normal();
            // Normalising keeps a trailing separator as an empty file name, so "/a/b/" is cut to
            // "/a/b" here; the has_relative_path() test leaves a bare root alone.
            if (absolute.has_relative_path() && !absolute.has_filename()) absolute = absolute.parent_path();
        }
        // An error here counts as "not a folder": AllChecked then lists the path as a file, so a
        // missing one still gets its section.
        if (fs::is_directory(absolute, ec)) {
            FolderWorkbooks inside = workbooksInFolder(absolute);
            result.files.insert(result.files.end(), inside.files.begin(), inside.files.end());
            result.unreadable.insert(result.unreadable.end(), inside.unreadable.begin(), inside.unreadable.end());
        } else if (rule == GivenFiles::AllChecked || (fs::is_regular_file(absolute, ec) && isWorkbookName(absolute))) {
            result.files.push_back(platform::fromNativePath(absolute));
        }
    }
    return result;
}

}  // namespace terv::checking
