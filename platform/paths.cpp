#include "platform/paths.h"

#include <system_error>

namespace terv::platform {

bool makeFolders(const std::string& utf8Folder) {
    if (utf8Folder.empty()) return false;
    const std::filesystem::path folder = toNativePath(utf8Folder);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return std::filesystem::is_directory(folder, ec);
}

}  // namespace terv::platform
