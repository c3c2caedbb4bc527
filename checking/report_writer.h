#pragma once
// Where the sections of a checking run go: the report file "Errors.txt" (in the system's
// code page), or a stream such as standard output (in UTF-8). Lines end with CR LF either way.

#include <iosfwd>
#include <memory>
#include <string>

namespace terv::checking {

// The report is written a section at a time: the lines since the last endSection() reach it
// together, or, when that fails, none of them do.
class ReportWriter {
public:
    virtual ~ReportWriter() = default;
    virtual void writeLine(const std::string& utf8Line) = 0;  // throws on failure
    virtual void endSection() = 0;                             // throws on failure
    virtual void close() = 0;                                  // throws on failure
};

// Opens the report and holds it until close(): `startAnew` has the first section replace what
// it held, otherwise sections are appended to a report that must already exist. While it is
// held, another writer is refused ("отчёт сейчас пишет другая проверка"). Throws
// platform::FileError.
std::unique_ptr<ReportWriter> openReportFile(const std::string& utf8Path, bool startAnew);

// Writes to a stream that outlives the writer (UTF-8, CR LF), line by line;
// endSection() flushes.
// Throws std::runtime_error when the stream fails.
std::unique_ptr<ReportWriter> streamReportWriter(std::ostream& stream);

}  // namespace terv::checking
