#pragma once
#include <filesystem>
#include <string>

namespace terv::testsupport {

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes away, so a failing test leaves nothing behind for the next run to trip over.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // A path inside the folder (the file itself is not created).
    std::filesystem::path file(const std::string& utf8Name) const;
    // The same as a UTF-8 string, the form the readers take.
    std::string utf8(const std::string& utf8Name) const;

private:
    std::filesystem::path path_;
};

// Writes bytes to a file, replacing it.
void writeBytes(const std::filesystem::path& path, const std::string& bytes);
std::string readBytes(const std::filesystem::path& path);

}  // namespace terv::testsupport
