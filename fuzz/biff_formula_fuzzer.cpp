// Any bytes as the parsed expression of an .xls formula: a header (the notation, how many of
// the bytes are tokens, the formula's own cell), then the tokens and their extra data. The
// parser must give a tree whose every child exists, or a formula that is not computable; the
// scan of the same bytes must list every reference and name of the tree, and follow every
// formula the tree computes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tests/formulas/biff_scan_promise.h"
#include "workbookdb/formats/limits.h"
#include "workbookdb/formulas/biff_formula_parser.h"

namespace {

// Two sheets and a chart between them (BIFF5 positions), names of the workbook, of a sheet and
// a built-in one, external sheets of this workbook (one span written backwards, one deleted
// sheet), another one and the add-ins.
terv::formats::FormulaContext makeContext() {
    using terv::formats::ExternalSheets;
    using terv::formats::FormulaName;
    using terv::formats::FormulaNotation;
    terv::formats::FormulaContext c;
    c.names.push_back(FormulaName{"Rate", std::nullopt, FormulaNotation::Biff8Tokens, "\x1E\x01\x00", 3, false});
    c.names.push_back(FormulaName{"Local", std::size_t{1}, FormulaNotation::Biff8Tokens, {}, 0, false});
    c.names.push_back(FormulaName{"\x06", std::nullopt, FormulaNotation::Biff8Tokens, {}, 0, true});
    c.externalSheets = {{ExternalSheets::Book::This, 0, 0}, {ExternalSheets::Book::This, 0, 1},
                        {ExternalSheets::Book::Other, ExternalSheets::kNoSheet, ExternalSheets::kNoSheet},
                        {ExternalSheets::Book::AddIns, ExternalSheets::kNoSheet, ExternalSheets::kNoSheet},
                        {ExternalSheets::Book::This, 1, 0}, {ExternalSheets::Book::This, ExternalSheets::kNoSheet, ExternalSheets::kNoSheet}};
    c.sheetOfPosition = {0, ExternalSheets::kNoSheet, 1};
    c.codePage = 1251;
    return c;
}

void checkTree(const terv::formulas::Formula& f) {
    using namespace terv::formulas;
    if (!f.computable()) {
        if (f.why().empty()) terv::fuzz::broken("a formula that is not computable says why");
        return;
    }
    if (f.empty() || f.root() >= f.nodeCount()) terv::fuzz::broken("a computable formula has a root");
    if (!f.wellFormed()) terv::fuzz::broken("the tree is one the evaluator takes");
    if (f.depth() > static_cast<std::uint32_t>(terv::formats::formulas::kMaxFormulaDepth)) terv::fuzz::broken("the tree is within the depth bound");
    for (std::size_t i = 0; i < f.nodeCount(); ++i) {
        const Node& n = f.node(static_cast<NodeId>(i));
        for (const NodeId child : f.children(n))
            if (child >= i) terv::fuzz::broken("a node's children come before it");
        if (n.kind == NodeKind::Array && std::size_t{n.arrayRows} * n.arrayCols != n.childCount)
            terv::fuzz::broken("an array holds rows × columns values");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const terv::formats::FormulaContext context = makeContext();
    if (size < 6) return 0;
    terv::formulas::BiffFormulaSource source;
    source.biff5 = (data[0] & 1) != 0;
    source.tokenBytes = static_cast<std::uint32_t>(data[1] | data[2] << 8);
    source.row = static_cast<std::uint32_t>(data[3] | data[4] << 8);
    source.col = data[5];
    // A buffer of the input's own size: a read past its end is the sanitizer's to see.
    const std::string bytes(reinterpret_cast<const char*>(data + 6), size - 6);
    source.bytes = bytes;
    const terv::formulas::Formula tree = terv::formulas::parseBiffFormula(source, context);
    checkTree(tree);
    static std::vector<terv::formulas::BiffScannedReference> scanned;
    const bool followed = terv::formulas::scanBiffReferences(source, context, scanned);
    if (!followed) {
        if (tree.computable()) terv::fuzz::broken("the scan follows every formula the tree computes");
        return 0;
    }
    for (const auto& r : scanned)
        if (r.area.firstRow > r.area.lastRow || r.area.firstCol > r.area.lastCol || r.area.lastRow >= terv::formats::kMaxRows ||
            r.area.lastCol >= terv::formats::kMaxCols || r.firstSheet > r.lastSheet)
            terv::fuzz::broken("a scanned area lies in the grid, its corners and sheets in order");
    if (const std::string missed = terv::formulas::testsupport::missedByScan(scanned, tree); !missed.empty())
        terv::fuzz::broken("the scan lists every reference of the tree; it missed " + missed);
    if (tree.computable() && !terv::formulas::testsupport::sameAsTree(scanned, tree))
        terv::fuzz::broken("the scan of a formula the tree computes lists just what the tree holds");
    return 0;
}
