#pragma once
// A really small file system for tests of what a full disk leaves behind: a tmpfs mounted in a
// fresh folder, taken down again with everything in it. Mounting needs the superuser (CI runs
// as root); where it cannot be had, mounted() is false and why() says so, for the test's skip.

#include <cstddef>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace terv::testsupport {

class SmallDisk {
public:
    explicit SmallDisk(std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    std::filesystem::path file(const std::string& utf8Name) const { return folder_.file("disk") / utf8Name; }
    std::string utf8(const std::string& utf8Name) const { return file(utf8Name).string(); }

    // Takes every byte still free into the file `filler` (made anew); release() gives it back.
    void fill();
    void release();

private:
    TempDir folder_;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace terv::testsupport
