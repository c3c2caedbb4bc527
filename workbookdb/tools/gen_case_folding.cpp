// gen_case_folding CaseFolding.txt OUTPUT.cpp — writes the case-folding table foldCase uses.
#include <fstream>
#include <iostream>

#include "workbookdb/tools/case_folding_gen.h"

// Reads the input file, builds the generated source in memory and writes it to the output,
// returning 2 for wrong usage and 1 for a failure. The output is opened after generation succeeds,
// so malformed input does not truncate an existing table.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: gen_case_folding CaseFolding.txt OUTPUT.cpp\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "gen_case_folding: cannot read " << argv[1] << '\n';
        return 1;
    }
    try {
        const std::string source = terv::workbookdb::tools::generateCaseFoldingSource(in);
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out << source;
        // Closing flushes the buffer, so the check below also catches a write that fails late.
        out.close();
        if (!out) {
            std::cerr << "gen_case_folding: cannot write " << argv[2] << '\n';
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "gen_case_folding: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
