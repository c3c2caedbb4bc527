#include "platform/output_file.h"

#include "platform/output_fault.h"
#include "platform/paths.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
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

// The name of the mark a run leaves while it holds a file, by the file's identity (volume and
// index), so that any spelling of the path, or a hard link, finds the same mark.
std::wstring holderMarkName(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) return {};
    wchar_t name[96];
    swprintf(name, sizeof name / sizeof name[0], L"Local\\terv-output-%08lx-%08lx-%08lx",
             static_cast<unsigned long>(info.dwVolumeSerialNumber), static_cast<unsigned long>(info.nFileIndexHigh),
             static_cast<unsigned long>(info.nFileIndexLow));
    return name;
}

// Whether a run of this program holds the file at `path` (its mark exists), as opposed to some
// other program.
bool heldByOurRun(const std::wstring& path) {
    const HANDLE probe = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return false;
    const std::wstring name = holderMarkName(probe);
    CloseHandle(probe);
    if (name.empty()) return false;
    const HANDLE mark = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    if (mark == nullptr) return false;
    CloseHandle(mark);
    return true;
}

}  // namespace

struct OutputFile::Impl {
    std::string path;
    std::wstring nativePath;
    std::string what;
    std::string busy;
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE mark = nullptr;
    bool placed = false;  // the first piece is in (Append: from the start)
    bool made = false;    // there was no file: it goes again if no piece ever comes
    LONGLONG size = 0;    // bytes in whole pieces
    std::size_t lastPiece = 0;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    // Also runs when the constructor throws after the file was opened.
    ~Impl() { release(); }

    std::string openMessage(const std::string& reason) const {
        return "Не удаётся открыть " + what + " \"" + path + "\": " + reason;
    }
    [[noreturn]] void failOpen(DWORD err) const { throw FileError(openMessage(reasonOf(err, nativePath))); }
    [[noreturn]] void failWrite(DWORD err) const {
        throw FileError("Не удаётся записать " + what + " \"" + path + "\": " + reasonOf(err, nativePath));
    }

    void release() {
        if (mark != nullptr) CloseHandle(mark);
        mark = nullptr;
        if (handle == INVALID_HANDLE_VALUE) return;
        CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
        // Refused if anyone opened it meanwhile, which is as it should be.
        if (made && !placed) DeleteFileW(nativePath.c_str());
        made = false;
    }

    // Room for the file to hold `total` bytes, taken before they are written, so that a full disk
    // is found before the file changes; its length stays as it is.
    void reserve(LONGLONG total) const {
        if (outputWriteFaulted()) failWrite(ERROR_DISK_FULL);
        FILE_ALLOCATION_INFO allocation{};
        allocation.AllocationSize.QuadPart = total;
        if (SetFileInformationByHandle(handle, FileAllocationInfo, &allocation, sizeof allocation)) return;
        const DWORD err = GetLastError();
        // A file system that cannot reserve: the write itself finds out, and is cut back.
        if (err == ERROR_DISK_FULL || err == ERROR_HANDLE_DISK_FULL) failWrite(err);
    }

    void cutAt(LONGLONG at) const {
        LARGE_INTEGER to{};
        to.QuadPart = at;
        if (SetFilePointerEx(handle, to, nullptr, FILE_BEGIN)) SetEndOfFile(handle);
    }

    // Writes the bytes at `at`; throws when the system does not take them all.
    void writeAt(LONGLONG at, std::string_view bytes) const {
        LARGE_INTEGER to{};
        to.QuadPart = at;
        if (!SetFilePointerEx(handle, to, nullptr, FILE_BEGIN)) failWrite(GetLastError());
        std::size_t done = 0;
        while (done < bytes.size()) {
            DWORD written = 0;
            DWORD err = ERROR_DISK_FULL;
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
            bool ok = false;
            if (!outputWriteFaulted()) {
                ok = WriteFile(handle, bytes.data() + done, chunk, &written, nullptr) != 0;
                if (!ok) err = GetLastError();
            }
            if (!ok || written == 0) failWrite(err);
            done += written;
        }
    }

    // Puts `bytes` back at `at` and ends the file after them, after a piece that did not go in
    // whole; they fit, since they were there. Nothing more can be done when this fails.
    void putBack(LONGLONG at, const std::string& bytes) const {
        LARGE_INTEGER to{};
        to.QuadPart = at;
        DWORD written = 0;
        if (SetFilePointerEx(handle, to, nullptr, FILE_BEGIN) && !bytes.empty())
            WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        cutAt(at + static_cast<LONGLONG>(bytes.size()));
    }

    std::string readFrom(LONGLONG at, std::size_t count) const {
        std::string bytes(count, '\0');
        LARGE_INTEGER to{};
        to.QuadPart = at;
        DWORD read = 0;
        if (!SetFilePointerEx(handle, to, nullptr, FILE_BEGIN) ||
            (count > 0 && (!ReadFile(handle, bytes.data(), static_cast<DWORD>(count), &read, nullptr) || read != count)))
            failWrite(GetLastError());
        return bytes;
    }
};

// Shared for reading only: a viewer may show the file while it is written, no one may write it,
// and a second run is refused for as long as this one holds it. The first piece of a new report
// is written over the old one only once its room is reserved, so a full disk leaves the old one.
OutputFile::OutputFile(const std::string& utf8Path, Mode mode, std::string what, std::string busy)
    : impl_(std::make_unique<Impl>()) {
    Impl& f = *impl_;
    f.path = utf8Path;
    f.nativePath = toNativePath(utf8Path).native();
    f.what = std::move(what);
    f.busy = std::move(busy);
    if (utf8Path.empty()) throw FileError(f.openMessage("не указано имя файла"));
    const DWORD disposition = mode == Mode::Create ? OPEN_ALWAYS : OPEN_EXISTING;
    f.handle = CreateFileW(f.nativePath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (f.handle == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        if ((err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION) && heldByOurRun(f.nativePath))
            throw FileError(f.openMessage(f.busy));
        f.failOpen(err);
    }
    f.made = mode == Mode::Create && GetLastError() != ERROR_ALREADY_EXISTS;
    BY_HANDLE_FILE_INFORMATION info{};
    // A link in the file's place is not written through, nor is anything but a file on a disk.
    if (GetFileType(f.handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(f.handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        throw FileError(f.openMessage("это не обычный файл"));
    const std::wstring markName = holderMarkName(f.handle);
    if (!markName.empty()) f.mark = CreateMutexW(nullptr, FALSE, markName.c_str());
    if (mode == Mode::Append) {
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(f.handle, &size)) f.failOpen(GetLastError());
        f.size = size.QuadPart;
        f.placed = true;
    }
}

OutputFile::~OutputFile() = default;

void OutputFile::write(std::string_view piece) {
    Impl& f = *impl_;
    if (f.handle == INVALID_HANDLE_VALUE) f.failWrite(ERROR_INVALID_HANDLE);
    const LONGLONG count = static_cast<LONGLONG>(piece.size());
    if (!f.placed) {
        // The first piece goes over the old content, which comes back if it does not go in whole.
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(f.handle, &size)) f.failWrite(GetLastError());
        const std::string old = f.readFrom(0, static_cast<std::size_t>(size.QuadPart));
        f.reserve(std::max(size.QuadPart, count));
        try {
            f.writeAt(0, piece);
        } catch (const FileError&) {
            f.putBack(0, old);
            throw;
        }
        f.cutAt(count);
        f.placed = true;
        f.size = count;
    } else {
        f.reserve(f.size + count);
        try {
            f.writeAt(f.size, piece);
        } catch (const FileError&) {
            f.putBack(f.size, {});
            throw;
        }
        f.size += count;
    }
    f.lastPiece = piece.size();
}

void OutputFile::replaceEnd(std::size_t dropped, std::string_view piece) {
    Impl& f = *impl_;
    if (dropped > piece.size() || dropped > f.lastPiece)
        throw std::invalid_argument("OutputFile::replaceEnd past the last piece");
    if (f.handle == INVALID_HANDLE_VALUE) f.failWrite(ERROR_INVALID_HANDLE);
    if (!f.placed) return write(piece);
    const LONGLONG at = f.size - static_cast<LONGLONG>(dropped);
    const std::string kept = f.readFrom(at, dropped);
    f.reserve(at + static_cast<LONGLONG>(piece.size()));
    try {
        f.writeAt(at, piece);
    } catch (const FileError&) {
        f.putBack(at, kept);
        throw;
    }
    f.size = at + static_cast<LONGLONG>(piece.size());
    f.lastPiece = piece.size();
}

void OutputFile::close() {
    Impl& f = *impl_;
    if (f.handle == INVALID_HANDLE_VALUE) return;
    if (f.mark != nullptr) CloseHandle(f.mark);
    f.mark = nullptr;
    const bool remove = f.made && !f.placed;
    const HANDLE handle = f.handle;
    f.handle = INVALID_HANDLE_VALUE;
    f.made = false;
    const bool closed = CloseHandle(handle) != 0;
    const DWORD err = GetLastError();
    if (remove) DeleteFileW(f.nativePath.c_str());
    if (!closed) f.failWrite(err);
}

}  // namespace terv::platform
