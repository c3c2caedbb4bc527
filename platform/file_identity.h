#pragma once
// Whether two names lead to one file: the system's own identity of a file, so that another
// spelling of a path, a symbolic link or a hard link cannot pass for a different file.

#include <cstdint>
#include <optional>
#include <string>

namespace terv::platform {

// The volume and the file's number on it: device and inode on POSIX, the volume serial number
// and the file index on Windows. Links are followed.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file or folder at the UTF-8 path; nothing when there is none there or the
// system will not tell.
std::optional<FileIdentity> fileIdentity(const std::string& utf8Path);

}  // namespace terv::platform
