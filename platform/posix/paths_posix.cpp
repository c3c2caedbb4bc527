#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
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

std::string userDataFolder() {
    // A relative XDG_DATA_HOME is to be ignored, as if it were not set.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && dataHome[0] == '/') return std::string(dataHome) + "/terv";
    const char* home = std::getenv("HOME");
    std::string base = home != nullptr && home[0] == '/' ? home : "";
    if (base.empty()) {
        // A session without HOME (a service, su without -l) still has a home in the user database.
        const passwd* user = ::getpwuid(::getuid());
        if (user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/') base = user->pw_dir;
    }
    if (base.empty()) return {};
    if (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/.local/share/terv";
}

bool canCreateFilesIn(const std::string& utf8Folder) {
    std::error_code ec;
    if (utf8Folder.empty() || !std::filesystem::is_directory(toNativePath(utf8Folder), ec)) return false;
    // Searching is needed as well as writing to make a file there; a read-only mount answers no.
    return ::access(utf8Folder.c_str(), W_OK | X_OK) == 0;
}

std::filesystem::path toNativePath(const std::string& utf8Path) { return std::filesystem::path(utf8Path); }

std::string fromNativePath(const std::filesystem::path& path) { return path.string(); }

}  // namespace terv::platform

namespace terv::platform {

char pathSeparator() { return '/'; }

std::string_view folderBoundaries() { return "/"; }

std::string workbookPathIn(const std::string& folder, const std::string& name) { return joinPath(folder, name); }

std::tm localCalendarTime(std::time_t moment) {
    std::tm parts{};
    localtime_r(&moment, &parts);
    return parts;
}

}  // namespace terv::platform
