#pragma once
// The one conversion loop over iconv, for the report's encoder and the old workbooks' decoder.

#include <iconv.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace terv::platform::posix {

// Converts all of `input` with `cd`, from its initial state. Where `cd` meets bytes it cannot
// convert (a character the target lacks, bytes the source does not define, a sequence cut at
// the end), `standIn(out, pos)` appends what takes their place and returns how many input bytes
// from `pos` it stands for. `growth` is the most output bytes one input byte can give.
template <typename StandIn>
std::string convertAll(iconv_t cd, std::string_view input, std::size_t growth, StandIn standIn) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    std::string buffer(input.size() * growth + 16, '\0');
    std::size_t pos = 0;
    while (pos < input.size()) {
        char* in = const_cast<char*>(input.data()) + pos;
        std::size_t inLeft = input.size() - pos;
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        const int err = errno;
        out.append(buffer.data(), buffer.size() - outLeft);
        pos = input.size() - inLeft;
        if (rc != static_cast<std::size_t>(-1)) break;
        if (err == E2BIG) continue;
        const std::size_t skipped = standIn(out, pos);
        pos += skipped == 0 ? 1 : skipped;
    }
    char* outPtr = buffer.data();
    std::size_t outLeft = buffer.size();
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);  // back to the initial shift state
    out.append(buffer.data(), buffer.size() - outLeft);
    return out;
}

}  // namespace terv::platform::posix
