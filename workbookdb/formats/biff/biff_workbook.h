#pragma once
// The workbook read from a BIFF stream (Excel 97–2003, and Excel 5.0/95): what it learns once
// from the globals substream (biff/globals.cpp: sheets, defined names, their formula context,
// the shared strings' place and the date formats), and the scan of a sheet for a range
// (biff/workbook.cpp). Only those two files include this.


#include "workbookdb/formats/biff/code_page.h"
#include "workbookdb/formats/biff/little_endian.h"
#include "workbookdb/formats/number_format.h"
#include "workbookdb/formats/biff/records.h"
#include "workbookdb/formats/biff/strings.h"
#include "workbookdb/formats/biff/compound_file.h"
#include "workbookdb/formats/format_error.h"
#include "workbookdb/formats/limits.h"
#include "workbookdb/formats/range_assembly.h"
#include "workbookdb/formats/workbook_file.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

namespace terv::formats::biff {

inline constexpr std::uint16_t kBiff8 = 0x0600;
inline constexpr std::uint16_t kBiff5 = 0x0500;  // Excel 5.0 and Excel 95 (BIFF7) alike
inline constexpr std::uint16_t kGlobalsSubstream = 0x0005;
inline constexpr std::uint16_t kWorksheetSubstream = 0x0010;
inline constexpr std::uint8_t kWorksheetType = 0;  // in BOUNDSHEET; charts, macro sheets and modules are not listed
inline constexpr std::uint32_t kBiff8Rows = 65536;
inline constexpr std::uint32_t kBiff8Cols = 256;
inline constexpr std::uint32_t kBiff5Rows = 16384;  // Excel 5.0/95's sheet; its columns are those of BIFF8
inline constexpr std::uint32_t kWholeSheet = 0xFFFFFFFF;  // as the last row wanted: read to the end

// NAME flags
inline constexpr std::uint16_t kNameBuiltIn = 0x0020;
// SUPBOOK's character count when the record stands for this workbook itself
inline constexpr std::uint16_t kSelfReference = 0x0401;
// ... and when it stands for the add-in functions
inline constexpr std::uint16_t kAddInReference = 0x3A01;

[[noreturn]] inline void damaged(const std::string& what) {
    throw FormatError(FormatError::Kind::Damaged, "книга повреждена: " + what);
}

[[noreturn]] inline void encrypted() { throw FormatError(FormatError::Kind::Encrypted, "книга защищена паролем"); }

inline std::string inQuotes(const std::string& name) { return "«" + name + "»"; }

struct ExternSheetRef {
    std::uint16_t supBook = 0;
    std::int16_t firstSheet = 0;
    std::int16_t lastSheet = 0;
};

struct StoredName {
    std::uint16_t sheetScope = 0;  // 0: the whole workbook
    std::string name;
    std::vector<std::uint8_t> formula;
    std::string definition;  // the tokens, then whatever follows them in the record
    bool builtIn = false;
};

// What a SUPBOOK record stands for.
enum class SupBookKind : std::uint8_t { Self, AddIns, Other };

// The first bytes of a FORMULA record's body, up to the expression: row, column, format,
// result, flags and a field kept for the calculation chain.
inline constexpr std::size_t kFormulaHead = 20;
// The expression of a formula that is only the mark of a shared or array formula (ptgExp):
// the row and column of the cell that holds it.
inline constexpr std::uint8_t kPtgExp = 0x01;
// SHRFMLA: Excel 97–2003 writes 0x04BC; Excel 5.0/95 wrote 0x00BC as well.
inline constexpr std::uint16_t kShrFmla = 0x04BC;
inline constexpr std::uint16_t kShrFmlaBiff5 = 0x00BC;
inline constexpr std::uint16_t kArray = 0x0221;
inline constexpr std::uint16_t kTable = 0x0236;

struct BoundSheet {
    std::string name;
    std::uint32_t offset = 0;
    std::uint8_t type = 0;
};

class BiffWorkbook final : public Workbook {
public:
    BiffWorkbook(std::unique_ptr<CompoundFile> file, CompoundStream stream) : file_(std::move(file)), stream_(std::move(stream)) {
        readGlobals();
    }

    const std::vector<std::string>& sheetNames() const override { return sheetNames_; }
    const std::vector<DefinedName>& definedNames() const override { return names_; }
    const FormulaContext& formulaContext() const override { return context_; }
    RangeData readRange(std::size_t sheetIndex, const std::optional<CellRange>& rect, Formulas formulas = Formulas::Keep) override;

private:
    void readGlobals();
    void listSheets(const std::vector<BoundSheet>& bound);
    void listFormulaContext(const std::vector<StoredName>& stored, const std::vector<SupBookKind>& supBooks,
                            const std::vector<ExternSheetRef>& externSheets, const std::vector<std::string>& biff5Externs);
    void listNames(const std::vector<StoredName>& stored, const std::vector<bool>& selfSupBook,
                   const std::vector<ExternSheetRef>& externSheets);
    bool biff5() const { return version_ == kBiff5; }
    // Reads a string as the version stores it: a byte string in the code page for BIFF5.
    std::string readText(RecordCursor& cursor, int countBytes) const {
        return biff5() ? readByteString(cursor, countBytes, *codePage_) : readString(cursor, countBytes);
    }
    Cell numberCell(double value, std::uint16_t xf) const;

    // Cells that hold a shared string get it once the sheet is read: the table is walked once
    // for all of them.
    using PendingStrings = std::vector<std::pair<Cell*, std::uint32_t>>;
    void readTableHeader(const RecordExtent& sst);
    void fillSharedStrings(PendingStrings& pending, RangeAssembly& cells) const;

    // The formulas met while a sheet is read: those of the cells kept, and the shared and
    // array formulas their ptgExp marks stand for, wherever the block's first cell lies.
    struct SheetFormulas {
        struct Block {
            CellRange range;
            std::string_view source;  // kept in the range's store
            std::uint32_t tokenBytes = 0;
            bool array = false;
        };
        struct Mark {
            std::uint32_t row, col;              // the cell
            std::uint32_t masterRow, masterCol;  // the block's cell that ptgExp names
            bool saved;                          // as CellFormula::hasSavedValue
        };
        std::vector<Block> blocks;
        std::vector<Mark> marks;
        bool keep = true;
    };
    // Where a formula's saved value is noted, so that a STRING record after it can tell that
    // its text result was saved after all.
    using SavedFlag = bool*;
    SavedFlag keepFormula(RecordCursor& cursor, std::uint32_t row, std::uint32_t col, bool saved, RangeAssembly& cells,
                          SheetFormulas& formulas) const;
    void keepBlock(RecordCursor& cursor, bool array, RangeAssembly& cells, SheetFormulas& formulas) const;
    void resolveMarks(SheetFormulas& formulas, RangeAssembly& cells) const;
    FormulaNotation notation() const { return biff5() ? FormulaNotation::Biff5Tokens : FormulaNotation::Biff8Tokens; }

    template <class Slot>
    void scanSheet(std::size_t sheetIndex, std::uint32_t lastRowWanted, PendingStrings& pending, RangeAssembly& cells,
                   SheetFormulas& formulas, Slot&& slot) const;

    std::unique_ptr<CompoundFile> file_;
    CompoundStream stream_;
    std::vector<std::string> sheetNames_;
    std::vector<std::size_t> sheetOffsets_;
    std::vector<std::size_t> sheetOfBound_;  // BOUNDSHEET position → index into sheetNames_, or npos
    std::vector<DefinedName> names_;
    FormulaContext context_;
    bool hasStrings_ = false;
    RecordExtent strings_;  // where the SST record lies in the stream
    std::uint32_t stringCount_ = 0;
    std::vector<bool> dateXf_;
    bool date1904_ = false;
    std::uint16_t version_ = kBiff8;
    std::unique_ptr<CodePageText> codePage_;  // BIFF5 only
};

}  // namespace terv::formats::biff
