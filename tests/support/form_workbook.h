#pragma once
// Form workbooks for tests, written by a real spreadsheet writer (libxlsxwriter):
//
//     FormWorkbookSpec layout;
//     layout.table("Data_Adr", "Титул", "A1", {{"ID_Element", "Name", "Val"},
//                                            {"P_OKUD", "Код формы", "0606024"}});
//     layout.table("T_Check", "Контроль", "B2", {{"ID_Form", "Name", "Result"}, {1, "Итог", 0}});
//     writeFormXlsx(dir.file("form.xlsx"), layout);

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace terv::testsupport {

struct DateTimeValue {
    int year = 1900;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    double second = 0;
};

// One cell as a test wants it written. Plain values convert implicitly so that tables read
// as tables: {"P_OKUD", "Код", 606024, true}.
class CellSpec {
public:
    enum class Kind { Blank, Text, Number, Boolean, DateTime, Error, Formula };

    CellSpec() = default;  // blank
    CellSpec(const char* text) : kind_(Kind::Text), text_(text) {}
    CellSpec(std::string text) : kind_(Kind::Text), text_(std::move(text)) {}
    CellSpec(double number) : kind_(Kind::Number), number_(number) {}
    CellSpec(int number) : kind_(Kind::Number), number_(number) {}
    CellSpec(bool value) : kind_(Kind::Boolean), number_(value ? 1 : 0) {}

    // A cell written with the blank cell record (it carries a format but no value).
    static CellSpec blank(std::string numberFormat = {});
    // A number shown with a custom format code ("0.00", "dd.mm.yyyy", "[$-409]h:mm AM/PM", ...).
    static CellSpec number(double value, std::string numberFormat);
    // A number shown with a built-in format (14 is the short date, 49 is text, ...).
    static CellSpec numberBuiltin(double value, int builtinFormatIndex);
    // A date/time in the workbook's own date system, shown with the given format code.
    static CellSpec date(DateTimeValue value, std::string numberFormat = "dd.mm.yyyy");
    // An error value ("#N/A", "#DIV/0!"); only as a formula's cached value, as spreadsheets store it.
    static CellSpec error(std::string name);
    // A formula ("=A1*2" or "A1*2") with the value a spreadsheet would have cached for it.
    // A blank cached value writes the formula without any cached value.
    static CellSpec formula(std::string formula, CellSpec cached);

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    double number() const { return number_; }
    const DateTimeValue& dateTime() const { return date_; }
    const std::string& numberFormat() const { return numberFormat_; }
    int builtinFormat() const { return builtinFormat_; }
    const CellSpec* cached() const { return cached_.get(); }

private:
    Kind kind_ = Kind::Blank;
    std::string text_;  // Text, Error name, Formula text
    double number_ = 0;
    DateTimeValue date_;
    std::string numberFormat_;
    int builtinFormat_ = -1;
    std::shared_ptr<const CellSpec> cached_;
};

using CellRows = std::vector<std::vector<CellSpec>>;

struct SheetSpec {
    std::string name;
    // (zero-based row, zero-based column) → cell
    std::map<std::pair<std::uint32_t, std::uint32_t>, CellSpec> cells;

    SheetSpec& set(std::string_view a1, CellSpec cell);
    SheetSpec& set(std::uint32_t row, std::uint32_t col, CellSpec cell);
    // Writes the rows with their first cell at `topLeftA1`; returns the rectangle they cover
    // as an absolute reference without the sheet ("$A$1:$C$4").
    std::string setRows(std::string_view topLeftA1, const CellRows& rows);
};

struct DefinedNameSpec {
    std::string name;
    std::string refersTo;    // as the writer takes it: "='Титул'!$A$1:$C$4", "=#REF!", "=[1]Лист1!$A$1"
    std::string localSheet;  // empty: workbook-level; otherwise the name is scoped to that sheet
};

struct FormWorkbookSpec {
    std::vector<SheetSpec> sheets;  // in workbook order; a workbook without sheets gets one empty "Sheet1"
    std::vector<DefinedNameSpec> names;
    bool date1904 = false;          // the workbook counts dates from 1904 (date cells are converted)

    // The sheet of that name, added at the end if it is not there yet.
    SheetSpec& sheet(const std::string& name);
    FormWorkbookSpec& defineName(std::string name, std::string refersTo, std::string localSheet = {});
    // The usual form table: the rows written on the sheet and a workbook-level name over them.
    FormWorkbookSpec& table(const std::string& name, const std::string& sheetName, std::string_view topLeftA1,
                            const CellRows& rows);
};

// Writes the workbook; throws std::runtime_error when the writer refuses something.
void writeFormXlsx(const std::filesystem::path& path, const FormWorkbookSpec& layout);

// "B3" → (2, 1); "$B$3" is accepted too.
std::pair<std::uint32_t, std::uint32_t> parseA1(std::string_view a1);
// (2, 1) → "B3"
std::string toA1(std::uint32_t row, std::uint32_t col, bool absolute = false);
// A sheet name as a formula reference wants it: quoted when it holds anything but letters,
// digits and underscores, inner quotes doubled.
std::string quoteSheetName(const std::string& sheetName);

}  // namespace terv::testsupport
