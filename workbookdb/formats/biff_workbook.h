#pragma once
// The BIFF reader's entry point for a file already in memory; openBiffWorkbook reads the file
// and comes here. Tests use it to feed damaged variants without writing them to disk.

#include "workbookdb/formats/workbook.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace terv::formats {

// The largest rectangle readRange builds: its cells are held densely in memory.
inline constexpr std::size_t kMaxBiffRangeCells = std::size_t{1} << 22;

// The largest file the BIFF reader takes in: well above any Excel 97–2003 form.
inline constexpr std::uint64_t kMaxBiffFileBytes = std::uint64_t{512} << 20;

std::unique_ptr<Workbook> openBiffWorkbookBytes(std::vector<std::uint8_t> fileBytes);

}  // namespace terv::formats
