#pragma once
// A file opened for reading only. Positions and sizes are 64-bit on every system, so a file
// beyond 2 GiB is measured, sought and read like any other (the C library's long, which fseek
// and ftell take, has 32 bits on Windows). Other programs may read and write the file while it
// is open, as with fopen(path, "rb").

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace terv::platform {

class InputFile {
public:
    enum class OpenFailure {
        None,    // the file is open
        Denied,  // no right to read it, or (Windows) another program holds it
        Other,   // missing, a folder, or any other refusal
    };

    // Opens the file at the UTF-8 path; isOpen() says whether that worked.
    explicit InputFile(const std::string& utf8Path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    OpenFailure openFailure() const { return failure_; }

    // The file's size in bytes; nothing when the system cannot tell.
    std::optional<std::uint64_t> size() const;
    // Where the next read starts; nothing when the system cannot tell.
    std::optional<std::uint64_t> position() const;
    // Moves to `offset` bytes from the start; false when the system refuses.
    bool seek(std::uint64_t offset);
    // Up to `count` bytes from the position, which moves past them. Fewer only at the file's
    // end or when reading fails; failed() tells the two apart.
    std::size_t read(void* out, std::size_t count);
    bool failed() const;

private:
    std::FILE* file_ = nullptr;
    OpenFailure failure_ = OpenFailure::None;
};

}  // namespace terv::platform
