#include "tests/formulas/differential_fixture.h"

#include <cmath>
#include <fstream>
#include <sstream>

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

}  // namespace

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

}  // namespace terv::formulas::testing
