#pragma once
// Root passes every permission check, so what an ordinary user meets is seen from a child
// process that gave up root for the "nobody" account; a user who is not root runs it as they are.

#include <functional>
#include <optional>
#include <string>

namespace terv::testsupport {

// Runs `action` in a child process as "nobody" (when this process is root) and gives back the
// text it returned; nothing when the child could not be made, could not give up root, or died.
// Whatever the action touches must be open to that account.
std::optional<std::string> runWithoutRoot(const std::function<std::string()>& action);

}  // namespace terv::testsupport
