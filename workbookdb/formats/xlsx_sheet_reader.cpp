#include "workbookdb/formats/xlsx_sheet_reader.h"

#include "workbookdb/formats/xlsx_strings.h"
#include "workbookdb/formats/xlsx_workbook_part.h"
#include "workbookdb/formats/xlsx_xml.h"

#include <charconv>
#include <cstring>
#include <optional>

namespace terv::formats::xlsx {

namespace {

std::optional<RawCell::Type> typeOf(const char* t) {
    if (!t || std::strcmp(t, "n") == 0) return RawCell::Type::Number;
    if (std::strcmp(t, "s") == 0) return RawCell::Type::SharedString;
    if (std::strcmp(t, "str") == 0 || std::strcmp(t, "inlineStr") == 0) return RawCell::Type::Text;
    if (std::strcmp(t, "b") == 0) return RawCell::Type::Boolean;
    if (std::strcmp(t, "e") == 0) return RawCell::Type::Error;
    if (std::strcmp(t, "d") == 0) return RawCell::Type::IsoDate;
    return std::nullopt;
}

class SheetHandler : public XmlHandler {
public:
    SheetHandler(const ZipPackage& package, const std::string& member, const CellRange& rect)
        : package_(package), member_(member), rect_(rect) {}

    std::vector<RawCell> cells;

    void startElement(std::string_view name, const XmlAttributes& attributes) override {
        if (inCell_) {
            startInCell(name);
            return;
        }
        if (!inSheetData_) {
            if (name == "sheetData") inSheetData_ = true;
            return;
        }
        if (name == "row") {
            startRow(attributes);
        } else if (name == "c") {
            startCell(attributes);
        }
    }

    void endElement(std::string_view name) override {
        if (inCell_) {
            if (name == "c") {
                endCell();
            } else if (name == "v") {
                inValue_ = false;
            } else if (name == "is") {
                inInline_ = false;
                inlineText_ = inlineCollector_.take();
                hasInline_ = true;
            } else if (inInline_) {
                inlineCollector_.end(name);
            }
            return;
        }
        if (name == "sheetData") {
            inSheetData_ = false;
            stopRequested = true;  // the rest of the part is layout, not cells
        }
    }

    void characters(std::string_view text) override {
        if (!wanted_) return;
        if (inValue_) {
            if (value_.size() + text.size() > kMaxStringBytes) tooLong();
            value_.append(text);
        } else if (inInline_ && !inlineCollector_.characters(text)) {
            tooLong();
        }
    }

private:
    [[noreturn]] void tooLong() {
        throw limitExceeded(package_.path(), member_, "значение ячейки " + where() + " длиннее " +
                                                          std::to_string(kMaxStringBytes) + " байт");
    }

    std::string where() const {
        std::string letters;
        for (std::uint64_t n = static_cast<std::uint64_t>(col_) + 1; n > 0; n = (n - 1) / 26)
            letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
        return letters + std::to_string(static_cast<std::uint64_t>(row_) + 1);
    }

    void pastTheRectangle() { stopRequested = true; }

    void startRow(const XmlAttributes& attributes) {
        if (const char* r = attributes.get("r")) {
            std::uint64_t number = 0;
            const char* end = r + std::strlen(r);
            const auto [ptr, ec] = std::from_chars(r, end, number);
            if (ec == std::errc::result_out_of_range || (ec == std::errc() && ptr == end && number > kMaxRows))
                throw limitExceeded(package_.path(), member_, "номер строки " + std::string(r) +
                                                                  " больше допустимых " + std::to_string(kMaxRows));
            if (ec != std::errc() || ptr != end || number == 0)
                throw damaged(package_.path(), member_, "неверный номер строки \"" + std::string(r) + "\"");
            row_ = static_cast<std::uint32_t>(number - 1);
        } else {
            row_ = rowSeen_ ? row_ + 1 : 0;
            if (row_ >= kMaxRows)
                throw limitExceeded(package_.path(), member_, "строк больше допустимых " + std::to_string(kMaxRows));
        }
        rowSeen_ = true;
        colSeen_ = false;
        if (row_ > rect_.lastRow) pastTheRectangle();
    }

    void startCell(const XmlAttributes& attributes) {
        if (const char* r = attributes.get("r")) {
            CellPosition position;
            switch (parseCellReference(r, position)) {
            case ReferenceStatus::Ok:
                break;
            case ReferenceStatus::BeyondSheet:
                throw limitExceeded(package_.path(), member_, "ячейка " + std::string(r) + " за пределами листа");
            case ReferenceStatus::Malformed:
                throw damaged(package_.path(), member_, "неверный адрес ячейки \"" + std::string(r) + "\"");
            }
            row_ = position.row;
            col_ = position.col;
            rowSeen_ = true;
        } else {
            col_ = colSeen_ ? col_ + 1 : 0;
            if (col_ >= kMaxCols)
                throw limitExceeded(package_.path(), member_, "столбцов больше допустимых " + std::to_string(kMaxCols));
        }
        colSeen_ = true;
        if (row_ > rect_.lastRow) {
            pastTheRectangle();
            return;
        }
        const auto type = typeOf(attributes.get("t"));
        if (!type)
            throw damaged(package_.path(), member_, "ячейка " + where() + ": неизвестный тип \"" +
                                                        std::string(attributes.get("t")) + "\"");
        inCell_ = true;
        wanted_ = row_ >= rect_.firstRow && col_ >= rect_.firstCol && col_ <= rect_.lastCol;
        type_ = *type;
        style_.reset();
        if (const char* s = attributes.get("s")) {
            std::uint32_t index = 0;
            const char* end = s + std::strlen(s);
            const auto [ptr, ec] = std::from_chars(s, end, index);
            if (ec != std::errc() || ptr != end)
                throw damaged(package_.path(), member_, "ячейка " + where() + ": неверный номер формата");
            style_ = index;
        }
        value_.clear();
        hasValue_ = hasInline_ = inValue_ = inInline_ = false;
        inlineText_.clear();
    }

    void startInCell(std::string_view name) {
        if (inInline_) {
            inlineCollector_.start(name);
        } else if (name == "v") {
            inValue_ = true;
            hasValue_ = true;
        } else if (name == "is") {
            inInline_ = true;
            inlineCollector_.reset();
        }
    }

    void endCell() {
        inCell_ = false;
        if (!wanted_) return;
        wanted_ = false;
        RawCell cell;
        cell.row = row_;
        cell.col = col_;
        cell.type = type_;
        cell.hasStyle = style_.has_value();
        cell.style = style_.value_or(0);
        if (hasInline_ && !hasValue_) {
            cell.type = RawCell::Type::Text;
            cell.value = std::move(inlineText_);
        } else if (hasValue_) {
            cell.value = type_ == RawCell::Type::Text ? decodeEscapedText(value_) : std::move(value_);
        } else {
            return;  // no value: a blank cell, or a formula never calculated
        }
        if (cell.value.empty()) return;  // an empty text is no value either
        if (cells.size() >= kMaxRangeCells)
            throw limitExceeded(package_.path(), member_, "в диапазоне больше " + std::to_string(kMaxRangeCells) + " ячеек");
        cells.push_back(std::move(cell));
    }

    const ZipPackage& package_;
    const std::string& member_;
    CellRange rect_;

    std::uint32_t row_ = 0;
    std::uint32_t col_ = 0;
    bool rowSeen_ = false;
    bool colSeen_ = false;
    bool inSheetData_ = false;

    bool inCell_ = false;
    bool wanted_ = false;
    RawCell::Type type_ = RawCell::Type::Number;
    std::optional<std::uint32_t> style_;
    bool inValue_ = false;
    bool hasValue_ = false;
    std::string value_;
    bool inInline_ = false;
    bool hasInline_ = false;
    RichTextCollector inlineCollector_;
    std::string inlineText_;
};

}  // namespace

std::vector<RawCell> scanSheet(const ZipPackage& package, const std::string& member, const CellRange& rect) {
    SheetHandler handler(package, member, rect);
    auto stream = package.open(member);
    parseXml(*stream, handler, package.path());
    return std::move(handler.cells);
}

}  // namespace terv::formats::xlsx
