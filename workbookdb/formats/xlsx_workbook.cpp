/*
 * Turns a rectangle of an xlsx sheet into a dense grid of typed cells. openXlsxWorkbook opens the
 * package and reads its workbook part once; readRange then scans a sheet, settles the final
 * rectangle, loads the shared strings and, when numbers carry styles, the style table, and
 * converts the raw cells into their slots. Dates come out as serial day numbers of the 1900
 * system, whether stored as styled numbers or as ISO text, which isoDateToSerial parses. A value
 * that cannot be converted ends the whole read with an error.
 */
#include "workbookdb/formats/xlsx_package.h"
#include "workbookdb/formats/xlsx_reader.h"
#include "workbookdb/formats/xlsx_sheet_reader.h"
#include "workbookdb/formats/xlsx_strings.h"
#include "workbookdb/formats/xlsx_styles.h"
#include "workbookdb/formats/xlsx_workbook_part.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace terv::formats {

namespace xlsx {

// Serial day numbers of the 1904 system are this many days behind those of the 1900 system.
inline constexpr double kDays1904Offset = 1462;

namespace {

// Years are counted from March, so a leap day falls at the year's end and one formula gives the
// month starts; January and February belong to the year before. For 1970-01-01, y is 1969, era 4,
// yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Days since 1970-01-01 in the proleptic Gregorian calendar.
    y -= m <= 2;
    // Integer division truncates towards zero, so negative years are shifted by 399 to round down:
    // year -1 gives era -1 and yoe 399, which keeps yoe within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Takes exactly `count` digits, so "7" fails where two are asked for. On failure pos stays put,
// but value may already hold part of the number.
bool readDigits(std::string_view text, std::size_t& pos, std::size_t count, int& value) {
    if (pos + count > text.size()) return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    pos += count;
    return true;
}

// Reads hh:mm with optional seconds, decimals and zone, and returns the part of a day: 18:30 gives
// (64800 + 1800) / 86400 = 0.770833. It stops after what it understood, so the caller must check
// that pos reached the end of the text.
bool readTime(std::string_view text, std::size_t& pos, double& fraction) {
    int hour = 0, minute = 0, second = 0;
    if (!readDigits(text, pos, 2, hour) || pos >= text.size() || text[pos++] != ':' ||
        !readDigits(text, pos, 2, minute))
        return false;
    double fractionOfSecond = 0;
    if (pos < text.size() && text[pos] == ':') {
        ++pos;
        if (!readDigits(text, pos, 2, second)) return false;
        if (pos < text.size() && text[pos] == '.') {
            const std::size_t start = pos;
            ++pos;
            while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
            // The slice begins at the point, and from_chars reads ".25" as 0.25. A point without
            // digits fails there and leaves the 0 set above.
            std::from_chars(text.data() + start, text.data() + pos, fractionOfSecond);
        }
    }
    // Hour 24 passes, so 24:00 gives a fraction of 1, the start of the next day; second 60 leaves
    // room for a leap second.
    if (hour > 24 || minute > 59 || second > 60) return false;
    fraction = (hour * 3600.0 + minute * 60.0 + second + fractionOfSecond) / 86400.0;
    // A zone designator is accepted and ignored: the cell shows the wall-clock time written.
    if (pos < text.size() && text[pos] == 'Z') ++pos;
    else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        int zh = 0, zm = 0;
        ++pos;
        if (!readDigits(text, pos, 2, zh) || pos >= text.size() || text[pos++] != ':' || !readDigits(text, pos, 2, zm))
            return false;
    }
    return true;
}

}  // namespace

// Text of ten or more characters with '-' at index 4 is read as a date, with a time after 'T' if
// there is one; other text must be a bare time and counts from day 0, so "12:00" gives 0.5.
// "2024-03-01T06:00" gives 45352.25. Leftover text or a value out of range gives nullopt.
std::optional<double> isoDateToSerial(std::string_view text) {
    std::size_t pos = 0;
    double days = 0;
    if (text.size() >= 10 && text[4] == '-') {
        int year = 0, month = 0, day = 0;
        if (!readDigits(text, pos, 4, year) || text[pos++] != '-' || !readDigits(text, pos, 2, month) ||
            text[pos++] != '-' || !readDigits(text, pos, 2, day))
            return std::nullopt;
        if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1900) return std::nullopt;
        const std::int64_t sinceEpoch = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
        // Comparing with the first day of the next month catches days the month lacks without a
        // table of lengths: 2023-02-29 comes out equal to 2023-03-01 and is refused.
        const std::int64_t nextMonth = month == 12 ? daysFromCivil(year + 1, 1, 1)
                                                   : daysFromCivil(year, static_cast<unsigned>(month + 1), 1);
        if (sinceEpoch >= nextMonth) return std::nullopt;  // 31 April, 29 February of a common year
        // 1900-03-01 is day 61 from here and stays 61, while 1900-02-28 is day 60 and becomes 59.
        // Serial 60 is left out: the 1900 system gives it to a 29 February that the calendar
        // lacks.
        const std::int64_t from1899 = sinceEpoch - daysFromCivil(1899, 12, 30);
        // Before 1900-03-01 the 1900 system is one day behind the calendar.
        days = static_cast<double>(from1899 < 61 ? from1899 - 1 : from1899);
        if (pos == text.size()) return days;
        if (text[pos] != 'T') return std::nullopt;
        ++pos;
    }
    double fraction = 0;
    if (!readTime(text, pos, fraction) || pos != text.size()) return std::nullopt;
    return days + fraction;
}

namespace {

// Holds the package and its parsed workbook part for its whole life. Cells and shared strings are
// fetched anew by each read, while the styles stay once loaded. readRange fills styles_ without a
// lock, so reads on one object must not overlap.
class XlsxWorkbook : public Workbook {
public:
    // Members are initialised in the order they are declared, so package_ must stay declared
    // before part_, which is read from it. sheetNames_ follows part_.sheets entry for entry, so a
    // position in it is a valid index for readRange.
    explicit XlsxWorkbook(const std::string& utf8Path) : package_(utf8Path), part_(readWorkbookPart(package_)) {
        for (const auto& sheet : part_.sheets) sheetNames_.push_back(sheet.name);
    }

    const std::vector<std::string>& sheetNames() const override { return sheetNames_; }
    const std::vector<DefinedName>& definedNames() const override { return part_.definedNames; }

    // Rows and columns count from 0 and both ends of a rectangle are included. Without a rectangle
    // the result starts at A1 and ends at the last row and column that hold a cell; a sheet with
    // no cells yields the single slot A1.
    RangeData readRange(std::size_t sheetIndex, const std::optional<CellRange>& rect) override {
        if (sheetIndex >= part_.sheets.size()) throw std::out_of_range("no sheet with this index");
        CellRange scan{0, 0, kMaxRows - 1, kMaxCols - 1};
        if (rect) {
            if (rect->firstRow > rect->lastRow || rect->firstCol > rect->lastCol || rect->lastRow >= kMaxRows ||
                rect->lastCol >= kMaxCols)
                throw std::invalid_argument("the rectangle is empty or runs past the sheet");
            scan = *rect;
        }
        const std::string& member = part_.sheets[sheetIndex].member;
        // Refuse a rectangle too big to hold before reading anything; a side that reaches the
        // sheet's edge is measured after the read, once the data's extent is known.
        const std::uint64_t fixedRows = scan.lastRow == kMaxRows - 1 ? 1 : scan.rowCount();
        const std::uint64_t fixedCols = scan.lastCol == kMaxCols - 1 ? 1 : scan.colCount();
        if (fixedRows * fixedCols > kMaxRangeCells) throw tooManyCells(member, fixedRows * fixedCols);
        std::vector<RawCell> raw = scanSheet(package_, member, scan);

        RangeData data;
        data.range = rect ? *rect : CellRange{0, 0, 0, 0};
        // Whole columns or rows end where the sheet's data end, and so does a read without a rectangle.
        std::uint32_t lastRowUsed = scan.firstRow, lastColUsed = scan.firstCol;
        for (const auto& cell : raw) {
            lastRowUsed = std::max(lastRowUsed, cell.row);
            lastColUsed = std::max(lastColUsed, cell.col);
        }
        // A side short of the edge keeps its asked size: A1:C10 stays ten rows even if the data
        // stop at row 4. The used extent starts from the scan's first row and column, so the range
        // cannot end before it begins.
        if (data.range.lastRow == kMaxRows - 1 || !rect) data.range.lastRow = lastRowUsed;
        if (data.range.lastCol == kMaxCols - 1 || !rect) data.range.lastCol = lastColUsed;
        // Widened to 64 bits before multiplying, so that a huge range cannot wrap round to a count
        // below the limit.
        const std::uint64_t count = static_cast<std::uint64_t>(data.range.rowCount()) * data.range.colCount();
        if (count > kMaxRangeCells) throw tooManyCells(member, count);
        data.cells.resize(static_cast<std::size_t>(count));

        // One pass gathers the string numbers the cells refer to, duplicates included, so that the
        // load can be told which strings are wanted. Styles matter for numbers alone, where they
        // tell dates from plain numbers.
        std::vector<std::uint32_t> wantedStrings;
        bool stylesNeeded = false;
        for (const auto& cell : raw) {
            if (cell.type == RawCell::Type::SharedString) wantedStrings.push_back(parseIndex(cell, member));
            if (cell.type == RawCell::Type::Number && cell.hasStyle) stylesNeeded = true;
        }
        const SharedStrings strings = SharedStrings::load(package_, part_.sharedStringsMember, std::move(wantedStrings));
        // Must come before the conversion loop, which asks styles_ about styled numbers. A
        // workbook read without meeting one is spared the load.
        if (stylesNeeded && !styles_) styles_ = Styles::load(package_, part_.stylesMember);

        for (auto& rawCell : raw) {
            if (rawCell.row > data.range.lastRow || rawCell.col > data.range.lastCol) continue;
            // Slots run row by row: in B2:D4 the cell C3 is one row and one column in, with a
            // width of 3, so it takes slot 1 * 3 + 1 = 4. The subtractions are unsigned and rely
            // on scanSheet returning no cell before the scan's first row or column. Slots that no
            // cell reaches keep the default Cell.
            Cell& cell = data.cells[static_cast<std::size_t>(rawCell.row - data.range.firstRow) * data.range.colCount() +
                                    (rawCell.col - data.range.firstCol)];
            convert(rawCell, cell, strings, member);
        }
        return data;
    }

private:
    FormatError tooManyCells(const std::string& member, std::uint64_t count) const {
        return limitExceeded(package_.path(), member, "в диапазоне " + std::to_string(count) +
                                                          " ячеек, больше допустимых " + std::to_string(kMaxRangeCells));
    }

    // The entire value must be digits that fit 32 bits: an empty value, "-1" or "12 " is reported
    // as damage rather than read in part.
    std::uint32_t parseIndex(const RawCell& cell, const std::string& member) const {
        std::uint32_t index = 0;
        const char* begin = cell.value.data();
        const char* end = begin + cell.value.size();
        const auto [ptr, ec] = std::from_chars(begin, end, index);
        if (ec != std::errc() || ptr != end)
            throw damaged(package_.path(), member, "неверный номер общей строки \"" + cell.value + "\"");
        return index;
    }

    // Fills one slot from one raw cell. Text and error values are moved out of the raw cell, so it
    // can be converted just once.
    void convert(RawCell& raw, Cell& cell, const SharedStrings& strings, const std::string& member) const {
        switch (raw.type) {
        case RawCell::Type::Number: {
            double number = 0;
            // from_chars skips no white space, so both ends are trimmed by hand. A blank value
            // leaves begin equal to end and is refused as a bad number; isfinite turns away "inf"
            // and "nan", which from_chars would take.
            const auto first = raw.value.find_first_not_of(" \t\r\n");
            const auto last = raw.value.find_last_not_of(" \t\r\n");
            const char* begin = raw.value.data() + (first == std::string::npos ? raw.value.size() : first);
            const char* end = raw.value.data() + (last == std::string::npos ? raw.value.size() : last + 1);
            const auto [ptr, ec] = std::from_chars(begin, end, number);
            if (ec != std::errc() || ptr != end || !std::isfinite(number))
                throw damaged(package_.path(), member, "ячейка " + cellName(raw) + ": неверное число \"" + raw.value + "\"");
            if (raw.hasStyle && styles_ && styles_->isDateStyle(raw.style)) {
                cell.kind = CellKind::DateTime;
                // Brings 1904 serials to the 1900 system used for all results: serial 0, which is
                // 1904-01-01 there, becomes 1462.
                cell.number = part_.date1904 ? number + kDays1904Offset : number;
            } else {
                cell.kind = CellKind::Number;
                cell.number = number;
            }
            return;
        }
        case RawCell::Type::SharedString: {
            const std::string* text = strings.find(parseIndex(raw, member));
            if (!text)
                throw damaged(package_.path(), member, "ячейка " + cellName(raw) + " ссылается на общую строку " +
                                                           raw.value + ", которой нет");
            // An empty shared string leaves the slot at its default kind, unlike an empty value of
            // type Text, which still becomes a Text cell.
            if (!text->empty()) {
                cell.kind = CellKind::Text;
                cell.text = *text;
            }
            return;
        }
        case RawCell::Type::Text:
            cell.kind = CellKind::Text;
            cell.text = std::move(raw.value);
            return;
        case RawCell::Type::Boolean:
            if (raw.value == "1" || raw.value == "true") {
                cell.kind = CellKind::Boolean;
                cell.number = 1;
            } else if (raw.value == "0" || raw.value == "false") {
                cell.kind = CellKind::Boolean;
                cell.number = 0;
            } else {
                throw damaged(package_.path(), member, "ячейка " + cellName(raw) + ": неверное логическое значение \"" +
                                                           raw.value + "\"");
            }
            return;
        case RawCell::Type::Error:
            cell.kind = CellKind::Error;
            cell.text = std::move(raw.value);
            return;
        case RawCell::Type::IsoDate: {
            // The serial is already in the 1900 system, so date1904 plays no part here.
            const auto serial = isoDateToSerial(raw.value);
            if (!serial)
                throw damaged(package_.path(), member, "ячейка " + cellName(raw) + ": неверная дата \"" + raw.value + "\"");
            cell.kind = CellKind::DateTime;
            cell.number = *serial;
            return;
        }
        }
    }

    static std::string cellName(const RawCell& cell) {
        std::string letters;
        // Column letters are base 26 without a zero digit, hence the n - 1. For column 27 and row
        // 4, n = 28 gives B, then n = 1 gives A, and the name is "AB5".
        for (std::uint64_t n = static_cast<std::uint64_t>(cell.col) + 1; n > 0; n = (n - 1) / 26)
            letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
        return letters + std::to_string(static_cast<std::uint64_t>(cell.row) + 1);
    }

    ZipPackage package_;
    WorkbookPart part_;
    std::vector<std::string> sheetNames_;
    std::optional<Styles> styles_;
};

}  // namespace
}  // namespace xlsx

std::unique_ptr<Workbook> openXlsxWorkbook(const std::string& utf8Path) {
    return std::make_unique<xlsx::XlsxWorkbook>(utf8Path);
}

}  // namespace terv::formats
