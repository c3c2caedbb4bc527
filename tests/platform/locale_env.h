#pragma once
// Runs a test under another locale of the environment and puts the old one back afterwards.

#include <cstdlib>
#include <optional>
#include <string>

#ifdef _WIN32

#include <windows.h>

namespace terv::testsupport {

// Windows takes the regional format from the user's settings, not from the environment: a
// locale "is installed" when it is the one the user already has ("ru_RU.CP1251": Russian
// settings and the ANSI code page 1251), and switching to it changes nothing.
inline bool localeInstalled(const std::string& name) {
    wchar_t user[LOCALE_NAME_MAX_LENGTH] = {};
    if (GetUserDefaultLocaleName(user, LOCALE_NAME_MAX_LENGTH) <= 0) return false;
    std::string language;
    for (const wchar_t* c = user; *c; ++c) language += *c == L'-' ? '_' : static_cast<char>(*c);
    const std::string codeSet = name.substr(name.find('.') == std::string::npos ? name.size() : name.find('.') + 1);
    if (name.compare(0, language.size(), language) != 0) return false;
    if (codeSet == "UTF-8" || codeSet.empty()) return true;
    return codeSet == "CP" + std::to_string(GetACP());
}

class ScopedLocaleEnvironment {
public:
    explicit ScopedLocaleEnvironment(const std::string&) {}
};

}  // namespace terv::testsupport

#else

#include <locale.h>

namespace terv::testsupport {

inline bool localeInstalled(const std::string& name) {
    locale_t loc = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) return false;
    freelocale(loc);
    return true;
}

class ScopedLocaleEnvironment {
public:
    explicit ScopedLocaleEnvironment(const std::string& name) {
        for (const char* variable : kVariables) {
            const char* value = std::getenv(variable);
            saved_[index(variable)] = value ? std::optional<std::string>(value) : std::nullopt;
            unsetenv(variable);
        }
        setenv("LC_ALL", name.c_str(), 1);
    }
    ~ScopedLocaleEnvironment() {
        for (const char* variable : kVariables) {
            const auto& value = saved_[index(variable)];
            if (value) setenv(variable, value->c_str(), 1);
            else unsetenv(variable);
        }
    }
    ScopedLocaleEnvironment(const ScopedLocaleEnvironment&) = delete;
    ScopedLocaleEnvironment& operator=(const ScopedLocaleEnvironment&) = delete;

private:
    static constexpr const char* kVariables[] = {"LC_ALL", "LC_CTYPE", "LC_TIME", "LC_NUMERIC", "LANG"};
    static std::size_t index(const char* variable) {
        for (std::size_t i = 0; i < std::size(kVariables); ++i)
            if (std::string(kVariables[i]) == variable) return i;
        return 0;
    }
    std::optional<std::string> saved_[std::size(kVariables)];
};

}  // namespace terv::testsupport

#endif
