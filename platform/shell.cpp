#include "platform/shell.h"

#include <utility>

#include "platform/shell_system.h"

namespace terv::platform {

namespace {

ShellHandler& installedHandler() {
    static ShellHandler handler;
    return handler;
}

}  // namespace

void shellExecute(WindowHandle owner, const std::string& operation, const std::string& file,
                  const std::optional<std::string>& parameters,
                  const std::optional<std::string>& directory, int showCommand) {
    const ShellCall call{owner, operation, file, parameters, directory, showCommand};
    if (const ShellHandler& handler = installedHandler()) {
        handler(call);
        return;
    }
    detail::systemShellExecute(call);
}

void setShellHandler(ShellHandler handler) { installedHandler() = std::move(handler); }

}  // namespace terv::platform
