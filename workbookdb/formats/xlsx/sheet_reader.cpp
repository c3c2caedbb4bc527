#include "workbookdb/formats/xlsx/sheet_reader.h"

#include "workbookdb/formats/limits.h"
#include "workbookdb/formats/xlsx/strings.h"
#include "workbookdb/formats/xlsx/workbook_part.h"
#include "workbookdb/formats/xlsx/xml_reader.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <cmath>
#include <cstring>
#include <optional>

namespace terv::formats::xlsx {

namespace {

enum class CellType : std::uint8_t { Number, SharedString, Text, Boolean, Error, IsoDate };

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
    std::size_t i = 0;
    std::uint32_t col = 0;
    while (i < text.size() && i < 3 && text[i] >= 'A' && text[i] <= 'Z') col = col * 26 + static_cast<std::uint32_t>(text[i++] - 'A' + 1);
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
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    if (text.empty()) return false;
    const bool negative = text[0] == '-';
    const std::size_t digitsFrom = negative ? 1 : 0;
    if (text.size() > digitsFrom && text.size() - digitsFrom <= 15) {
        std::uint64_t whole = 0;
        std::size_t i = digitsFrom;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) whole = whole * 10 + static_cast<std::uint64_t>(text[i] - '0');
        if (i == text.size()) {
            value = negative ? -static_cast<double>(whole) : static_cast<double>(whole);
            return true;
        }
    }
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && ptr == text.data() + text.size() && std::isfinite(value);
}

std::optional<std::string_view> optionalText(const char* text) {
    return text ? std::optional<std::string_view>(text) : std::nullopt;
}

// A cell's <f> as it stands in the sheet: its attributes and its text, the text still
// written with entities where the fast lane found it.
struct RawFormula {
    bool present = false;
    std::optional<std::string_view> t, ref, si;
    std::string_view text;
};

// The attributes of a cell that matter here.
struct CellTag {
    std::optional<std::string_view> r, s, t;
};

// Byte classes of the fast lanes.
struct LaneBytes {
    bool name[256] = {};        // attribute names: letters, digits, the prefix colon
    bool plainValue[256] = {};  // attribute values taken as they stand: printable ASCII but " & <
    bool plainText[256] = {};   // element text taken as it stands: anything but < & and CR
    constexpr LaneBytes() {
        for (int c = 0; c < 256; ++c) {
            name[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':';
            plainValue[c] = c >= 0x20 && c < 0x80 && c != '"' && c != '&' && c != '<';
            plainText[c] = c != '<' && c != '&' && c != '\r';
        }
    }
};
constexpr LaneBytes kLane;

bool is(const LaneBytes&, const bool (&table)[256], char c) { return table[static_cast<unsigned char>(c)]; }

// The attributes of a start tag as writers spell them, ` name="plain value"` each, from `p`
// (just after the element's name) through the tag's end. Calls `attribute(name, value)` for
// each; returns the byte after the tag, null for anything else. `empty` tells <x .../>.
template <class Attribute>
const char* readPlainAttributes(const char* p, const char* end, bool& empty, Attribute&& attribute) {
    for (;;) {
        if (p >= end) return nullptr;
        if (*p == '>') {
            empty = false;
            return p + 1;
        }
        if (*p == '/') {
            empty = true;
            return (p + 1 < end && p[1] == '>') ? p + 2 : nullptr;
        }
        if (*p != ' ') return nullptr;
        const char* name = ++p;
        while (p < end && is(kLane, kLane.name, *p)) ++p;
        if (p == name || end - p < 2 || p[0] != '=' || p[1] != '"') return nullptr;
        const char* value = p + 2;
        const char* q = value;
        while (q < end && is(kLane, kLane.plainValue, *q)) ++q;
        if (q >= end || *q != '"') return nullptr;
        if (!attribute(std::string_view(name, static_cast<std::size_t>(p - name)),
                       std::string_view(value, static_cast<std::size_t>(q - value))))
            return nullptr;
        p = q + 1;
    }
}

// The entities a formula's text is written with ("A1&lt;&gt;B1", "A1&amp;\"x\""): the fast
// lane decodes these itself and leaves anything else (character references) to the reader.
constexpr std::string_view kFormulaEntities[] = {"&lt;", "&gt;", "&amp;", "&quot;", "&apos;"};
constexpr char kFormulaEntityChars[] = {'<', '>', '&', '"', '\''};

// Which of kFormulaEntities begins at `p`, or -1.
int formulaEntityAt(const char* p, const char* end) {
    for (int i = 0; i < 5; ++i) {
        const std::string_view e = kFormulaEntities[i];
        if (static_cast<std::size_t>(end - p) >= e.size() && std::memcmp(p, e.data(), e.size()) == 0) return i;
    }
    return -1;
}

// A formula's text as the fast lane found it (only kFormulaEntities, no carriage return),
// decoded into `out`; the text itself when it holds no entity.
std::string_view decodeFormulaText(std::string_view raw, std::string& out) {
    const char* p = raw.data();
    const char* const end = p + raw.size();
    const auto* amp = static_cast<const char*>(std::memchr(p, '&', raw.size()));
    if (!amp) return raw;
    out.clear();
    while (amp) {
        out.append(p, static_cast<std::size_t>(amp - p));
        const int entity = formulaEntityAt(amp, end);
        out += kFormulaEntityChars[entity];
        p = amp + kFormulaEntities[entity].size();
        amp = static_cast<const char*>(std::memchr(p, '&', static_cast<std::size_t>(end - p)));
    }
    out.append(p, static_cast<std::size_t>(end - p));
    return out;
}

// What follows a cell's start tag as nearly every writer stores it: at most a <f> and a <v>
// of plain text, then </c>. `p` is just after the start tag of the cell that begins at
// `start`; returns the bytes the whole element takes, or 0 for anything else. Inlined into
// each lane: it runs for nearly every cell of a sheet.
[[gnu::always_inline]] inline std::size_t readCommonCellContent(const char* start, const char* p, const char* end, std::optional<std::string_view>& value,
                                                                RawFormula* formula) {
    for (;;) {
        if (end - p < 4 || p[0] != '<') return 0;
        if (p[1] == '/') return (p[2] == 'c' && p[3] == '>') ? static_cast<std::size_t>(p + 4 - start) : 0;
        if (p[1] == 'v' && p[2] == '>') {
            // Values are short (numbers, indices): looked at byte by byte, up to the first
            // byte the general way would decode or refuse (a reference, a carriage return).
            const char* text = p + 3;
            const char* lt = text;
            while (lt < end && is(kLane, kLane.plainText, *lt)) ++lt;
            if (end - lt < 4 || std::memcmp(lt, "</v>", 4) != 0 || value) return 0;
            value = std::string_view(text, static_cast<std::size_t>(lt - text));
            p = lt + 4;
        } else if (p[1] == 'f' && (p[2] == '>' || p[2] == ' ' || p[2] == '/')) {
            // Without `formula` the formula is passed over: the read wants values alone.
            if (formula && formula->present) return 0;  // a second formula: the reader will say so
            bool emptyFormula = false;
            const char* q = formula ? readPlainAttributes(p + 2, end, emptyFormula,
                                                          [formula](std::string_view name, std::string_view text) {
                                                              std::optional<std::string_view>* slot = name == "t"     ? &formula->t
                                                                                                      : name == "ref" ? &formula->ref
                                                                                                      : name == "si"  ? &formula->si
                                                                                                                      : nullptr;
                                                              if (slot) *slot = text;
                                                              return true;
                                                          })
                                    : readPlainAttributes(p + 2, end, emptyFormula, [](std::string_view, std::string_view) { return true; });
            if (!q) return 0;
            if (formula) formula->present = true;
            if (emptyFormula) {
                p = q;
                continue;
            }
            const auto* lt = static_cast<const char*>(std::memchr(q, '<', static_cast<std::size_t>(end - q)));
            if (!lt || end - lt < 4 || std::memcmp(lt, "</f>", 4) != 0) return 0;
            if (formula) {
                const auto length = static_cast<std::size_t>(lt - q);
                if (std::memchr(q, '\r', length)) return 0;
                for (const char* amp = static_cast<const char*>(std::memchr(q, '&', length)); amp;
                     amp = static_cast<const char*>(std::memchr(amp + 1, '&', static_cast<std::size_t>(lt - amp - 1))))
                    if (formulaEntityAt(amp, lt) < 0) return 0;
                formula->text = std::string_view(q, length);
            }
            p = lt + 4;
        } else {
            return 0;
        }
    }
}

// A cell as nearly every writer stores it: <c r=".." s=".." t=".."> (any other attributes of
// plain text passed over) and its common content; or <c .../>. Parsed straight from the bytes.
// Returns the bytes the element takes, or 0 for anything else (the reader takes over then).
std::size_t parseCommonCell(std::string_view w, CellTag& tag, std::optional<std::string_view>& value, RawFormula* formula) {
    const char* const start = w.data();
    const char* const end = start + w.size();
    bool empty = false;
    const char* p = readPlainAttributes(start + 2, end, empty, [&tag](std::string_view name, std::string_view text) {
        if (name.size() != 1) return true;
        std::optional<std::string_view>* slot = name[0] == 'r' ? &tag.r : name[0] == 's' ? &tag.s : name[0] == 't' ? &tag.t : nullptr;
        if (!slot) return true;
        if (*slot) return false;  // repeated: the reader will say so
        *slot = text;
        return true;
    });
    if (!p) return 0;
    if (empty) return static_cast<std::size_t>(p - start);
    return readCommonCellContent(start, p, end, value, formula);
}

// A cell's start tag as nearly every writer spells it, read in one pass: r="A1" in capitals,
// s="digits", a t of a known type, in any order, each at most once, no other attribute. The
// place and type are read as the bytes are passed, not found first and then handed to
// parsePlainReference and typeOf: that second pass cost 4-6 % of a whole check.
struct PlainCellTag {
    bool hasPlace = false;
    CellPosition place;
    bool hasStyle = false;
    std::uint32_t style = 0;
    CellType type = CellType::Number;
    bool typeGiven = false;
};

// The attributes of `<c` from `p` (just after the name) through the tag's end, into `tag`;
// the byte after the tag, or null for any other spelling (the general way takes it then).
const char* readPlainCellTag(const char* p, const char* end, bool& empty, PlainCellTag& tag) {
    for (;;) {
        if (end - p < 6) return nullptr;  // the shortest attribute, ` t="s"`, and what follows
        if (*p == '>') {
            empty = false;
            return p + 1;
        }
        if (*p == '/') {
            empty = true;
            return p[1] == '>' ? p + 2 : nullptr;
        }
        if (p[0] != ' ' || p[2] != '=' || p[3] != '"') return nullptr;
        const char name = p[1];
        const char* q = p + 4;
        if (name == 'r' && !tag.hasPlace) {
            std::uint32_t col = 0;
            const char* letters = q;
            while (q < end && q - letters < 3 && *q >= 'A' && *q <= 'Z') col = col * 26 + static_cast<std::uint32_t>(*q++ - 'A' + 1);
            if (q == letters || q >= end || *q < '1' || *q > '9') return nullptr;
            std::uint32_t row = 0;
            const char* digits = q;
            while (q < end && q - digits < 7 && *q >= '0' && *q <= '9') row = row * 10 + static_cast<std::uint32_t>(*q++ - '0');
            if (q >= end || *q != '"' || col > kMaxCols || row > kMaxRows) return nullptr;
            tag.hasPlace = true;
            tag.place.row = row - 1;
            tag.place.col = col - 1;
        } else if (name == 's' && !tag.hasStyle) {
            std::uint32_t style = 0;
            const char* digits = q;
            while (q < end && q - digits < 9 && *q >= '0' && *q <= '9') style = style * 10 + static_cast<std::uint32_t>(*q++ - '0');
            if (q == digits || q >= end || *q != '"') return nullptr;
            tag.hasStyle = true;
            tag.style = style;
        } else if (name == 't' && !tag.typeGiven) {
            const char* value = q;
            while (q < end && q - value < 4 && *q >= 'a' && *q <= 'z') ++q;
            if (q >= end || *q != '"') return nullptr;
            const std::string_view t(value, static_cast<std::size_t>(q - value));
            if (t == "s") tag.type = CellType::SharedString;
            else if (t == "n") tag.type = CellType::Number;
            else if (t == "str") tag.type = CellType::Text;
            else if (t == "b") tag.type = CellType::Boolean;
            else if (t == "e") tag.type = CellType::Error;
            else if (t == "d") tag.type = CellType::IsoDate;
            else return nullptr;  // inlineStr, and types the general way names in its message
            tag.typeGiven = true;
        } else {
            return nullptr;
        }
        p = q + 1;
    }
}

// A cell as nearly every writer stores it: a plain start tag (above) and its common content;
// or <c .../>. Parsed straight from the bytes.
// Returns the bytes the element takes, or 0 for anything else (the reader takes over then).
std::size_t parsePlainCell(std::string_view w, PlainCellTag& tag, std::optional<std::string_view>& value, RawFormula* formula) {
    const char* const start = w.data();
    const char* const end = start + w.size();
    bool empty = false;
    const char* p = readPlainCellTag(start + 2, end, empty, tag);
    if (!p) return 0;
    if (empty) return static_cast<std::size_t>(p - start);
    return readCommonCellContent(start, p, end, value, formula);
}

class SheetScan {
public:
    SheetScan(const ZipPackage& package, const std::string& member, const CellRange& rect, XmlReader& reader, CellSink& sink,
              Formulas formulas)
        : package_(package), member_(member), rect_(rect), reader_(reader), sink_(sink), keepFormulas_(formulas == Formulas::Keep) {}

    void run() {
        // Up to the cells: the sheet's properties, views and columns are passed over unread.
        for (;;) {
            const XmlReader::Event event = reader_.next();
            if (event == XmlReader::Event::End) return;
            if (event != XmlReader::Event::StartElement) continue;
            if (reader_.name() == "sheetData") break;
            if (reader_.depth() > 1) reader_.skipElement();
        }
        // The rest of the part after the cells is layout, not cells.
        for (;;) {
            const std::string_view w = reader_.window(kCommonRowBytes);
            if (w.size() > 5 && w.substr(0, 4) == "<row" && (w[4] == ' ' || w[4] == '>' || w[4] == '/')) {
                std::optional<std::string_view> r;
                bool empty = false;
                const char* end = readPlainAttributes(w.data() + 4, w.data() + w.size(), empty, [&r](std::string_view name, std::string_view value) {
                    if (name != "r") return true;
                    if (r) return false;  // repeated: the reader will say so
                    r = value;
                    return true;
                });
                if (end) {
                    startRow(r);
                    if (done_) return;
                    const auto bytes = static_cast<std::size_t>(end - w.data());
                    if (empty) {
                        reader_.consume(bytes);
                        continue;
                    }
                    reader_.enterElement("row", bytes);
                    if (!readRow()) return;
                    continue;
                }
            }
            const XmlReader::Event event = reader_.next();
            if (event == XmlReader::Event::EndElement || event == XmlReader::Event::End) return;
            if (event != XmlReader::Event::StartElement) continue;
            if (reader_.name() != "row") {
                reader_.skipElement();
                continue;
            }
            startRow(optionalText(reader_.attribute("r")));
            if (done_ || !readRow()) return;
        }
    }

private:
    // A cell or a row's start tag the fast lanes read whole fits in this much of the window.
    static constexpr std::size_t kCommonCellBytes = 4096;
    static constexpr std::size_t kCommonRowBytes = 1024;

    [[noreturn]] void tooLong() {
        throw limitExceeded(package_.path(), member_, "значение ячейки " + where() + " длиннее " +
                                                          std::to_string(kMaxStringBytes) + " байт");
    }

    // A value that does not read as its type, quoted for the message; one that is no text at
    // all is refused as such, so the message never carries broken bytes.
    std::string badTextOr(std::string_view stored) {
        if (!isXmlText(stored)) badText();
        return "\"" + std::string(stored) + "\"";
    }

    [[noreturn]] void badText() {
        throw damaged(package_.path(), member_, "ячейка " + where() + ": текст не в кодировке UTF-8 или с недопустимыми знаками");
    }

    std::string where() const {
        std::string letters;
        for (std::uint64_t n = static_cast<std::uint64_t>(col_) + 1; n > 0; n = (n - 1) / 26)
            letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
        return letters + std::to_string(static_cast<std::uint64_t>(row_) + 1);
    }

    void startRow(std::optional<std::string_view> r) {
        if (r) {
            std::uint64_t number = 0;
            const char* end = r->data() + r->size();
            const auto [ptr, ec] = std::from_chars(r->data(), end, number);
            if (ec == std::errc::result_out_of_range || (ec == std::errc() && ptr == end && number > kMaxRows))
                throw limitExceeded(package_.path(), member_, "номер строки " + std::string(*r) +
                                                                  " больше допустимых " + std::to_string(kMaxRows));
            if (ec != std::errc() || ptr != end || number == 0)
                throw damaged(package_.path(), member_, "неверный номер строки \"" + std::string(*r) + "\"");
            row_ = static_cast<std::uint32_t>(number - 1);
        } else {
            row_ = rowSeen_ ? row_ + 1 : 0;
            if (row_ >= kMaxRows)
                throw limitExceeded(package_.path(), member_, "строк больше допустимых " + std::to_string(kMaxRows));
        }
        rowSeen_ = true;
        colSeen_ = false;
        if (row_ > rect_.lastRow) done_ = true;
    }

    // The row's cells, through its end; false once a cell lies past the rectangle.
    bool readRow() {
        for (;;) {
            const std::string_view w = reader_.window(kCommonCellBytes);
            if (w.size() > 2 && w[0] == '<' && w[1] == 'c') {
                PlainCellTag plain;
                std::optional<std::string_view> plainValue;
                // Set up only for a read that keeps formulas: a read of values alone costs what it did.
                RawFormula* const keep = keepFormulas_ ? &(laneFormula_ = RawFormula()) : nullptr;
                if (const std::size_t length = parsePlainCell(w, plain, plainValue, keep)) {
                    const bool wanted = plain.hasPlace ? placeAt(plain.place) : placeNext();
                    if (done_) return false;
                    if (keep && keep->present) noteFormula(*keep, true, wanted, savedValue(plain.type, plainValue));
                    if (wanted) keepCell(Kind{plain.type, plain.hasStyle ? std::optional<std::uint32_t>(plain.style) : std::nullopt, false},
                                         plainValue ? &*plainValue : nullptr, nullptr);
                    reader_.consume(length);
                    continue;
                }
                CellTag tag;
                std::optional<std::string_view> value;
                if (keep) *keep = RawFormula();
                if (const std::size_t length = parseCommonCell(w, tag, value, keep)) {
                    const bool wanted = placeCell(tag);
                    if (done_) return false;
                    const Kind kind = kindOf(tag);
                    if (keep && keep->present) noteFormula(*keep, true, wanted, savedValue(kind.type, value));
                    if (wanted) keepCell(kind, value ? &*value : nullptr, nullptr);
                    reader_.consume(length);
                    continue;
                }
            } else if (w.size() > 1 && w[0] == '<' && w[1] == '/' && reader_.leaveElement()) {
                return true;
            }
            const XmlReader::Event event = reader_.next();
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
        if (!tag.r) return placeNext();
        CellPosition position;
        if (!parsePlainReference(*tag.r, position)) switch (parseCellReference(*tag.r, position)) {
        case ReferenceStatus::Ok:
            break;
        case ReferenceStatus::BeyondSheet:
            throw limitExceeded(package_.path(), member_, "ячейка " + std::string(*tag.r) + " за пределами листа");
        case ReferenceStatus::Malformed:
            throw damaged(package_.path(), member_, "неверный адрес ячейки \"" + std::string(*tag.r) + "\"");
        }
        return placeAt(position);
    }
    bool placeAt(const CellPosition& position) {
        row_ = position.row;
        col_ = position.col;
        rowSeen_ = true;
        return placed();
    }
    // A cell without a place follows the one before it in its row.
    bool placeNext() {
        col_ = colSeen_ ? col_ + 1 : 0;
        if (col_ >= kMaxCols) throw limitExceeded(package_.path(), member_, "столбцов больше допустимых " + std::to_string(kMaxCols));
        return placed();
    }
    bool placed() {
        colSeen_ = true;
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
        if (!wanted && !keepFormulas_) {
            reader_.skipElement();
            return;
        }

        value_.clear();
        inline_.clear();
        formulaText_.clear();
        bool hasValue = false;
        bool hasInline = false;
        RawFormula formula;
        std::string formulaT, formulaRef, formulaSi;
        for (;;) {
            const XmlReader::Event event = reader_.next();
            if (event == XmlReader::Event::EndElement || event == XmlReader::Event::End) break;
            if (event != XmlReader::Event::StartElement) continue;
            if (reader_.name() == "f" && keepFormulas_ && !formula.present) {
                // A cell outside the rectangle matters only as the first of a shared formula's block.
                const char* t = reader_.attribute("t");
                if (!wanted && !(t && std::string_view(t) == "shared" && reader_.attribute("ref"))) {
                    reader_.skipElement();
                    continue;
                }
                formula.present = true;
                const auto take = [this](const char* name, std::string& into, std::optional<std::string_view>& slot) {
                    if (const char* text = reader_.attribute(name)) {
                        into = text;
                        slot = into;
                    }
                };
                take("t", formulaT, formula.t);
                take("ref", formulaRef, formula.ref);
                take("si", formulaSi, formula.si);
                if (!reader_.appendContentText(formulaText_, kMaxStringBytes)) tooLong();
                formula.text = formulaText_;
            } else if (!wanted) {
                reader_.skipElement();
            } else if (reader_.name() == "v") {
                hasValue = true;
                if (!reader_.appendContentText(value_, kMaxStringBytes)) tooLong();
            } else if (reader_.name() == "is") {
                hasInline = true;
                if (!readRichText(reader_, inline_)) tooLong();
            } else {
                reader_.skipElement();  // anything a later writer adds
            }
        }
        if (formula.present)
            noteFormula(formula, false, wanted, hasInline || savedValue(kind.type, hasValue ? std::optional<std::string_view>(value_) : std::nullopt));
        if (!wanted) return;
        const std::string_view value(value_);
        const std::string_view inlineText(inline_);
        keepCell(kind, hasValue ? &value : nullptr, hasInline ? &inlineText : nullptr);
    }

    // The <f> of the cell just placed (`wanted`: inside the rectangle), its text still with
    // entities when `raw`, to the sink; a shared formula's first cell is remembered, wherever
    // it lies, for the cells after it. A formula whose attributes make no sense is passed over
    // and the cell keeps its saved value: the formula serves the check, it never makes a sheet
    // unreadable that reads without it.
    void noteFormula(const RawFormula& f, bool raw, bool wanted, bool hasValue) {
        const std::string_view type = f.t ? *f.t : std::string_view("normal");
        const auto text = [this, &f, raw]() { return raw ? decodeFormulaText(f.text, decoded_) : f.text; };
        if (type == "shared") {
            std::uint32_t index = 0;
            if (!f.si || !readIndex(*f.si, index)) return;
            if (f.ref && !f.text.empty()) {
                const std::string_view master = text();
                if (!isXmlText(master)) return;
                shared_[index] = SharedMaster{row_, col_, blocksSeen_++, std::string(master)};
            }
            if (!wanted) return;
            const auto at = shared_.find(index);
            if (at == shared_.end()) return;
            const SharedMaster& m = at->second;
            countFormulaWithoutValue(hasValue);
            sink_.formula(row_, col_, SheetFormula{m.text, m.row, m.col, CellRange{row_, col_, row_, col_}, FormulaShape::Shared, m.block}, hasValue);
            return;
        }
        if (!wanted || f.text.empty()) return;
        CellRange array{row_, col_, row_, col_};
        FormulaShape shape = FormulaShape::Single;
        if (type == "array") {
            if (!f.ref) return;
            const std::optional<CellRange> area = parseAreaOf(*f.ref);
            if (!area || area->firstRow != row_ || area->firstCol != col_) return;
            array = *area;
            shape = FormulaShape::Array;
        } else if (type != "normal") {
            return;  // a data table's cells are computed by what-if analysis, not by a formula of their own
        }
        const std::string_view kept = text();
        if (!isXmlText(kept)) return;
        countFormulaWithoutValue(hasValue);
        sink_.formula(row_, col_, SheetFormula{kept, row_, col_, array, shape}, hasValue);
    }

    // A formula without a value is kept though its cell is not: it counts against the same
    // bound, or a sheet of formulas alone would be held however large.
    void countFormulaWithoutValue(bool hasValue) {
        if (!hasValue && ++kept_ > kMaxRangeCells)
            throw limitExceeded(package_.path(), member_, "в диапазоне больше " + std::to_string(kMaxRangeCells) + " ячеек");
    }

    // Whether a formula cell's <v> is a value: a script that writes formulas only (openpyxl)
    // leaves an empty <v></v>, which is no number; an empty text result is a text all the same.
    static bool savedValue(CellType type, const std::optional<std::string_view>& value) {
        return value && (!value->empty() || type == CellType::Text);
    }

    static bool readIndex(std::string_view text, std::uint32_t& index) {
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), index);
        return ec == std::errc() && ptr == text.data() + text.size();
    }

    // "B2:D4" or "B2": a rectangle of this sheet.
    static std::optional<CellRange> parseAreaOf(std::string_view text) {
        const std::size_t colon = text.find(':');
        CellPosition first, last;
        if (parseCellReference(text.substr(0, colon), first) != ReferenceStatus::Ok) return std::nullopt;
        last = first;
        if (colon != std::string_view::npos && parseCellReference(text.substr(colon + 1), last) != ReferenceStatus::Ok)
            return std::nullopt;
        if (last.row < first.row || last.col < first.col) return std::nullopt;
        return CellRange{first.row, first.col, last.row, last.col};
    }

    struct SharedMaster {
        std::uint32_t row = 0;
        std::uint32_t col = 0;
        std::uint32_t block = 0;  // which block of the sheet, in the order they were met
        std::string text;
    };

    struct Kind {
        CellType type;
        std::optional<std::uint32_t> style;
        bool inlineString = false;  // t="inlineStr": the text is <is>, whatever <v> a writer adds
    };

    // The cell's type and format, checked for every cell up to the rectangle's last row.
    Kind kindOf(const CellTag& tag) const {
        const auto type = typeOf(tag.t);
        if (!type) throw damaged(package_.path(), member_, "ячейка " + where() + ": неизвестный тип \"" + std::string(*tag.t) + "\"");
        Kind kind{*type, std::nullopt, tag.t && *tag.t == "inlineStr"};
        if (tag.s) {
            std::uint32_t index = 0;
            const std::string_view s = *tag.s;
            if (!s.empty() && s.size() <= 9 && s.find_first_not_of("0123456789") == std::string_view::npos) {
                for (const char c : s) index = index * 10 + static_cast<std::uint32_t>(c - '0');
            } else {
                const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), index);
                if (ec != std::errc() || ptr != s.data() + s.size())
                    throw damaged(package_.path(), member_, "ячейка " + where() + ": неверный номер формата");
            }
            kind.style = index;
        }
        return kind;
    }

    void keepCell(const Kind& kind, const std::string_view* value, const std::string_view* inlineText) {
        std::string_view stored;
        CellType type = kind.type;
        if (inlineText && (!value || kind.inlineString)) {
            stored = *inlineText;
            type = CellType::Text;
        } else if (value) {
            stored = *value;
        } else {
            return;  // no value: a blank cell, or a formula never calculated
        }
        if (stored.empty()) return;  // an empty text is no value either
        // Numbers, indices, booleans and dates are checked by being read; texts kept as they are
        // must be text XML allows.
        if ((type == CellType::Text || type == CellType::Error) && !isXmlText(stored)) badText();
        if (++kept_ > kMaxRangeCells)
            throw limitExceeded(package_.path(), member_, "в диапазоне больше " + std::to_string(kMaxRangeCells) + " ячеек");
        switch (type) {
        case CellType::Number: {
            double number = 0;
            if (!parseNumber(stored, number))
                throw damaged(package_.path(), member_, "ячейка " + where() + ": неверное число " + badTextOr(stored));
            sink_.number(row_, col_, number, kind.style);
            return;
        }
        case CellType::SharedString: {
            std::uint32_t index = 0;
            bool digits = stored.size() <= 9;
            for (std::size_t i = 0; digits && i < stored.size(); ++i) {
                digits = stored[i] >= '0' && stored[i] <= '9';
                index = index * 10 + static_cast<std::uint32_t>(stored[i] - '0');
            }
            if (!digits) {
                const auto [ptr, ec] = std::from_chars(stored.data(), stored.data() + stored.size(), index);
                if (ec != std::errc() || ptr != stored.data() + stored.size())
                    throw damaged(package_.path(), member_, "неверный номер общей строки " + badTextOr(stored));
            }
            sink_.sharedString(row_, col_, index);
            return;
        }
        case CellType::Text: {
            std::string text = decodeEscapedText(stored);
            if (!text.empty()) sink_.text(row_, col_, std::move(text));
            return;
        }
        case CellType::Boolean:
            if (stored == "1" || stored == "true") {
                sink_.boolean(row_, col_, true);
            } else if (stored == "0" || stored == "false") {
                sink_.boolean(row_, col_, false);
            } else {
                throw damaged(package_.path(), member_, "ячейка " + where() + ": неверное логическое значение " + badTextOr(stored));
            }
            return;
        case CellType::Error:
            sink_.error(row_, col_, std::string(stored));
            return;
        case CellType::IsoDate: {
            const auto serial = isoDateToSerial(stored);
            if (!serial) throw damaged(package_.path(), member_, "ячейка " + where() + ": неверная дата " + badTextOr(stored));
            sink_.date(row_, col_, *serial);
            return;
        }
        }
    }

    const ZipPackage& package_;
    const std::string& member_;
    CellRange rect_;
    XmlReader& reader_;
    CellSink& sink_;
    bool keepFormulas_;

    std::uint64_t kept_ = 0;
    std::uint32_t row_ = 0;
    std::uint32_t col_ = 0;
    bool rowSeen_ = false;
    bool colSeen_ = false;
    bool done_ = false;
    std::string value_;
    std::string inline_;
    std::string formulaText_;
    std::string decoded_;      // a formula's text with its entities decoded
    RawFormula laneFormula_;   // the <f> of the cell on the fast lane
    // By the number the sheet gives the block (which a later block may take again). A sheet
    // copied about holds thousands of blocks.
    std::unordered_map<std::uint32_t, SharedMaster> shared_;
    std::uint32_t blocksSeen_ = 0;
};

}  // namespace

void scanSheet(const ZipPackage& package, const std::string& member, const CellRange& rect, CellSink& sink, Formulas formulas) {
    auto stream = package.open(member);
    const XmlSource source = [&stream](char* buffer, std::size_t size) { return stream->read(buffer, size); };
    XmlReader reader(source, member, package.path());
    reader.leaveTextUnchecked();  // most of a sheet is passed over: only the values kept are checked
    SheetScan(package, member, rect, reader, sink, formulas).run();
}

}  // namespace terv::formats::xlsx
