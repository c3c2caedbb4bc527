// ShellExecuteW with the six values as they are given.

#include <windows.h>
#include <shellapi.h>

#include <string>

#include "platform/shell_system.h"
#include "platform/windows/wide_text.h"

namespace terv::platform::detail {

void systemShellExecute(const ShellCall& call) {
    using windows::toWide;
    const std::wstring operation = toWide(call.operation);
    const std::wstring file = toWide(call.file);
    const std::wstring parameters = call.parameters ? toWide(*call.parameters) : std::wstring();
    const std::wstring directory = call.directory ? toWide(*call.directory) : std::wstring();
    // The result is not looked at: a missing file or a type without an application is the
    // shell's to report.
    ::ShellExecuteW(static_cast<HWND>(call.owner), call.operation.empty() ? nullptr : operation.c_str(),
                    file.c_str(), call.parameters ? parameters.c_str() : nullptr,
                    call.directory ? directory.c_str() : nullptr, call.showCommand);
}

}  // namespace terv::platform::detail
