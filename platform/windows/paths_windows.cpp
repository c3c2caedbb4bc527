#include "platform/paths.h"

#include "platform/windows/wide_text.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <atomic>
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

std::string userDataFolder() {
    PWSTR local = nullptr;
    // The known folder, not %LOCALAPPDATA%: the variable may be missing or stale in a service.
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &local);
    std::wstring folder;
    if (SUCCEEDED(hr) && local != nullptr) folder = local;
    CoTaskMemFree(local);
    if (folder.empty()) return {};
    if (folder.back() != L'\\') folder += L'\\';
    return windows::toUtf8(folder + L"\u0422\u0415\u0420\u0412");  // "ТЕРВ"
}

bool canCreateFilesIn(const std::string& utf8Folder) {
    if (utf8Folder.empty()) return false;
    const DWORD attributes = GetFileAttributesW(windows::toWide(utf8Folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
    // The folder's access rights decide, and only trying tells them: the read-only attribute of a
    // folder means nothing, and "Program Files" refuses a user without saying so in any attribute.
    static std::atomic<unsigned> counter{0};
    std::wstring folder = windows::toWide(utf8Folder);
    if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::wstring probe = folder + L".terv-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                   std::to_wstring(counter++) + L".tmp";
        const HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
                                        nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) return false;  // a left-over name: try the next one
    }
    return false;
}

std::filesystem::path toNativePath(const std::string& utf8Path) {
    return std::filesystem::path(windows::toWide(utf8Path));
}

std::string fromNativePath(const std::filesystem::path& path) { return windows::toUtf8(path.native()); }

}  // namespace terv::platform

namespace terv::platform {

char pathSeparator() { return '\\'; }

// The list holds paths as the file dialog returns them; a slash is accepted as well because
// the system accepts it.
std::string_view folderBoundaries() { return "\\/:"; }

std::string workbookPathIn(const std::string& folder, const std::string& name) { return folder + "\\" + name; }

std::tm localCalendarTime(std::time_t moment) {
    std::tm parts{};
    localtime_s(&parts, &moment);
    return parts;
}

}  // namespace terv::platform
