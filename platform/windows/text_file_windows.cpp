/*
 * Turns UTF-8 lines into the system's ANSI code page and writes them to a file with CR LF ends.
 * Each line goes through UTF-16 to the code page and then to the OutputFile held in Impl.
 * writeLine, writeLines and toAnsi share one encoder, so a character the page lacks becomes '?' in
 * each of them.
 */
#include "platform/text_file.h"

#include "platform/windows/wide_text.h"

#include <windows.h>

#include <string>

namespace terv::platform {

namespace {

// UTF-8 → the ANSI code page, '?' for each character it cannot hold. Best-fit mapping is off:
// it would silently turn letters into different letters.
std::string encodeAnsi(const std::string& utf8) {
    const UINT codePage = GetACP();
    const std::wstring wide = windows::toWide(utf8);
    // WideCharToMultiByte refuses a default character for UTF-8, so this page has to leave before
    // the calls below.
    if (codePage == CP_UTF8) return windows::toUtf8(wide);
    if (wide.empty()) return {};
    const DWORD flags = WC_NO_BEST_FIT_CHARS;
    const int n = WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                      "?", nullptr);
    // The text keeps its length in UTF-16 units: a surrogate pair gives two marks.
    if (n <= 0) return std::string(wide.size(), '?');
    std::string ansi(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()), ansi.data(), n, "?", nullptr);
    return ansi;
}

}  // namespace

struct AnsiTextFile::Impl {
    OutputFile file;

    Impl(const std::string& path, Mode mode) : file(path, mode, kReportFileWhat, kReportFileBusy) {}
};

AnsiTextFile::AnsiTextFile(const std::string& utf8Path, Mode mode) : impl_(std::make_unique<Impl>(utf8Path, mode)) {}

AnsiTextFile::~AnsiTextFile() = default;

void AnsiTextFile::writeLine(const std::string& utf8Line) { impl_->file.write(encodeAnsi(utf8Line) + "\r\n"); }

void AnsiTextFile::writeLines(const std::vector<std::string>& utf8Lines) {
    std::string piece;
    for (const std::string& line : utf8Lines) piece += encodeAnsi(line) + "\r\n";
    impl_->file.write(piece);
}

void AnsiTextFile::close() { impl_->file.close(); }

std::string ansiCodePageName() {
    const UINT codePage = GetACP();
    if (codePage == CP_UTF8) return "UTF-8";
    return "CP" + std::to_string(codePage);
}

std::string toAnsi(const std::string& utf8) { return encodeAnsi(utf8); }

}  // namespace terv::platform
