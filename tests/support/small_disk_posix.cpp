/*
 * Mounts a tmpfs of limited size on a subfolder of a temporary folder and detaches it on
 * destruction; a refused mount does not throw but leaves its reason for the caller, and fill() and
 * release() share one file there by name.
 */
#include "tests/support/small_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace terv::testsupport {

SmallDisk::SmallDisk(std::size_t bytes) {
    const std::filesystem::path mountPoint = folder_.file("disk");
    std::filesystem::create_directory(mountPoint);
    if (::geteuid() != 0) {
        why_ = "a small tmpfs needs the superuser to mount it; run as root to test a really full disk";
        return;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tervtest", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        why_ = std::string("cannot mount a small tmpfs here: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

// This body runs before folder_ is destroyed, so the mount is gone before TempDir removes the
// folder.
SmallDisk::~SmallDisk() {
    // Lazily, so that a file a failed test left open cannot keep it mounted.
    if (mounted_) ::umount2(folder_.file("disk").c_str(), MNT_DETACH);
}

// Call only while mounted() is true: each loop stops only at a short or failed write, so in an
// ordinary folder they would eat the disk beneath it.
void SmallDisk::fill() {
    const int fd = ::open(file("filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot make the filler: " + std::string(std::strerror(errno)));
    const std::string block(4096, 'f');
    // Whole blocks first, then byte by byte into whatever the last block left.
    for (std::size_t chunk : {block.size(), std::size_t{1}}) {
        while (::write(fd, block.data(), chunk) == static_cast<ssize_t>(chunk)) {
        }
    }
    ::close(fd);
}

void SmallDisk::release() { std::filesystem::remove(file("filler")); }

}  // namespace terv::testsupport
