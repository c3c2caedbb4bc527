#pragma once
// A line-oriented report writer: lines end with CR LF and are encoded in the system's ANSI
// code page (on POSIX, the locale's character set); characters it cannot hold become '?'.
// While the file is open, others may read it but not write it.

#include <memory>
#include <string>

#include "platform/output_file.h"

namespace terv::platform {

class AnsiTextFile {
public:
    using Mode = OutputFile::Mode;
    // Throws FileError with a message that names the file and the reason.
    AnsiTextFile(const std::string& utf8Path, Mode mode);
    ~AnsiTextFile();
    AnsiTextFile(const AnsiTextFile&) = delete;
    AnsiTextFile& operator=(const AnsiTextFile&) = delete;

    void writeLine(const std::string& utf8Line);  // throws FileError
    void close();                                  // throws FileError when flushing fails

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The encoding the report is written in, and the conversion used for it.
std::string ansiCodePageName();
std::string toAnsi(const std::string& utf8);

}  // namespace terv::platform
