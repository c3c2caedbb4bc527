#pragma once
// A file this program writes (the report, the summary of a batch run): bytes go to the system as
// given, with no buffer in between, so whatever a write returned from is in the file even if the
// program is stopped a moment later. While the file is open, others may read it but not write it.

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace terv::platform {

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class OutputFile {
public:
    enum class Mode { Create, Append };
    // `what` names the file in messages, as the user knows it ("файл отчёта"). Throws FileError
    // with a message that names the file and the reason.
    OutputFile(const std::string& utf8Path, Mode mode, std::string what);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(std::string_view bytes);  // throws FileError
    // Writes `bytes` over the file's last `dropped` bytes; the bytes must be at least as many, so
    // the file never shrinks. Throws FileError.
    void replaceEnd(std::size_t dropped, std::string_view bytes);
    void close();  // throws FileError when the system reports a failure

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace terv::platform
