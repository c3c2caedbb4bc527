/*
 * Streams one worksheet part and passes the cells of a rectangle that hold a value to a sink,
 * without building the sheet in memory. scanSheet sets up the reader and SheetScan drives it:
 * forward to the cell data, then row by row until the data ends or a cell or row lies below the
 * rectangle. Each cell is first tried as raw bytes in the reader's window by parseCommonCell, and
 * what that refuses is read again through reader events. Both routes then go through placeCell,
 * kindOf and keepCell in that order, sharing the current row and column, which cells without a
 * reference of their own depend on.
 */
#include "workbookdb/formats/xlsx_sheet_reader.h"

#include "workbookdb/formats/xlsx_strings.h"
#include "workbookdb/formats/xlsx_workbook_part.h"
#include "workbookdb/formats/xlsx_xml_reader.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

namespace terv::formats::xlsx {

namespace {

enum class CellType : std::uint8_t { Number, SharedString, Text, Boolean, Error, IsoDate };

// A missing attribute means a number, while an unknown one gives nullopt, which kindOf turns into
// an error. A formula's text result and an inline string share one type, because keepCell treats
// their text alike.
std::optional<CellType> typeOf(std::optional<std::string_view> t) {
    if (!t || *t == "n") return CellType::Number;
    if (*t == "s") return CellType::SharedString;
    if (*t == "str" || *t == "inlineStr") return CellType::Text;
    if (*t == "b") return CellType::Boolean;
    if (*t == "e") return CellType::Error;
    if (*t == "d") return CellType::IsoDate;
    return std::nullopt;
}

// "A1" to "XFD1048576" in capitals, the way every writer stores a cell's place; anything
// else is left to parseCellReference.
bool parsePlainReference(std::string_view text, CellPosition& position) {
    // At most three letters and seven digits are taken, so neither sum can overflow 32 bits before
    // the limits are checked. For "B12" the column is 2 and the row 12, stored from zero as column
    // 1 and row 11. A refused reference leaves position untouched.
    std::size_t i = 0;
    std::uint32_t col = 0;
    while (i < text.size() && i < 3 && text[i] >= 'A' && text[i] <= 'Z') col = col * 26 + static_cast<std::uint32_t>(text[i++] - 'A' + 1);
    // Refuses a reference without letters or without digits, a leading zero in the row, and a
    // fourth letter, which stands where the first digit must be.
    if (i == 0 || i == text.size() || text[i] < '1' || text[i] > '9' || text.size() - i > 7) return false;
    std::uint32_t row = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        row = row * 10 + static_cast<std::uint32_t>(text[i] - '0');
    }
    if (col > kMaxCols || row > kMaxRows) return false;
    position.row = row - 1;
    position.col = col - 1;
    return true;
}

// A number as a sheet stores it. Whole numbers of up to 15 digits, the most common by far,
// are read here exactly; the rest by from_chars.
bool parseNumber(std::string_view text, double& value) {
    // from_chars skips no white space, so it is trimmed here. Text of nothing but white space is
    // no number.
    const auto first = text.find_first_not_of(" \t\r\n");
    const auto last = text.find_last_not_of(" \t\r\n");
    if (first == std::string_view::npos) return false;
    text = text.substr(first, last - first + 1);
    const bool negative = text[0] == '-';
    const std::size_t digitsFrom = negative ? 1 : 0;
    // Fifteen digits stay below 2^53, so the conversion to double loses nothing. "-42" gives 42
    // and is then negated; "12.5" stops at the point and falls through to from_chars, and so does
    // a lone "-", which fails there.
    if (text.size() > digitsFrom && text.size() - digitsFrom <= 15) {
        std::uint64_t whole = 0;
        std::size_t i = digitsFrom;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) whole = whole * 10 + static_cast<std::uint64_t>(text[i] - '0');
        if (i == text.size()) {
            // The sign is applied to the double rather than the integer, so "-0" keeps its
            // negative zero as it would through from_chars.
            value = negative ? -static_cast<double>(whole) : static_cast<double>(whole);
            return true;
        }
    }
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up, so "12abc" is refused. from_chars also accepts "inf" and
    // "nan", which the last test keeps out.
    return ec == std::errc() && ptr == text.data() + text.size() && std::isfinite(value);
}

std::optional<std::string_view> optionalText(const char* text) {
    return text ? std::optional<std::string_view>(text) : std::nullopt;
}

// The attributes of a cell that matter here.
struct CellTag {
    // Views into the reader's window or its attribute storage, so they must be used before the
    // reader moves on. nullopt means the attribute is absent, which differs from an empty value:
    // an empty s is an error in kindOf.
    std::optional<std::string_view> r, s, t;
};

// A cell as nearly every writer stores it: <c r=".." s=".." t=".."> with at most a <f>
// (skipped) and a <v> of plain text, then </c>; or <c .../>. Parsed straight from the bytes.
// Returns the bytes the element takes, or 0 for anything else (the reader takes over then).
std::size_t parseCommonCell(std::string_view w, CellTag& tag, std::optional<std::string_view>& value) {
    const char* const start = w.data();
    const char* const end = start + w.size();
    const char* p = start + 2;  // past "<c"
    // The character after "<c" must end the name, otherwise a longer name such as "<cols" would
    // pass for a cell.
    if (p >= end || (*p != ' ' && *p != '>' && *p != '/')) return 0;
    for (;;) {
        if (p >= end) return 0;
        if (*p == '>') {
            ++p;
            break;
        }
        if (*p == '/') return (p + 1 < end && p[1] == '>') ? static_cast<std::size_t>(p + 2 - start) : 0;
        if (*p != ' ') return 0;
        while (p < end && *p == ' ') ++p;
        const char* name = p;
        while (p < end && ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == ':')) ++p;
        if (p == name || end - p < 2 || p[0] != '=' || p[1] != '"') return 0;
        const char* valueStart = p + 2;
        const auto* valueEnd = static_cast<const char*>(std::memchr(valueStart, '"', static_cast<std::size_t>(end - valueStart)));
        if (!valueEnd) return 0;
        // References need decoding, and tabs and line ends in attribute values need normalising,
        // which the reader does. Bytes from 0x80 up are left to it as well, since nothing here
        // checks UTF-8 or converts it.
        for (const char* q = valueStart; q < valueEnd; ++q)
            if (*q == '&' || *q == '<' || static_cast<unsigned char>(*q) < 0x20 || static_cast<unsigned char>(*q) >= 0x80) return 0;
        const std::string_view attributeName(name, static_cast<std::size_t>(p - name));
        const std::string_view attributeValue(valueStart, static_cast<std::size_t>(valueEnd - valueStart));
        // Attributes with other names are passed over, yet their syntax has been checked by now.
        std::optional<std::string_view>* slot = attributeName == "r" ? &tag.r : attributeName == "s" ? &tag.s
                                                : attributeName == "t" ? &tag.t : nullptr;
        if (slot) {
            if (*slot) return 0;  // repeated: the reader will say so
            *slot = attributeValue;
        }
        p = valueEnd + 1;
    }
    for (;;) {
        // Four bytes are enough to test for "</c>". White space between the child elements also
        // ends up here and sends the cell to the reader.
        if (end - p < 4 || p[0] != '<') return 0;
        if (p[1] == '/') return (p[2] == 'c' && p[3] == '>') ? static_cast<std::size_t>(p + 4 - start) : 0;
        if (p[1] == 'v' && p[2] == '>') {
            const char* text = p + 3;
            const auto* lt = static_cast<const char*>(std::memchr(text, '<', static_cast<std::size_t>(end - text)));
            // The first "<" after the value must open "</v>", so a comment, CDATA or child element
            // inside it is refused. So is a second <v>, whose text the generic way appends to the
            // first.
            if (!lt || end - lt < 4 || std::memcmp(lt, "</v>", 4) != 0 || value) return 0;
            // An entity has to be decoded and a carriage return normalised to a line feed, so the
            // raw bytes would not be the value.
            for (const char* q = text; q < lt; ++q)
                if (*q == '&' || *q == '\r') return 0;
            value = std::string_view(text, static_cast<std::size_t>(lt - text));
            p = lt + 4;
        } else if (p[1] == 'f' && (p[2] == '>' || p[2] == ' ' || p[2] == '/')) {
            // The formula is not read: its cached value is in <v>.
            const char* q = p + 2;
            // Looks for the end of the start tag. Quoted attribute values are jumped over whole,
            // because a ">" may stand inside them.
            while (q < end && *q != '>') {
                if (*q == '"') {
                    q = static_cast<const char*>(std::memchr(q + 1, '"', static_cast<std::size_t>(end - q - 1)));
                    if (!q) return 0;
                } else if (*q == '<' || *q == '\'') {
                    return 0;
                }
                ++q;
            }
            if (q >= end) return 0;
            // An empty <f .../> has no end tag to look for.
            if (q[-1] == '/') {
                p = q + 1;
                continue;
            }
            const auto* lt = static_cast<const char*>(std::memchr(q + 1, '<', static_cast<std::size_t>(end - q - 1)));
            if (!lt || end - lt < 4 || std::memcmp(lt, "</f>", 4) != 0) return 0;
            p = lt + 4;
        } else {
            return 0;
        }
    }
}

// One scan of one sheet. The position and the counters start fresh with the object and are not
// reset by run, so each scan needs its own.
class SheetScan {
public:
    SheetScan(const ZipPackage& package, const std::string& member, const CellRange& rect, XmlReader& reader, CellSink& sink)
        : package_(package), member_(member), rect_(rect), reader_(reader), sink_(sink) {}

    void run() {
        // Up to the cells: the sheet's properties, views and columns are passed over unread.
        for (;;) {
            const XmlReader::Event event = reader_.next();
            if (event == XmlReader::Event::End) return;
            if (event != XmlReader::Event::StartElement) continue;
            if (reader_.name() == "sheetData") break;
            // The root has depth 1 and must be entered to reach its children; other elements met
            // before the cells are skipped whole.
            if (reader_.depth() > 1) reader_.skipElement();
        }
        // The rest of the part after the cells is layout, not cells.
        for (;;) {
            const XmlReader::Event event = reader_.next();
            // Rows and foreign elements are consumed through their own end tags, so an end seen
            // here is that of the cell data itself. An empty <sheetData/> gives it at once.
            if (event == XmlReader::Event::EndElement || event == XmlReader::Event::End) return;
            if (event != XmlReader::Event::StartElement) continue;
            if (reader_.name() != "row") {
                reader_.skipElement();
                continue;
            }
            startRow(reader_.attribute("r"));
            // Returning here leaves the rest of the part unread, so damage further down goes
            // unnoticed. Rows are taken to be in ascending order: one inside the rectangle that
            // follows one below it is not found.
            if (done_ || !readRow()) return;
        }
    }

private:
    // A cell the fast lane reads whole fits in this much of the window.
    static constexpr std::size_t kCommonCellBytes = 4096;

    [[noreturn]] void tooLong() {
        throw limitExceeded(package_.path(), member_, "значение ячейки " + where() + " длиннее " +
                                                          std::to_string(kMaxStringBytes) + " байт");
    }

    [[noreturn]] void badText() {
        throw damaged(package_.path(), member_, "ячейка " + where() + ": текст не в кодировке UTF-8 или с недопустимыми знаками");
    }

    std::string where() const {
        std::string letters;
        // Column letters have no zero digit, hence the n - 1 at each step. Column 27 counted from
        // zero gives n = 28: 27 % 26 is 1, "B", then n = 27 / 26 = 1 gives "A", so the name is
        // "AB".
        for (std::uint64_t n = static_cast<std::uint64_t>(col_) + 1; n > 0; n = (n - 1) / 26)
            letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
        return letters + std::to_string(static_cast<std::uint64_t>(row_) + 1);
    }

    // Sets the row that cells without a reference will use. The number is read into 64 bits, so
    // one just over the limit is reported as too large and not as malformed.
    void startRow(const char* r) {
        if (r) {
            std::uint64_t number = 0;
            const char* end = r + std::strlen(r);
            const auto [ptr, ec] = std::from_chars(r, end, number);
            // Digits too many even for 64 bits count as beyond the limit too. Zero, signs, spaces
            // and trailing characters fall to the next test as damage.
            if (ec == std::errc::result_out_of_range || (ec == std::errc() && ptr == end && number > kMaxRows))
                throw limitExceeded(package_.path(), member_, "номер строки " + std::string(r) +
                                                                  " больше допустимых " + std::to_string(kMaxRows));
            if (ec != std::errc() || ptr != end || number == 0)
                throw damaged(package_.path(), member_, "неверный номер строки \"" + std::string(r) + "\"");
            row_ = static_cast<std::uint32_t>(number - 1);
        } else {
            // A row without a number follows the one before it, or is the first. The row before
            // may have been moved by a cell's own reference, as placeCell overwrites row_.
            row_ = rowSeen_ ? row_ + 1 : 0;
            if (row_ >= kMaxRows)
                throw limitExceeded(package_.path(), member_, "строк больше допустимых " + std::to_string(kMaxRows));
        }
        rowSeen_ = true;
        // Cells without a reference count from the first column again in each row.
        colSeen_ = false;
        if (row_ > rect_.lastRow) done_ = true;
    }

    // The row's cells, through its end; false once a cell lies past the rectangle.
    bool readRow() {
        for (;;) {
            // Empty while the end of an empty <row/> is still pending, so such a row goes straight
            // to next(), which reports its end.
            const std::string_view w = reader_.window(kCommonCellBytes);
            if (w.size() > 2 && w[0] == '<' && w[1] == 'c') {
                // Declared anew for each cell, so what a refused attempt left behind cannot leak
                // into the next one.
                CellTag tag;
                std::optional<std::string_view> value;
                if (const std::size_t length = parseCommonCell(w, tag, value)) {
                    const bool wanted = placeCell(tag);
                    if (done_) return false;
                    // Also run for cells outside the wanted columns, so an unknown type or bad
                    // format number there still fails the scan, as it does in readCell.
                    const Kind kind = kindOf(tag);
                    // value points into the window, so the cell is handed on before its bytes are
                    // consumed and the next call can refill the window.
                    if (wanted) keepCell(kind, value ? &*value : nullptr, nullptr);
                    reader_.consume(length);
                    continue;
                }
            }
            const XmlReader::Event event = reader_.next();
            // Child elements are taken whole by each branch, so this end is the row's own.
            if (event == XmlReader::Event::EndElement || event == XmlReader::Event::End) return true;
            if (event != XmlReader::Event::StartElement) continue;
            if (reader_.name() != "c") {
                reader_.skipElement();
                continue;
            }
            readCell();
            if (done_) return false;
        }
    }

    // Where the cell stands; whether it lies in the rectangle. Sets done_ past its last row.
    bool placeCell(const CellTag& tag) {
        // A cell's own reference wins over the number of its row and becomes the base for the
        // cells after it. After "C5", a cell without a reference is D5.
        if (tag.r) {
            CellPosition position;
            if (!parsePlainReference(*tag.r, position)) switch (parseCellReference(*tag.r, position)) {
            case ReferenceStatus::Ok:
                break;
            case ReferenceStatus::BeyondSheet:
                throw limitExceeded(package_.path(), member_, "ячейка " + std::string(*tag.r) + " за пределами листа");
            case ReferenceStatus::Malformed:
                throw damaged(package_.path(), member_, "неверный адрес ячейки \"" + std::string(*tag.r) + "\"");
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
        // Tested before the columns, because a cell below the rectangle ends the scan even when
        // its column is outside.
        if (row_ > rect_.lastRow) {
            done_ = true;
            return false;
        }
        return row_ >= rect_.firstRow && col_ >= rect_.firstCol && col_ <= rect_.lastCol;
    }

    // The generic way, for whatever the fast lane does not take.
    void readCell() {
        CellTag tag{optionalText(reader_.attribute("r")), optionalText(reader_.attribute("s")),
                    optionalText(reader_.attribute("t"))};
        const bool wanted = placeCell(tag);
        if (done_) return;
        const Kind kind = kindOf(tag);  // the tag's attributes die with the next event
        if (!wanted) {
            reader_.skipElement();
            return;
        }

        value_.clear();
        inline_.clear();
        bool hasValue = false;
        bool hasInline = false;
        // Both <v> and <is> are read whatever the type says, and keepCell decides between them.
        // Their end tags are consumed inside the calls, so the end that breaks the loop is the
        // cell's.
        for (;;) {
            const XmlReader::Event event = reader_.next();
            if (event == XmlReader::Event::EndElement || event == XmlReader::Event::End) break;
            if (event != XmlReader::Event::StartElement) continue;
            if (reader_.name() == "v") {
                hasValue = true;
                if (!reader_.appendContentText(value_, kMaxStringBytes)) tooLong();
            } else if (reader_.name() == "is") {
                hasInline = true;
                if (!readRichText(reader_, inline_)) tooLong();
            } else {
                reader_.skipElement();  // the formula, and anything a later writer adds
            }
        }
        const std::string_view value(value_);
        const std::string_view inlineText(inline_);
        keepCell(kind, hasValue ? &value : nullptr, hasInline ? &inlineText : nullptr);
    }

    struct Kind {
        CellType type;
        std::optional<std::uint32_t> style;
    };

    // The cell's type and format, checked for every cell up to the rectangle's last row.
    Kind kindOf(const CellTag& tag) const {
        const auto type = typeOf(tag.t);
        if (!type) throw damaged(package_.path(), member_, "ячейка " + where() + ": неизвестный тип \"" + std::string(*tag.t) + "\"");
        Kind kind{*type, std::nullopt};
        if (tag.s) {
            std::uint32_t index = 0;
            const char* begin = tag.s->data();
            const char* end = begin + tag.s->size();
            const auto [ptr, ec] = std::from_chars(begin, end, index);
            // The number must fill the whole attribute. Whether such a format exists is not
            // checked here; the index is passed on as it is.
            if (ec != std::errc() || ptr != end)
                throw damaged(package_.path(), member_, "ячейка " + where() + ": неверный номер формата");
            kind.style = index;
        }
        return kind;
    }

    // The last step for both routes: picks the text, checks it and converts it by type. A <v> wins
    // over an inline string, and an inline string on its own is text whatever the type attribute
    // says. Of the sink's calls, the one for numbers alone carries the style.
    void keepCell(const Kind& kind, const std::string_view* value, const std::string_view* inlineText) {
        std::string_view stored;
        CellType type = kind.type;
        if (inlineText && !value) {
            stored = *inlineText;
            type = CellType::Text;
        } else if (value) {
            stored = *value;
        } else {
            return;  // no value: a blank cell, or a formula never calculated
        }
        if (stored.empty()) return;  // an empty text is no value either
        // The reader was told to leave text unchecked, so this is where a kept value is tested. It
        // must come before quoted() puts the text into an error message.
        if (!isXmlText(stored)) badText();
        // Counted before conversion, blank cells left out. The cell numbered 4194305 is the first
        // to be refused.
        if (++kept_ > kMaxRangeCells)
            throw limitExceeded(package_.path(), member_, "в диапазоне больше " + std::to_string(kMaxRangeCells) + " ячеек");
        const auto quoted = [&] { return "\"" + std::string(stored) + "\""; };
        switch (type) {
        case CellType::Number: {
            double number = 0;
            if (!parseNumber(stored, number))
                throw damaged(package_.path(), member_, "ячейка " + where() + ": неверное число " + quoted());
            sink_.number(row_, col_, number, kind.style);
            return;
        }
        case CellType::SharedString: {
            // The index alone is passed on; looking the string up is left to the receiver of the
            // cell.
            std::uint32_t index = 0;
            const auto [ptr, ec] = std::from_chars(stored.data(), stored.data() + stored.size(), index);
            if (ec != std::errc() || ptr != stored.data() + stored.size())
                throw damaged(package_.path(), member_, "неверный номер общей строки " + quoted());
            sink_.sharedString(row_, col_, index);
            return;
        }
        case CellType::Text: {
            std::string text = decodeEscapedText(stored);
            if (!text.empty()) sink_.text(row_, col_, std::move(text));
            return;
        }
        case CellType::Boolean:
            // Matched exactly, so unlike a number, a value with white space around it is refused.
            if (stored == "1" || stored == "true") {
                sink_.boolean(row_, col_, true);
            } else if (stored == "0" || stored == "false") {
                sink_.boolean(row_, col_, false);
            } else {
                throw damaged(package_.path(), member_, "ячейка " + where() + ": неверное логическое значение " + quoted());
            }
            return;
        case CellType::Error:
            sink_.error(row_, col_, std::string(stored));
            return;
        case CellType::IsoDate: {
            const auto serial = isoDateToSerial(stored);
            if (!serial) throw damaged(package_.path(), member_, "ячейка " + where() + ": неверная дата " + quoted());
            sink_.date(row_, col_, *serial);
            return;
        }
        }
    }

    // All held by reference except the rectangle, so the package, the member name, the reader and
    // the sink must outlive the scan.
    const ZipPackage& package_;
    const std::string& member_;
    CellRange rect_;
    XmlReader& reader_;
    CellSink& sink_;

    std::uint64_t kept_ = 0;
    // Row and column are counted from zero; messages add one.
    std::uint32_t row_ = 0;
    std::uint32_t col_ = 0;
    bool rowSeen_ = false;
    bool colSeen_ = false;
    bool done_ = false;
    // Kept between cells so that their storage can be reused; readCell clears them before each
    // use.
    std::string value_;
    std::string inline_;
};

}  // namespace

void scanSheet(const ZipPackage& package, const std::string& member, const CellRange& rect, CellSink& sink) {
    auto stream = package.open(member);
    // The reader keeps a reference to this function and the function one to stream, so both are
    // named locals declared before the reader and outlive it.
    const XmlSource source = [&stream](char* buffer, std::size_t size) { return stream->read(buffer, size); };
    XmlReader reader(source, member, package.path());
    reader.leaveTextUnchecked();  // most of a sheet is passed over: only the values kept are checked
    SheetScan(package, member, rect, reader, sink).run();
}

}  // namespace terv::formats::xlsx
