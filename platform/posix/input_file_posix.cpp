/*
 * Opens, measures and seeks through stdio and POSIX calls; a failed open leaves the handle null,
 * which each later call checks first.
 */
#include "platform/input_file.h"

#include "platform/paths.h"

#include <sys/stat.h>

#include <cerrno>

namespace terv::platform {

InputFile::InputFile(const std::string& utf8Path) {
    file_ = std::fopen(toNativePath(utf8Path).c_str(), "rb");
    if (!file_) failure_ = errno == EACCES || errno == EPERM ? OpenFailure::Denied : OpenFailure::Other;
}

std::optional<std::uint64_t> InputFile::size() const {
    struct stat st {};
    // Asking the descriptor leaves the read position where it is.
    if (!file_ || ::fstat(::fileno(file_), &st) != 0 || st.st_size < 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::uint64_t> InputFile::position() const {
    if (!file_) return std::nullopt;
    const off_t at = ::ftello(file_);
    if (at < 0) return std::nullopt;
    return static_cast<std::uint64_t>(at);
}

bool InputFile::seek(std::uint64_t offset) {
    // A place beyond the file's end is accepted too; the next read there returns 0 bytes.
    return file_ && ::fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0;
}

}  // namespace terv::platform
