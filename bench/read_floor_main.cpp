// The floor of a whole checking run as a process of its own, started like terv-check and
// linked like it, so that the two compare from exec to exit:
//
//     terv_read_floor --members M1,M2,... WORKBOOK...   inflates those members of each .xlsx
//     terv_read_floor WORKBOOK...                       reads each file whole
//
// Prints nothing; exits 1 with a message when a workbook cannot be read.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "bench/read_floor.h"

int main(int argc, char** argv) {
    std::vector<std::string> members;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--members") == 0) {
        const std::string list = argv[2];
        for (std::size_t at = 0; at <= list.size();) {
            const std::size_t comma = std::min(list.find(',', at), list.size());
            if (comma > at) members.push_back(list.substr(at, comma - at));
            at = comma + 1;
        }
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: terv_read_floor [--members M1,M2,...] WORKBOOK...\n");
        return 2;
    }
    try {
        for (int i = first; i < argc; ++i) {
            if (members.empty()) terv::bench::readWholeFile(argv[i]);
            else terv::bench::inflateMembers(argv[i], members);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "terv_read_floor: %s\n", e.what());
        return 1;
    }
    return 0;
}
