// ShellExecuteW with the six values as they are given.

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <string>

#include "platform/shell_system.h"
#include "platform/windows/wide_text.h"

namespace terv::platform::detail {

void systemShellExecute(const ShellCall& call, ShellDone done) {
    using windows::toWide;
    const std::wstring operation = toWide(call.operation);
    const std::wstring file = toWide(call.file);
    const std::wstring parameters = call.parameters ? toWide(*call.parameters) : std::wstring();
    const std::wstring directory = call.directory ? toWide(*call.directory) : std::wstring();
    const HINSTANCE result =
        ::ShellExecuteW(static_cast<HWND>(call.owner), call.operation.empty() ? nullptr : operation.c_str(),
                        file.c_str(), call.parameters ? parameters.c_str() : nullptr,
                        call.directory ? directory.c_str() : nullptr, call.showCommand);
    // The HINSTANCE is only a number kept for compatibility with 16-bit Windows.
    if (done) done(shellResultFromWindowsCode(static_cast<long long>(reinterpret_cast<std::intptr_t>(result))));
}

}  // namespace terv::platform::detail
