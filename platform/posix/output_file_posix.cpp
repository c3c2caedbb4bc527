#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace terv::platform {

namespace {

std::string parentFolder(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

std::string reasonOf(int err, const std::string& path) {
    switch (err) {
        case EACCES:
        case EPERM:
            return "доступ запрещён";
        case EROFS:
            return "доступ запрещён (диск только для чтения)";
        case ENOENT: {
            std::error_code ec;
            const std::string folder = parentFolder(path);
            if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) return "папка не существует";
            return "файл не существует";
        }
        case ENOTDIR:
            return "папка не существует";
        case EISDIR:
            return "по этому пути находится папка";
        case ENXIO:  // a FIFO nobody reads, a device that is not there
            return "это не обычный файл";
        case EWOULDBLOCK:
        case ETXTBSY:
        case EBUSY:
            return "файл занят другой программой";
        case ENOSPC:
        case EDQUOT:
            return "на диске нет места";
        case ENAMETOOLONG:
            return "слишком длинный путь";
        case ELOOP:
            return "слишком много символических ссылок в пути";
        case EMFILE:
        case ENFILE:
            return "открыто слишком много файлов";
        case EIO:
            return "ошибка ввода-вывода";
        case EBADF:
            return "файл уже закрыт";
        default:
            return "системная ошибка " + std::to_string(err);
    }
}

}  // namespace

struct OutputFile::Impl {
    std::string path;
    std::string what;
    int fd = -1;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    // Also runs when the constructor throws after the file was opened.
    ~Impl() {
        if (fd >= 0) ::close(fd);
    }

    [[noreturn]] void failOpen(int err) const {
        throw FileError("Не удаётся открыть " + what + " \"" + path + "\": " + reasonOf(err, path));
    }
    [[noreturn]] void failWrite(int err) const {
        throw FileError("Не удаётся записать " + what + " \"" + path + "\": " + reasonOf(err, path));
    }

    void writeAll(std::string_view bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                failWrite(errno);
            }
            done += static_cast<std::size_t>(n);
        }
    }
};

// Two of our own runs must not write the same file at once: it carries an advisory flock while
// it is open. Readers are not held back; other programs that ignore advisory locks are not
// either, which POSIX gives no means to prevent.
OutputFile::OutputFile(const std::string& utf8Path, Mode mode, std::string what) : impl_(std::make_unique<Impl>()) {
    impl_->path = utf8Path;
    impl_->what = std::move(what);
    if (utf8Path.empty()) throw FileError("Не удаётся открыть " + impl_->what + " \"\": не указано имя файла");
    // O_NONBLOCK so that a FIFO in the file's place cannot hang the run; it is refused below.
    int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (mode == Mode::Create) flags |= O_CREAT;
    else flags |= O_APPEND;
    const int fd = ::open(utf8Path.c_str(), flags, 0666);
    if (fd < 0) impl_->failOpen(errno);
    impl_->fd = fd;

    struct stat st {};
    if (::fstat(fd, &st) != 0) impl_->failOpen(errno);
    if (!S_ISREG(st.st_mode))
        throw FileError("Не удаётся открыть " + impl_->what + " \"" + utf8Path + "\": это не обычный файл");
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) impl_->failOpen(errno);
    // Emptied only once the lock is ours, so a run cannot wipe a file another run is writing.
    if (mode == Mode::Create && ::ftruncate(fd, 0) != 0) impl_->failOpen(errno);
}

OutputFile::~OutputFile() = default;

void OutputFile::write(std::string_view bytes) {
    if (impl_->fd < 0) impl_->failWrite(EBADF);
    impl_->writeAll(bytes);
}

void OutputFile::replaceEnd(std::size_t dropped, std::string_view bytes) {
    if (bytes.size() < dropped) throw std::invalid_argument("OutputFile::replaceEnd would shrink the file");
    if (impl_->fd < 0) impl_->failWrite(EBADF);
    if (::lseek(impl_->fd, -static_cast<off_t>(dropped), SEEK_END) < 0) impl_->failWrite(errno);
    impl_->writeAll(bytes);
}

void OutputFile::close() {
    if (impl_->fd < 0) return;
    const int fd = impl_->fd;
    impl_->fd = -1;
    if (::close(fd) != 0 && errno != EINTR) impl_->failWrite(errno);
}

}  // namespace terv::platform
