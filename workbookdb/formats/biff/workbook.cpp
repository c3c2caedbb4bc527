#include "workbookdb/formats/biff/reader.h"

#include "platform/paths.h"
#include "workbookdb/formats/biff/code_page.h"
#include "workbookdb/formats/biff/little_endian.h"
#include "workbookdb/formats/number_format.h"
#include "workbookdb/formats/biff/reader.h"
#include "workbookdb/formats/biff/records.h"
#include "workbookdb/formats/biff/strings.h"
#include "workbookdb/formats/biff/compound_file.h"
#include "workbookdb/formats/format_error.h"
#include "workbookdb/formats/limits.h"
#include "workbookdb/formats/range_assembly.h"
#include "workbookdb/formats/workbook_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>
#include <unordered_map>

namespace terv::formats {
namespace {

using namespace biff;

constexpr std::uint16_t kBiff8 = 0x0600;
constexpr std::uint16_t kBiff5 = 0x0500;  // Excel 5.0 and Excel 95 (BIFF7) alike
constexpr std::uint16_t kGlobalsSubstream = 0x0005;
constexpr std::uint16_t kWorksheetSubstream = 0x0010;
constexpr std::uint8_t kWorksheetType = 0;  // in BOUNDSHEET; charts, macro sheets and modules are not listed
constexpr std::uint32_t kBiff8Rows = 65536;
constexpr std::uint32_t kBiff8Cols = 256;
constexpr std::uint32_t kBiff5Rows = 16384;  // Excel 5.0/95's sheet; its columns are those of BIFF8
constexpr std::uint32_t kWholeSheet = 0xFFFFFFFF;  // as the last row wanted: read to the end

// NAME flags
constexpr std::uint16_t kNameBuiltIn = 0x0020;
// SUPBOOK's character count when the record stands for this workbook itself
constexpr std::uint16_t kSelfReference = 0x0401;
// ... and when it stands for the add-in functions
constexpr std::uint16_t kAddInReference = 0x3A01;

[[noreturn]] void damaged(const std::string& what) {
    throw FormatError(FormatError::Kind::Damaged, "книга повреждена: " + what);
}

[[noreturn]] void oldVersion() {
    throw FormatError(FormatError::Kind::OldFormat,
                      "книга сохранена в старой версии Excel (Excel 4.0 или раньше), такой формат не "
                      "поддерживается: сохраните её как «Книга Excel 97–2003» или в формате .xlsx");
}

[[noreturn]] void encrypted() { throw FormatError(FormatError::Kind::Encrypted, "книга защищена паролем"); }

std::string inQuotes(const std::string& name) { return "«" + name + "»"; }

struct Bof {
    std::uint16_t version = 0;  // kBiff8 or kBiff5
    std::uint16_t kind = 0;     // the substream: globals, worksheet, chart...
};

// A BIFF8 or BIFF5/BIFF7 beginning-of-file record; refuses older versions.
Bof readBof(const Record& rec) {
    if (rec.type == record::kBofBiff2 || rec.type == record::kBofBiff3 || rec.type == record::kBofBiff4)
        oldVersion();
    if (rec.type != record::kBof) damaged("поток книги не начинается с записи BOF");
    RecordCursor cursor(rec);
    Bof bof;
    bof.version = cursor.u16();
    bof.kind = cursor.u16();
    if (bof.version < kBiff5) oldVersion();
    if (bof.version != kBiff8 && bof.version != kBiff5)
        damaged("неизвестная версия формата BIFF (" + std::to_string(bof.version) + ")");
    return bof;
}

// Constants: an error cell points at its name.
std::string_view errorName(std::uint8_t code) {
    switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    case 0x2B: return "#GETTING_DATA";
    default: return "#ERROR!";
    }
}

// An RK number: bit 0 says "divide by 100", bit 1 says the other 30 bits are a signed integer;
// otherwise they are the high 30 bits of an IEEE double whose low 34 bits are zero.
double decodeRk(std::uint32_t rk) {
    double value;
    if (rk & 0x02) {
        value = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    if (rk & 0x01) value /= 100;
    return value;
}

Cell errorCell(std::uint8_t code) { return Cell::ofError(errorName(code)); }

struct ExternSheetRef {
    std::uint16_t supBook = 0;
    std::int16_t firstSheet = 0;
    std::int16_t lastSheet = 0;
};

// What a formula's 3-D reference names: sheets through an EXTERNSHEET entry, and a rectangle.
struct Reference3d {
    std::uint16_t externIndex = 0;  // BIFF8: an index into EXTERNSHEET; BIFF5: negative for this workbook
    std::int16_t firstSheet = 0;   // BIFF5 only: the sheets themselves, BOUNDSHEET positions
    std::int16_t lastSheet = 0;
    CellRange range;
};

// A defined name's formula when it is one 3-D reference or area token and nothing else (not a
// formula, a union or an error); the layout of the tokens differs between BIFF8 and BIFF5.
std::optional<Reference3d> singleReference(const std::vector<std::uint8_t>& f, bool biff5) {
    auto u16at = [&f](std::size_t at) { return le16(f.data() + at); };
    auto i16at = [&f](std::size_t at) { return static_cast<std::int16_t>(le16(f.data() + at)); };
    const bool area = !f.empty() && (f[0] == 0x3B || f[0] == 0x5B || f[0] == 0x7B);
    const bool cell = !f.empty() && (f[0] == 0x3A || f[0] == 0x5A || f[0] == 0x7A);
    Reference3d ref;
    if (!biff5) {
        if (area && f.size() == 11) {
            ref.externIndex = u16at(1);
            ref.range.firstRow = u16at(3);
            ref.range.lastRow = u16at(5);
            ref.range.firstCol = u16at(7) & 0x3FFFu;
            ref.range.lastCol = u16at(9) & 0x3FFFu;
        } else if (cell && f.size() == 7) {
            ref.externIndex = u16at(1);
            ref.range.firstRow = ref.range.lastRow = u16at(3);
            ref.range.firstCol = ref.range.lastCol = u16at(5) & 0x3FFFu;
        } else {
            return std::nullopt;
        }
        return ref;
    }
    // BIFF5: the EXTERNSHEET index, eight unused bytes, the first and last sheet, then rows of
    // 14 bits (the top two flag relative references) and columns of one byte.
    if (area && f.size() == 21) {
        ref.range.firstRow = u16at(15) & 0x3FFFu;
        ref.range.lastRow = u16at(17) & 0x3FFFu;
        ref.range.firstCol = f[19];
        ref.range.lastCol = f[20];
    } else if (cell && f.size() == 18) {
        ref.range.firstRow = ref.range.lastRow = u16at(15) & 0x3FFFu;
        ref.range.firstCol = ref.range.lastCol = f[17];
    } else {
        return std::nullopt;
    }
    ref.externIndex = u16at(1);
    ref.firstSheet = i16at(11);
    ref.lastSheet = i16at(13);
    return ref;
}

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
constexpr std::size_t kFormulaHead = 20;
// The expression of a formula that is only the mark of a shared or array formula (ptgExp):
// the row and column of the cell that holds it.
constexpr std::uint8_t kPtgExp = 0x01;
// SHRFMLA: Excel 97–2003 writes 0x04BC; Excel 5.0/95 wrote 0x00BC as well.
constexpr std::uint16_t kShrFmla = 0x04BC;
constexpr std::uint16_t kShrFmlaBiff5 = 0x00BC;
constexpr std::uint16_t kArray = 0x0221;
constexpr std::uint16_t kTable = 0x0236;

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

void BiffWorkbook::readTableHeader(const RecordExtent& sst) {
    const std::uint64_t offset = sst.offset;
    const std::uint64_t bodySize = sst.bodySize;
    std::uint8_t head[12];
    if (bodySize < 8) failRecord(record::kSst, static_cast<std::size_t>(offset), "запись короче своего содержимого");
    stream_.read(offset, head, sizeof head);
    if (le16(head + 2) < 8) failRecord(record::kSst, static_cast<std::size_t>(offset), "запись короче своего содержимого");
    const std::uint32_t unique = le32(head + 8);
    // The smallest string takes three bytes (count and flags).
    if (unique > (bodySize - 8) / 3)
        failRecord(record::kSst, static_cast<std::size_t>(offset),
                   "таблица строк объявляет " + std::to_string(unique) + " строк, больше, чем вмещает её запись");
    hasStrings_ = true;
    strings_ = sst;
    stringCount_ = unique;
}

void BiffWorkbook::fillSharedStrings(PendingStrings& pending, RangeAssembly& cells) const {
    if (pending.empty()) return;
    // In the table's order, so that each string is found by walking along, and kept once for
    // the range however many cells use it.
    // A sheet written after its strings' table was built uses them mostly in the table's order already.
    const auto byIndex = [](const auto& a, const auto& b) { return a.second < b.second; };
    if (!std::is_sorted(pending.begin(), pending.end(), byIndex)) std::stable_sort(pending.begin(), pending.end(), byIndex);
    std::vector<std::uint32_t> wanted;
    for (const auto& entry : pending)
        if (wanted.empty() || wanted.back() != entry.second) wanted.push_back(entry.second);
    const std::vector<std::string_view> strings = readWantedSharedStrings(stream_, strings_, wanted, cells.texts());
    std::size_t at = 0;
    for (const auto& [cell, index] : pending) {
        while (wanted[at] != index) ++at;
        // A cell written again after its shared string was noted keeps its later value.
        if (cell->awaits(index)) *cell = Cell::ofText(strings[at]);
    }
}

void BiffWorkbook::readGlobals() {
    RecordReader reader(stream_, 0);
    Record rec;
    if (!reader.next(rec)) damaged("поток Workbook пуст");
    const Bof bof = readBof(rec);
    if (bof.kind != kGlobalsSubstream) damaged("поток Workbook не начинается с общей части книги");
    version_ = bof.version;
    // A workbook without a CODEPAGE record is taken as one written on a Russian Windows, the
    // only kind these forms come from: its Excel wrote in the system's code page, 1251, and
    // a writer that leaves the record out assumes the reader shares its code page.
    if (biff5()) codePage_ = std::make_unique<CodePageText>(kCyrillicCodePage);
    if (biff5()) context_.codePage = kCyrillicCodePage;

    std::vector<std::uint16_t> xfFormats;
    std::map<std::uint16_t, std::string> formats;
    std::vector<BoundSheet> bound;
    std::vector<bool> selfSupBook;
    std::vector<SupBookKind> supBooks;
    std::vector<ExternSheetRef> externSheets;
    std::vector<std::string> biff5Externs;  // each EXTERNSHEET record's encoded name
    std::vector<StoredName> stored;
    bool codePageSeen = false;
    bool ended = false;

    while (!ended) {
        std::uint16_t nextType = 0;
        if (!reader.peekType(nextType)) break;
        if (nextType == record::kSst) {
            // Only where the table lies is taken now: its strings are read when cells use them.
            readTableHeader(reader.skip());
            continue;
        }
        if (!reader.next(rec)) break;
        RecordCursor cursor(rec);
        switch (rec.type) {
        case record::kFilePass:
            encrypted();
        case record::kEof:
            ended = true;
            break;
        case record::kBof:
            damaged("в общей части книги встретилось начало другого раздела");
        case record::kBoundSheet: {
            BoundSheet sheet;
            sheet.offset = cursor.u32();
            cursor.u8();  // visibility: hidden sheets are read all the same
            sheet.type = cursor.u8();
            sheet.name = readText(cursor, 1);
            bound.push_back(std::move(sheet));
            break;
        }
        case record::kXf:
            cursor.u16();  // font
            xfFormats.push_back(cursor.u16());
            break;
        case record::kFormat: {
            const std::uint16_t id = cursor.u16();
            formats[id] = readText(cursor, biff5() ? 1 : 2);
            break;
        }
        case record::kDateMode:
            date1904_ = cursor.u16() == 1;
            break;
        case record::kCodePage:
            // BIFF8 keeps its text in Unicode whatever this says. Excel writes one; should a
            // file hold more, the first counts, and each later one costs no conversion set up.
            if (biff5() && !codePageSeen) {
                context_.codePage = cursor.u16();
                codePage_ = std::make_unique<CodePageText>(context_.codePage);
            }
            codePageSeen = true;
            break;
        case record::kSupBook: {
            cursor.u16();  // sheet count
            const std::uint16_t mark = cursor.u16();
            selfSupBook.push_back(mark == kSelfReference);
            supBooks.push_back(mark == kSelfReference ? SupBookKind::Self : mark == kAddInReference ? SupBookKind::AddIns : SupBookKind::Other);
            break;
        }
        case record::kExternSheet: {
            // BIFF5 names find their sheets without it; its formulas' references to other
            // workbooks count these records.
            if (biff5()) {
                // Never a reason to refuse the workbook: an entry cut short names nothing.
                const std::uint8_t length = cursor.remaining() > 0 ? cursor.u8() : 0;
                biff5Externs.push_back(readBytes(cursor, std::min<std::uint64_t>(length, cursor.remaining()), *codePage_));
                break;
            }
            const std::uint16_t count = cursor.u16();
            if (count > cursor.remaining() / 6) cursor.fail("список ссылок на листы длиннее своей записи");
            for (std::uint16_t i = 0; i < count; ++i) {
                ExternSheetRef ref;
                ref.supBook = cursor.u16();
                ref.firstSheet = cursor.i16();
                ref.lastSheet = cursor.i16();
                externSheets.push_back(ref);
            }
            break;
        }
        case record::kName: {
            const std::uint16_t flags = cursor.u16();
            cursor.u8();  // keyboard shortcut
            const std::uint8_t nameLength = cursor.u8();
            const std::uint16_t formulaLength = cursor.u16();
            cursor.u16();
            StoredName name;
            name.sheetScope = cursor.u16();
            cursor.skip(4);
            // Every name is kept, in order: a formula names one by its position among them all.
            name.builtIn = (flags & kNameBuiltIn) != 0;
            // A workbook whose tables are its named rectangles was never refused for a damaged
            // built-in or nameless one: such a name is kept without its definition.
            const bool spared = name.builtIn || nameLength == 0;
            try {
                if (biff5()) {
                    name.name = readBytes(cursor, nameLength, *codePage_);
                } else if (nameLength > 0) {
                    const bool highByte = (cursor.u8() & 0x01) != 0;
                    name.name = readCharacters(cursor, nameLength, highByte);
                }
                if (formulaLength > cursor.remaining()) cursor.fail("формула имени " + inQuotes(name.name) + " обрезана");
                name.formula.reserve(formulaLength);
                for (std::uint16_t i = 0; i < formulaLength; ++i) name.formula.push_back(cursor.u8());
                name.definition.assign(name.formula.begin(), name.formula.end());
                while (cursor.remaining() > 0) name.definition.push_back(static_cast<char>(cursor.u8()));
            } catch (const FormatError&) {
                if (!spared) throw;
                name.formula.clear();
                name.definition.clear();
            }
            stored.push_back(std::move(name));
            break;
        }
        default:
            break;
        }
    }
    if (!ended) damaged("общая часть книги обрывается без записи EOF");

    dateXf_.reserve(xfFormats.size());
    for (std::uint16_t id : xfFormats) {
        auto custom = formats.find(id);
        dateXf_.push_back(custom != formats.end() ? isDateTimeFormatCode(custom->second) : isBuiltInDateTimeFormat(id));
    }
    listSheets(bound);
    listNames(stored, selfSupBook, externSheets);
    listFormulaContext(stored, supBooks, externSheets, biff5Externs);
}

void BiffWorkbook::listFormulaContext(const std::vector<StoredName>& stored, const std::vector<SupBookKind>& supBooks,
                                      const std::vector<ExternSheetRef>& externSheets, const std::vector<std::string>& biff5Externs) {
    const auto sheetAt = [this](std::int32_t position) {
        return position >= 0 && static_cast<std::size_t>(position) < sheetOfBound_.size() &&
                       sheetOfBound_[static_cast<std::size_t>(position)] != static_cast<std::size_t>(-1)
                   ? static_cast<std::int32_t>(sheetOfBound_[static_cast<std::size_t>(position)])
                   : ExternalSheets::kNoSheet;
    };
    for (std::size_t i = 0; i < sheetOfBound_.size(); ++i) context_.sheetOfPosition.push_back(sheetAt(static_cast<std::int32_t>(i)));
    for (const StoredName& s : stored) {
        FormulaName name;
        name.name = s.name;
        if (s.sheetScope != 0) {
            // A name of a sheet that is not a worksheet (a chart's) is no formula's.
            const std::int32_t sheet = sheetAt(static_cast<std::int32_t>(s.sheetScope) - 1);
            if (sheet != ExternalSheets::kNoSheet) name.sheet = static_cast<std::size_t>(sheet);
        }
        name.notation = biff5() ? FormulaNotation::Biff5Tokens : FormulaNotation::Biff8Tokens;
        name.source = s.definition;
        name.tokenBytes = static_cast<std::uint32_t>(s.formula.size());
        name.builtIn = s.builtIn;
        context_.names.push_back(std::move(name));
    }
    for (const ExternSheetRef& ref : externSheets) {
        ExternalSheets entry;
        const SupBookKind kind = ref.supBook < supBooks.size() ? supBooks[ref.supBook] : SupBookKind::Other;
        entry.book = kind == SupBookKind::Self ? ExternalSheets::Book::This
                     : kind == SupBookKind::AddIns ? ExternalSheets::Book::AddIns : ExternalSheets::Book::Other;
        entry.firstSheet = kind == SupBookKind::Self ? sheetAt(ref.firstSheet) : ExternalSheets::kNoSheet;
        entry.lastSheet = kind == SupBookKind::Self ? sheetAt(ref.lastSheet) : ExternalSheets::kNoSheet;
        context_.externalSheets.push_back(entry);
    }
    // Excel 5.0/95 encodes what an entry names in its first character: 0x02 and 0x03 a sheet of
    // this workbook by name, 0x04 this workbook itself, ':' the add-in functions; the rest
    // (0x01, an encoded path) another workbook.
    for (const std::string& encoded : biff5Externs) {
        ExternalSheets entry;
        entry.book = ExternalSheets::Book::Other;
        entry.firstSheet = entry.lastSheet = ExternalSheets::kNoSheet;
        const char kind = encoded.empty() ? '\0' : encoded[0];
        if (kind == 0x02 || kind == 0x03) {
            entry.book = ExternalSheets::Book::This;
            const auto found = std::find(sheetNames_.begin(), sheetNames_.end(), encoded.substr(1));
            if (found != sheetNames_.end()) entry.firstSheet = entry.lastSheet = static_cast<std::int32_t>(found - sheetNames_.begin());
        } else if (kind == 0x04) {
            entry.book = ExternalSheets::Book::This;
        } else if (kind == ':') {
            entry.book = ExternalSheets::Book::AddIns;
        }
        context_.externalSheets.push_back(entry);
    }
}

void BiffWorkbook::listSheets(const std::vector<BoundSheet>& bound) {
    sheetOfBound_.assign(bound.size(), static_cast<std::size_t>(-1));
    for (std::size_t i = 0; i < bound.size(); ++i) {
        if (bound[i].type != kWorksheetType) continue;
        // Each sheet's records start where its BOUNDSHEET says; check that now rather than
        // at the first query.
        if (bound[i].offset >= stream_.size()) damaged("лист " + inQuotes(bound[i].name) + " начинается за концом потока");
        RecordReader reader(stream_, bound[i].offset);
        Record rec;
        if (!reader.next(rec) || rec.type != record::kBof)
            damaged("на месте листа " + inQuotes(bound[i].name) + " нет его начала (записи BOF)");
        const Bof bof = readBof(rec);
        // A BIFF5 workbook's sheets are read as BIFF5 whatever their own BOF says (some writers
        // put BIFF8's version there); a BIFF8 workbook holding an older sheet is refused as old.
        if (version_ == kBiff8 && bof.version != kBiff8) oldVersion();
        if (bof.kind != kWorksheetSubstream) damaged("лист " + inQuotes(bound[i].name) + " не является листом с ячейками");
        sheetOfBound_[i] = sheetNames_.size();
        sheetNames_.push_back(bound[i].name);
        sheetOffsets_.push_back(bound[i].offset);
    }
}

void BiffWorkbook::listNames(const std::vector<StoredName>& stored, const std::vector<bool>& selfSupBook,
                             const std::vector<ExternSheetRef>& externSheets) {
    for (const StoredName& s : stored) {
        if (s.sheetScope != 0 || s.builtIn || s.name.empty()) continue;
        const std::optional<Reference3d> ref = singleReference(s.formula, biff5());
        if (!ref) continue;
        CellRange range = ref->range;
        if (range.firstCol >= kBiff8Cols || range.lastCol >= kBiff8Cols) continue;
        std::int16_t firstSheet = ref->firstSheet;
        std::int16_t lastSheet = ref->lastSheet;
        if (biff5()) {
            // A reference into this workbook has a negative EXTERNSHEET index and names its
            // sheets itself; a positive one is another workbook's.
            if (static_cast<std::int16_t>(ref->externIndex) >= 0) continue;
        } else {
            if (ref->externIndex >= externSheets.size()) continue;
            const ExternSheetRef& extern3d = externSheets[ref->externIndex];
            if (extern3d.supBook >= selfSupBook.size() || !selfSupBook[extern3d.supBook]) continue;
            firstSheet = extern3d.firstSheet;
            lastSheet = extern3d.lastSheet;
        }
        // Another workbook, a deleted sheet (negative) or a span of several sheets: not one rectangle here.
        if (firstSheet < 0 || firstSheet != lastSheet) continue;
        const auto boundIndex = static_cast<std::size_t>(firstSheet);
        if (boundIndex >= sheetOfBound_.size() || sheetOfBound_[boundIndex] == static_cast<std::size_t>(-1)) continue;
        if (range.firstRow > range.lastRow) std::swap(range.firstRow, range.lastRow);
        if (range.firstCol > range.lastCol) std::swap(range.firstCol, range.lastCol);
        names_.push_back(DefinedName{s.name, sheetOfBound_[boundIndex], range});
    }
}

Cell BiffWorkbook::numberCell(double value, std::uint16_t xf) const {
    if (xf < dateXf_.size() && dateXf_[xf]) return Cell::ofDateTime(automationDate(value, date1904_));
    return Cell::ofNumber(value);
}

// Feeds every cell of a sheet to `slot(row, col)`, which returns where to store it (or null to
// drop it). Stops early once `lastRowWanted` is safely behind (kWholeSheet: never). Excel and
// LibreOffice write a sheet in blocks of rows: the block's ROW records, its cells row by row,
// then (Excel only) a DBCELL. At a block boundary, when every cell so far came in row order and
// the rows have gone past the last one wanted, nothing further can fall inside the range.
// The rest of a record, from the cursor on, as bytes kept in the range's store.
std::string_view keepRest(RecordCursor& cursor, RangeAssembly& cells) {
    const auto size = static_cast<std::size_t>(cursor.remaining());
    char* room = cells.texts().room(size);
    for (std::size_t i = 0; i < size; ++i) room[i] = static_cast<char>(cursor.u8());
    return cells.texts().keepWritten(size);
}

// From just past a FORMULA record's head: its expression, or the mark that it belongs to a
// shared or array formula. An expression that claims more than its record holds, or a mark
// that says nothing, is no formula: the cell keeps its saved value.
BiffWorkbook::SavedFlag BiffWorkbook::keepFormula(RecordCursor& cursor, std::uint32_t row, std::uint32_t col, bool saved,
                                                  RangeAssembly& cells, SheetFormulas& formulas) const {
    if (cursor.remaining() < 2) return nullptr;
    const std::uint16_t tokenBytes = cursor.u16();
    if (tokenBytes == 0 || tokenBytes > cursor.remaining()) return nullptr;
    const std::string_view source = keepRest(cursor, cells);
    if (static_cast<std::uint8_t>(source[0]) == kPtgExp) {
        if (tokenBytes < 5) return nullptr;
        const auto u16at = [&source](std::size_t at) {
            return static_cast<std::uint32_t>(static_cast<std::uint8_t>(source[at]) | static_cast<std::uint8_t>(source[at + 1]) << 8);
        };
        return &formulas.marks.emplace_back(SheetFormulas::Mark{row, col, u16at(1), u16at(3), saved}).saved;
    }
    CellFormula f;
    f.row = f.originRow = row;
    f.col = f.originCol = col;
    f.array = CellRange{row, col, row, col};
    f.source = source;
    f.tokenBytes = tokenBytes;
    f.notation = notation();
    // A FORMULA record carries its result, right or stale; a text result is in the STRING
    // record that follows.
    f.hasSavedValue = saved;
    return &cells.addFormula(f).hasSavedValue;
}

// SHRFMLA and ARRAY: the cells they cover, then (ARRAY only) flags and the calculation
// chain's field, then the expression.
void BiffWorkbook::keepBlock(RecordCursor& cursor, bool array, RangeAssembly& cells, SheetFormulas& formulas) const {
    if (cursor.remaining() < (array ? 14u : 10u)) return;
    SheetFormulas::Block block;
    block.range.firstRow = cursor.u16();
    block.range.lastRow = cursor.u16();
    block.range.firstCol = cursor.u8();
    block.range.lastCol = cursor.u8();
    if (array) cursor.skip(6);
    else cursor.skip(2);  // reserved, and how many cells use it
    const std::uint16_t tokenBytes = cursor.u16();
    if (tokenBytes == 0 || tokenBytes > cursor.remaining() || block.range.firstRow > block.range.lastRow ||
        block.range.firstCol > block.range.lastCol)
        return;
    block.source = keepRest(cursor, cells);
    block.tokenBytes = tokenBytes;
    block.array = array;
    formulas.blocks.push_back(block);
}

// Each marked cell takes the formula of the block whose first cell its mark names. An array
// formula is kept at that first cell alone, over the whole block; its other cells keep their
// values.
void BiffWorkbook::resolveMarks(SheetFormulas& formulas, RangeAssembly& cells) const {
    if (formulas.marks.empty()) return;
    // A sheet copied about holds thousands of blocks: each found by its first cell, the last
    // one given there counting.
    const auto key = [](std::uint32_t row, std::uint32_t col) { return std::uint64_t{row} << 32 | col; };
    std::unordered_map<std::uint64_t, const SheetFormulas::Block*> byFirstCell;
    for (const SheetFormulas::Block& b : formulas.blocks) byFirstCell[key(b.range.firstRow, b.range.firstCol)] = &b;
    for (const SheetFormulas::Mark& mark : formulas.marks) {
        const auto found = byFirstCell.find(key(mark.masterRow, mark.masterCol));
        if (found == byFirstCell.end()) continue;
        const SheetFormulas::Block* block = found->second;
        if (mark.row < block->range.firstRow || mark.row > block->range.lastRow || mark.col < block->range.firstCol ||
            mark.col > block->range.lastCol)
            continue;
        if (block->array && (mark.row != mark.masterRow || mark.col != mark.masterCol)) continue;
        CellFormula f;
        f.row = f.originRow = mark.row;
        f.col = f.originCol = mark.col;
        f.array = block->array ? block->range : CellRange{mark.row, mark.col, mark.row, mark.col};
        f.source = block->source;
        f.tokenBytes = block->tokenBytes;
        f.notation = notation();
        f.shape = block->array ? FormulaShape::Array : FormulaShape::Shared;
        f.hasSavedValue = mark.saved;
        cells.addFormula(f);
    }
}

template <class Slot>
void BiffWorkbook::scanSheet(std::size_t sheetIndex, std::uint32_t lastRowWanted, PendingStrings& pending, RangeAssembly& cells,
                             SheetFormulas& formulas, Slot&& slot) const {
    const std::string& sheetName = sheetNames_[sheetIndex];
    RecordReader reader(stream_, sheetOffsets_[sheetIndex]);
    Record rec;
    reader.next(rec);  // the BOF, checked when the workbook was opened

    int nested = 0;
    bool anyCell = false;
    bool inRowRecords = false;  // inside the run of ROW records that opens a block
    bool inRowOrder = true;
    std::uint32_t previousRow = 0;
    std::uint32_t highestRow = 0;
    Cell* pendingString = nullptr;  // a formula's text result comes in the STRING record after it
    bool awaitingString = false;
    SavedFlag pendingSaved = nullptr;  // and says that its formula's value was saved

    const std::string excel = biff5() ? "Excel 5.0/95" : "Excel 97–2003";
    auto cellAt = [&](RecordCursor& cursor, std::uint32_t row, std::uint32_t col) -> Cell* {
        if (col >= kBiff8Cols) cursor.fail("ячейка за пределами листа " + excel);
        if (anyCell && row < previousRow) inRowOrder = false;
        anyCell = true;
        inRowRecords = false;
        previousRow = row;
        highestRow = std::max(highestRow, row);
        return slot(row, col);
    };

    while (true) {
        if (!reader.next(rec)) damaged("лист " + inQuotes(sheetName) + " обрывается без записи EOF");
        if (nested > 0) {
            // An embedded chart or similar object carries a substream of its own.
            if (rec.type == record::kBof) ++nested;
            if (rec.type == record::kEof) --nested;
            continue;
        }
        RecordCursor cursor(rec);
        const std::uint16_t type = rec.type;
        if (type == record::kEof) return;
        if (type == record::kString) {
            if (awaitingString && pendingString != nullptr) *pendingString = Cell::ofText(cells.keep(readText(cursor, 2)));
            if (awaitingString && pendingSaved != nullptr) *pendingSaved = true;
            awaitingString = false;
            continue;
        }
        switch (type) {
        case record::kBof:
            nested = 1;
            break;
        case record::kFilePass:
            encrypted();
        case record::kDimension: {
            // BIFF5 counts rows in 16 bits, BIFF8 in 32.
            const std::uint32_t firstRow = biff5() ? cursor.u16() : cursor.u32();
            const std::uint32_t rowLimit = biff5() ? cursor.u16() : cursor.u32();
            static_cast<void>(firstRow);
            cursor.u16();
            const std::uint16_t colLimit = cursor.u16();
            if (rowLimit > kBiff8Rows || colLimit > kBiff8Cols)
                damaged("размеры листа " + inQuotes(sheetName) + " выходят за пределы " + excel + " (" +
                        std::to_string(rowLimit) + " строк, " + std::to_string(colLimit) + " столбцов)");
            break;
        }
        case record::kDbCell:
        case record::kRow:
            if (type == record::kDbCell || !inRowRecords) {
                if (anyCell && inRowOrder && highestRow > lastRowWanted) return;
            }
            inRowRecords = type == record::kRow;
            break;
        case record::kLabelSst: {
            const std::uint16_t row = cursor.u16();
            const std::uint16_t col = cursor.u16();
            cursor.u16();
            const std::uint32_t index = cursor.u32();
            if (!hasStrings_ || index >= stringCount_)
                cursor.fail("ссылка на строку " + std::to_string(index) + " вне таблицы строк");
            if (Cell* cell = cellAt(cursor, row, col)) {
                *cell = Cell::awaitingText(index);
                pending.emplace_back(cell, index);
            }
            break;
        }
        case record::kLabel:
        case record::kRString: {
            const std::uint16_t row = cursor.u16();
            const std::uint16_t col = cursor.u16();
            cursor.u16();
            std::string text = readText(cursor, 2);
            if (Cell* cell = cellAt(cursor, row, col)) *cell = Cell::ofText(cells.keep(text));
            break;
        }
        case record::kNumber: {
            const std::uint16_t row = cursor.u16();
            const std::uint16_t col = cursor.u16();
            const std::uint16_t xf = cursor.u16();
            const double value = cursor.f64();
            if (Cell* cell = cellAt(cursor, row, col)) *cell = numberCell(value, xf);
            break;
        }
        case record::kRk: {
            const std::uint16_t row = cursor.u16();
            const std::uint16_t col = cursor.u16();
            const std::uint16_t xf = cursor.u16();
            const std::uint32_t rk = cursor.u32();
            if (Cell* cell = cellAt(cursor, row, col)) *cell = numberCell(decodeRk(rk), xf);
            break;
        }
        case record::kMulRk: {
            const std::size_t size = rec.size();
            if (size < 12 || (size - 6) % 6 != 0) cursor.fail("неверная длина записи");
            const std::size_t count = (size - 6) / 6;
            const std::uint16_t row = cursor.u16();
            const std::uint16_t firstCol = cursor.u16();
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint16_t xf = cursor.u16();
                const std::uint32_t rk = cursor.u32();
                if (Cell* cell = cellAt(cursor, row, static_cast<std::uint32_t>(firstCol + i)))
                    *cell = numberCell(decodeRk(rk), xf);
            }
            if (cursor.u16() != firstCol + count - 1) cursor.fail("число ячеек не сходится с последним столбцом");
            break;
        }
        case record::kBlank: {
            const std::uint16_t row = cursor.u16();
            const std::uint16_t col = cursor.u16();
            if (Cell* cell = cellAt(cursor, row, col)) *cell = Cell();
            break;
        }
        case record::kMulBlank: {
            const std::size_t size = rec.size();
            if (size < 8 || size % 2 != 0) cursor.fail("неверная длина записи");
            const std::size_t count = (size - 6) / 2;
            const std::uint16_t row = cursor.u16();
            const std::uint16_t firstCol = cursor.u16();
            for (std::size_t i = 0; i < count; ++i) {
                cursor.u16();
                if (Cell* cell = cellAt(cursor, row, static_cast<std::uint32_t>(firstCol + i))) *cell = Cell();
            }
            if (cursor.u16() != firstCol + count - 1) cursor.fail("число ячеек не сходится с последним столбцом");
            break;
        }
        case record::kBoolErr: {
            const std::uint16_t row = cursor.u16();
            const std::uint16_t col = cursor.u16();
            cursor.u16();
            const std::uint8_t value = cursor.u8();
            const bool isError = cursor.u8() != 0;
            if (Cell* cell = cellAt(cursor, row, col)) *cell = isError ? errorCell(value) : Cell::ofBoolean(value != 0);
            break;
        }
        case record::kFormula: {
            const std::uint16_t row = cursor.u16();
            const std::uint16_t col = cursor.u16();
            const std::uint16_t xf = cursor.u16();
            std::uint8_t result[8];
            for (auto& byte : result) byte = cursor.u8();
            Cell* cell = cellAt(cursor, row, col);
            awaitingString = false;
            pendingSaved = nullptr;
            const bool textResult = result[6] == 0xFF && result[7] == 0xFF && result[0] == 0;
            if (cell && formulas.keep && cursor.remaining() >= kFormulaHead - 14) {
                cursor.skip(kFormulaHead - 14);
                pendingSaved = keepFormula(cursor, row, col, !textResult, cells, formulas);
            }
            // A result whose top two bytes are 0xFFFF is not a number: the first byte says what it is.
            if (result[6] == 0xFF && result[7] == 0xFF) {
                switch (result[0]) {
                case 0:
                    awaitingString = true;
                    pendingString = cell;
                    if (cell) *cell = Cell();
                    break;
                case 1:
                    if (cell) *cell = Cell::ofBoolean(result[2] != 0);
                    break;
                case 2:
                    if (cell) *cell = errorCell(result[2]);
                    break;
                case 3:
                    if (cell) *cell = Cell();
                    break;
                default:
                    cursor.fail("неизвестный вид результата формулы");
                }
            } else if (cell) {
                double value;
                std::memcpy(&value, result, sizeof value);
                *cell = numberCell(value, xf);
            }
            continue;  // keep awaitingString for the STRING record
        }
        default:
            // Shared formulas, arrays and tables may stand between a formula and its STRING.
            if (type == kShrFmla || type == kShrFmlaBiff5 || type == kArray) {
                if (formulas.keep) keepBlock(cursor, type == kArray, cells, formulas);
                continue;
            }
            if (type == kTable) continue;
            break;
        }
        awaitingString = false;
    }
}

RangeData BiffWorkbook::readRange(std::size_t sheetIndex, const std::optional<CellRange>& rect, Formulas wanted) {
    checkSheetIndex(sheetIndex, sheetNames_.size());
    const std::string& sheetName = sheetNames_[sheetIndex];
    SheetEdge edge{kBiff8Rows - 1, kBiff8Cols - 1};
    // Excel 5.0/95 wrote a whole column as ending at its sheet's last row, 16,384; other
    // writers of BIFF5 went on to BIFF8's 65,536, which the cells may reach.
    if (biff5() && rect && rect->lastRow == kBiff5Rows - 1) edge.lastRow = kBiff5Rows - 1;
    RangeAssembly cells(rect, edge, [&sheetName](std::uint64_t count) {
        return FormatError(FormatError::Kind::LimitExceeded,
                           "диапазон на листе " + inQuotes(sheetName) + " слишком велик: " + std::to_string(count) + " ячеек");
    });
    PendingStrings pending;
    SheetFormulas formulas;
    formulas.keep = wanted == Formulas::Keep;
    // A range whose rows are open is read to the sheet's end.
    scanSheet(sheetIndex, cells.rowsOpen() ? kWholeSheet : cells.scan().lastRow, pending, cells, formulas,
              [&cells](std::uint32_t row, std::uint32_t col) -> Cell* {
                  return cells.inside(row, col) ? &cells.at(cells.place(row, col)) : nullptr;
              });
    resolveMarks(formulas, cells);
    fillSharedStrings(pending, cells);
    return cells.finish();
}

}  // namespace

namespace {

std::unique_ptr<Workbook> openCompoundWorkbook(std::unique_ptr<ByteSource> source) {
    auto file = std::make_unique<CompoundFile>(std::move(source));
    // An encrypted .xlsx travels inside an OLE2 file holding these two streams.
    if (file->hasStream("EncryptionInfo") || file->hasStream("EncryptedPackage")) encrypted();
    CompoundStream stream;
    if (file->hasStream("Workbook")) {
        stream = file->openStream("Workbook");
    } else if (file->hasStream("Book")) {
        stream = file->openStream("Book");  // Excel 5.0/95's name for it
    } else if (file->hasStream("WordDocument")) {
        throw FormatError(FormatError::Kind::NotWorkbook, "это документ Word, а не книга Excel");
    } else {
        throw FormatError(FormatError::Kind::NotWorkbook,
                          "файл не является книгой Excel: в составном документе нет потока Workbook");
    }
    return std::make_unique<BiffWorkbook>(std::move(file), std::move(stream));
}

}  // namespace

std::unique_ptr<Workbook> openBiffWorkbookBytes(std::vector<std::uint8_t> fileBytes) {
    return openCompoundWorkbook(memorySource(std::move(fileBytes)));
}

std::unique_ptr<Workbook> openBiffWorkbook(const std::string& utf8Path) {
    requireWorkbookFile(utf8Path);
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(platform::toNativePath(utf8Path), ec);
    if (ec) throw FormatError(FormatError::Kind::Unreadable, "не удаётся прочитать файл: " + utf8Path);
    if (size == 0) throw FormatError(FormatError::Kind::EmptyFile, "файл пуст: " + utf8Path);
    if (size > biff::kMaxFileBytes)
        throw FormatError(FormatError::Kind::LimitExceeded, "файл слишком велик для книги Excel 97–2003: " + utf8Path);

    // The file stays open while the workbook is read: only the parts a read needs are taken from it.
    return openCompoundWorkbook(fileSource(utf8Path));
}

}  // namespace terv::formats
