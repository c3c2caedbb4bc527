#include "workbookdb/formats/biff/biff_workbook.h"

namespace terv::formats::biff {
namespace {

[[noreturn]] void oldVersion() {
    throw FormatError(FormatError::Kind::OldFormat,
                      "книга сохранена в старой версии Excel (Excel 4.0 или раньше), такой формат не "
                      "поддерживается: сохраните её как «Книга Excel 97–2003» или в формате .xlsx");
}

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

}  // namespace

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
            // Its formulas count dates from 1904 too.
            context_.calculation.nullDate = date1904_ ? kDays1904To1900 : 0;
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

}  // namespace terv::formats::biff
