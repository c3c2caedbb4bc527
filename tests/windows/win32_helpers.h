#pragma once
// Small Win32 helpers shared by the Windows-only tests.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

namespace terv::wintest {

std::wstring wide(const std::string& utf8);
std::string utf8(const std::wstring& wide);
std::string utf8(const std::filesystem::path& path);

// A handle that closes itself.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { reset(); }
    Handle(Handle&& other) noexcept : h_(other.h_) { other.h_ = INVALID_HANDLE_VALUE; }
    Handle& operator=(Handle&& other) noexcept;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE get() const { return h_; }
    void reset();

private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

// CreateFileW on an existing file or folder; the error code when it fails.
struct OpenResult {
    Handle handle;
    DWORD error = ERROR_SUCCESS;
};
OpenResult openExisting(const std::string& utf8Path, DWORD access, DWORD share);

// The volume and file index: two names lead to the same file or folder exactly when they match.
std::optional<std::pair<DWORD, ULONGLONG>> fileIdentity(const std::string& utf8Path);

}  // namespace terv::wintest
