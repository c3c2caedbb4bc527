#pragma once
// An environment variable set (or removed) for one test and given back its old value after it.

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/system.h"

namespace terv::testsupport {

class ScopedVariable {
public:
    ScopedVariable(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        setEnvironmentVariable(name_, value);
    }
    ~ScopedVariable() { setEnvironmentVariable(name_, old_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace terv::testsupport
