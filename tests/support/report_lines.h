#pragma once
// A report's text as its lines, for tests that compare sections line by line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace terv::testsupport {

// Every line ends with CR LF; a text that does not is a failure of the test that reads it.
inline std::vector<std::string> reportLinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "the report must end with CR LF";
    return lines;
}

}  // namespace terv::testsupport
