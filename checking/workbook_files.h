#pragma once
// Which files are workbooks the program checks, and the workbooks a folder holds: the same for a
// folder named to terv-check and a folder dropped on the window.

#include <filesystem>
#include <string>
#include <vector>

namespace terv::checking {

// .xls, .xlsx, .xlt or .ods, letter case ignored.
bool isWorkbookName(const std::filesystem::path& path);

// The workbooks of a folder and its subfolders as UTF-8 paths, ordered by those paths' bytes.
// Throws std::runtime_error, naming the folder and the reason in Russian, when a folder cannot be
// read through: a clean result must mean that every workbook in it was seen.
std::vector<std::string> workbooksInFolder(const std::filesystem::path& folder);

}  // namespace terv::checking
