#pragma once
// Every bound the workbook readers hold a file to, in one place. A file that goes past one is
// refused (FormatError::Kind::LimitExceeded) instead of costing memory or time it does not
// deserve. The grid of a sheet (kMaxRows × kMaxCols) belongs to the workbook model, workbook.h.

#include <cstddef>
#include <cstdint>

namespace terv::formats {

// The most cells one readRange returns, in either format: a rectangle is held whole in memory.
inline constexpr std::uint64_t kMaxRangeCells = std::uint64_t{1} << 22;
// The most text the cells of one range show, together: a cell may show a text stored once
// (a shared string, a repeated cell) any number of times, and whatever reads the range (a
// statement's result, the report) holds or writes every showing. The largest real form, a
// T_Check of 20,000 checks with 200-letter names, shows about 8 MiB in UTF-8; twice that
// still reads in a moment, while a hostile file of a few KiB can no longer fill gigabytes.
inline constexpr std::uint64_t kMaxRangeTextBytes = std::uint64_t{16} << 20;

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
// Attributes of one tag: the writers' busiest tags (a cell's, a style's, a sheet view's) carry
// about a dozen, and the document element of a part a few dozen namespace declarations. Far
// past that a tag is only there to cost: it is refused, not held.
inline constexpr std::size_t kMaxXmlAttributes = 512;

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
// All of it is shown by the range, so it may be no more than a range shows; counted as the
// runs are met, it is refused before they are laid out.
inline constexpr std::uint64_t kMaxRepeatedTextBytes = kMaxRangeTextBytes;

}  // namespace ods

// Statements run by SQLite: a user's --sql, the checking's own and the filters. What a form
// asks of them reads a few ranges once; what is refused past these only a hostile statement
// asks.
namespace statements {

// SQLite's virtual machine steps one statement may take, counted every kStepsPerTick. The
// checking's statements over the largest real T_Check take a few million; this many run a
// second on the machines the program runs on (a cross join of a few tables reaches it
// at once, and would otherwise run until killed).
inline constexpr std::uint64_t kMaxSteps = 200'000'000;
inline constexpr int kStepsPerTick = 10'000;
// The longest text or blob a statement may make (SQLite's length limit): the longest a
// range's cells may show together, and room for joining them.
inline constexpr int kMaxValueBytes = 32 << 20;
// The longest SQLite text of one statement, as translated: IN lists, BETWEEN and CASE repeat
// their first operand, so a short statement may translate long.
inline constexpr int kMaxStatementBytes = 16 << 20;
// IN lists, BETWEEN and CASE x WHEN repeat their first operand, so nesting them multiplies the
// translated text of one expression; past this a statement is refused before SQLite sees it.
inline constexpr std::size_t kMaxExpressionText = std::size_t{4} << 20;
// Columns of one table a statement reads: every result column comes with its kind, so a table
// may have at most half of SQLite's own limit of 2,000.
inline constexpr int kMaxTableColumns = 1000;
// What SQLite itself may allocate, together (its sorter, temporary tables, values). The
// ranges' cells live outside it, so a form's statements need a few MiB.
inline constexpr std::int64_t kMaxHeapBytes = std::int64_t{128} << 20;

}  // namespace statements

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
// Elements of one array a formula builds (SUMPRODUCT's ranges, an operator over two ranges),
// each held at once: a form's run over a few thousand rows is far below it.
inline constexpr std::uint64_t kMaxArrayCells = std::uint64_t{1} << 18;
// The work of computing formulas, counted in cells read (one each) and array elements built or
// computed (ten each, for what a value held in an array costs): one formula may spend this much,
// the biggest SUMPRODUCT over the largest arrays above a few times over; past it the formula is
// not computed and keeps its saved value. A text of 32 KB naming whole rows again and again
// asked a hundred million elements and took minutes.
inline constexpr std::uint64_t kMaxFormulaWork = 20'000'000;
// All the formulas of one workbook together: a form of thousands of sound formulas spends a
// small part of it; a file built to be slow stops within seconds, its remaining formulas not
// computed.
inline constexpr std::uint64_t kMaxWorkbookFormulaWork = 500'000'000;

}  // namespace formulas

}  // namespace terv::formats
