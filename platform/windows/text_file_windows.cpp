#include "platform/text_file.h"

#include "platform/paths.h"
#include "platform/windows/wide_text.h"

#include <windows.h>

#include <string>

namespace terv::platform {

namespace {

std::string reasonOf(DWORD err, const std::wstring& path) {
    switch (err) {
        case ERROR_ACCESS_DENIED: {
            // A folder in the file's place is refused as "access denied" too; say which it is.
            const DWORD attributes = GetFileAttributesW(path.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                return "по этому пути находится папка";
            return "доступ запрещён";
        }
        case ERROR_WRITE_PROTECT:
            return "доступ запрещён (диск защищён от записи)";
        case ERROR_FILE_NOT_FOUND:
            return "файл не существует";
        case ERROR_PATH_NOT_FOUND:
            return "папка не существует";
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return "файл занят другой программой";
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return "на диске нет места";
        case ERROR_FILENAME_EXCED_RANGE:
            return "слишком длинный путь";
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DIRECTORY:
            return "недопустимое имя файла";
        case ERROR_INVALID_HANDLE:
            return "файл уже закрыт";
        case ERROR_TOO_MANY_OPEN_FILES:
            return "открыто слишком много файлов";
        default:
            return "системная ошибка " + std::to_string(err);
    }
}

// UTF-8 → the ANSI code page, '?' for each character it cannot hold. Best-fit mapping is off:
// it would silently turn letters into different letters.
std::string encodeAnsi(const std::string& utf8) {
    const UINT codePage = GetACP();
    const std::wstring wide = windows::toWide(utf8);
    if (codePage == CP_UTF8) return windows::toUtf8(wide);
    if (wide.empty()) return {};
    const DWORD flags = WC_NO_BEST_FIT_CHARS;
    const int n = WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                      "?", nullptr);
    if (n <= 0) return std::string(wide.size(), '?');
    std::string ansi(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()), ansi.data(), n, "?", nullptr);
    return ansi;
}

}  // namespace

struct AnsiTextFile::Impl {
    std::string path;
    std::wstring nativePath;
    HANDLE handle = INVALID_HANDLE_VALUE;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    // Also runs when the constructor throws after the file was opened.
    ~Impl() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }

    [[noreturn]] void failOpen(DWORD err) const {
        throw FileError("Не удаётся открыть файл отчёта \"" + path + "\": " + reasonOf(err, nativePath));
    }
    [[noreturn]] void failWrite(DWORD err) const {
        throw FileError("Не удаётся записать файл отчёта \"" + path + "\": " + reasonOf(err, nativePath));
    }
};

// Shared for reading only: a viewer may show the report while it is written, no one may write it.
AnsiTextFile::AnsiTextFile(const std::string& utf8Path, Mode mode) : impl_(std::make_unique<Impl>()) {
    impl_->path = utf8Path;
    impl_->nativePath = toNativePath(utf8Path).native();
    if (utf8Path.empty()) throw FileError("Не удаётся открыть файл отчёта \"\": не указано имя файла");
    const DWORD disposition = mode == Mode::Create ? CREATE_ALWAYS : OPEN_EXISTING;
    impl_->handle = CreateFileW(impl_->nativePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (impl_->handle == INVALID_HANDLE_VALUE) impl_->failOpen(GetLastError());
    if (GetFileType(impl_->handle) != FILE_TYPE_DISK)
        throw FileError("Не удаётся открыть файл отчёта \"" + utf8Path + "\": это не обычный файл");
    if (mode == Mode::Append) {
        LARGE_INTEGER zero{};
        if (!SetFilePointerEx(impl_->handle, zero, nullptr, FILE_END)) impl_->failOpen(GetLastError());
    }
}

AnsiTextFile::~AnsiTextFile() = default;

void AnsiTextFile::writeLine(const std::string& utf8Line) {
    if (impl_->handle == INVALID_HANDLE_VALUE) impl_->failWrite(ERROR_INVALID_HANDLE);
    const std::string bytes = encodeAnsi(utf8Line) + "\r\n";
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(bytes.size() - done);
        if (!WriteFile(impl_->handle, bytes.data() + done, chunk, &written, nullptr)) impl_->failWrite(GetLastError());
        if (written == 0) impl_->failWrite(ERROR_DISK_FULL);
        done += written;
    }
}

void AnsiTextFile::close() {
    if (impl_->handle == INVALID_HANDLE_VALUE) return;
    const HANDLE handle = impl_->handle;
    impl_->handle = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle)) impl_->failWrite(GetLastError());
}

std::string ansiCodePageName() {
    const UINT codePage = GetACP();
    if (codePage == CP_UTF8) return "UTF-8";
    return "CP" + std::to_string(codePage);
}

std::string toAnsi(const std::string& utf8) { return encodeAnsi(utf8); }

}  // namespace terv::platform
