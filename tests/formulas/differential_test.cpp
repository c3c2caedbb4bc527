// Every formula of tests/formulas/differential/formulas.txt, computed by the engine over the same
// input cells, against the value LibreOffice computed for it: once read in the xlsx notation and
// once in OpenFormula as LibreOffice wrote it back.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "tests/formulas/memory_source.h"

namespace terv::formulas::testing {
namespace {

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\t') {
            out.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            char e = line[++i];
            out.back() += e == 't' ? '\t' : (e == 'n' ? '\n' : e);
        } else {
            out.back() += c;
        }
    }
    return out;
}

struct Expected {
    std::size_t sheet;
    std::string cell;
    std::string xlsx;
    std::string open;
    std::string kind;
    std::string value;
};

struct Fixture {
    std::vector<std::string> sheets;
    std::vector<std::vector<std::string>> names, values;
    std::vector<Expected> formulas;
};

const Fixture& fixture() {
    static const Fixture f = [] {
        Fixture f;
        std::ifstream in(TERV_FORMULA_FIXTURE);
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            auto v = fields(line);
            if (v[0] == "sheet") f.sheets.push_back(v[2]);
            else if (v[0] == "name") f.names.push_back(v);
            else if (v[0] == "value") f.values.push_back(v);
            else if (v[0] == "formula") f.formulas.push_back({std::stoul(v[1]), v[2], v[3], v[4], v[5], v.size() > 6 ? v[6] : ""});
        }
        return f;
    }();
    return f;
}

// LibreOffice's own errors: Err:502 (an invalid argument) and Err:504 (a wrong parameter) stand
// where the other suites give #VALUE!, #NUM! or #REF!, so any error but #N/A matches them.
bool errorMatches(const std::string& expected, const Value& got) {
    if (got.kind != ValueKind::Error) return false;
    if (expected.starts_with("Err:")) return got.error != ErrorKind::NA;
    return errorText(got.error) == expected;
}

std::string describe(const Value& v) {
    switch (v.kind) {
    case ValueKind::Number: {
        std::ostringstream s;
        s.precision(17);
        s << "number " << v.number;
        return s.str();
    }
    case ValueKind::Text: return "text \"" + v.text + "\"";
    case ValueKind::Boolean: return v.number != 0 ? "TRUE" : "FALSE";
    case ValueKind::Error: return "error " + std::string(errorText(v.error));
    case ValueKind::Empty: return "empty";
    default: return "reference";
    }
}

std::optional<std::string> difference(const Expected& e, const CellResult& r) {
    const Value& v = r.value;
    if (!r.computed) return "not computed: " + r.why;
    bool same = false;
    if (e.kind == "n") {
        double x = std::strtod(e.value.c_str(), nullptr);
        same = v.kind == ValueKind::Number && (v.number == x || std::fabs(v.number - x) <= 1e-12 * std::max(std::fabs(x), std::fabs(v.number)));
    } else if (e.kind == "s") {
        same = v.kind == ValueKind::Text && v.text == e.value;
    } else if (e.kind == "b") {
        // A boolean is a number in a boolean format to LibreOffice, and MIN or MAX over
        // booleans keeps the format: such a number is the same value.
        same = (v.kind == ValueKind::Boolean || v.kind == ValueKind::Number) && v.number == (e.value == "1" ? 1 : 0);
    } else if (e.kind == "e") {
        same = errorMatches(e.value, v);
    }
    if (same) return std::nullopt;
    return "LibreOffice " + e.kind + " \"" + e.value + "\", engine " + describe(v);
}

class Differential : public ::testing::TestWithParam<bool> {};

TEST_P(Differential, EveryFormulaGivesLibreOfficesValue) {
    const bool openFormula = GetParam();
    const Fixture& f = fixture();
    ASSERT_GT(f.formulas.size(), 900u) << "the fixture is missing or cut short";
    MemorySource source(f.sheets);
    for (const auto& v : f.values) {
        std::size_t sheet = std::stoul(v[1]);
        if (v[3] == "n") source.number(sheet, v[2], std::strtod(v[4].c_str(), nullptr));
        else if (v[3] == "s") source.text(sheet, v[2], v[4]);
        else if (v[3] == "b") source.boolean(sheet, v[2], v[4] == "1");
    }
    for (const auto& n : f.names) {
        const std::optional<std::size_t> sheet = n[2] == "-" ? std::nullopt : std::optional<std::size_t>(std::stoul(n[2]));
        if (!openFormula) {
            source.nameFormula(n[1], sheet, n[3]);
            continue;
        }
        // The base cell as LibreOffice writes it: "$Данные.$A$1".
        std::string base = n[5].substr(n[5].rfind('.') + 1);
        std::erase(base, '$');
        source.nameFormula(n[1], sheet, n[4], base);
    }
    for (const Expected& e : f.formulas) source.formula(e.sheet, e.cell, openFormula ? e.open : e.xlsx);

    EvaluatorOptions options;
    options.decimalSeparator = ',';  // LibreOffice made the fixture in the Russian locale
    Evaluator evaluator(source, options);
    std::size_t differences = 0;
    for (const Expected& e : f.formulas) {
        auto [row, col] = cellAddress(e.cell);
        const CellResult& r = evaluator.cell(e.sheet, row, col);
        if (auto d = difference(e, r)) {
            ++differences;
            ADD_FAILURE() << f.sheets[e.sheet] << "!" << e.cell << " " << (openFormula ? e.open : e.xlsx) << ": " << *d;
        }
    }
    std::cout << "compared " << f.formulas.size() << " formula cells, " << differences << " differences\n";
}

INSTANTIATE_TEST_SUITE_P(Notations, Differential, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("OpenFormula") : std::string("Xlsx"); });

}  // namespace
}  // namespace terv::formulas::testing
