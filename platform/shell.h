#pragma once
// Hands a document to the desktop, which opens it in the application associated with its type.

#include <concepts>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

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

// What became of a call, in the terms the program explains to the user.
enum class ShellStatus {
    Opened,            // handed over: the document's application is the desktop's to start
    FileNotFound,
    PathNotFound,      // a folder on the file's path is missing
    NoApplication,     // no application is associated with files of this type
    AccessDenied,
    SharingViolation,  // another program holds the file
    OutOfMemory,
    NoOpener,          // the desktop's launcher (xdg-open) is not installed
    Failed,            // the launcher, or the application it started, reported a failure
};

struct ShellResult {
    ShellStatus status = ShellStatus::Opened;
    // What the system said, for the curious: ShellExecuteW's return value, or the launcher's exit
    // status (a negative number: the signal that ended it); 0 where the system said nothing.
    long long code = 0;

    bool opened() const { return status == ShellStatus::Opened; }
};

// ShellExecuteW's return value read: above 32 is success, the rest are its error codes.
ShellResult shellResultFromWindowsCode(long long value);
// xdg-open's exit status read (2: no such file, 3: no application or tool for it, 4: the action
// failed); a launcher ended by a signal gives `signal` instead. 127 is our own: it could not be run.
ShellResult shellResultFromOpenerExit(int exitStatus);
ShellResult shellResultFromOpenerSignal(int signal);

// Called once with the result of a call.
using ShellDone = std::function<void(const ShellResult&)>;

// Returns at once, without waiting for the document's application. `done`, when given, learns the
// result: before shellExecute returns where it is known at once (Windows, where ShellExecuteW
// answers; a test's handler; no launcher installed), otherwise later, on another thread, when the
// desktop's launcher has finished.
void shellExecute(WindowHandle owner, const std::string& operation, const std::string& file,
                  const std::optional<std::string>& parameters, const std::optional<std::string>& directory,
                  int showCommand, ShellDone done = nullptr);

// Test seam: while set, shellExecute hands its values to the handler instead of the system. A
// handler that returns a ShellResult decides what the call comes to; one that returns nothing
// stands for a document that opened.
class ShellHandler {
public:
    ShellHandler() = default;
    ShellHandler(std::nullptr_t) {}
    template <typename F>
        requires std::invocable<F&, const ShellCall&> && (!std::same_as<std::remove_cvref_t<F>, ShellHandler>)
    ShellHandler(F handler) {
        if constexpr (std::is_void_v<std::invoke_result_t<F&, const ShellCall&>>) {
            handler_ = [handler = std::move(handler)](const ShellCall& call) mutable {
                handler(call);
                return ShellResult{};
            };
        } else {
            handler_ = std::move(handler);
        }
    }

    explicit operator bool() const { return static_cast<bool>(handler_); }
    ShellResult operator()(const ShellCall& call) const { return handler_(call); }

private:
    std::function<ShellResult(const ShellCall&)> handler_;
};

void setShellHandler(ShellHandler handler);

}  // namespace terv::platform
