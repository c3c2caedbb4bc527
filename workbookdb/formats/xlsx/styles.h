#pragma once
// Which cell formats show numbers as dates or times.

#include "workbookdb/formats/xlsx/package.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace terv::formats::xlsx {

class Styles {
public:
    Styles() = default;
    static Styles load(const ZipPackage& package, const std::string& member);

    // Whether the cell format at this index (a cell's s="...") shows dates.
    bool isDateStyle(std::uint32_t styleIndex) const {
        return styleIndex < dateStyles_.size() && dateStyles_[styleIndex];
    }

private:
    std::vector<bool> dateStyles_;
};

}  // namespace terv::formats::xlsx
