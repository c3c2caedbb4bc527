#pragma once
// The system half of shellExecute: one definition per operating system (windows/, posix/).

#include "platform/shell.h"

namespace terv::platform::detail {

// Calls `done` (when given) once with the result, as shellExecute promises.
void systemShellExecute(const ShellCall& call, ShellDone done);

}  // namespace terv::platform::detail
