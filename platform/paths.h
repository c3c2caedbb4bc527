#pragma once
#include <filesystem>
#include <string>

namespace terv::platform {

// The folder of the running executable, UTF-8, without a trailing separator.
std::string programFolder();

// The folder in its short (8.3) form where the volume keeps such names, otherwise unchanged;
// the empty text when the folder cannot be resolved (it does not exist).
std::string shortPathName(const std::string& utf8Folder);

// Core strings are UTF-8; the file system APIs want native paths.
std::filesystem::path toNativePath(const std::string& utf8Path);
std::string fromNativePath(const std::filesystem::path& path);

}  // namespace terv::platform
