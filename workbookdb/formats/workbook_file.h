#pragma once
// What every way of opening a workbook asks of its path before reading a byte of it.

#include <string>

namespace terv::formats {

// Throws FormatError unless the path names a regular file that exists and may be looked at:
// NotFound (also for an empty path), Unreadable, or NotAFile for a folder, a device or a pipe.
void requireWorkbookFile(const std::string& utf8Path);

}  // namespace terv::formats
