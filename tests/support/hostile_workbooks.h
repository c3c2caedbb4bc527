#pragma once
// Small files built to cost much: each is a form the checking run would recognise, with one
// shape that made a few KiB of input take seconds, gigabytes or a report of hundreds of MiB.
// The tests run each through terv-check; the fuzzers take them as seeds, their crowded tags
// cut to fit the fuzzers' 32 KiB input; `terv_make_hostile` writes them for measuring.

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/zip_package.h"

namespace terv::testsupport {

struct HostileWorkbook {
    std::string fileName;        // with the extension that names its format
    std::vector<ZipMember> members;
    std::vector<std::string> messageParts;  // what the refusal must say
};

// A crowded tag as the measured file had it: a hundred thousand attributes, 230 KB of .xlsx,
// once 21 s of comparing each name with every earlier one.
inline constexpr int kCrowdedTagAttributes = 100'000;
// As many as keep a crowded workbook within the fuzzers' input, still far past the bound.
inline constexpr int kSeedTagAttributes = 3'000;

// `attributes` in each crowded tag.
std::vector<HostileWorkbook> hostileWorkbooks(int attributes = kCrowdedTagAttributes);

// Statements that ask SQLite for unbounded work or for what the dialect has not, each with
// what its refusal must say. They run against a form (Data_Adr, T_Check) of a few dozen rows.
struct HostileStatement {
    std::string label;  // a readable name, for a parameterised test
    std::string sql;
    std::string messagePart;
};

std::vector<HostileStatement> hostileStatements();

// The form they run against, written by libxlsxwriter: thirty checks, enough for a join of a
// few copies of T_Check to run for hours.
void writeStatementForm(const std::filesystem::path& path);

// Parameterised tests name a case by these, never by its bytes.
inline void PrintTo(const HostileWorkbook& workbook, std::ostream* out) { *out << workbook.fileName; }
inline void PrintTo(const HostileStatement& statement, std::ostream* out) { *out << statement.label; }

void writeHostileWorkbook(const std::filesystem::path& folder, const HostileWorkbook& workbook);

}  // namespace terv::testsupport
