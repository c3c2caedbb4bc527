#pragma once
// A line-oriented report writer: lines end with CR LF and are encoded in the system's ANSI
// code page (on POSIX, the locale's character set); characters it cannot hold become '?'.
// It is an OutputFile: written in whole pieces, claimed while it is open (a second writer is
// refused with "отчёт сейчас пишет другая проверка"), readable by others meanwhile.

#include <memory>
#include <string>
#include <vector>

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
    // The lines as one piece: all of them reach the file, or none. Throws FileError.
    void writeLines(const std::vector<std::string>& utf8Lines);
    void close();                                  // throws FileError when flushing fails

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The file's name in messages, and the reason a second writer is refused.
inline constexpr const char* kReportFileWhat = "файл отчёта";
inline constexpr const char* kReportFileBusy = "отчёт сейчас пишет другая проверка";

// The encoding the report is written in, and the conversion used for it.
std::string ansiCodePageName();
std::string toAnsi(const std::string& utf8);

}  // namespace terv::platform
