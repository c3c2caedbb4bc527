// Every formula of tests/formulas/differential/formulas.txt, computed by the engine over the same
// input cells, against the value LibreOffice computed for it: once read in the xlsx notation and
// once in OpenFormula as LibreOffice wrote it back.

#include <gtest/gtest.h>

#include "tests/formulas/differential_fixture.h"
#include "tests/formulas/memory_source.h"
#include "workbookdb/formulas/text_parsers.h"

namespace terv::formulas::testing {
namespace {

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

// What the reference scan must find: the references and names the parsed tree holds.
std::vector<ScannedReference> treeReferences(const Formula& f) {
    std::vector<ScannedReference> out;
    for (const Node& node : f.nodes()) {
        if (node.kind == NodeKind::Name && node.reference.sheet.kind == SheetKind::Same) out.push_back({{}, {}, f.text(node)});
        if (node.kind != NodeKind::Reference) continue;
        const Reference& r = node.reference;
        out.push_back({r.sheet.kind == SheetKind::Named ? f.text(r.sheet.name) : std::string_view(),
                       {r.first.row, r.first.col, r.last.row, r.last.col}, {}});
    }
    return out;
}

bool listed(const std::vector<ScannedReference>& list, const ScannedReference& ref) {
    for (const auto& r : list)
        if (r.sheet == ref.sheet && r.name == ref.name && (!ref.name.empty() || r.area == ref.area)) return true;
    return false;
}

// The cells a formula reaches are read before it is computed, from a scan of its text; a
// reference the scan missed would be read later, one sheet whole, so the scan must miss none.
TEST(ReferenceScan, FindsEveryReferenceTheTreeHoldsInEveryFixtureFormula) {
    std::size_t scanned = 0;
    std::vector<ScannedReference> refs;
    for (const Expected& e : fixture().formulas) {
        if (!scanXlsxReferences(e.xlsx, refs)) continue;
        ++scanned;
        const Formula tree = parseXlsxFormula(e.xlsx);
        for (const ScannedReference& wanted : treeReferences(tree))
            EXPECT_TRUE(listed(refs, wanted)) << e.xlsx << ": " << (wanted.name.empty() ? std::string(wanted.sheet) + "!" : std::string(wanted.name));
    }
    // The scan is meant for nearly every formula a form holds, not only for the plain ones.
    EXPECT_GT(scanned, fixture().formulas.size() * 9 / 10);
}

}  // namespace
}  // namespace terv::formulas::testing
