#include "platform/code_page.h"

#include "platform/posix/iconv_text.h"

#include <iconv.h>

#include <string>

namespace terv::platform {

namespace {

// iconv's name for a Windows code page number; most are "CP" and the number.
std::string iconvName(unsigned codePage) {
    switch (codePage) {
    case 367:
    case 20127: return "ASCII";
    case 10000:
    case 32768: return "MACINTOSH";  // 32768: how Excel numbers Mac Roman
    case 32769: return "CP1252";     // and Windows Latin 1, in the oldest files
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 65001: return "UTF-8";
    default: break;
    }
    if (codePage >= 28591 && codePage <= 28599) return "ISO-8859-" + std::to_string(codePage - 28590);
    return "CP" + std::to_string(codePage);
}

}  // namespace

struct CodePageDecoder::Impl {
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
};

CodePageDecoder::CodePageDecoder(unsigned codePage) : impl_(std::make_unique<Impl>()) {
    impl_->cd = iconv_open("UTF-8", iconvName(codePage).c_str());
}

CodePageDecoder::~CodePageDecoder() {
    if (available()) iconv_close(impl_->cd);
}

bool CodePageDecoder::available() const { return impl_->cd != reinterpret_cast<iconv_t>(-1); }

std::string CodePageDecoder::decode(std::string_view bytes) {
    // Four bytes of UTF-8 are the most one input byte can give.
    return posix::convertAll(impl_->cd, bytes, 4, [this](std::string& out, std::size_t) -> std::size_t {
        // A byte the code page does not define, or a lead byte with no trail byte.
        out += "\xEF\xBF\xBD";
        iconv(impl_->cd, nullptr, nullptr, nullptr, nullptr);
        return 1;
    });
}

}  // namespace terv::platform
