#pragma once
// Text in a single- or double-byte code page, as files written before Unicode keep it, turned
// into UTF-8. The code pages are numbered as Windows numbers them (1251, 1252, 10007, ...).

#include <memory>
#include <string>
#include <string_view>

namespace terv::platform {

class CodePageDecoder {
public:
    explicit CodePageDecoder(unsigned codePage);
    ~CodePageDecoder();
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;

    // False when the system has no conversion for this code page; decode() is not to be
    // called then.
    bool available() const;
    // A byte (or byte pair) the code page leaves undefined becomes U+FFFD.
    std::string decode(std::string_view bytes);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace terv::platform
