#include "platform/paths.h"

#include <system_error>

namespace terv::platform {

std::string programFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fromNativePath(std::filesystem::current_path());
    return fromNativePath(exe.parent_path());
}

// POSIX volumes keep no 8.3 names: an existing folder passes unchanged.
std::string shortPathName(const std::string& utf8Folder) {
    std::error_code ec;
    if (utf8Folder.empty() || !std::filesystem::is_directory(toNativePath(utf8Folder), ec)) return {};
    return utf8Folder;
}

std::filesystem::path toNativePath(const std::string& utf8Path) { return std::filesystem::path(utf8Path); }

std::string fromNativePath(const std::filesystem::path& path) { return path.string(); }

}  // namespace terv::platform
