#pragma once
// Runs a test under another locale of the environment and puts the old one back afterwards.

#include <memory>
#include <string>
#include <vector>

#include "tests/support/scoped_variable.h"
#include "tests/support/system.h"

namespace terv::testsupport {

// Where the environment does not choose the locale (see environmentChoosesLocale), nothing
// changes: the locale "is installed" only when it is the one the user already has.
class ScopedLocaleEnvironment {
public:
    explicit ScopedLocaleEnvironment(const std::string& name);
    ~ScopedLocaleEnvironment();
    ScopedLocaleEnvironment(const ScopedLocaleEnvironment&) = delete;
    ScopedLocaleEnvironment& operator=(const ScopedLocaleEnvironment&) = delete;

private:
    std::vector<std::unique_ptr<ScopedVariable>> variables_;
};

}  // namespace terv::testsupport
