#include "platform/text_file.h"

#include "platform/output_file.h"
#include "platform/posix/environment_locale.h"
#include "platform/posix/iconv_text.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace terv::platform {

namespace {

// The character set of the environment's locale. The plain C locale is ASCII only, which would
// turn every Cyrillic letter of the report into '?'; there the report is written in UTF-8.
std::string loadCodeset(const std::string& localeName) {
    if (posix::isPlainCLocale(localeName)) return "UTF-8";
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) return "UTF-8";
    std::string codeset = nl_langinfo_l(CODESET, loc);
    freelocale(loc);
    if (codeset.empty() || codeset == "ANSI_X3.4-1968") return "UTF-8";
    return codeset;
}

// Loaded once per choice of locale: loading maps the locale's files from disk at every call.
std::string environmentCodeset() {
    const std::string localeName = posix::environmentLocaleName("LC_CTYPE");
    static std::mutex mutex;
    static std::optional<std::pair<std::string, std::string>> loaded;
    const std::lock_guard lock(mutex);
    if (!loaded || loaded->first != localeName) loaded.emplace(localeName, loadCodeset(localeName));
    return loaded->second;
}

bool isUtf8Name(const std::string& codeset) {
    std::string upper;
    for (char c : codeset)
        if (c != '-' && c != '_') upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return upper == "UTF8";
}

// Length of the UTF-8 sequence starting at text[i]; 0 when the bytes there do not form one.
std::size_t utf8SequenceLength(const std::string& text, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t n = 0;
    if (b0 < 0x80) return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF) n = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF) n = 3;
    else if (b0 >= 0xF0 && b0 <= 0xF4) n = 4;
    else return 0;
    if (i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
    const auto b1 = static_cast<unsigned char>(text[i + 1]);
    if (b0 == 0xE0 && b1 < 0xA0) return 0;   // overlong
    if (b0 == 0xED && b1 >= 0xA0) return 0;  // surrogate
    if (b0 == 0xF0 && b1 < 0x90) return 0;   // overlong
    if (b0 == 0xF4 && b1 >= 0x90) return 0;  // beyond U+10FFFF
    return n;
}

// UTF-8 → the report's character set, one '?' for every character the set cannot hold
// (and for every byte that is not UTF-8 at all).
class Encoder {
public:
    explicit Encoder(std::string codeset) : codeset_(std::move(codeset)) {
        if (isUtf8Name(codeset_)) return;
        cd_ = iconv_open(codeset_.c_str(), "UTF-8");
        // A character set iconv does not know: UTF-8 rather than nothing.
        if (cd_ == reinterpret_cast<iconv_t>(-1)) codeset_ = "UTF-8";
    }
    ~Encoder() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    const std::string& codeset() const { return codeset_; }

    std::string encode(const std::string& utf8) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) return sanitizedUtf8(utf8);
        return posix::convertAll(cd_, utf8, 2, [&utf8](std::string& out, std::size_t pos) {
            // A character the set lacks, or bytes that are not UTF-8.
            out += '?';
            return utf8SequenceLength(utf8, pos);
        });
    }

private:
    static std::string sanitizedUtf8(const std::string& utf8) {
        std::string out;
        out.reserve(utf8.size());
        for (std::size_t i = 0; i < utf8.size();) {
            const std::size_t n = utf8SequenceLength(utf8, i);
            if (n == 0) {
                out += '?';
                ++i;
            } else {
                out.append(utf8, i, n);
                i += n;
            }
        }
        return out;
    }

    std::string codeset_;
    iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
};

}  // namespace

struct AnsiTextFile::Impl {
    OutputFile file;
    Encoder encoder{environmentCodeset()};

    Impl(const std::string& path, Mode mode) : file(path, mode, kReportFileWhat, kReportFileBusy) {}
};

AnsiTextFile::AnsiTextFile(const std::string& utf8Path, Mode mode) : impl_(std::make_unique<Impl>(utf8Path, mode)) {}

AnsiTextFile::~AnsiTextFile() = default;

void AnsiTextFile::writeLine(const std::string& utf8Line) { impl_->file.write(impl_->encoder.encode(utf8Line) + "\r\n"); }

void AnsiTextFile::writeLines(const std::vector<std::string>& utf8Lines) {
    std::string piece;
    for (const std::string& line : utf8Lines) piece += impl_->encoder.encode(line) + "\r\n";
    impl_->file.write(piece);
}

void AnsiTextFile::close() { impl_->file.close(); }

std::string ansiCodePageName() { return Encoder(environmentCodeset()).codeset(); }

std::string toAnsi(const std::string& utf8) { return Encoder(environmentCodeset()).encode(utf8); }

}  // namespace terv::platform
