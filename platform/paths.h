#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <ctime>

namespace terv::platform {

// The folder of the running executable, UTF-8, without a trailing separator.
std::string programFolder();

// The folder in its short (8.3) form where the volume keeps such names, otherwise unchanged;
// the empty text when the folder cannot be resolved (it does not exist).
std::string shortPathName(const std::string& utf8Folder);

// The user's own folder for what the program writes: $XDG_DATA_HOME/terv (by default
// ~/.local/share/terv) on Linux, %LOCALAPPDATA%\ТЕРВ on Windows. Not created here; the empty text
// when the system names no such folder.
std::string userDataFolder();

// True when the folder exists and a new file can be made in it by this user.
bool canCreateFilesIn(const std::string& utf8Folder);

// Makes the folder and its missing parents; true when the folder exists afterwards.
bool makeFolders(const std::string& utf8Folder);

// The separator this system writes between folders, and every character that ends the folder
// part of a path: on Windows a slash and a drive's colon as well, since the system accepts them;
// on POSIX a backslash or a colon is an ordinary character of a name.
char pathSeparator();
std::string_view folderBoundaries();

// folder + separator + name, without doubling a separator the folder already ends in ("/",
// "C:\"); a drive's colon is no separator ("C:" gives "C:\name").
std::string joinPath(const std::string& folder, const std::string& name);

// The path the workbook reader is given for a file of a folder. Windows keeps the old database
// driver's rule of always adding a separator ("C:\" gives "C:\\name", which the system reads
// as "C:\name"); elsewhere the path must stay a real one, so it is joinPath.
std::string workbookPathIn(const std::string& folder, const std::string& name);

// The calendar date and time of a moment on the computer's clock, in its time zone.
std::tm localCalendarTime(std::time_t moment);

// Core strings are UTF-8; the file system APIs want native paths.
std::filesystem::path toNativePath(const std::string& utf8Path);
std::string fromNativePath(const std::filesystem::path& path);

}  // namespace terv::platform
