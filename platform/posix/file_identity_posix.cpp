/*
 * Identifies a file by device and inode numbers, which its hard links share.
 */
#include "platform/file_identity.h"

#include <sys/stat.h>

namespace terv::platform {

std::optional<FileIdentity> fileIdentity(const std::string& utf8Path) {
    struct stat info {};
    // stat follows symbolic links: a dangling one gives nullopt.
    if (utf8Path.empty() || ::stat(utf8Path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace terv::platform
