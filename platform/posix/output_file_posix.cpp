#include "platform/output_file.h"

#include "platform/output_fault.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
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
    std::string busy;
    // Where the pieces go: until the first one is in place, a new file beside the old one (moved
    // over it by the first piece); then the file at `path` itself.
    int fd = -1;
    std::string pendingPath;  // the new file's name while it is not yet in place
    // The file found at `path` when it was claimed, held locked until the first piece replaces
    // it, so that no other run can claim it meanwhile.
    int heldFd = -1;
    bool madeHeld = false;  // `path` did not exist: the held file is an empty one made to claim the name
    dev_t heldDevice = 0;
    ino_t heldInode = 0;
    off_t size = 0;  // bytes in whole pieces
    std::size_t lastPiece = 0;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    // Also runs when the constructor throws after the file was claimed.
    ~Impl() {
        release();
        if (fd >= 0) ::close(fd);
    }

    [[noreturn]] void failOpen(int err) const { throw FileError(openMessage(reasonOf(err, path))); }
    [[noreturn]] void failWrite(int err) const {
        throw FileError("Не удаётся записать " + what + " \"" + path + "\": " + reasonOf(err, path));
    }
    std::string openMessage(const std::string& reason) const {
        return "Не удаётся открыть " + what + " \"" + path + "\": " + reason;
    }

    // Returns false when `path` changed between opening and locking it: the caller tries again.
    bool claim() {
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        bool made = false;
        if (fd < 0 && errno == ENOENT) {
            // Nothing to lock yet: an empty file claims the name, and goes again if no piece
            // ever replaces it.
            fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
            if (fd < 0 && errno == EEXIST) return false;
            made = true;
        }
        if (fd < 0 && errno == ELOOP) {
            // A symbolic link: it is replaced by the first piece, never written through.
            return true;
        }
        if (fd < 0) failOpen(errno);
        heldFd = fd;
        madeHeld = made;
        struct stat st {};
        if (::fstat(fd, &st) != 0) failOpen(errno);
        if (S_ISDIR(st.st_mode)) throw FileError(openMessage("по этому пути находится папка"));
        if (!S_ISREG(st.st_mode)) throw FileError(openMessage("это не обычный файл"));
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            madeHeld = false;  // another run holds it; it is theirs to remove
            if (err == EWOULDBLOCK) throw FileError(openMessage(busy));
            failOpen(err);
        }
        struct stat now {};
        if (::lstat(path.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
            madeHeld = false;
            ::close(heldFd);
            heldFd = -1;
            return false;
        }
        heldDevice = st.st_dev;
        heldInode = st.st_ino;
        // A report the user made read-only stays as it is, as when it was written in place.
        if (!made && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) failOpen(errno);
        return true;
    }

    // Made with the permissions a new file gets here (the umask applies), or given those of the
    // file it is to replace.
    void makePending(const struct stat* replaced) {
        const std::filesystem::path target(path);
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
            const std::string name = (target.parent_path() / ("." + target.filename().string() + suffix)).string();
            const int made = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
            if (made < 0 && errno == EEXIST) continue;
            if (made < 0) failOpen(errno);
            fd = made;
            pendingPath = name;
            if (replaced) ::fchmod(fd, replaced->st_mode & 07777);
            ::flock(fd, LOCK_EX | LOCK_NB);  // new, so ours; it is the file itself once in place
            return;
        }
        failOpen(EEXIST);
    }

    void openForAppending() {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) failOpen(errno == ELOOP ? ENXIO : errno);
        this->fd = fd;
        struct stat st {};
        if (::fstat(fd, &st) != 0) failOpen(errno);
        if (!S_ISREG(st.st_mode)) throw FileError(openMessage("это не обычный файл"));
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) throw FileError(openMessage(busy));
            failOpen(errno);
        }
        size = st.st_size;
    }

    // Room for `count` more bytes after `from`, taken before they are written, so that a full
    // disk is found before the file changes. The file's length stays as it is.
    void reserve(off_t from, std::size_t count) const {
        if (count == 0) return;
        if (outputWriteFaulted()) failWrite(ENOSPC);
#ifdef FALLOC_FL_KEEP_SIZE
        if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, from, static_cast<off_t>(count)) != 0) {
            const int err = errno;
            // A file system that cannot reserve: the write itself finds out, and is cut back.
            if (err != EOPNOTSUPP && err != ENOSYS && err != EINTR) failWrite(err);
        }
#else
        (void)from;
#endif
    }

    // Writes the piece at `at`; on a failure, the file is cut back to `at` and the error thrown.
    void writeAt(off_t at, std::string_view bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = -1;
            int err = ENOSPC;
            if (!outputWriteFaulted()) {
                n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done));
                err = errno;
            }
            if (n < 0 && err == EINTR) continue;
            if (n <= 0) {
                if (::ftruncate(fd, at) != 0) {
                    // nothing more can be done; the error below says what went wrong first
                }
                failWrite(n == 0 ? ENOSPC : err);
            }
            done += static_cast<std::size_t>(n);
        }
    }

    // The first piece: written whole into the new file and moved over the old one in one step.
    void place(std::string_view piece) {
        reserve(0, piece.size());
        writeAt(0, piece);
        if (::fdatasync(fd) != 0) {
            const int err = errno;
            ::ftruncate(fd, 0);
            failWrite(err);
        }
        if (::rename(pendingPath.c_str(), path.c_str()) != 0) {
            const int err = errno;
            ::ftruncate(fd, 0);
            failWrite(err);
        }
        pendingPath.clear();
        madeHeld = false;  // replaced
        if (heldFd >= 0) ::close(heldFd);
        heldFd = -1;
    }

    void release() {
        if (!pendingPath.empty()) ::unlink(pendingPath.c_str());
        pendingPath.clear();
        if (madeHeld) {
            // The empty file that claimed a name no piece ever took goes again, if it is still ours.
            struct stat now {};
            if (::lstat(path.c_str(), &now) == 0 && now.st_dev == heldDevice && now.st_ino == heldInode)
                ::unlink(path.c_str());
            madeHeld = false;
        }
        if (heldFd >= 0) ::close(heldFd);
        heldFd = -1;
    }
};

// Two of our own runs must not write the same file at once: the file carries an advisory flock
// for the object's life. A lock on a file that a rename then replaces would lock nothing, so both
// the file found in place and the new one that replaces it are locked, and a claim checks after
// locking that the name still leads to the file it locked. Readers are not held back; other
// programs that ignore advisory locks are not either, which POSIX gives no means to prevent.
OutputFile::OutputFile(const std::string& utf8Path, Mode mode, std::string what, std::string busy)
    : impl_(std::make_unique<Impl>()) {
    impl_->path = utf8Path;
    impl_->what = std::move(what);
    impl_->busy = std::move(busy);
    if (utf8Path.empty()) throw FileError(impl_->openMessage("не указано имя файла"));
    if (mode == Mode::Append) {
        impl_->openForAppending();
        return;
    }
    bool claimed = false;
    for (int attempt = 0; attempt < 100 && !claimed; ++attempt) claimed = impl_->claim();
    if (!claimed) throw FileError(impl_->openMessage(impl_->busy));

    struct stat replaced {};
    const bool replacing = impl_->heldFd >= 0 && !impl_->madeHeld && ::fstat(impl_->heldFd, &replaced) == 0;
    impl_->makePending(replacing ? &replaced : nullptr);
}

OutputFile::~OutputFile() = default;

void OutputFile::write(std::string_view piece) {
    Impl& f = *impl_;
    if (f.fd < 0) f.failWrite(EBADF);
    if (!f.pendingPath.empty()) {
        f.place(piece);
    } else {
        f.reserve(f.size, piece.size());
        f.writeAt(f.size, piece);
    }
    f.size += static_cast<off_t>(piece.size());
    f.lastPiece = piece.size();
}

void OutputFile::replaceEnd(std::size_t dropped, std::string_view piece) {
    Impl& f = *impl_;
    if (dropped > piece.size() || dropped > f.lastPiece)
        throw std::invalid_argument("OutputFile::replaceEnd past the last piece");
    if (f.fd < 0) f.failWrite(EBADF);
    if (!f.pendingPath.empty()) return write(piece);
    const off_t at = f.size - static_cast<off_t>(dropped);
    std::string kept(dropped, '\0');
    if (::pread(f.fd, kept.data(), dropped, at) != static_cast<ssize_t>(dropped)) f.failWrite(errno);
    f.reserve(f.size, piece.size() - dropped);
    try {
        f.writeAt(at, piece);
    } catch (const FileError&) {
        // Cut back to `at`: what it replaced goes back, and it fits, since it was there.
        if (::pwrite(f.fd, kept.data(), kept.size(), at) != static_cast<ssize_t>(kept.size())) {
            // the file then ends before its last piece's tail; the error below is the cause
        }
        throw;
    }
    f.size = at + static_cast<off_t>(piece.size());
    f.lastPiece = piece.size();
}

void OutputFile::close() {
    Impl& f = *impl_;
    f.release();
    if (f.fd < 0) return;
    const int fd = f.fd;
    f.fd = -1;
    if (::close(fd) != 0 && errno != EINTR) f.failWrite(errno);
}

}  // namespace terv::platform
