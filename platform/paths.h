#pragma once
#include <filesystem>
#include <string>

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

// Core strings are UTF-8; the file system APIs want native paths.
std::filesystem::path toNativePath(const std::string& utf8Path);
std::string fromNativePath(const std::filesystem::path& path);

}  // namespace terv::platform
