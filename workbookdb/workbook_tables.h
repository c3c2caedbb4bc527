#pragma once
// How a statement's table names find their cells, and how a range's first row names its columns.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/locale_settings.h"
#include "workbookdb/formats/workbook.h"

namespace terv::workbookdb {

struct TableLocation {
    std::size_t sheetIndex = 0;
    std::optional<formats::CellRange> rect;  // none: the sheet's used area
    std::string key;                         // equal for every spelling of the same table
};

// A table is a workbook-level defined name (letter case ignored, any script), or a sheet:
// "Sheet1$" for its used area, "Sheet1$A1:C20" (or "$A$1:$C$20", or one cell "B2") for a
// rectangle; the sheet name ignores letter case and may stand in single quotes
// ("'Лист 1'$"). Throws DatabaseError «Таблица "X" не найдена в книге» otherwise.
TableLocation locateTable(const formats::Workbook& workbook, std::string_view name);

// "B3" or "$B$3" → zero-based (row, column); nullopt when it is no cell of a sheet.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parseCellReference(std::string_view a1);

// Column names from the range's first row: the cell's text (numbers, dates and booleans as
// they print); "." becomes "#" because a dot separates a table from its column. A blank
// header is F1, F2, … by its position in the range. A name met again (letter case ignored)
// gets the smallest number after it that makes it unique and is not another header of the
// range: Name, Name → Name, Name1; Name, Name, Name1 → Name, Name2, Name1.
std::vector<std::string> headerColumnNames(const formats::RangeData& range, const platform::LocaleSettings& locale);

}  // namespace terv::workbookdb
