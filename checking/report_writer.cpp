/*
 * Gives a checking run two destinations behind one interface. The file writer holds a section's
 * lines in memory and hands them to the file together at endSection(), whereas the stream writer
 * sends each line out at once, so a failure can leave part of a section in the stream.
 */
#include "checking/report_writer.h"

#include <ostream>
#include <stdexcept>
#include <vector>

#include "platform/text_file.h"

namespace terv::checking {

namespace {

class FileReportWriter final : public ReportWriter {
public:
    FileReportWriter(const std::string& path, bool startAnew)
        : file_(path, startAnew ? platform::AnsiTextFile::Mode::Create : platform::AnsiTextFile::Mode::Append) {}
    void writeLine(const std::string& utf8Line) override { section_.push_back(utf8Line); }
    void endSection() override {
        if (section_.empty()) return;
        std::vector<std::string> lines;
        // The swap empties the buffer before the write, so when writeLines throws, the failed
        // section's lines are not carried into the next one.
        lines.swap(section_);
        file_.writeLines(lines);
    }
    void close() override {
        // Lines not yet ended by endSection() are dropped here, not written.
        section_.clear();
        file_.close();
    }

private:
    platform::AnsiTextFile file_;
    std::vector<std::string> section_;
};

class StreamReportWriter final : public ReportWriter {
public:
    explicit StreamReportWriter(std::ostream& stream) : stream_(stream) {}
    void writeLine(const std::string& utf8Line) override {
        stream_ << utf8Line << "\r\n";
        check();
    }
    void endSection() override {
        stream_.flush();
        check();
    }
    void close() override { endSection(); }

private:
    void check() {
        if (!stream_) throw std::runtime_error("Не удаётся вывести отчёт: ошибка записи в поток вывода");
    }
    std::ostream& stream_;
};

}  // namespace

std::unique_ptr<ReportWriter> openReportFile(const std::string& utf8Path, bool startAnew) {
    return std::make_unique<FileReportWriter>(utf8Path, startAnew);
}

std::unique_ptr<ReportWriter> streamReportWriter(std::ostream& stream) {
    return std::make_unique<StreamReportWriter>(stream);
}

}  // namespace terv::checking
