#pragma once
// The system half of shellExecute: one definition per operating system (windows/, posix/).

#include "platform/shell.h"

namespace terv::platform::detail {

void systemShellExecute(const ShellCall& call);

}  // namespace terv::platform::detail
