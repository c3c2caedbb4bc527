#include "tests/support/locale_environment.h"

#include <optional>

namespace terv::testsupport {

ScopedLocaleEnvironment::ScopedLocaleEnvironment(const std::string& name) {
    if (!environmentChoosesLocale()) return;
    // LC_ALL outranks the rest; they go all the same, so that the locale is the named one
    // whichever variables the code under test reads.
    variables_.push_back(std::make_unique<ScopedVariable>("LC_ALL", name));
    for (const char* variable : {"LC_CTYPE", "LC_TIME", "LC_NUMERIC", "LANG"})
        variables_.push_back(std::make_unique<ScopedVariable>(variable, std::nullopt));
}

ScopedLocaleEnvironment::~ScopedLocaleEnvironment() = default;

}  // namespace terv::testsupport
