#pragma once
// Every bound the workbook readers hold a file to, in one place. A file that goes past one is
// refused (FormatError::Kind::LimitExceeded) instead of costing memory or time it does not
// deserve. The grid of a sheet (kMaxRows × kMaxCols) belongs to the workbook model, workbook.h.

#include <cstddef>
#include <cstdint>

namespace terv::formats {

// The most cells one readRange returns, in either format: a rectangle is held whole in memory.
inline constexpr std::uint64_t kMaxRangeCells = std::uint64_t{1} << 22;

namespace xlsx {

// The zip container: inflated bytes of one member; the compression ratio (inflated :
// compressed) a member may not exceed, checked only once it has inflated past a few MiB.
inline constexpr std::uint64_t kMaxMemberSize = std::uint64_t{256} << 20;
inline constexpr std::uint64_t kRatioCheckedAbove = std::uint64_t{4} << 20;
inline constexpr std::uint64_t kMaxCompressionRatio = 200;
// The zip container's central directory, held whole while the package is open: a workbook's
// takes a few KiB.
inline constexpr std::uint64_t kMaxDirectoryBytes = std::uint64_t{64} << 20;

// XML: elements nested deeper are refused; one tag (or the XML declaration) is held whole
// while it is read.
inline constexpr int kMaxXmlDepth = 256;
inline constexpr std::size_t kMaxXmlTagBytes = std::size_t{4} << 20;

// Longest text one string may hold: a cell takes at most 32,767 characters, each at most
// four bytes, with room to spare for escapes.
inline constexpr std::size_t kMaxStringBytes = std::size_t{1} << 20;

}  // namespace xlsx

namespace biff {

// The largest file the BIFF reader takes in: well above any Excel 97–2003 form.
inline constexpr std::uint64_t kMaxFileBytes = std::uint64_t{512} << 20;

// The longest record held at once, its CONTINUE pieces included. Only the shared string table
// grows longer in real workbooks, and it is never held: its strings are read in place.
inline constexpr std::uint64_t kMaxHeldRecordBytes = std::uint64_t{16} << 20;

}  // namespace biff

namespace ods {

// content.xml declares the sheets and names before any read; all it declares is kept at once.
// The bytes of the sheet names, range names and their addresses kept, together.
inline constexpr std::uint64_t kMaxStructureBytes = std::uint64_t{16} << 20;

// One cell stands for a run of cells when it is repeated (table:number-columns-repeated,
// table:number-rows-repeated): the text a read lays out in every cell of such runs, together.
inline constexpr std::uint64_t kMaxRepeatedTextBytes = std::uint64_t{256} << 20;

}  // namespace ods

namespace formulas {

// A formula's text: Excel stores at most 8,192 characters, each at most four bytes in UTF-8;
// a longer one is not computed (the cell keeps the value saved in the file).
inline constexpr std::size_t kMaxFormulaBytes = 32 * 1024;
// Nesting of parentheses, function calls and operators: the parser and the evaluator recurse
// once per level, and Excel itself allows 64 nested functions.
inline constexpr int kMaxFormulaDepth = 256;
// Nodes of one formula's tree: a formula of 8,192 characters cannot hold more than a few
// thousand, and the evaluator walks every one.
inline constexpr std::size_t kMaxFormulaNodes = 16 * 1024;
// Cells one evaluation may run through in ranges (SUMIF over whole columns of a sheet that is
// not full): a check formula reads a few thousand, a hostile one must not read forever.
inline constexpr std::uint64_t kMaxCellsVisited = std::uint64_t{1} << 26;

}  // namespace formulas

}  // namespace terv::formats
