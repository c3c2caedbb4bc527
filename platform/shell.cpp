/*
 * Gives one answer format to two ways of opening a document. shellExecute packs its arguments into
 * a ShellCall and passes it to the installed handler if there is one, otherwise to
 * systemShellExecute. The shellResultFrom functions turn raw system numbers into a ShellStatus and
 * keep the number as the code.
 */
#include "platform/shell.h"

#include <utility>

#include "platform/shell_system.h"

namespace terv::platform {

namespace {

// Built on first use, so static initialisers elsewhere can already install a handler; it starts
// out empty.
ShellHandler& installedHandler() {
    static ShellHandler handler;
    return handler;
}

}  // namespace

ShellResult shellResultFromWindowsCode(long long value) {
    // 33 is Opened, while 32 itself falls through to the default and is Failed.
    if (value > 32) return {ShellStatus::Opened, value};
    // The codes ShellExecuteW documents (SE_ERR_* and the ERROR_* it shares with them).
    switch (value) {
        case 0:   // the system is out of memory or resources
        case 8:   // SE_ERR_OOM
            return {ShellStatus::OutOfMemory, value};
        case 2:  // ERROR_FILE_NOT_FOUND, SE_ERR_FNF
            return {ShellStatus::FileNotFound, value};
        case 3:  // ERROR_PATH_NOT_FOUND, SE_ERR_PNF
            return {ShellStatus::PathNotFound, value};
        case 5:  // SE_ERR_ACCESSDENIED
            return {ShellStatus::AccessDenied, value};
        case 26:  // SE_ERR_SHARE
            return {ShellStatus::SharingViolation, value};
        case 27:  // SE_ERR_ASSOCINCOMPLETE
        case 31:  // SE_ERR_NOASSOC
            return {ShellStatus::NoApplication, value};
        default:  // ERROR_BAD_FORMAT, the DDE failures, SE_ERR_DLLNOTFOUND
            return {ShellStatus::Failed, value};
    }
}

ShellResult shellResultFromOpenerExit(int exitStatus) {
    switch (exitStatus) {
        case 0:
            return {ShellStatus::Opened, 0};
        case 2:
            return {ShellStatus::FileNotFound, exitStatus};
        case 3:
            return {ShellStatus::NoApplication, exitStatus};
        case 127:
            return {ShellStatus::NoOpener, exitStatus};
        default:  // 1: a usage error, 4: the action failed
            return {ShellStatus::Failed, exitStatus};
    }
}

// Negated so that signal 9 (-9) cannot be confused with exit status 9.
ShellResult shellResultFromOpenerSignal(int signal) { return {ShellStatus::Failed, -static_cast<long long>(signal)}; }

void shellExecute(WindowHandle owner, const std::string& operation, const std::string& file,
                  const std::optional<std::string>& parameters, const std::optional<std::string>& directory,
                  int showCommand, ShellDone done) {
    const ShellCall call{owner, operation, file, parameters, directory, showCommand};
    // This refers to the slot itself, not a copy, so a handler must not call setShellHandler while
    // running.
    if (const ShellHandler& handler = installedHandler()) {
        const ShellResult result = handler(call);
        if (done) done(result);
        return;
    }
    // `call` ends with this function, so work that finishes later must copy what it needs from it.
    detail::systemShellExecute(call, std::move(done));
}

// Passing nullptr empties the slot, and calls go to the system again.
void setShellHandler(ShellHandler handler) { installedHandler() = std::move(handler); }

}  // namespace terv::platform
