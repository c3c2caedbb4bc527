#pragma once
// What the report-file tests of every system share: the message a failure carries, and the
// table-driven test of paths that cannot be opened (each system adds its own cases).

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

#include "platform/text_file.h"
#include "tests/support/temp_dir.h"

namespace terv::platform::texttest {

using testsupport::TempDir;

inline std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const FileError& e) {
        return e.what();
    }
    return "(no error)";
}

inline void writeLines(const std::string& path, AnsiTextFile::Mode mode, std::initializer_list<std::string> lines) {
    AnsiTextFile file(path, mode);
    for (const auto& line : lines) file.writeLine(line);
    file.close();
}

struct OpenFailureCase {
    const char* what;
    std::function<std::string(const TempDir&)> prepare;  // returns the path to open
    AnsiTextFile::Mode mode;
    const char* reason;
};
inline void PrintTo(const OpenFailureCase& c, std::ostream* os) { *os << c.what; }

class OpenFailureTest : public ::testing::TestWithParam<OpenFailureCase> {};

}  // namespace terv::platform::texttest
