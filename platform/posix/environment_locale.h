#pragma once
// Which locale the environment chooses, read the way setlocale(category, "") reads it.

#include <cstdlib>
#include <string>

namespace terv::platform::posix {

inline std::string environmentLocaleName(const char* categoryVariable) {
    for (const char* variable : {"LC_ALL", categoryVariable, "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return value;
    }
    return "C";
}

// "C", "POSIX", "C.UTF-8": no choice of the user's, only the system's neutral default.
inline bool isPlainCLocale(const std::string& name) {
    return name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0;
}

}  // namespace terv::platform::posix
