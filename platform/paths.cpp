#include "platform/paths.h"

#include <system_error>

namespace terv::platform {

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    // A drive's colon ends a folder part but is no separator: "C:" still takes one.
    const bool endsWithSeparator = folder.back() != ':' && folderBoundaries().find(folder.back()) != std::string_view::npos;
    return endsWithSeparator ? folder + name : folder + pathSeparator() + name;
}

bool makeFolders(const std::string& utf8Folder) {
    if (utf8Folder.empty()) return false;
    const std::filesystem::path folder = toNativePath(utf8Folder);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return std::filesystem::is_directory(folder, ec);
}

}  // namespace terv::platform
