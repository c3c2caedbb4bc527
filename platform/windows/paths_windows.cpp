#include "platform/paths.h"

#include "platform/windows/wide_text.h"

#include <windows.h>

#include <string>

namespace terv::platform {

std::string programFolder() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(buffer.size() * 2);  // truncated: the path is longer than the buffer
    }
    const std::size_t cut = buffer.find_last_of(L"\\/");
    if (cut == std::wstring::npos) return {};
    // "C:\terv.exe" → "C:\": a drive root keeps its backslash.
    const bool root = cut == 2 && buffer[1] == L':';
    buffer.resize(root ? cut + 1 : cut);
    return windows::toUtf8(buffer);
}

std::string shortPathName(const std::string& utf8Folder) {
    if (utf8Folder.empty()) return {};
    const std::wstring longName = windows::toWide(utf8Folder);
    DWORD size = GetShortPathNameW(longName.c_str(), nullptr, 0);
    if (size == 0) return {};
    std::wstring shortName(size, L'\0');
    for (;;) {
        const DWORD n = GetShortPathNameW(longName.c_str(), shortName.data(), static_cast<DWORD>(shortName.size()));
        if (n == 0) return {};
        if (n < shortName.size()) {
            shortName.resize(n);
            return windows::toUtf8(shortName);
        }
        shortName.resize(n);  // the folder was renamed between the calls; ask again
    }
}

std::filesystem::path toNativePath(const std::string& utf8Path) {
    return std::filesystem::path(windows::toWide(utf8Path));
}

std::string fromNativePath(const std::filesystem::path& path) { return windows::toUtf8(path.native()); }

}  // namespace terv::platform
