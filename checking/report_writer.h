#pragma once
// Where the sections of a checking run go: the report file "Errors.txt" (in the system's
// code page), or a stream such as standard output (in UTF-8). Lines end with CR LF either way.

#include <iosfwd>
#include <memory>
#include <string>

namespace terv::checking {

class ReportWriter {
public:
    virtual ~ReportWriter() = default;
    virtual void writeLine(const std::string& utf8Line) = 0;  // throws on failure
    virtual void close() = 0;                                  // throws on failure
};

// Opens the report for one section: `startAnew` empties it first, otherwise the section is
// appended to a report that must already exist. Throws platform::FileError.
std::unique_ptr<ReportWriter> openReportFile(const std::string& utf8Path, bool startAnew);

// Writes to a stream that outlives the writer (UTF-8, CR LF); `startAnew` has nothing to empty.
// Throws std::runtime_error when the stream fails.
std::unique_ptr<ReportWriter> streamReportWriter(std::ostream& stream);

}  // namespace terv::checking
