/*
 * Describes a workbook in memory and writes it as an .xlsx file through libxlsxwriter. Callers
 * build cells with the CellSpec factories and place them in sheets by A1 address or by zero-based
 * row and column; table() also defines a name for the block it fills. writeFormXlsx hands the
 * layout to a Writer, which writes under a temporary name, closes, renames, and then edits the XML
 * inside the finished file. That order is needed because the placeholders to be replaced reach the
 * XML only when the workbook is closed. Refusals are reported by exceptions.
 */
#include "tests/support/form_workbook.h"

#include "tests/support/zip_package.h"

#include <xlsxwriter.h>

#include <random>
#include <stdexcept>
#include <system_error>

namespace terv::testsupport {

CellSpec CellSpec::blank(std::string numberFormat) {
    CellSpec cell;
    cell.numberFormat_ = std::move(numberFormat);
    return cell;
}

CellSpec CellSpec::number(double value, std::string numberFormat) {
    CellSpec cell(value);
    cell.numberFormat_ = std::move(numberFormat);
    return cell;
}

// An index of 0 or more takes precedence over a number format string in Writer::formatFor.
CellSpec CellSpec::numberBuiltin(double value, int builtinFormatIndex) {
    CellSpec cell(value);
    cell.builtinFormat_ = builtinFormatIndex;
    return cell;
}

// Keeps the calendar fields rather than a serial number, because the serial depends on the
// workbook's date system, which is known only when writing.
CellSpec CellSpec::date(DateTimeValue value, std::string numberFormat) {
    CellSpec cell;
    cell.kind_ = Kind::DateTime;
    cell.date_ = value;
    cell.numberFormat_ = std::move(numberFormat);
    return cell;
}

// Usable only as the cached value of formula(); writeCell throws for an error value standing
// alone.
CellSpec CellSpec::error(std::string name) {
    CellSpec cell;
    cell.kind_ = Kind::Error;
    cell.text_ = std::move(name);
    return cell;
}

CellSpec CellSpec::formula(std::string formula, CellSpec cached) {
    // writeFormula relies on this: its default branch would take a nested formula for one that was
    // never calculated.
    if (cached.kind() == Kind::Formula) throw std::invalid_argument("a formula's cached value cannot be a formula");
    CellSpec cell;
    cell.kind_ = Kind::Formula;
    cell.text_ = std::move(formula);
    // The cell shows its result with the result's format (a date result needs a date format).
    cell.numberFormat_ = cached.numberFormat_;
    cell.builtinFormat_ = cached.builtinFormat_;
    // The formats above are copied first because cached is moved from here. Copies of the cell
    // share this one constant value.
    cell.cached_ = std::make_shared<const CellSpec>(std::move(cached));
    return cell;
}

// Returns zero-based row and column and accepts optional dollar signs. For "$AB$12" the letters
// give 1 * 26 + 2 = 28 and the digits 12, so the result is {11, 27}.
std::pair<std::uint32_t, std::uint32_t> parseA1(std::string_view a1) {
    std::size_t i = 0;
    if (i < a1.size() && a1[i] == '$') ++i;
    std::uint64_t col = 0;
    const std::size_t colStart = i;
    while (i < a1.size() && a1[i] >= 'A' && a1[i] <= 'Z') col = col * 26 + static_cast<std::uint64_t>(a1[i++] - 'A' + 1);
    // One to three letters are required; lower-case letters are not read as letters and so end up
    // here too.
    if (i == colStart || i - colStart > 3) throw std::invalid_argument("bad cell reference " + std::string(a1));
    if (i < a1.size() && a1[i] == '$') ++i;
    std::uint64_t row = 0;
    const std::size_t rowStart = i;
    while (i < a1.size() && a1[i] >= '0' && a1[i] <= '9' && i - rowStart < 8) row = row * 10 + static_cast<std::uint64_t>(a1[i++] - '0');
    // Reading stops after eight digits, which keeps the row within 32 bits; a ninth digit is left
    // over and refused by the length check. Row 0 is refused because row - 1 would wrap.
    if (i == rowStart || i != a1.size() || row == 0) throw std::invalid_argument("bad cell reference " + std::string(a1));
    return {static_cast<std::uint32_t>(row - 1), static_cast<std::uint32_t>(col - 1)};
}

// The inverse of parseA1. Column letters have no zero digit, hence the n - 1: column 27 starts
// with n = 28, where 27 % 26 = 1 gives B, then n = 1 gives A, so the result is "AB". Widening to
// 64 bits keeps the + 1 from wrapping.
std::string toA1(std::uint32_t row, std::uint32_t col, bool absolute) {
    std::string letters;
    for (std::uint64_t n = static_cast<std::uint64_t>(col) + 1; n > 0; n = (n - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    const std::string dollar = absolute ? "$" : "";
    return dollar + letters + dollar + std::to_string(static_cast<std::uint64_t>(row) + 1);
}

// Bytes of non-ASCII letters do not count as plain, so a Cyrillic name is quoted, as is one that
// starts with a digit or is empty. An apostrophe inside is doubled: O'Brien becomes 'O''Brien'.
std::string quoteSheetName(const std::string& sheetName) {
    bool plain = !sheetName.empty() && !(sheetName[0] >= '0' && sheetName[0] <= '9');
    for (unsigned char c : sheetName)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) plain = false;
    if (plain) return sheetName;
    std::string quoted = "'";
    for (char c : sheetName) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    return quoted + "'";
}

SheetSpec& SheetSpec::set(std::string_view a1, CellSpec cell) {
    const auto [row, col] = parseA1(a1);
    return set(row, col, std::move(cell));
}

SheetSpec& SheetSpec::set(std::uint32_t row, std::uint32_t col, CellSpec cell) {
    // A later value for the same cell replaces the earlier one.
    cells[{row, col}] = std::move(cell);
    return *this;
}

std::string SheetSpec::setRows(std::string_view topLeftA1, const CellRows& rows) {
    const auto [top, left] = parseA1(topLeftA1);
    // Starting at 1 makes an empty list of rows still give a one-cell area. Short rows leave their
    // missing cells untouched, but the area spans the widest row: rows of 2 and 3 cells placed at
    // B2 give $B$2:$D$3.
    std::size_t width = 1;
    for (const auto& row : rows) width = std::max(width, row.size());
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            set(top + static_cast<std::uint32_t>(r), left + static_cast<std::uint32_t>(c), rows[r][c]);
    const auto bottom = top + static_cast<std::uint32_t>(rows.empty() ? 0 : rows.size() - 1);
    const auto right = left + static_cast<std::uint32_t>(width - 1);
    return toA1(top, left, true) + ":" + toA1(bottom, right, true);
}

// Asking again for a name returns the sheet already there. The reference points into the sheets
// vector, so it may no longer be valid once another new sheet is added.
SheetSpec& FormWorkbookSpec::sheet(const std::string& name) {
    for (auto& s : sheets)
        if (s.name == name) return s;
    sheets.push_back(SheetSpec{name, {}});
    return sheets.back();
}

FormWorkbookSpec& FormWorkbookSpec::defineName(std::string name, std::string refersTo, std::string localSheet) {
    names.push_back(DefinedNameSpec{std::move(name), std::move(refersTo), std::move(localSheet)});
    return *this;
}

FormWorkbookSpec& FormWorkbookSpec::table(const std::string& name, const std::string& sheetName,
                                          std::string_view topLeftA1, const CellRows& rows) {
    // The sheet is created if it is not there yet. A block of 4 rows and 3 columns at A1 of "Лист
    // 1" makes the name refer to ='Лист 1'!$A$1:$C$4.
    const std::string area = sheet(sheetName).setRows(topLeftA1, rows);
    std::string refersTo = "=";
    refersTo.append(quoteSheetName(sheetName)).append("!").append(area);
    return defineName(name, std::move(refersTo));
}

namespace {

// libxlsxwriter caches only numbers and texts for formulas; other cached values are written
// as a unique placeholder text and put right in the sheet's XML afterwards.
struct CachedPatch {
    std::size_t sheetIndex;
    std::string marker;
    // Not owned: it points at the value shared by the formula cell, which lives as long as the
    // layout.
    const CellSpec* cached;
};

class Writer {
public:
    Writer(const std::filesystem::path& path, const FormWorkbookSpec& layout)
        : path_(path), spec_(layout), written_(asciiSibling(path)) {
        const std::u8string name = written_.u8string();
        workbook_ = workbook_new(reinterpret_cast<const char*>(name.c_str()));
        if (!workbook_) throw std::runtime_error("libxlsxwriter cannot create " + written_.string());
    }
    ~Writer() {
        // The workbook is still open here only if write() threw before closing it. Closing may
        // leave the temporary file behind, so that is removed next; after a successful rename
        // there is nothing left to remove.
        if (workbook_) workbook_close(workbook_);
        std::error_code ec;
        std::filesystem::remove(written_, ec);
    }

    void write() {
        std::vector<SheetSpec> sheets = spec_.sheets;
        if (sheets.empty()) sheets.push_back(SheetSpec{"Sheet1", {}});
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            lxw_worksheet* ws = workbook_add_worksheet(workbook_, sheets[i].name.c_str());
            if (!ws) throw std::runtime_error("libxlsxwriter refuses the sheet name '" + sheets[i].name + "'");
            for (const auto& [at, cell] : sheets[i].cells) writeCell(i, ws, at.first, at.second, cell);
        }
        for (const auto& name : spec_.names) {
            // A sheet name in front makes the defined name local to that sheet instead of the
            // whole workbook.
            const std::string full = name.localSheet.empty() ? name.name : quoteSheetName(name.localSheet) + "!" + name.name;
            check(workbook_define_name(workbook_, full.c_str(), name.refersTo.c_str()), "the name " + name.name);
        }
        lxw_workbook* workbook = workbook_;
        // workbook_close frees the workbook even when it reports an error, so the pointer is
        // cleared first to keep the destructor from closing it a second time.
        workbook_ = nullptr;
        check(workbook_close(workbook), "the workbook");
        std::filesystem::rename(written_, path_);
        applyPatches();
    }

private:
    // A MinGW build of libxlsxwriter opens its file with the ANSI fopen, which cannot reach a
    // name with Cyrillic letters; it writes under a plain name beside the target, renamed after.
    static std::filesystem::path asciiSibling(const std::filesystem::path& path) {
        // The counter separates files of one process and the random number those of processes
        // running side by side. Staying in the target's folder keeps the later rename within one
        // file system.
        static unsigned counter = 0;
        std::random_device seed;
        std::string name = "terv-xlsxwriter-";
        name.append(std::to_string(seed())).append("-").append(std::to_string(counter++)).append(".xlsx");
        return path.parent_path() / name;
    }

    void check(lxw_error error, const std::string& what) {
        if (error != LXW_NO_ERROR) throw std::runtime_error("libxlsxwriter refuses " + what + ": " + lxw_strerror(error));
    }

    // A format is created at its first use and then shared by the cells with the same key, so the
    // map slot is null only once. Built-in formats share the map with format strings under keys of
    // their own. A null result means that the cell has no format.
    lxw_format* formatFor(const CellSpec& cell) {
        if (cell.builtinFormat() >= 0) {
            const std::string key = "#builtin" + std::to_string(cell.builtinFormat());
            auto& format = formats_[key];
            if (!format) {
                format = workbook_add_format(workbook_);
                format_set_num_format_index(format, static_cast<std::uint8_t>(cell.builtinFormat()));
            }
            return format;
        }
        if (cell.numberFormat().empty()) return nullptr;
        auto& format = formats_[cell.numberFormat()];
        if (!format) {
            format = workbook_add_format(workbook_);
            format_set_num_format(format, cell.numberFormat().c_str());
        }
        return format;
    }

    lxw_format* plainFormat() {
        auto& format = formats_["#plain"];
        if (!format) format = workbook_add_format(workbook_);
        return format;
    }

    // The serial has to agree with the date1904 attribute that applyPatches adds: 2 January 1904
    // is 1463 in the 1900 system but 1 in the 1904 system.
    double serial(const DateTimeValue& value) const {
        lxw_datetime dt{value.year, value.month, value.day, value.hour, value.minute, value.second};
        return lxw_datetime_to_excel_date_epoch(&dt, spec_.date1904 ? 1 : 0);
    }

    void writeCell(std::size_t sheetIndex, lxw_worksheet* ws, std::uint32_t row, std::uint32_t col, const CellSpec& cell) {
        const std::string where = "the cell " + toA1(row, col);
        lxw_format* format = formatFor(cell);
        switch (cell.kind()) {
        case CellSpec::Kind::Blank:
            // The writer skips a blank cell without a format; a plain format keeps it in the sheet.
            check(worksheet_write_blank(ws, row, static_cast<lxw_col_t>(col), format ? format : plainFormat()), where);
            break;
        case CellSpec::Kind::Text:
            check(worksheet_write_string(ws, row, static_cast<lxw_col_t>(col), cell.text().c_str(), format), where);
            break;
        case CellSpec::Kind::Number:
            check(worksheet_write_number(ws, row, static_cast<lxw_col_t>(col), cell.number(), format), where);
            break;
        case CellSpec::Kind::Boolean:
            check(worksheet_write_boolean(ws, row, static_cast<lxw_col_t>(col), cell.number() != 0, format), where);
            break;
        case CellSpec::Kind::DateTime:
            check(worksheet_write_number(ws, row, static_cast<lxw_col_t>(col), serial(cell.dateTime()), format), where);
            break;
        case CellSpec::Kind::Error:
            throw std::invalid_argument("an error value is written only as a formula's cached value (" + where + ")");
        case CellSpec::Kind::Formula:
            writeFormula(sheetIndex, ws, row, col, cell, format, where);
            break;
        }
    }

    void writeFormula(std::size_t sheetIndex, lxw_worksheet* ws, std::uint32_t row, std::uint32_t col,
                      const CellSpec& cell, lxw_format* format, const std::string& where) {
        const CellSpec& cached = *cell.cached();
        const auto c = static_cast<lxw_col_t>(col);
        switch (cached.kind()) {
        case CellSpec::Kind::Number:
            check(worksheet_write_formula_num(ws, row, c, cell.text().c_str(), format, cached.number()), where);
            return;
        case CellSpec::Kind::DateTime:
            check(worksheet_write_formula_num(ws, row, c, cell.text().c_str(), format, serial(cached.dateTime())), where);
            return;
        case CellSpec::Kind::Text:
            check(worksheet_write_formula_str(ws, row, c, cell.text().c_str(), format, cached.text().c_str()), where);
            return;
        default: {
            // The number of patches so far makes the marker unique across the whole workbook.
            // Blank, boolean and error values come here, and patchCell later finds them by this
            // text.
            const std::string marker = "TERVCACHED" + std::to_string(patches_.size()) + "Z";
            patches_.push_back(CachedPatch{sheetIndex, marker, &cached});
            check(worksheet_write_formula_str(ws, row, c, cell.text().c_str(), format, marker.c_str()), where);
            return;
        }
        }
    }

    void applyPatches() {
        if (spec_.date1904) {
            patchZipMember(path_, "xl/workbook.xml", [](std::string xml) {
                const auto at = xml.find("<workbookPr");
                if (at == std::string::npos) throw std::runtime_error("no workbookPr in xl/workbook.xml");
                // 11 is the length of the text searched for, so the attribute lands directly after
                // the element's name.
                xml.insert(at + 11, " date1904=\"1\"");
                return xml;
            });
        }
        // Grouping by sheet rewrites each sheet's XML once, however many cells it has to correct.
        // The pointers stay valid because patches_ no longer grows.
        std::map<std::size_t, std::vector<const CachedPatch*>> bySheet;
        for (const auto& patch : patches_) bySheet[patch.sheetIndex].push_back(&patch);
        for (const auto& [sheetIndex, sheetPatches] : bySheet) {
            // Sheet members are numbered from 1 in the package, while sheetIndex counts from 0.
            const std::string member = "xl/worksheets/sheet" + std::to_string(sheetIndex + 1) + ".xml";
            const auto& patches = sheetPatches;  // clang 14 cannot capture a structured binding
            patchZipMember(path_, member, [&](std::string xml) {
                for (const CachedPatch* patch : patches) patchCell(xml, *patch, member);
                return xml;
            });
        }
    }

    static void patchCell(std::string& xml, const CachedPatch& patch, const std::string& member) {
        const std::string value = "<v>" + patch.marker + "</v>";
        const auto valueAt = xml.find(value);
        const auto cellAt = valueAt == std::string::npos ? std::string::npos : xml.rfind("<c ", valueAt);
        const auto typeAt = cellAt == std::string::npos ? std::string::npos : xml.find(" t=\"str\"", cellAt);
        // A type attribute found beyond the value would belong to a later cell, so it counts as
        // not found.
        if (typeAt == std::string::npos || typeAt > valueAt)
            throw std::runtime_error("cannot find the placeholder " + patch.marker + " in " + member);
        std::string type;
        std::string replacement;
        switch (patch.cached->kind()) {
        case CellSpec::Kind::Boolean:
            type = " t=\"b\"";
            replacement = patch.cached->number() != 0 ? "<v>1</v>" : "<v>0</v>";
            break;
        case CellSpec::Kind::Error:
            type = " t=\"e\"";
            replacement = "<v>" + patch.cached->text() + "</v>";
            break;
        default:  // blank: the formula was never calculated
            break;
        }
        // The value stands after the type attribute, so replacing it first leaves typeAt correct.
        // 8 is the length of the type text being replaced. For a blank result both replacements
        // are empty, which leaves the formula without a cached value.
        xml.replace(valueAt, value.size(), replacement);
        xml.replace(typeAt, 8, type);
    }

    std::filesystem::path path_;
    // Only a reference, so the layout must outlive the Writer; writeFormXlsx ensures this by using
    // the Writer within a single statement.
    const FormWorkbookSpec& spec_;
    std::filesystem::path written_;
    lxw_workbook* workbook_ = nullptr;
    std::map<std::string, lxw_format*> formats_;
    std::vector<CachedPatch> patches_;
};

}  // namespace

void writeFormXlsx(const std::filesystem::path& path, const FormWorkbookSpec& layout) {
    Writer(path, layout).write();
}

}  // namespace terv::testsupport
