#include "workbookdb/formats/ods/content.h"

#include "workbookdb/formats/limits.h"
#include "workbookdb/formats/ods/values.h"
#include "workbookdb/formats/xlsx/xml_reader.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>

namespace terv::formats::ods {

namespace {

using xlsx::kMaxStringBytes;
using xlsx::XmlReader;

// Rows and columns are counted past the grid without overflowing: a repeat is capped here,
// and so is the count it adds to.
constexpr std::uint64_t kLargestRepeat = std::uint64_t{1} << 40;
// The sum in advance cannot wrap: a position of at most 2^62 plus a count of at most 2^40 stays
// far below 2^64.
constexpr std::uint64_t kFarBeyondTheGrid = std::uint64_t{1} << 62;

std::uint64_t advance(std::uint64_t at, std::uint64_t count) { return std::min(at + count, kFarBeyondTheGrid); }

// The elements on the way from the root to the sheets: document-content, body, spreadsheet.
bool leadsToSheets(std::string_view name) {
    return name == "document-content" || name == "body" || name == "spreadsheet";
}

// The part's reader, with the stream it inflates.
struct ContentReader {
    // The members are initialised in the order of their declaration, and the later ones use the
    // earlier ones, so that order matters. The source captures this, so the object has to stay
    // where it was built.
    explicit ContentReader(const xlsx::ZipPackage& package)
        : member(kContentMember), stream(package.open(member)),
          source([this](char* buffer, std::size_t size) { return stream->read(buffer, size); }),
          reader(source, member, package.path()) {}

    std::string member;
    std::unique_ptr<xlsx::MemberStream> stream;
    xlsx::XmlSource source;
    XmlReader reader;
};

// Takes a zero-based column and builds the letters from the last to the first. Column 27 starts
// with n = 28: 27 % 26 = 1 gives B, then n = 27 / 26 = 1 gives A, so the result is AB.
std::string columnLetters(std::uint64_t col) {
    std::string letters;
    for (std::uint64_t n = col + 1; n > 0; n = (n - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    return letters;
}

// What office:value-type (and LibreOffice's calcext:value-type beside it) says a cell holds.
enum class ValueType : std::uint8_t { None, Void, Float, Date, Time, Boolean, String, Error };

// An empty result means a name not listed here; readCell decides whether that damages the file.
std::optional<ValueType> valueTypeOf(std::string_view text) {
    if (text == "float" || text == "percentage" || text == "currency") return ValueType::Float;
    if (text == "date") return ValueType::Date;
    if (text == "time") return ValueType::Time;
    if (text == "boolean") return ValueType::Boolean;
    if (text == "string") return ValueType::String;
    if (text == "void") return ValueType::Void;
    if (text == "error") return ValueType::Error;
    return std::nullopt;
}

class SheetScan {
public:
    SheetScan(const xlsx::ZipPackage& package, const std::string& sheetName, RangeAssembly& cells, XmlReader& reader, Formulas formulas)
        : package_(package), sheetName_(sheetName), cells_(cells), scan_(cells.scan()), reader_(reader),
          keepFormulas_(formulas == Formulas::Keep) {}

    // Right after the table's start tag: its rows, through its end or the rectangle's last row.
    void run() {
        // At an end tag the reader reports the depth outside the element just closed. The end of a
        // row group therefore still gives at least tableDepth, and only the table's own end gives
        // less.
        const int tableDepth = reader_.depth();
        for (;;) {
            const XmlReader::Event event = reader_.next();
            if (event == XmlReader::Event::End) return;
            if (event == XmlReader::Event::EndElement) {
                if (reader_.depth() < tableDepth) return;
                continue;  // the end of a group of rows
            }
            if (event != XmlReader::Event::StartElement) continue;
            const std::string_view name = reader_.name();
            if (name == "table-row") {
                readRow();
                if (done_) return;
            } else if (name != "table-row-group" && name != "table-header-rows" && name != "table-rows") {
                reader_.skipElement();  // columns, shapes, forms, names of this sheet
            }
        }
    }

private:
    // A cell, or a run of equal cells, of the row being read.
    struct Run {
        std::uint64_t col;
        std::uint64_t count;
        Cell cell;
        std::string_view formula;  // kept in the range's store; empty for a cell without one
        bool hasSavedValue = false;
        std::uint32_t matrixRows = 1;  // an array formula's extent from its cell
        std::uint32_t matrixCols = 1;
    };

    // table:number-matrix-rows-spanned and the like: a count, 1 when absent or not a count.
    std::uint32_t spanOf(const char* attribute) const {
        const char* text = reader_.attribute(attribute);
        if (!text) return 1;
        std::uint64_t count = 0;
        const char* p = text;
        for (; *p >= '0' && *p <= '9'; ++p) count = std::min<std::uint64_t>(count * 10 + static_cast<std::uint64_t>(*p - '0'), kMaxRows);
        return p == text || *p != '\0' || count == 0 ? 1 : static_cast<std::uint32_t>(count);
    }

    [[noreturn]] void damaged(const std::string& detail) const {
        throw xlsx::damaged(package_.path(), kContentMember, "лист «" + sheetName_ + "», " + detail);
    }
    [[noreturn]] void refused(const std::string& detail) const {
        throw xlsx::limitExceeded(package_.path(), kContentMember, "лист «" + sheetName_ + "», " + detail);
    }
    // Uses the position as it stands, so it has to be called before col_ moves on: col_ 27 and
    // row_ 4 give AB5. In a repeated row it names the first of the rows.
    std::string where() const { return "ячейка " + columnLetters(col_) + std::to_string(row_ + 1); }

    // The repeat a row or cell declares; `place` names it in the message when it is no number.
    std::uint64_t repeatOf(const char* attribute, const std::string& place) const {
        const char* text = reader_.attribute(attribute);
        if (!text) return 1;
        std::uint64_t count = 0;
        const char* p = text;
        // The cap is applied after each digit, so count * 10 cannot overflow however long the
        // number is.
        for (; *p >= '0' && *p <= '9'; ++p) count = std::min(count * 10 + static_cast<std::uint64_t>(*p - '0'), kLargestRepeat);
        // Zero is refused too, because the callers compute the last row or column from the repeat
        // minus one, which would wrap.
        if (p == text || *p != '\0' || count == 0) damaged(place + ": неверное число повторов \"" + text + "\"");
        return count;
    }

    void readRow() {
        col_ = 0;
        const std::uint64_t repeat = repeatOf("number-rows-repeated", "строка " + std::to_string(row_ + 1));
        const std::uint64_t firstRow = row_;
        // With row_ 4 and a repeat of 3, the element stands for rows 4 to 6 and the next one
        // starts at row 7.
        const std::uint64_t lastRow = advance(row_, repeat - 1);
        // Rows come in ascending order, so nothing after this one can touch the rectangle. run
        // returns at once and leaves the rest of the table unread.
        if (firstRow > scan_.lastRow) {
            done_ = true;
            return;
        }
        const bool rowsWanted = lastRow >= scan_.firstRow;
        runs_.clear();
        for (;;) {
            const XmlReader::Event event = reader_.next();
            // readCell and skipElement consume the end tags of their own elements, so an end tag
            // seen here is the row's.
            if (event == XmlReader::Event::EndElement || event == XmlReader::Event::End) break;
            if (event != XmlReader::Event::StartElement) continue;
            const std::string_view name = reader_.name();
            // A covered cell is the hidden part of a merged one: read as any cell, as a merged
            // area's other cells are in the other formats.
            if (name == "table-cell" || name == "covered-table-cell") {
                readCell(rowsWanted);
            } else {
                reader_.skipElement();
            }
        }
        if (rowsWanted && !runs_.empty()) layOut(std::max<std::uint64_t>(firstRow, scan_.firstRow), std::min<std::uint64_t>(lastRow, scan_.lastRow));
        row_ = advance(row_, repeat);
    }

    void readCell(bool rowsWanted) {
        const std::uint64_t count = repeatOf("number-columns-repeated", where());
        const std::uint64_t firstCol = col_;
        const std::uint64_t lastCol = advance(col_, count - 1);
        const bool wanted = rowsWanted && firstCol <= scan_.lastCol && lastCol >= scan_.firstCol;
        if (!wanted) {
            reader_.skipElement();
            col_ = advance(col_, count);
            return;
        }

        // The attributes die with the next event: what is needed is taken now.
        ValueType type = ValueType::None;
        std::optional<std::string> value;
        std::optional<std::string> unknownType;
        for (const char** a = reader_.attributes(); a && a[0]; a += 2) {
            const std::string_view name = a[0];
            if (name == "value-type") {
                const auto known = valueTypeOf(a[1]);
                if (!known) {
                    unknownType = a[1];
                } else if (*known == ValueType::Error || type == ValueType::None) {
                    type = *known;  // LibreOffice tells an error result only in its own attribute
                }
            }
        }
        if (type == ValueType::None && unknownType) damaged(where() + ": неизвестный тип значения \"" + *unknownType + "\"");
        const char* valueAttribute = type == ValueType::Float     ? "value"
                                     : type == ValueType::Date    ? "date-value"
                                     : type == ValueType::Time    ? "time-value"
                                     : type == ValueType::Boolean ? "boolean-value"
                                     : type == ValueType::String  ? "string-value"
                                                                  : nullptr;
        if (valueAttribute)
            if (const char* text = reader_.attribute(valueAttribute)) value = text;
        std::string_view formula;
        std::uint32_t matrixRows = 1, matrixCols = 1;
        if (const char* text = keepFormulas_ ? reader_.attribute("formula") : nullptr) {
            if (std::char_traits<char>::length(text) > kMaxStringBytes) tooLong();
            formula = cells_.keep(text);
            matrixRows = spanOf("number-matrix-rows-spanned");
            matrixCols = spanOf("number-matrix-columns-spanned");
        }

        Cell cell;
        const bool textInParagraphs = type == ValueType::Error || type == ValueType::None || (type == ValueType::String && !value);
        if (textInParagraphs) {
            readParagraphs();
        } else {
            reader_.skipElement();
        }
        switch (type) {
        case ValueType::Void:
            break;
        case ValueType::Float:
            if (value) {
                const auto number = parseDouble(*value);
                if (!number) damaged(where() + ": неверное число \"" + *value + "\"");
                cell = Cell::ofNumber(*number);
            }
            break;
        case ValueType::Date:
        case ValueType::Time:
            if (value) {
                const auto serial = type == ValueType::Date ? parseDateValue(*value) : parseDuration(*value);
                if (!serial)
                    damaged(where() + (type == ValueType::Date ? ": неверная дата \"" : ": неверное время \"") + *value + "\"");
                cell = Cell::ofDateTime(*serial);
            }
            break;
        case ValueType::Boolean:
            if (value) {
                if (*value != "true" && *value != "false" && *value != "1" && *value != "0") {
                    // LibreOffice keeps the boolean format of MAX(TRUE(); 50) and writes the number.
                    const auto number = parseDouble(*value);
                    if (!number) damaged(where() + ": неверное логическое значение \"" + *value + "\"");
                    cell = Cell::ofNumber(*number);
                    break;
                }
                cell = Cell::ofBoolean(*value == "true" || *value == "1");
            }
            break;
        case ValueType::String:
        case ValueType::None: {
            const std::string& text = value ? *value : text_;
            if (text.size() > kMaxStringBytes) tooLong();
            cell = Cell::ofText(cells_.keep(text));
            break;
        }
        case ValueType::Error:
            cell = Cell::ofError(cells_.keep(text_));
            break;
        }
        // A formula's value is saved when the cell says what type it is and gives it (a text
        // result stands in its paragraphs); a script that writes only the formula gives neither.
        const bool hasSavedValue = type == ValueType::Error || (type != ValueType::None && type != ValueType::Void &&
                                                                 (value || (type == ValueType::String && !text_.empty())));
        // A run of equal cells shares one copy of its text.
        if (cell.kind() != CellKind::Empty || !formula.empty())
            runs_.push_back(Run{firstCol, count, cell, formula, !formula.empty() && hasSavedValue, matrixRows, matrixCols});
        col_ = advance(col_, count);
    }

    [[noreturn]] void tooLong() const {
        refused("значение " + where() + " длиннее " + std::to_string(kMaxStringBytes) + " байт");
    }

    void append(std::string_view piece) {
        // Tested before the text grows, so text_ does not exceed the limit even for a moment.
        if (text_.size() + piece.size() > kMaxStringBytes) tooLong();
        text_.append(piece);
    }

    // Right after a cell's start tag: the text of its paragraphs, one line each, into text_,
    // through the cell's end. Comments and drawings anchored to the cell are no part of it.
    void readParagraphs() {
        text_.clear();
        bool first = true;
        for (;;) {
            const XmlReader::Event event = reader_.next();
            if (event == XmlReader::Event::EndElement || event == XmlReader::Event::End) return;
            if (event != XmlReader::Event::StartElement) continue;
            const std::string_view name = reader_.name();
            if (name == "p" || name == "h") {
                // The break goes before each paragraph but the first, so an empty one still makes
                // a line: "a", "" and "b" become "a\n\nb".
                if (!first) append("\n");
                first = false;
                readParagraph();
            } else {
                reader_.skipElement();
            }
        }
    }

    // Right after a paragraph's start tag, through its end. Runs of white space in the text
    // itself count as one space, as the format wants; <text:s/>, tabs and line breaks are kept.
    void readParagraph() {
        const int depth = reader_.depth();
        // Lives across text events and the tags of spans, so white space split between them still
        // shrinks to one: "a " followed by a span holding " b" gives "a b".
        bool afterSpace = false;
        for (;;) {
            const XmlReader::Event event = reader_.next();
            if (event == XmlReader::Event::End) return;
            if (event == XmlReader::Event::EndElement) {
                if (reader_.depth() < depth) return;
                continue;
            }
            if (event == XmlReader::Event::Text) {
                for (const char c : reader_.text()) {
                    const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
                    if (space && afterSpace) continue;
                    afterSpace = space;
                    const char kept = space ? ' ' : c;
                    append(std::string_view(&kept, 1));
                }
                continue;
            }
            const std::string_view name = reader_.name();
            if (name == "s") {
                std::uint64_t spaces = 1;
                // The loop stops once the number is past the limit, which keeps it from
                // overflowing; the test below then refuses it. A count of 3 appends three spaces.
                if (const char* c = reader_.attribute("c")) {
                    spaces = 0;
                    for (const char* p = c; *p >= '0' && *p <= '9' && spaces <= kMaxStringBytes; ++p)
                        spaces = spaces * 10 + static_cast<std::uint64_t>(*p - '0');
                }
                if (text_.size() + spaces > kMaxStringBytes) tooLong();
                text_.append(static_cast<std::size_t>(spaces), ' ');
            } else if (name == "tab") {
                append("\t");
            } else if (name == "line-break") {
                append("\n");
            } else if (name != "annotation" && name != "note" && name != "frame" && name != "custom-shape" &&
                       name != "ruby-text") {
                continue;  // spans, links, fields: their text is the paragraph's
            }
            // White space after one of these elements starts a new run, so a space that follows a
            // tab is kept.
            afterSpace = false;
            // For the space, tab and line break this consumes the end tag; for notes, frames and
            // the like it also drops their text.
            reader_.skipElement();
        }
    }

    // The row's runs in every row of [firstRow, lastRow] inside the rectangle.
    void layOut(std::uint64_t firstRow, std::uint64_t lastRow) {
        std::uint64_t perRow = 0;
        std::uint64_t textPerRow = 0;
        for (const Run& run : runs_) {
            const std::uint64_t from = std::max<std::uint64_t>(run.col, scan_.firstCol);
            const std::uint64_t to = std::min<std::uint64_t>(run.col + run.count - 1, scan_.lastCol);
            perRow += to - from + 1;
            textPerRow += (to - from + 1) * run.cell.text().size();
        }
        const std::uint64_t rows = lastRow - firstRow + 1;
        if (kept_ + rows * perRow > kMaxRangeCells)
            refused("в диапазоне больше " + std::to_string(kMaxRangeCells) + " ячеек");
        kept_ += rows * perRow;
        if (rows * perRow > 1 && repeatedText_ + rows * textPerRow > kMaxRepeatedTextBytes)
            refused("повторённые ячейки дают больше " + std::to_string(kMaxRepeatedTextBytes >> 20) + " МиБ текста");
        if (rows * perRow > 1) repeatedText_ += rows * textPerRow;
        for (auto row = static_cast<std::uint32_t>(firstRow); row <= lastRow; ++row) {
            for (Run& run : runs_) {
                const auto from = static_cast<std::uint32_t>(std::max<std::uint64_t>(run.col, scan_.firstCol));
                const auto to = static_cast<std::uint32_t>(std::min<std::uint64_t>(run.col + run.count - 1, scan_.lastCol));
                for (std::uint32_t col = from; col <= to; ++col) {
                    // A formula without a value is no cell of the range, as in the other formats.
                    if (run.cell.kind() != CellKind::Empty) cells_.at(cells_.place(row, col)) = run.cell;
                    if (!run.formula.empty()) keepFormula(run, row, col);
                }
            }
        }
    }

    // The cells of a repeated formula cell each hold the same text, which names the same
    // places from each of them: the text is written for every cell, not moved from the first.
    void keepFormula(const Run& run, std::uint32_t row, std::uint32_t col) {
        CellFormula f;
        f.row = f.originRow = row;
        f.col = f.originCol = col;
        const bool matrix = run.matrixRows > 1 || run.matrixCols > 1;
        f.array = CellRange{row, col, static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{row} + run.matrixRows - 1, kMaxRows - 1)),
                            static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{col} + run.matrixCols - 1, kMaxCols - 1))};
        f.source = run.formula;
        f.tokenBytes = static_cast<std::uint32_t>(run.formula.size());
        f.notation = FormulaNotation::OpenFormula;
        f.shape = matrix ? FormulaShape::Array : FormulaShape::Single;
        f.hasSavedValue = run.hasSavedValue;
        cells_.addFormula(f);
    }

    const xlsx::ZipPackage& package_;
    const std::string& sheetName_;
    RangeAssembly& cells_;
    const CellRange scan_;
    XmlReader& reader_;
    bool keepFormulas_;

    std::uint64_t row_ = 0;
    std::uint64_t col_ = 0;
    bool done_ = false;
    std::uint64_t kept_ = 0;
    std::uint64_t repeatedText_ = 0;
    std::vector<Run> runs_;
    std::string text_;
};

// "true" or "false"; anything else leaves the setting at its default.
void readFlag(const XmlReader& reader, const char* attribute, bool& setting) {
    const char* text = reader.attribute(attribute);
    if (!text) return;
    const std::string_view value = text;
    if (value == "true") setting = true;
    else if (value == "false") setting = false;
}

void readCalculationSettings(const XmlReader& reader, CalculationSettings& settings) {
    readFlag(reader, "case-sensitive", settings.caseSensitive);
    readFlag(reader, "use-wildcards", settings.wildcards);
    readFlag(reader, "use-regular-expressions", settings.regularExpressions);
    readFlag(reader, "search-criteria-must-apply-to-whole-cell", settings.wholeCell);
    readFlag(reader, "precision-as-shown", settings.precisionAsShown);
    // LibreOffice reads wildcards where a document asks for both (and writes it back so).
    if (settings.wildcards) settings.regularExpressions = false;
}

}  // namespace

Structure readStructure(const xlsx::ZipPackage& package) {
    ContentReader content(package);
    XmlReader& reader = content.reader;
    struct RawName {
        std::string name;
        std::string reference;
        std::string baseSheet;
        bool expression;
        std::string base;                 // the base cell's address
        std::optional<std::size_t> sheet; // a name of that sheet's own (table-level)
    };
    std::vector<RawName> raw;
    Structure structure;
    std::uint64_t kept = 0;
    const auto keep = [&](std::size_t bytes) {
        kept += bytes;
        if (kept > kMaxStructureBytes)
            throw xlsx::limitExceeded(package.path(), kContentMember,
                                      "имена листов и диапазонов длиннее " + std::to_string(kMaxStructureBytes >> 20) +
                                          " МиБ вместе");
    };
    const auto keepName = [&](std::string_view element, std::optional<std::size_t> sheet) {
        const bool expression = element == "named-expression";
        const char* nameText = reader.attribute("name");
        const char* reference = reader.attribute(expression ? "expression" : "cell-range-address");
        const char* base = reader.attribute("base-cell-address");
        if (!nameText || !reference) return;
        RawName entry{nameText, reference, base ? sheetOfAddress(base) : std::string(), expression, base ? base : "", sheet};
        keep(entry.name.size() + entry.reference.size() + entry.baseSheet.size() + entry.base.size());
        raw.push_back(std::move(entry));
    };
    for (;;) {
        const XmlReader::Event event = reader.next();
        if (event == XmlReader::Event::End) break;
        if (event != XmlReader::Event::StartElement) continue;
        const std::string_view name = reader.name();
        if (leadsToSheets(name) || name == "named-expressions") continue;
        if (name == "calculation-settings") {
            readCalculationSettings(reader, structure.calculation);
            continue;  // its null date lies inside
        }
        // Only the null date and the iteration of the settings above: nothing else of the part
        // is named so.
        if (name == "null-date") {
            if (const char* date = reader.attribute("date-value"))
                if (const auto days = parseDateValue(date)) structure.calculation.nullDate = std::floor(*days);
        } else if (name == "iteration") {
            if (const char* status = reader.attribute("status")) structure.calculation.iterations = std::string_view(status) == "enable";
        } else if (name == "table") {
            const char* sheetName = reader.attribute("name");
            if (!sheetName || !*sheetName)
                throw xlsx::damaged(package.path(), kContentMember,
                                    "у листа " + std::to_string(structure.sheetNames.size() + 1) + " нет имени");
            keep(std::char_traits<char>::length(sheetName));
            structure.sheetNames.emplace_back(sheetName);
            // A sheet's own names stand among its rows, in its table:named-expressions.
            const int depth = reader.depth();
            for (;;) {
                const XmlReader::Event inner = reader.next();
                if (inner == XmlReader::Event::End) break;
                if (inner == XmlReader::Event::EndElement && reader.depth() < depth) break;
                if (inner != XmlReader::Event::StartElement) continue;
                const std::string_view child = reader.name();
                if (reader.depth() == depth + 1 && child == "named-expressions") continue;
                if (reader.depth() == depth + 2 && (child == "named-range" || child == "named-expression"))
                    keepName(child, structure.sheetNames.size() - 1);
                reader.skipElement();
            }
            continue;
        } else if (name == "named-range" || name == "named-expression") {
            keepName(name, std::nullopt);
        }
        reader.skipElement();
    }
    for (const RawName& entry : raw) {
        // A named range is an address; written as the formula that refers to it, every name
        // reads through the one parser, as a cell's formula is written. LibreOffice writes a
        // named expression without the namespace a cell's formula carries ("0.5", not "of:=0.5").
        std::string source = !entry.expression                          ? "of:=[" + entry.reference + "]"
                             : entry.reference.rfind("of:", 0) == 0     ? entry.reference
                             : entry.reference.rfind("=", 0) == 0       ? "of:" + entry.reference
                                                                        : "of:=" + entry.reference;
        const auto size = static_cast<std::uint32_t>(source.size());
        FormulaName name{entry.name, entry.sheet, FormulaNotation::OpenFormula, std::move(source), size, false};
        // Relative parts of the definition count from the base cell.
        if (const auto base = parseRangeAddress(entry.base, entry.baseSheet)) {
            name.baseRow = base->range.firstRow;
            name.baseCol = base->range.firstCol;
        }
        structure.formulaNames.push_back(std::move(name));
    }
    for (const RawName& entry : raw) {
        if (entry.sheet) continue;  // a sheet's own names are not the workbook's tables
        const auto area = entry.expression ? parsePlainRangeExpression(entry.reference, entry.baseSheet)
                                           : parseRangeAddress(entry.reference, entry.baseSheet);
        if (!area) continue;
        const auto sheet = std::find(structure.sheetNames.begin(), structure.sheetNames.end(), area->sheetName);
        if (sheet == structure.sheetNames.end()) continue;
        structure.definedNames.push_back(
            DefinedName{entry.name, static_cast<std::size_t>(sheet - structure.sheetNames.begin()), area->range});
    }
    return structure;
}

void scanSheet(const xlsx::ZipPackage& package, std::size_t sheetIndex, const std::string& sheetName, RangeAssembly& cells,
               Formulas formulas) {
    ContentReader content(package);
    XmlReader& reader = content.reader;
    std::size_t index = 0;
    for (;;) {
        const XmlReader::Event event = reader.next();
        if (event == XmlReader::Event::End) return;
        if (event != XmlReader::Event::StartElement) continue;
        const std::string_view name = reader.name();
        if (leadsToSheets(name)) continue;
        if (name == "table" && index++ == sheetIndex) {
            SheetScan(package, sheetName, cells, reader, formulas).run();
            return;
        }
        reader.skipElement();
    }
}

}  // namespace terv::formats::ods
