#include "platform/code_page.h"

#include "platform/windows/wide_text.h"

#include <windows.h>

#include <string>

namespace terv::platform {

struct CodePageDecoder::Impl {
    UINT codePage = 0;
    bool available = false;
};

CodePageDecoder::CodePageDecoder(unsigned codePage) : impl_(std::make_unique<Impl>()) {
    // Excel's own numbers for Mac Roman and Windows Latin 1 in the oldest files.
    if (codePage == 32768) codePage = 10000;
    if (codePage == 32769) codePage = 1252;
    if (codePage == 367) codePage = 20127;
    impl_->codePage = codePage;
    impl_->available = codePage != 0 && IsValidCodePage(codePage) != 0;
}

CodePageDecoder::~CodePageDecoder() = default;

bool CodePageDecoder::available() const { return impl_->available; }

std::string CodePageDecoder::decode(std::string_view bytes) {
    if (bytes.empty()) return {};
    // Without MB_ERR_INVALID_CHARS an undefined byte becomes U+FFFD (or the code page's own
    // default character) instead of failing the whole text.
    const int n = MultiByteToWideChar(impl_->codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) {
        std::string replaced;
        for (std::size_t i = 0; i < bytes.size(); ++i) replaced += "\xEF\xBF\xBD";
        return replaced;
    }
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(impl_->codePage, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
    return windows::toUtf8(wide);
}

}  // namespace terv::platform
