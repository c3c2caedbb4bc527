/*
 * Checks how visibleText turns control characters and Unicode line separators into readable
 * escapes while other text passes through. Each table row gives one input and its exact result in
 * both backslash modes; the single parameterised test compares both, then scans the results again
 * for anything that could still break a line.
 */
#include "checking/visible_text.h"

#include <gtest/gtest.h>

#include "tests/support/case_name.h"

#include <ostream>
#include <string>

namespace terv::checking {
namespace {

struct VisibleCase {
    const char* what;
    // A std::string because the NUL row needs an explicit length: built from a bare literal,
    // "a\0b" would end after the "a".
    std::string text;
    std::string kept;     // Backslashes::Kept
    // Differs from kept only where the input itself holds a backslash. Kept shows a line feed and
    // a typed backslash-n alike, as \n; Doubled shows the typed one as \\n, so the two stay
    // distinct.
    std::string doubled;  // Backslashes::Doubled
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in VisibleCase's namespace.
void PrintTo(const VisibleCase& c, std::ostream* out) { *out << c.what; }

class VisibleTextTest : public ::testing::TestWithParam<VisibleCase> {};

TEST_P(VisibleTextTest, ShowsEveryControlCharacterAndNothingElse) {
    const VisibleCase& c = GetParam();
    EXPECT_EQ(visibleText(c.text), c.kept);
    EXPECT_EQ(visibleText(c.text, Backslashes::Doubled), c.doubled);
    // Nothing that ends a line, in any reader's sense of it, is left.
    for (const std::string& shown : {visibleText(c.text), visibleText(c.text, Backslashes::Doubled)}) {
        // Unsigned matters: as a signed char the Cyrillic lead byte 0xD0 is -48 and would count as
        // below 0x20.
        for (unsigned char ch : shown) EXPECT_FALSE(ch < 0x20 || ch == 0x7F) << static_cast<int>(ch);
        // Sought as whole UTF-8 sequences: U+0085 is C2 85, so the lone 0x85 of the Windows-1251
        // row does not match.
        for (const char* separator : {"\u2028", "\u2029", "\u0085"}) EXPECT_EQ(shown.find(separator), std::string::npos);
    }
}

// GoogleTest requires unique test names, so caseName must give a different result for each row's
// what.
INSTANTIATE_TEST_SUITE_P(
    Texts, VisibleTextTest,
    ::testing::Values(
        VisibleCase{"plain Cyrillic", "Итог не сходится", "Итог не сходится", "Итог не сходится"},
        VisibleCase{"empty", "", "", ""},
        VisibleCase{"LF", "a\nb", "a\\nb", "a\\nb"},
        VisibleCase{"CR", "a\rb", "a\\rb", "a\\rb"},
        VisibleCase{"CR LF", "a\r\nb", "a\\r\\nb", "a\\r\\nb"},
        VisibleCase{"tab", "a\tb", "a\\tb", "a\\tb"},
        VisibleCase{"form feed and vertical tab", "\f\v", "\\u000c\\u000b", "\\u000c\\u000b"},
        VisibleCase{"NUL", std::string("a\0b", 3), "a\\u0000b", "a\\u0000b"},
        VisibleCase{"escape and unit separator", "\x1B\x1F", "\\u001b\\u001f", "\\u001b\\u001f"},
        VisibleCase{"DEL", "\x7F", "\\u007f", "\\u007f"},
        VisibleCase{"C1 next line U+0085", "a\u0085b", "a\\u0085b", "a\\u0085b"},
        VisibleCase{"C1 U+009F", "\u009F", "\\u009f", "\\u009f"},
        VisibleCase{"line separator U+2028", "a\u2028b", "a\\u2028b", "a\\u2028b"},
        VisibleCase{"paragraph separator U+2029", "a\u2029b", "a\\u2029b", "a\\u2029b"},
        VisibleCase{"no-break space and ellipsis stay", "1\u00A0000\u2026", "1\u00A0000\u2026", "1\u00A0000\u2026"},
        VisibleCase{"a Windows path", "C:\\Формы\\а.xls", "C:\\Формы\\а.xls", "C:\\\\Формы\\\\а.xls"},
        VisibleCase{"a backslash before n", "\\n", "\\n", "\\\\n"},
        // A file name in Windows-1251 is still that file's name: its bytes pass as they are,
        // 0x85 («…» there) included, which is no C1 character as a byte.
        VisibleCase{"bytes that are not UTF-8", "\xCF\xF0\x85\n", "\xCF\xF0\x85\\n", "\xCF\xF0\x85\\n"}),
    [](const ::testing::TestParamInfo<VisibleCase>& info) { return testsupport::caseName(info.param.what); });

}  // namespace
}  // namespace terv::checking
