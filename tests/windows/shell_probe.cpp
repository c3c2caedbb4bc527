// Started by the shell test through ShellExecuteW: records how it was started (its own path,
// the command line after the program name, the working folder, the show command) and the
// program folder as the platform layer finds it, in "probe-ran.txt" beside itself, as UTF-8 lines.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "platform/paths.h"

namespace {

std::string utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The command line without the program name, which may be quoted.
std::wstring arguments() {
    std::wstring line = GetCommandLineW();
    std::size_t i = 0;
    if (!line.empty() && line[0] == L'"') {
        i = line.find(L'"', 1);
        i = i == std::wstring::npos ? line.size() : i + 1;
    } else {
        while (i < line.size() && line[i] != L' ' && line[i] != L'\t') ++i;
    }
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
    return line.substr(i);
}

}  // namespace

int main() {
    wchar_t module[4096] = {};
    const DWORD n = GetModuleFileNameW(nullptr, module, 4096);
    std::wstring self(module, n);
    wchar_t cwd[4096] = {};
    GetCurrentDirectoryW(4096, cwd);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : -1;

    const std::string text = utf8(self) + "\n" + utf8(arguments()) + "\n" + utf8(cwd) + "\n" + std::to_string(show) + "\n" +
                             terv::platform::programFolder() + "\n";
    // Written under a temporary name and renamed, so the test never reads half a file.
    const std::wstring folder = self.substr(0, self.find_last_of(L'\\') + 1);
    const std::wstring partial = folder + L"probe-ran.tmp";
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    return MoveFileExW(partial.c_str(), (folder + L"probe-ran.txt").c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
