/*
 * Locates the main document of a zip package, reads its sheets, date flag and defined names, and
 * ties them to package members through the relationships. readWorkbookPart drives the work:
 * findWorkbookMember picks the document, a handler gathers raw sheets and names, and the
 * relationships then turn sheet ids into member names by way of resolveTarget. The sheets are
 * settled before the names, because a name refers to a sheet by position or title and both must
 * become an index into the kept sheets.
 */
#include "workbookdb/formats/xlsx/workbook_part.h"

#include "workbookdb/formats/xlsx/xml_handler.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <map>
#include <optional>

namespace terv::formats::xlsx {

namespace {

constexpr std::string_view kUsualWorkbookMember = "xl/workbook.xml";

// Relationship types are long URIs whose leading part differs between the transitional and strict
// forms of the format, so they are recognised by their last segment.
bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; an empty member stands for the package
// root and gives "_rels/.rels".
std::string relationshipsMemberOf(std::string_view member) {
    const auto slash = member.rfind('/');
    const std::string_view folder = slash == std::string_view::npos ? std::string_view() : member.substr(0, slash + 1);
    const std::string_view file = slash == std::string_view::npos ? member : member.substr(slash + 1);
    return std::string(folder) + "_rels/" + std::string(file) + ".rels";
}

struct Relationship {
    std::string type;
    std::string member;
};

class RelationshipsHandler : public XmlHandler {
public:
    explicit RelationshipsHandler(std::string_view source) : source_(source) {}
    std::map<std::string, Relationship> byId;

    void startElement(std::string_view name, const XmlAttributes& attributes) override {
        if (name != "Relationship") return;
        const char* id = attributes.get("Id");
        const char* type = attributes.get("Type");
        const char* target = attributes.get("Target");
        const char* mode = attributes.get("TargetMode");
        // An external target has no member in the package, so it is left out. A sheet pointing at
        // one is then reported as having no relationship.
        if (!id || !target || (mode && std::strcmp(mode, "External") == 0)) return;
        // Targets are relative to the part that owns the relationships, not to the .rels member
        // itself. A repeated id replaces the earlier entry.
        byId[id] = Relationship{type ? type : "", resolveTarget(source_, target)};
    }
    void endElement(std::string_view) override {}

private:
    std::string_view source_;
};

struct RawName {
    std::string name;
    std::string formula;
    std::optional<std::size_t> localSheet;  // the position among <sheet> of the sheet it belongs to
    bool local = false;                     // localSheetId given, read or not
};

class WorkbookHandler : public XmlHandler {
public:
    struct SheetEntry {
        std::string name;
        std::string relationshipId;
    };
    // Holds chart and macro sheets too, because localSheetId counts them; readWorkbookPart sorts
    // them out later.
    std::vector<SheetEntry> sheets;
    std::vector<RawName> names;
    bool date1904 = false;
    bool isWorkbook = false;  // the root is a spreadsheet's <workbook>, not a text or a slide show

    void startElement(std::string_view name, const XmlAttributes& attributes) override {
        if (depth_++ == 0) isWorkbook = name == "workbook";
        if (name == "sheet") {
            const char* sheetName = attributes.get("name");
            const char* id = attributes.get("id");  // r:id
            if (sheetName && id) sheets.push_back(SheetEntry{sheetName, id});
        } else if (name == "workbookPr") {
            const char* flag = attributes.get("date1904");
            date1904 = flag && (std::strcmp(flag, "1") == 0 || std::strcmp(flag, "true") == 0);
        } else if (name == "definedName") {
            const char* nameText = attributes.get("name");
            // A definedName without a name clears the flag, so its text is not appended to the
            // name read before it.
            inName_ = nameText != nullptr;
            if (inName_) {
                RawName raw{nameText, {}, std::nullopt, false};
                if (const char* local = attributes.get("localSheetId")) {
                    raw.local = true;
                    std::size_t position = 0;
                    const std::string_view text(local);
                    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), position);
                    // The whole attribute must be a number: "2" sets position 2, while "", "-1"
                    // and "2x" leave localSheet empty with local still true. Such a name is later
                    // dropped instead of passing for a workbook-wide one.
                    if (ec == std::errc() && ptr == text.data() + text.size()) raw.localSheet = position;
                }
                names.push_back(std::move(raw));
            }
        }
    }
    void endElement(std::string_view name) override {
        --depth_;
        if (name == "definedName") inName_ = false;
    }
    void characters(std::string_view text) override {
        if (inName_) names.back().formula.append(text);
    }

private:
    bool inName_ = false;
    std::size_t depth_ = 0;
};

std::map<std::string, Relationship> readRelationships(const ZipPackage& package, std::string_view source) {
    const std::string member = relationshipsMemberOf(source);
    RelationshipsHandler handler(source);
    if (!package.contains(member)) return {};
    auto stream = package.open(member);
    parseXml(*stream, handler, package.path());
    return std::move(handler.byId);
}

// Ids are visited in string order ("rId10" before "rId2"), and the first usable match wins. The
// fallback covers workbooks whose relationships do not mention the part, and is returned only if
// the package holds it.
std::string findByType(const std::map<std::string, Relationship>& relationships, std::string_view typeTail,
                       const ZipPackage& package, const std::string& fallback) {
    for (const auto& [id, relationship] : relationships)
        if (endsWith(relationship.type, typeTail) && !relationship.member.empty()) return relationship.member;
    return package.contains(fallback) ? fallback : std::string();
}

// Column letters then row digits, each optionally after '$'. Reads as much as it can from `text`
// starting at `pos`; the caller decides whether what follows is acceptable.
struct PartialReference {
    bool hasCol = false;
    bool hasRow = false;
    std::uint64_t col = 0;  // one-based
    std::uint64_t row = 0;  // one-based
};

// Moves pos past the parts it accepted and no further, so callers find leftovers by comparing pos
// with the text's end. "$B$3:" gives column 2, row 3 and leaves pos on the colon.
PartialReference readReference(std::string_view text, std::size_t& pos) {
    PartialReference ref;
    std::size_t p = pos;
    if (p < text.size() && text[p] == '$') ++p;
    std::size_t letters = 0;
    // Four letters are enough to spell a column beyond XFD and keep the value small. A fifth stays
    // unread, which makes the callers reject the text.
    while (p < text.size() && std::isalpha(static_cast<unsigned char>(text[p])) && letters < 4) {
        // Letters are digits from 1 to 26 with no zero: "AB" is 1 * 26 + 2 = 28.
        ref.col = ref.col * 26 + static_cast<std::uint64_t>(std::toupper(static_cast<unsigned char>(text[p])) - 'A' + 1);
        ++p;
        ++letters;
    }
    if (letters > 0) {
        ref.hasCol = true;
        pos = p;
    } else {
        // No letters followed, so a '$' just skipped belongs to the row: stepping back lets "$2"
        // be read as a row below.
        p = pos;
    }
    std::size_t q = p;
    if (q < text.size() && text[q] == '$') ++q;
    std::size_t digits = 0;
    while (q < text.size() && text[q] >= '0' && text[q] <= '9' && digits < 9) {
        ref.row = ref.row * 10 + static_cast<std::uint64_t>(text[q] - '0');
        ++q;
        ++digits;
    }
    if (digits > 0) {
        ref.hasRow = true;
        pos = q;
    }
    return ref;
}

// An absent half passes, as whole rows and columns lack one. Row 0, as in "A0", fails, which also
// keeps the later subtraction of 1 from wrapping around.
bool withinSheet(const PartialReference& ref) {
    return (!ref.hasCol || (ref.col >= 1 && ref.col <= kMaxCols)) && (!ref.hasRow || (ref.row >= 1 && ref.row <= kMaxRows));
}

}  // namespace

// Works in three passes: undo the escapes, prepend the source's folder, then fold "." and "..".
// Decoding comes first so that "%2E%2E" climbs like a written "..".
std::string resolveTarget(std::string_view sourceMember, std::string_view target) {
    std::string decoded;
    for (std::size_t i = 0; i < target.size(); ++i) {
        const char c = target[i];
        if (c == '%' && i + 2 < target.size() && hexValue(target[i + 1]) >= 0 && hexValue(target[i + 2]) >= 0) {
            decoded += static_cast<char>(hexValue(target[i + 1]) * 16 + hexValue(target[i + 2]));
            i += 2;
        } else {
            decoded += c == '\\' ? '/' : c;
        }
    }
    std::string path;
    if (!decoded.empty() && decoded[0] == '/') {
        path = decoded.substr(1);
    } else {
        const auto slash = sourceMember.rfind('/');
        path = (slash == std::string_view::npos ? std::string() : std::string(sourceMember.substr(0, slash + 1))) + decoded;
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (parts.empty()) return {};
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string member;
    for (const auto& part : parts) member += (member.empty() ? "" : "/") + part;
    return member;
}

// position is written only on Ok. The shape is checked before the limits, so "A1:B2", with text
// left over after its first cell, is Malformed whatever its numbers.
ReferenceStatus parseCellReference(std::string_view reference, CellPosition& position) {
    std::size_t pos = 0;
    const PartialReference ref = readReference(reference, pos);
    if (!ref.hasCol || !ref.hasRow || pos != reference.size()) return ReferenceStatus::Malformed;
    if (!withinSheet(ref)) return ReferenceStatus::BeyondSheet;
    position.row = static_cast<std::uint32_t>(ref.row - 1);
    position.col = static_cast<std::uint32_t>(ref.col - 1);
    return ReferenceStatus::Ok;
}

// Reads left to right: sheet name, '!', one corner, and perhaps ':' with a second. "'It''s'!$B:$D"
// yields sheet "It's", columns 1 to 3 and rows 0 to kMaxRows - 1.
std::optional<AreaReference> parseAreaReference(std::string_view formula) {
    while (!formula.empty() && (formula.front() == ' ' || formula.front() == '=')) formula.remove_prefix(1);
    while (!formula.empty() && formula.back() == ' ') formula.remove_suffix(1);

    AreaReference area;
    std::size_t pos = 0;
    if (!formula.empty() && formula[0] == '\'') {
        // Quoted sheet name; a quote inside is doubled.
        for (pos = 1;; ++pos) {
            if (pos >= formula.size()) return std::nullopt;
            if (formula[pos] == '\'') {
                if (pos + 1 < formula.size() && formula[pos + 1] == '\'') {
                    area.sheetName += '\'';
                    ++pos;
                    continue;
                }
                ++pos;
                break;
            }
            area.sheetName += formula[pos];
        }
        if (pos >= formula.size() || formula[pos] != '!') return std::nullopt;
    } else {
        pos = formula.find('!');
        if (pos == std::string_view::npos) return std::nullopt;
        area.sheetName = std::string(formula.substr(0, pos));
    }
    // "[1]Sheet" names another workbook; "Sheet1:Sheet3" spans sheets.
    if (area.sheetName.empty() || area.sheetName.find_first_of("[]:") != std::string::npos) return std::nullopt;
    ++pos;  // '!'

    const PartialReference first = readReference(formula, pos);
    PartialReference last = first;
    if (pos < formula.size() && formula[pos] == ':') {
        ++pos;
        last = readReference(formula, pos);
    }
    if (pos != formula.size()) return std::nullopt;  // #REF!, a second area, an operator, a function...
    if (!withinSheet(first) || !withinSheet(last)) return std::nullopt;
    // Both ends must have the same shape: "A1:C" mixes a cell and a column. The last test catches
    // text that ends right after '!', where nothing was read and nothing is left over.
    if (first.hasCol != last.hasCol || first.hasRow != last.hasRow || (!first.hasCol && !first.hasRow))
        return std::nullopt;

    std::uint64_t row1 = first.hasRow ? first.row : 1, row2 = last.hasRow ? last.row : kMaxRows;
    std::uint64_t col1 = first.hasCol ? first.col : 1, col2 = last.hasCol ? last.col : kMaxCols;
    // Each axis is ordered by itself, since the corners may be any two opposite ones: "C1:A20"
    // becomes A1:C20.
    if (row1 > row2) std::swap(row1, row2);
    if (col1 > col2) std::swap(col1, col2);
    area.range = CellRange{static_cast<std::uint32_t>(row1 - 1), static_cast<std::uint32_t>(col1 - 1),
                           static_cast<std::uint32_t>(row2 - 1), static_cast<std::uint32_t>(col2 - 1)};
    return area;
}

// A relationship counts only if its member is in the package; a dangling one is passed over for
// the next match and then for the usual name.
std::string findWorkbookMember(const ZipPackage& package) {
    // The package's own relationships are those of its root, whose folder is the root itself.
    for (const auto& [id, relationship] : readRelationships(package, ""))
        if (endsWith(relationship.type, "/officeDocument") && !relationship.member.empty() &&
            package.contains(relationship.member))
            return relationship.member;
    const std::string usual(kUsualWorkbookMember);
    return package.contains(usual) ? usual : std::string();
}

WorkbookPart readWorkbookPart(const ZipPackage& package) {
    const std::string workbookMember = findWorkbookMember(package);
    if (workbookMember.empty())
        throw FormatError(FormatError::Kind::NotWorkbook, "Файл \"" + package.path() +
                                                              "\" — zip-архив, но не книга Excel и не таблица OpenDocument: в нём нет части xl/workbook.xml");
    WorkbookHandler handler;
    {
        auto stream = package.open(workbookMember);
        parseXml(*stream, handler, package.path());
    }
    // Text documents and slide shows use the same relationship type for their main part, so the
    // type alone does not prove a workbook; the root element does.
    if (!handler.isWorkbook)
        throw FormatError(FormatError::Kind::NotWorkbook, "Файл \"" + package.path() +
                                                              "\" — zip-архив, но не книга Excel: его документ " +
                                                              workbookMember + " не является книгой");
    const auto relationships = readRelationships(package, workbookMember);

    WorkbookPart part;
    part.date1904 = handler.date1904;
    // Maps a position among all sheets to an index in part.sheets, empty for sheets left out. With
    // a worksheet, a chart sheet and a worksheet it holds 0, nothing, 1, so localSheetId 2 leads
    // to index 1.
    std::vector<std::optional<std::size_t>> sheetOfPosition(handler.sheets.size());
    for (const auto& entry : handler.sheets) {
        const auto found = relationships.find(entry.relationshipId);
        // The kind of a sheet is known only from its relationship, so a sheet without one cannot
        // be skipped as a chart sheet is.
        if (found == relationships.end())
            throw damaged(package.path(), relationshipsMemberOf(workbookMember),
                          "нет связи " + entry.relationshipId + " для листа \"" + entry.name + "\"");
        if (!endsWith(found->second.type, "/worksheet")) continue;
        if (found->second.member.empty())
            throw damaged(package.path(), relationshipsMemberOf(workbookMember),
                          "связь листа \"" + entry.name + "\" ведёт за пределы пакета");
        sheetOfPosition[static_cast<std::size_t>(&entry - handler.sheets.data())] = part.sheets.size();
        part.sheets.push_back(WorkbookPart::Sheet{entry.name, found->second.member});
    }
    for (const auto& raw : handler.names) {
        FormulaName name{raw.name, std::nullopt, FormulaNotation::XlsxText, raw.formula,
                         static_cast<std::uint32_t>(raw.formula.size()), raw.name.rfind("_xlnm.", 0) == 0};
        // A local name that cannot be tied to a kept worksheet is dropped; leaving its sheet empty
        // would make it look workbook-wide.
        if (raw.local) {
            // A name of a sheet that is not a worksheet (a chart's) is no formula's.
            if (!raw.localSheet || *raw.localSheet >= sheetOfPosition.size() || !sheetOfPosition[*raw.localSheet]) continue;
            name.sheet = sheetOfPosition[*raw.localSheet];
        }
        part.formulaNames.push_back(std::move(name));
    }
    for (const auto& raw : handler.names) {
        if (raw.local) continue;  // names scoped to one sheet are not the workbook's tables
        if (raw.name.rfind("_xlnm.", 0) == 0) continue;  // print areas, filters and other built-ins
        const auto area = parseAreaReference(raw.formula);
        if (!area) continue;
        // Titles are compared exactly, and a name that points at a chart sheet or an unknown one
        // finds nothing and is skipped.
        const auto sheet = std::find_if(part.sheets.begin(), part.sheets.end(),
                                        [&](const WorkbookPart::Sheet& s) { return s.name == area->sheetName; });
        if (sheet == part.sheets.end()) continue;
        part.definedNames.push_back(
            DefinedName{raw.name, static_cast<std::size_t>(sheet - part.sheets.begin()), area->range});
    }
    part.sharedStringsMember = findByType(relationships, "/sharedStrings", package, "xl/sharedStrings.xml");
    part.stylesMember = findByType(relationships, "/styles", package, "xl/styles.xml");
    return part;
}

}  // namespace terv::formats::xlsx
