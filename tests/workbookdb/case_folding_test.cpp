/*
 * Checks the folding of letter case in UTF-8 text, the comparisons that ignore case, and the
 * generator of the folding table. The generator is run on the Unicode text file and its output
 * must equal the committed source byte for byte, so a change to either side calls for regenerating
 * that source. Short made-up inputs then show which entries the generator keeps and which inputs
 * it refuses with CaseFoldingSyntaxError. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "workbookdb/case_folding.h"
#include "workbookdb/tools/case_folding_gen.h"

namespace terv::workbookdb {
namespace {

// The name becomes part of the test's name, so it may hold only letters, digits and underscores
// and must be unique in the suite.
struct FoldCase {
    const char* name;
    std::string text;
    std::string folded;
};
void PrintTo(const FoldCase& c, std::ostream* os) { *os << c.name; }

class FoldTest : public ::testing::TestWithParam<FoldCase> {};

// One code point gives one code point, but the byte length may change: the Kelvin sign U+212A
// takes three bytes and folds to the single byte "k". Code that folds in place must not count on
// equal lengths.
TEST_P(FoldTest, FoldsOneCodePointToOne) { EXPECT_EQ(foldCase(GetParam().text), GetParam().folded); }

INSTANTIATE_TEST_SUITE_P(
    Scripts, FoldTest,
    ::testing::Values(FoldCase{"latin", "ID_Element", "id_element"},
                      FoldCase{"cyrillic", "ДАННЫЕ Ёлка", "данные ёлка"},
                      FoldCase{"cyrillic_extended", "ЇҐЄ", "їґє"},
                      FoldCase{"greek_final_sigma", "ΣΊΣΥΦΟΣ ς", "σίσυφοσ σ"},
                      // Simple folding only: ß stays (full folding would give "ss"), capital ẞ folds to ß.
                      FoldCase{"sharp_s", "Straße ẞ", "straße ß"},
                      // Turkic dotted I has only full and Turkic foldings: it stays as it is.
                      FoldCase{"dotted_capital_i", "İ", "İ"},
                      FoldCase{"kelvin_sign", "\u212A", "k"},
                      FoldCase{"titlecase_digraph", "ǅ", "ǆ"},
                      FoldCase{"fullwidth", "ＡＢ", "ａｂ"},
                      FoldCase{"four_byte_deseret", "\U00010400", "\U00010428"},
                      FoldCase{"digits_and_marks", "2024-№5", "2024-№5"},
                      // Bytes that are no UTF-8 come back unchanged, nothing is dropped.
                      FoldCase{"malformed_bytes", "A\xFF\xC3Б\xE2\x82", "a\xFF\xC3б\xE2\x82"},
                      FoldCase{"empty", "", ""}),
    [](const ::testing::TestParamInfo<FoldCase>& info) { return std::string(info.param.name); });

TEST(CompareIgnoreCase, EqualWhenOnlyLetterCaseDiffers) {
    EXPECT_TRUE(equalsIgnoreCase("Data_Adr", "DATA_ADR"));
    EXPECT_TRUE(equalsIgnoreCase("Контроль Данных", "КОНТРОЛЬ данных"));
    // Simple folding leaves ß alone, so "strasse" with seven letters is compared with "straße"
    // with six.
    EXPECT_FALSE(equalsIgnoreCase("STRASSE", "straße"));
    EXPECT_FALSE(equalsIgnoreCase("Name", "Name "));
    EXPECT_FALSE(equalsIgnoreCase("е", "ё"));
}

TEST(CompareIgnoreCase, OrdersByFoldedCodePoints) {
    const struct {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"apple", "Banana", -1}, {"Ёлка", "ёлка", 0}, {"абрикос", "ЯБЛОКО", -1}, {"ЯБЛОКО", "ёлка", -1},  // U+044F before U+0451
        {"z", "а", -1},          {"ab", "abc", -1},   {"ABC", "ab", 1},         {"", "", 0},
        {"\xFF", "я", 1},  // a stray byte sorts after every character
    };
    for (const auto& c : cases) {
        const int r = compareIgnoreCase(c.a, c.b);
        // Reduces any result to -1, 0 or 1, since only the sign is promised: 7 gives 1 - 0 = 1,
        // and -3 gives 0 - 1 = -1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign; a sort relying on this order needs that.
        const int back = compareIgnoreCase(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " vs " << c.a;
    }
}

// Binary mode keeps line ends as they are on disk. A file that cannot be opened gives an empty
// string, so a missing data file fails the comparison below.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(CaseFoldingTable, IsWhatTheGeneratorMakesOfCaseFoldingTxt) {
    std::ifstream source(TERV_CASE_FOLDING_TXT, std::ios::binary);
    if (!source) GTEST_SKIP() << TERV_CASE_FOLDING_TXT << " is not here (Debian package unicode-data)";
    const std::string generated = tools::generateCaseFoldingSource(source);
    // Compared inside EXPECT_TRUE, so a mismatch prints the hint and not two whole source files.
    EXPECT_TRUE(generated == readFile(TERV_CASE_FOLDING_DATA))
        << "workbookdb/case_folding_data.cpp is out of date: cmake --build <build> --target regenerate-case-folding";
}

TEST(CaseFoldingGenerator, KeepsCommonAndSimpleEntriesOnly) {
    std::istringstream in(
        "# CaseFolding-99.0.0.txt\n"
        "# comment\n"
        "\n"
        "0041; C; 0061; # LATIN CAPITAL LETTER A\n"
        "00DF; F; 0073 0073; # LATIN SMALL LETTER SHARP S\n"
        "0130; T; 0069; # LATIN CAPITAL LETTER I WITH DOT ABOVE\n"
        "1E9E; S; 00DF; # LATIN CAPITAL LETTER SHARP S\n"
        "0410; C; 0430; # CYRILLIC CAPITAL LETTER A\n");
    const std::string out = tools::generateCaseFoldingSource(in);
    EXPECT_NE(out.find("from CaseFolding-99.0.0.txt"), std::string::npos);
    // The entries come out in order of code point, not of input: 1E9E stands before 0410 above but
    // after it here.
    EXPECT_NE(out.find("{0x0041, 0x0061}, {0x0410, 0x0430}, {0x1E9E, 0x00DF},"), std::string::npos) << out;
    // The T entry and the F entry must leave no trace, neither as a source nor as a target.
    EXPECT_EQ(out.find("0x0130"), std::string::npos);
    EXPECT_EQ(out.find("0x0073"), std::string::npos);
}

TEST(CaseFoldingGenerator, RefusesWhatIsNotCaseFoldingTxt) {
    // Each input has a single fault, so each refusal is tested on its own. A text without entries
    // counts as a fault too, and a code point folded twice is refused even when the statuses
    // differ.
    const char* const inputs[] = {
        "0041; C; 0061 0062; # two code points in a C entry\n",
        "0041; X; 0061; # unknown status\n",
        "0041 C 0061\n",
        "0041; C; 0061;\n0041; S; 0062;\n",  // folded twice
        "# nothing but comments\n",
        "110000; C; 0061;\n",  // beyond Unicode
    };
    for (const char* text : inputs) {
        std::istringstream in(text);
        EXPECT_THROW(tools::generateCaseFoldingSource(in), tools::CaseFoldingSyntaxError) << text;
    }
}

}  // namespace
}  // namespace terv::workbookdb
