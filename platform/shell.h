#pragma once
// Hands a document to the desktop, which opens it in the application associated with its type.

#include <functional>
#include <optional>
#include <string>

namespace terv::platform {

using WindowHandle = void*;

inline constexpr int kShowNormal = 1;
inline constexpr int kShowRestore = 9;

// The six values handed over, in the order the Windows shell takes them.
struct ShellCall {
    WindowHandle owner = nullptr;
    std::string operation;                  // "open"
    std::string file;                       // full path, UTF-8
    std::optional<std::string> parameters;  // none
    std::optional<std::string> directory;   // none
    int showCommand = kShowNormal;
};

// Returns at once; the result is not reported because no caller relies on it.
void shellExecute(WindowHandle owner, const std::string& operation, const std::string& file,
                  const std::optional<std::string>& parameters,
                  const std::optional<std::string>& directory, int showCommand);

// Test seam: while set, shellExecute hands its values to the handler instead of the system.
using ShellHandler = std::function<void(const ShellCall&)>;
void setShellHandler(ShellHandler handler);

}  // namespace terv::platform
