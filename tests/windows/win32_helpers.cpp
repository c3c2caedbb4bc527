/*
 * Converts text between UTF-8 and the UTF-16 that the wide Win32 API takes, and opens files
 * through handles that close themselves. Both conversions call the API twice: once for the length,
 * once to fill a string of that size. openExisting widens its path this way, and fileIdentity
 * builds on openExisting, so its handle is closed on each return.
 */
#include "tests/windows/win32_helpers.h"

namespace terv::wintest {

std::wstring wide(const std::string& utf8) {
    // The API treats a zero length as an error, so empty text is answered here. Malformed UTF-8
    // also ends as an empty string, because MB_ERR_INVALID_CHARS makes the length 0.
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                      nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string utf8(const std::filesystem::path& path) { return utf8(path.native()); }

Handle& Handle::operator=(Handle&& other) noexcept {
    if (this != &other) {
        // The old handle is closed before it is overwritten, and the source is emptied so that its
        // destructor does not close the same handle again.
        reset();
        h_ = other.h_;
        other.h_ = INVALID_HANDLE_VALUE;
    }
    return *this;
}

void Handle::reset() {
    if (valid()) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
}

OpenResult openExisting(const std::string& utf8Path, DWORD access, DWORD share) {
    OpenResult result;
    // FILE_FLAG_BACKUP_SEMANTICS lets the same call open folders.
    result.handle = Handle(CreateFileW(wide(utf8Path).c_str(), access, share, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!result.handle.valid()) result.error = GetLastError();
    return result;
}

std::optional<std::pair<DWORD, ULONGLONG>> fileIdentity(const std::string& utf8Path) {
    // Access 0 is enough to query the identity, and sharing everything avoids conflicts with
    // handles already open.
    OpenResult opened = openExisting(utf8Path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (!opened.handle.valid()) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(opened.handle.get(), &info)) return std::nullopt;
    return std::make_pair(info.dwVolumeSerialNumber,
                          (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
}

}  // namespace terv::wintest
