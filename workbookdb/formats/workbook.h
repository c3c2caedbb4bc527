#pragma once
// One model for every workbook format: the readers (xlsx, BIFF) produce it, the database
// layer above consumes it and knows nothing of the bytes underneath.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace terv::formats {

enum class CellKind : std::uint8_t {
    Empty,     // no cell, a blank cell, or a text cell holding ""
    Text,      // text (UTF-8)
    Number,    // a plain number
    Boolean,   // TRUE / FALSE
    DateTime,  // a number shown with a date or time format; `number` is the automation date
    Error,     // an error value such as #N/A or #DIV/0!
};

// A cell's value in 16 bytes. A range is held as a grid of these, and a form's T_Check runs to
// a hundred thousand cells: a cell with a std::string of its own took three times as much,
// and every text an allocation. A text lies in its range's TextStore (or is a constant) and
// lives as long as the range.
class Cell {
public:
    Cell() = default;

    static Cell ofNumber(double value) { return Cell(CellKind::Number, value); }
    // `automationDate` as automationDate() below gives it.
    static Cell ofDateTime(double automationDate) { return Cell(CellKind::DateTime, automationDate); }
    static Cell ofBoolean(bool value) { return Cell(CellKind::Boolean, value ? 1 : 0); }
    // The text must outlive the cell. An empty text is no value: the cell is Empty.
    static Cell ofText(std::string_view kept) { return kept.empty() ? Cell() : Cell(CellKind::Text, kept); }
    // The error's name ("#N/A"), which must outlive the cell.
    static Cell ofError(std::string_view kept) { return Cell(CellKind::Error, kept); }

    // A reader's mark on a cell whose text comes later (a shared string, looked up once the
    // sheet has been read); `key` says which. It reads as Empty, and never outlives the read.
    static Cell awaitingText(std::uint32_t key) {
        Cell cell;
        cell.size_ = key;
        cell.awaiting_ = true;
        return cell;
    }
    bool awaits(std::uint32_t key) const { return awaiting_ && size_ == key; }

    CellKind kind() const { return kind_; }
    // Number and DateTime; 1 or 0 for Boolean; 0 for the others.
    double number() const { return holdsText() || kind_ == CellKind::Empty ? 0 : number_; }
    // Text; the error's name for Error; empty for the others.
    std::string_view text() const { return holdsText() ? std::string_view(text_, size_) : std::string_view(); }

private:
    Cell(CellKind kind, double number) : number_(number), kind_(kind) {}
    Cell(CellKind kind, std::string_view text) : text_(text.data()), size_(static_cast<std::uint32_t>(text.size())), kind_(kind) {}
    bool holdsText() const { return kind_ == CellKind::Text || kind_ == CellKind::Error; }

    union {
        double number_ = 0;
        const char* text_;
    };
    std::uint32_t size_ = 0;  // a cell's text is bounded far below 4 GiB (limits.h)
    CellKind kind_ = CellKind::Empty;
    bool awaiting_ = false;
};

static_assert(sizeof(void*) != 8 || sizeof(Cell) == 16, "a cell is meant to stay 16 bytes");

// The texts of one range's cells, kept in blocks that never move, so a cell may point into
// them and the range may be moved. Touched only as far as texts are kept.
class TextStore {
public:
    TextStore() = default;
    TextStore(TextStore&&) noexcept = default;
    TextStore& operator=(TextStore&&) noexcept = default;

    // A copy of `text` that lives as long as the store. Throws FormatError (LimitExceeded)
    // once the store would hold more than a range may show (limits.h).
    std::string_view keep(std::string_view text);
    // Room for a text of at most `size` bytes to be written in place, then kept by
    // keepWritten() with the size it came to: a conversion writes straight into the store.
    char* room(std::size_t size);
    std::string_view keepWritten(std::size_t size);

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;
    std::size_t left_ = 0;
    char* ownBlock_ = nullptr;  // the block room() last gave a long text, or null
    std::uint64_t kept_ = 0;    // bytes of all the texts kept
};

// Zero-based, inclusive on both ends.
struct CellRange {
    std::uint32_t firstRow = 0;
    std::uint32_t firstCol = 0;
    std::uint32_t lastRow = 0;
    std::uint32_t lastCol = 0;

    std::uint32_t rowCount() const { return lastRow - firstRow + 1; }
    std::uint32_t colCount() const { return lastCol - firstCol + 1; }
    friend bool operator==(const CellRange&, const CellRange&) = default;
};

// A workbook in the 1904 date system counts its serials this many days behind the 1900 system.
inline constexpr double kDays1904To1900 = 1462;

// The automation date (days since 1899-12-30) that shows the same moment as a spreadsheet's
// stored date serial. The 1900 system counts a 29 February 1900 that never was, so until it a
// serial runs one day behind the calendar (serial 1 is 1 January 1900, automation date 2); that
// missing day reads as 28 February, and from 1 March 1900 (serial 61) the two agree. A value
// under one day is a time of day alone in either system: a 1904 workbook shows 0,5 formatted
// as a time as 12:00:00, the same as a 1900 workbook does.
inline double automationDate(double serial, bool date1904) {
    if (serial < 1) return serial;
    if (date1904) return serial + kDays1904To1900;
    return serial < 60 ? serial + 1 : serial;
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
inline std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

inline constexpr std::uint32_t kMaxRows = 1'048'576;
inline constexpr std::uint32_t kMaxCols = 16'384;

// A workbook-level defined name that refers to one rectangle on one sheet of this workbook.
// Names scoped to a sheet, names pointing at other workbooks, at #REF! or at anything that is
// not a single rectangle are not listed.
struct DefinedName {
    std::string name;           // as stored in the workbook
    std::size_t sheetIndex = 0; // index into Workbook::sheetNames()
    CellRange range;
};

// How a formula's source is written: each notation has its own parser.
enum class FormulaNotation : std::uint8_t {
    XlsxText,     // an .xlsx <f>, without the "=": "SUM(A1:B2)", "Лист2!C3*2"
    OpenFormula,  // an .ods table:formula with its namespace prefix: "of:=SUM([.A1:.B2])"
    Biff8Tokens,  // an .xls parsed expression of Excel 97–2003: tokens, then their extra data
    Biff5Tokens,  // the same of Excel 5.0/95 (BIFF5/BIFF7), laid out differently
};

enum class FormulaShape : std::uint8_t {
    Single,  // the cell's own formula
    Shared,  // one formula written once for a block of cells; `origin` says where it was written
    Array,   // an array formula over `array`, kept at its top-left cell only
};

// A cell's formula. A cell stays 16 bytes: a range lists its formula cells beside the grid,
// few against its cells, and a formula's source lies in the range's TextStore.
struct CellFormula {
    std::uint32_t row = 0;  // the cell's place on its sheet, zero-based
    std::uint32_t col = 0;
    // The cell the source is written for; its relative references move by the distance from
    // there to the cell. It is the cell itself except for an .xlsx shared formula, whose text
    // is the one written in the block's first cell. BIFF tokens of a shared formula are written
    // relative to whichever cell computes them, and keep the cell itself here.
    std::uint32_t originRow = 0;
    std::uint32_t originCol = 0;
    CellRange array;  // the whole rectangle of an array formula; the cell alone otherwise
    // The text, or the BIFF token bytes followed by their extra data (array constants and the
    // like), `tokenBytes` of them tokens. Shared by the cells of a shared formula.
    std::string_view source;
    std::uint32_t tokenBytes = 0;  // source.size() for a text notation
    FormulaNotation notation = FormulaNotation::XlsxText;
    FormulaShape shape = FormulaShape::Single;
    // Whether the file keeps a value for the cell (the cell's value then is that one): a
    // workbook written by a script, or by a program that never calculated, has none.
    bool hasSavedValue = false;
};

// The cells of one rectangle, row-major: cells[(r - range.firstRow) * range.colCount() + (c - range.firstCol)].
struct RangeData {
    CellRange range;
    std::vector<Cell> cells;
    TextStore texts;  // what the cells' texts and the formulas' sources point into
    // The formula cells of the range, by row and then column, each place at most once. A range
    // whose side ends at the last cell holding a value still lists the formulas beyond it
    // that have no value (never calculated): the range reads as it always did, and whoever
    // computes formulas finds them.
    std::vector<CellFormula> formulas;

    const Cell& at(std::uint32_t rowOffset, std::uint32_t colOffset) const {
        return cells[static_cast<std::size_t>(rowOffset) * range.colCount() + colOffset];
    }
    // The formula of the cell at this place on the sheet (not an offset), or null.
    const CellFormula* formulaAt(std::uint32_t row, std::uint32_t col) const;
};

// A name a formula may use, as the workbook defines it: every name, also those that are not
// one rectangle (a constant, a formula, a union of areas, a sheet's own name).
struct FormulaName {
    std::string name;                 // as stored; a BIFF built-in name is its one-byte code
    std::optional<std::size_t> sheet; // the sheet whose own name it is, or none: the workbook's
    FormulaNotation notation = FormulaNotation::XlsxText;
    std::string source;               // the definition; BIFF: tokens then their extra data
    std::uint32_t tokenBytes = 0;
    bool builtIn = false;             // BIFF: Print_Area and the like
    // The cell the definition's relative parts are written for: A1 in .xlsx and .xls, the
    // base cell an .ods names.
    std::uint32_t baseRow = 0;
    std::uint32_t baseCol = 0;
};

// A BIFF 3-D reference names its sheets through the workbook's list of external sheets.
struct ExternalSheets {
    enum class Book : std::uint8_t {
        This,     // sheets of this workbook
        Other,    // another workbook's: never computed from here
        AddIns,   // the add-in functions' pseudo workbook (ptgNameX of an add-in function)
    };
    Book book = Book::This;
    // Indices into Workbook::sheetNames(), both inclusive; kNoSheet for a deleted sheet, or
    // one that is not a worksheet.
    std::int32_t firstSheet = 0;
    std::int32_t lastSheet = 0;
    static constexpr std::int32_t kNoSheet = -1;
};

// How a workbook's formulas compute texts and dates. An .ods file carries its own settings
// (LibreOffice's Tools ▸ Options ▸ Calc ▸ Calculate, saved with the document), and a file saved
// with other ones than these gets other values from the same formulas; .xlsx and .xls always
// compute as the values here say.
struct CalculationSettings {
    // Texts compared by =, <>, < and the like tell letter case apart ("abc"="ABC" is false, and
    // "a" sorts before "A"). The criteria of COUNTIF and the like, and the lookups, ignore case
    // all the same, as LibreOffice computes them.
    bool caseSensitive = false;
    // `*`, `?` and `~` in criteria, exact lookups and SEARCH.
    bool wildcards = true;
    // Criteria, exact lookups and SEARCH read their text as a regular expression. Never true
    // together with `wildcards`: a file that asks for both gets wildcards, as LibreOffice reads it.
    bool regularExpressions = false;
    // A criterion "=abc" or "<>abc", and an exact lookup, compares the whole cell; false: any
    // part of it ("abc" finds "xabcx").
    bool wholeCell = true;
    // Every value rounded as its cell's number format shows it before it is computed with.
    bool precisionAsShown = false;
    // Circular references computed by iteration, not an error.
    bool iterations = false;
    // The day the workbook's date serials count from, in days after 1899-12-30 (1462 for
    // 1904-01-01): a date reads as a number that many days smaller than the automation date.
    double nullDate = 0;
};

// What the parser of a workbook's formulas needs beyond the formula itself.
struct FormulaContext {
    // Every name, in the file's order: a BIFF formula names one by its position from 1.
    std::vector<FormulaName> names;
    // BIFF8: the EXTERNSHEET entries a 3-D reference indexes, through SUPBOOK. BIFF5: one
    // entry per EXTERNSHEET record, counted from 1 by a reference into another workbook.
    std::vector<ExternalSheets> externalSheets;
    // BIFF5: a 3-D reference into this workbook names its sheets by their position among all
    // the workbook's sheets (charts and modules too); this gives each position's index into
    // sheetNames(), or ExternalSheets::kNoSheet.
    std::vector<std::int32_t> sheetOfPosition;
    // BIFF5: the code page of the workbook's byte strings, those in formulas too.
    std::uint16_t codePage = 0;
    // How the formulas compute: .ods says in its content; the defaults for the other formats.
    CalculationSettings calculation;
};

// Whether a read keeps the formulas of its cells beside their values. A caller that wants the
// values alone (a table of the database, read again for every statement) is spared the cost.
enum class Formulas : std::uint8_t { Keep, Skip };

class Workbook {
public:
    virtual ~Workbook() = default;

    virtual const std::vector<std::string>& sheetNames() const = 0;
    virtual const std::vector<DefinedName>& definedNames() const = 0;

    // Reads one rectangle of a sheet and nothing beyond its last row. Without a rectangle,
    // reads the sheet's used area (from A1 to the last row and column holding a cell).
    // A rectangle that runs to the sheet's last row or column (whole columns $A:$C, whole
    // rows $1:$5) ends at the last row or column inside it that holds a value, so the
    // returned range may be smaller than the one asked for; it never starts elsewhere.
    // Throws FormatError when the sheet's data are damaged.
    //
    // The range keeps the formulas of its cells. Formulas reach cells outside any one range:
    // whoever computes them reads each sheet they reach once, without a rectangle (its used
    // area, formulas and all), and looks cells up there.
    virtual RangeData readRange(std::size_t sheetIndex, const std::optional<CellRange>& rect,
                                Formulas formulas = Formulas::Keep) = 0;

    // The names and external sheets the workbook's formulas go through.
    virtual const FormulaContext& formulaContext() const = 0;
};

// Chooses the reader by the file's content, never by its name.
// Throws FormatError with a message that says what is wrong with the file.
std::unique_ptr<Workbook> openWorkbook(const std::string& utf8Path);

// True when the file at the UTF-8 path begins as one of the formats openWorkbook tells apart (a
// compound file, a zip archive, an old Excel worksheet), whatever it is named; false when it
// cannot be read.
bool beginsAsWorkbook(const std::string& utf8Path);

}  // namespace terv::formats
