#include "platform/input_file.h"

// What every system does alike; opening, measuring and seeking are in posix/ and windows/.

namespace terv::platform {

InputFile::~InputFile() {
    if (file_) std::fclose(file_);
}

std::size_t InputFile::read(void* out, std::size_t count) {
    if (!file_ || count == 0) return 0;
    return std::fread(out, 1, count, file_);
}

bool InputFile::failed() const { return !file_ || std::ferror(file_) != 0; }

}  // namespace terv::platform
