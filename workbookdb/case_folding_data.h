#pragma once
// The generated simple case-folding table (case_folding_data.cpp).

#include <cstddef>
#include <cstdint>

namespace terv::workbookdb::detail {

struct CaseFoldingPair {
    std::uint32_t from;
    std::uint32_t to;
};

extern const CaseFoldingPair kCaseFoldingPairs[];
extern const std::size_t kCaseFoldingPairCount;

}  // namespace terv::workbookdb::detail
