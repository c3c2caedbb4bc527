#include "platform/file_identity.h"

#include "platform/windows/wide_text.h"

#include <windows.h>

namespace terv::platform {

std::optional<FileIdentity> fileIdentity(const std::string& utf8Path) {
    if (utf8Path.empty()) return std::nullopt;
    // Attributes only, shared every way: a workbook another program holds open still tells who
    // it is. Backup semantics let a folder be opened as well.
    const HANDLE handle = CreateFileW(windows::toWide(utf8Path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL told = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    if (!told) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace terv::platform
