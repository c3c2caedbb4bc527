/*
 * Writes bytes to a disk file through a Win32 handle and turns system failures into a FileError
 * whose Russian text names the file's role, its path and the reason. The constructor opens the
 * file and, for appending, moves to its end; the writing methods then share one loop that pushes
 * out the whole block. The handle is the shared state: INVALID_HANDLE_VALUE means closed, and
 * writing checks for it first. An explicit close reports its failure, while destruction closes
 * silently.
 */
#include "platform/output_file.h"

#include "platform/paths.h"

#include <windows.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace terv::platform {

namespace {

// The path serves only the access-denied case, which asks for the attributes after the failure. An
// unlisted code keeps its number: 1117 gives "системная ошибка 1117".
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
        // write and replaceEnd pass this code themselves when they find the handle closed.
        case ERROR_INVALID_HANDLE:
            return "файл уже закрыт";
        case ERROR_TOO_MANY_OPEN_FILES:
            return "открыто слишком много файлов";
        default:
            return "системная ошибка " + std::to_string(err);
    }
}

}  // namespace

struct OutputFile::Impl {
    std::string path;
    std::wstring nativePath;
    std::string what;
    HANDLE handle = INVALID_HANDLE_VALUE;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    // Also runs when the constructor throws after the file was opened.
    ~Impl() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }

    [[noreturn]] void failOpen(DWORD err) const {
        throw FileError("Не удаётся открыть " + what + " \"" + path + "\": " + reasonOf(err, nativePath));
    }
    [[noreturn]] void failWrite(DWORD err) const {
        throw FileError("Не удаётся записать " + what + " \"" + path + "\": " + reasonOf(err, nativePath));
    }

    // Returns only when the whole block is written; otherwise it throws, and the bytes written so
    // far stay in the file. An empty block makes no system call.
    void writeAll(std::string_view bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(bytes.size() - done);
            if (!WriteFile(handle, bytes.data() + done, chunk, &written, nullptr)) failWrite(GetLastError());
            // A call that succeeds without writing anything would keep the loop running for ever,
            // so it counts as a full disk.
            if (written == 0) failWrite(ERROR_DISK_FULL);
            done += written;
        }
    }
};

// Shared for reading only: a viewer may show the file while it is written, no one may write it.
OutputFile::OutputFile(const std::string& utf8Path, Mode mode, std::string what) : impl_(std::make_unique<Impl>()) {
    // Filled before the file is opened, because the error texts are built from these fields.
    impl_->path = utf8Path;
    impl_->nativePath = toNativePath(utf8Path).native();
    impl_->what = std::move(what);
    if (utf8Path.empty()) throw FileError("Не удаётся открыть " + impl_->what + " \"\": не указано имя файла");
    // CREATE_ALWAYS empties a file that is already there; OPEN_EXISTING makes appending to a
    // missing file fail instead of creating it.
    const DWORD disposition = mode == Mode::Create ? CREATE_ALWAYS : OPEN_EXISTING;
    impl_->handle = CreateFileW(impl_->nativePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (impl_->handle == INVALID_HANDLE_VALUE) impl_->failOpen(GetLastError());
    // Device names such as NUL can be opened too, but they have no end to append to or rewrite.
    if (GetFileType(impl_->handle) != FILE_TYPE_DISK)
        throw FileError("Не удаётся открыть " + impl_->what + " \"" + utf8Path + "\": это не обычный файл");
    if (mode == Mode::Append) {
        LARGE_INTEGER zero{};
        if (!SetFilePointerEx(impl_->handle, zero, nullptr, FILE_END)) impl_->failOpen(GetLastError());
    }
}

OutputFile::~OutputFile() = default;

void OutputFile::write(std::string_view bytes) {
    if (impl_->handle == INVALID_HANDLE_VALUE) impl_->failWrite(ERROR_INVALID_HANDLE);
    impl_->writeAll(bytes);
}

// Overwrites the last bytes and lets the file grow: with 100 bytes in it, 2 dropped and 5 new,
// writing starts at 98 and ends at 103. Nothing cuts the file, so fewer new bytes than dropped
// would leave old ones at the end; hence the first check. Dropping more than the file holds makes
// the seek fail.
void OutputFile::replaceEnd(std::size_t dropped, std::string_view bytes) {
    if (bytes.size() < dropped) throw std::invalid_argument("OutputFile::replaceEnd would shrink the file");
    if (impl_->handle == INVALID_HANDLE_VALUE) impl_->failWrite(ERROR_INVALID_HANDLE);
    LARGE_INTEGER back{};
    back.QuadPart = -static_cast<LONGLONG>(dropped);
    if (!SetFilePointerEx(impl_->handle, back, nullptr, FILE_END)) impl_->failWrite(GetLastError());
    impl_->writeAll(bytes);
}

void OutputFile::close() {
    if (impl_->handle == INVALID_HANDLE_VALUE) return;
    const HANDLE handle = impl_->handle;
    // Cleared before the result is known, so that neither a second close nor the destructor closes
    // the same handle again.
    impl_->handle = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle)) impl_->failWrite(GetLastError());
}

}  // namespace terv::platform
