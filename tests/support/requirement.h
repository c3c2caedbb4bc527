#pragma once
// What a test needs of the machine beyond the build: a locale, an account without root's
// rights. scripts/test makes sure of all of it and sets TERV_TESTS_NEED_EVERYTHING, so there a
// test that finds something missing fails; in a developer's own ctest run it is skipped, and
// says what is missing either way.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

#include "tests/support/system.h"

namespace terv::testsupport {

inline bool everythingRequired() {
    const char* value = std::getenv("TERV_TESTS_NEED_EVERYTHING");
    return value != nullptr && std::string_view(value) == "1";
}

}  // namespace terv::testsupport

// In a test's body: fails or skips the test, naming what is missing, unless `available` holds.
#define TERV_NEEDS(available, missing)                                                               \
    do {                                                                                             \
        if (!(available)) {                                                                          \
            if (::terv::testsupport::everythingRequired())                                           \
                FAIL() << missing << " (TERV_TESTS_NEED_EVERYTHING=1: nothing may be missing here)"; \
            GTEST_SKIP() << missing;                                                                 \
        }                                                                                            \
    } while (false)

// The locale, or the test does not run.
#define TERV_NEEDS_LOCALE(name)                                              \
    TERV_NEEDS(::terv::testsupport::localeInstalled(name),                   \
               "locale " << (name) << " is not installed (scripts/install-packages generates it)")
