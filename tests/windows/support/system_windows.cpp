#include "tests/support/system.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdlib>
#include <filesystem>

#include "platform/paths.h"

namespace terv::testsupport {

void setEnvironmentVariable(const std::string& name, const std::optional<std::string>& value) {
    // An empty value removes the variable.
    _putenv_s(name.c_str(), value ? value->c_str() : "");
}

// Windows takes the regional format from the user's settings, not from the environment: a
// locale "is installed" when it is the one the user already has ("ru_RU.CP1251": Russian
// settings and the ANSI code page 1251), and switching to it changes nothing.
bool localeInstalled(const std::string& name) {
    wchar_t user[LOCALE_NAME_MAX_LENGTH] = {};
    if (GetUserDefaultLocaleName(user, LOCALE_NAME_MAX_LENGTH) <= 0) return false;
    std::string language;
    for (const wchar_t* c = user; *c; ++c) language += *c == L'-' ? '_' : static_cast<char>(*c);
    const std::string codeSet = name.substr(name.find('.') == std::string::npos ? name.size() : name.find('.') + 1);
    if (name.compare(0, language.size(), language) != 0) return false;
    if (codeSet == "UTF-8" || codeSet.empty()) return true;
    return codeSet == "CP" + std::to_string(GetACP());
}

bool environmentChoosesLocale() { return false; }

// The paths and arguments the tests pass hold no double quotes.
std::string shellQuoted(const std::string& argument) { return "\"" + argument + "\""; }

int runShellCommand(const std::string& command) {
    // cmd /c drops the first and the last quote of a line that holds more than two: the whole
    // line is quoted once more so that the program's own quotes stay.
    return _wsystem(platform::toNativePath("\"" + command + "\"").c_str());
}

std::string fromAnsiCodePage(const std::string& bytes) {
    if (bytes.empty()) return bytes;
    const int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
    return platform::fromNativePath(std::filesystem::path(wide));
}

}  // namespace terv::testsupport
