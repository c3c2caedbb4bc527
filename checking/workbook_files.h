#pragma once
// Which files are workbooks the program checks, and what each program makes of the files and
// folders it is handed: the same folder rule for terv-check and a folder dropped on the window.

#include <filesystem>
#include <string>
#include <vector>

namespace terv::checking {

// .xls, .xlsx, .xlt or .ods, letter case ignored.
bool isWorkbookName(const std::filesystem::path& path);

// True when the file begins as a workbook of any format the readers know (whatever its name):
// a file no output of the program may be written over.
bool holdsWorkbook(const std::string& utf8Path);

// A folder, or a folder inside it, that could not be read through.
struct FolderFailure {
    std::string folder;   // UTF-8, as the system names it
    std::string message;  // in Russian, naming the folder and the reason
};

struct FolderWorkbooks {
    std::vector<std::string> files;        // UTF-8 paths, ordered by their bytes
    std::vector<FolderFailure> unreadable;  // in the order they were met
};

// The workbooks of a folder and its subfolders. A subfolder that cannot be read is named in
// `unreadable` and the rest of the folder is still gone through: a clean result must mean that
// every workbook in it was seen, so a caller either stops or says what it could not see.
FolderWorkbooks workbooksInFolder(const std::filesystem::path& folder);

// What each program has always taken from the paths it is handed; a folder, in either, is its
// workbooks (workbooksInFolder), and the order of the paths is kept.
enum class GivenFiles {
    // terv-check: every other path is checked, a missing file or one of another kind included
    // (the report then shows an unknown document), with the path made absolute as spelled.
    AllChecked,
    // The window: only files with a workbook's name are taken, the path made absolute and
    // written without "." and "..".
    WorkbooksOnly,
};

struct GivenWorkbooks {
    std::vector<std::string> files;
    std::vector<FolderFailure> unreadable;
};

// Paths in UTF-8, with the system's own separators. Throws std::runtime_error (in Russian) when a
// path cannot be made absolute.
GivenWorkbooks workbooksAmong(const std::vector<std::string>& utf8Paths, GivenFiles rule);

}  // namespace terv::checking
