#pragma once
// The system's own file-open dialog, where the system has one: on Windows the common item dialog,
// with the user's favourites, libraries and network places. Elsewhere the window shows its own.

#include <string>
#include <vector>

#include "platform/shell.h"

namespace terv::platform {

struct FileFilter {
    std::string text;                   // shown exactly as it stands, UTF-8
    std::vector<std::string> patterns;  // "*.xls", ...
};

struct OpenFilesRequest {
    WindowHandle owner = nullptr;
    std::string title;
    std::string folder;    // where the dialog opens, UTF-8; empty: the system's choice
    std::string fileName;  // offered in the name box; empty: none
    std::vector<FileFilter> filters;
};

enum class OpenFilesOutcome {
    Unavailable,  // no system dialog here: the caller shows its own
    Cancelled,
    Chosen,
};

struct OpenFilesResult {
    OpenFilesOutcome outcome = OpenFilesOutcome::Unavailable;
    // Full paths, UTF-8, in the order the dialog gave them. Several may be chosen; a typed name of
    // a file that does not exist comes back as a path too, for the caller to deal with.
    std::vector<std::string> files;
};

OpenFilesResult chooseFilesToOpen(const OpenFilesRequest& request);

}  // namespace terv::platform
