#include "workbookdb/formats/biff/reader.h"

#include "platform/paths.h"
#include "workbookdb/formats/biff/biff_workbook.h"
#include "workbookdb/formats/workbook_file.h"

#include <filesystem>
#include <system_error>

namespace terv::formats::biff {
namespace {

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

// The rest of a record, from the cursor on, as bytes kept in the range's store.
std::string_view keepRest(RecordCursor& cursor, RangeAssembly& cells) {
    const auto size = static_cast<std::size_t>(cursor.remaining());
    char* room = cells.texts().room(size);
    for (std::size_t i = 0; i < size; ++i) room[i] = static_cast<char>(cursor.u8());
    return cells.texts().keepWritten(size);
}

}  // namespace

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

Cell BiffWorkbook::numberCell(double value, std::uint16_t xf) const {
    if (xf < dateXf_.size() && dateXf_[xf]) return Cell::ofDateTime(automationDate(value, date1904_));
    return Cell::ofNumber(value);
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

// Feeds every cell of a sheet to `slot(row, col)`, which returns where to store it (or null to
// drop it). Stops early once `lastRowWanted` is safely behind (kWholeSheet: never). Excel and
// LibreOffice write a sheet in blocks of rows: the block's ROW records, its cells row by row,
// then (Excel only) a DBCELL. At a block boundary, when every cell so far came in row order and
// the rows have gone past the last one wanted, nothing further can fall inside the range.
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


}  // namespace terv::formats::biff

namespace terv::formats {

namespace {

using biff::BiffWorkbook;
using biff::encrypted;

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
