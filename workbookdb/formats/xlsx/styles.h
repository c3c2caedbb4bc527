#pragma once
// Which cell formats show numbers as dates or times.

#include "workbookdb/formats/xlsx/package.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace terv::formats::xlsx {

// The built-in formats that show dates or times: 14–22 and 45–47 everywhere, and 27–36 and
// 50–58, which only East-Asian editions define and define as dates. A workbook that carries
// one of the latter ids was made where they exist, so they count as dates here too.
bool isBuiltinDateFormat(std::uint32_t id);

// A custom format code shows a date or time when it holds a date/time token (d, m, y, h, s,
// e, the elapsed [h] [m] [s], AM/PM) outside quoted text, brackets, "\x" escapes, "_x" spaces
// and "*x" fills. "General" and scientific exponents ("0.0E+00") are not tokens.
bool isDateFormatCode(std::string_view code);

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
