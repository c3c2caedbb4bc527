#include "platform/input_file.h"

#include "platform/paths.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>

namespace terv::platform {

// The CRT's own file functions, in their 64-bit forms: _wfopen shares the file as fopen does
// and reports "access denied" also for a file another program holds.
InputFile::InputFile(const std::string& utf8Path) {
    file_ = _wfopen(toNativePath(utf8Path).c_str(), L"rb");
    if (!file_) failure_ = errno == EACCES || errno == EPERM ? OpenFailure::Denied : OpenFailure::Other;
}

std::optional<std::uint64_t> InputFile::size() const {
    struct _stat64 st {};
    if (!file_ || _fstat64(_fileno(file_), &st) != 0 || st.st_size < 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::uint64_t> InputFile::position() const {
    if (!file_) return std::nullopt;
    const long long at = _ftelli64(file_);
    if (at < 0) return std::nullopt;
    return static_cast<std::uint64_t>(at);
}

bool InputFile::seek(std::uint64_t offset) {
    return file_ && _fseeki64(file_, static_cast<long long>(offset), SEEK_SET) == 0;
}

}  // namespace terv::platform
