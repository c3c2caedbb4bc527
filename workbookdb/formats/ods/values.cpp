/*
 * Turns the attribute texts of a spreadsheet into zero-based rectangles, finite numbers and counts
 * of days. Addresses go through readPoint, which takes one end of a range at a time;
 * parseRangeAddress joins one or two such points, and parsePlainRangeExpression strips a formula's
 * wrapping before handing it the inside. The number, date and duration parsers stand apart from
 * these and from each other. Nothing is shared between calls, and malformed text gives an empty
 * result rather than an exception.
 */
#include "workbookdb/formats/ods/values.h"

#include "workbookdb/formats/fixed_digits.h"
#include "workbookdb/formats/xlsx/sheet_reader.h"

#include <charconv>
#include <chrono>
#include <cmath>

namespace terv::formats::ods {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The result is a view into the caller's text, so it lives no longer than that text; a text of
// blanks alone becomes empty.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// One end of a range: "$'It''s'.$B$3", "Sheet1.B3", ".B3", ".$B" (a column), ".$3" (a row).
struct Point {
    bool hasSheet = false;
    std::string sheet;
    bool hasCol = false;
    bool hasRow = false;
    std::uint64_t col = 0;  // one-based
    std::uint64_t row = 0;  // one-based
};

// Reads a point from `pos`; false when the text there is not one. An unquoted sheet name ends
// at its first '.': a name with a dot of its own is written quoted.
bool readPoint(std::string_view text, std::size_t& pos, Point& point) {
    // The scan moves a copy, so `pos` advances only on success. `point` may be left half filled on
    // failure and must then be discarded.
    std::size_t p = pos;
    if (p < text.size() && text[p] == '$') ++p;
    if (p < text.size() && text[p] == '\'') {
        point.hasSheet = true;
        for (++p;; ++p) {
            if (p >= text.size()) return false;
            if (text[p] == '\'') {
                // A doubled quote stands for one quote inside the name, so 'It''s' gives It's; a
                // single one ends the name.
                if (p + 1 < text.size() && text[p + 1] == '\'') {
                    point.sheet += '\'';
                    ++p;
                    continue;
                }
                ++p;
                break;
            }
            point.sheet += text[p];
        }
        if (p >= text.size() || text[p] != '.') return false;
    } else {
        const std::size_t start = p;
        while (p < text.size() && text[p] != '.' && text[p] != ':' && text[p] != '\'' && text[p] != ' ') ++p;
        // The dot is required even without a sheet name: ".B3" is a point, "B3" is not.
        if (p >= text.size() || text[p] != '.') return false;
        // Nothing before the dot leaves hasSheet false, which lets the caller put its base sheet
        // in.
        point.hasSheet = p > start;
        point.sheet = std::string(text.substr(start, p - start));
    }
    ++p;  // '.'
    if (p < text.size() && text[p] == '$') ++p;
    std::size_t letters = 0;
    // Letters are base-26 digits from 1 to 26: AMJ is (1*26+13)*26+10 = 1024. Four letters already
    // exceed kMaxCols (AAAA is 18279), so the cap keeps the sum small without losing a valid
    // column; a fifth letter stays unread and makes parseRangeAddress refuse the text.
    while (p < text.size() && letters < 4 && ((text[p] >= 'A' && text[p] <= 'Z') || (text[p] >= 'a' && text[p] <= 'z'))) {
        const char upper = static_cast<char>(text[p] >= 'a' ? text[p] - 'a' + 'A' : text[p]);
        point.col = point.col * 26 + static_cast<std::uint64_t>(upper - 'A' + 1);
        ++p;
        ++letters;
    }
    point.hasCol = letters > 0;
    // The row is tried on a second cursor, so a '$' with no digits after it is not consumed and
    // remains as trailing text for the caller to refuse.
    std::size_t q = p;
    if (q < text.size() && text[q] == '$') ++q;
    std::size_t digits = 0;
    while (q < text.size() && digits < 9 && text[q] >= '0' && text[q] <= '9') {
        point.row = point.row * 10 + static_cast<std::uint64_t>(text[q] - '0');
        ++q;
        ++digits;
    }
    point.hasRow = digits > 0;
    if (point.hasRow) p = q;
    if (!point.hasCol && !point.hasRow) return false;
    pos = p;
    return true;
}

// Refusing row or column 0 here is what keeps the later subtraction of 1 from wrapping around. A
// half that was not given is not checked.
bool withinSheet(const Point& point) {
    return (!point.hasCol || (point.col >= 1 && point.col <= kMaxCols)) &&
           (!point.hasRow || (point.row >= 1 && point.row <= kMaxRows));
}

}  // namespace

// Only the first point is read; whatever follows it is ignored, unlike in parseRangeAddress.
std::string sheetOfAddress(std::string_view address) {
    std::size_t pos = 0;
    Point point;
    address = trimmed(address);
    return readPoint(address, pos, point) ? point.sheet : std::string();
}

std::optional<RangeAddress> parseRangeAddress(std::string_view address, std::string_view baseSheet) {
    address = trimmed(address);
    std::size_t pos = 0;
    Point first;
    if (!readPoint(address, pos, first)) return std::nullopt;
    // A single cell is a range whose two ends are the same point.
    Point last = first;
    if (pos < address.size() && address[pos] == ':') {
        ++pos;
        last = Point{};
        if (!readPoint(address, pos, last)) return std::nullopt;
    }
    if (pos != address.size()) return std::nullopt;  // a list of ranges, or anything else after the range
    RangeAddress result;
    result.sheetName = first.hasSheet ? first.sheet : std::string(baseSheet);
    if (result.sheetName.empty()) return std::nullopt;
    if (last.hasSheet && last.sheet != result.sheetName) return std::nullopt;  // across sheets
    if (!withinSheet(first) || !withinSheet(last)) return std::nullopt;
    // Both ends must have the same shape: ".A1:.B" mixes a cell with a column and is no rectangle.
    if (first.hasCol != last.hasCol || first.hasRow != last.hasRow) return std::nullopt;

    // A missing half spans the whole grid: ".$A:.$C" becomes rows 0 to 1048575 and columns 0 to 2.
    std::uint64_t row1 = first.hasRow ? first.row : 1, row2 = last.hasRow ? last.row : kMaxRows;
    std::uint64_t col1 = first.hasCol ? first.col : 1, col2 = last.hasCol ? last.col : kMaxCols;
    // Each axis is ordered on its own, so ".C3:.A9" comes out as A3:C9, and CellRange's counts,
    // which subtract first from last, cannot wrap.
    if (row1 > row2) std::swap(row1, row2);
    if (col1 > col2) std::swap(col1, col2);
    result.range = CellRange{static_cast<std::uint32_t>(row1 - 1), static_cast<std::uint32_t>(col1 - 1),
                             static_cast<std::uint32_t>(row2 - 1), static_cast<std::uint32_t>(col2 - 1)};
    return result;
}

// Strips the prefix, the equals sign and the brackets, in that order, then parses what is left as
// an address. The colon in "[.A1:.B2]" is not taken for the end of a prefix, because the text
// before it holds a bracket and a dot.
std::optional<RangeAddress> parsePlainRangeExpression(std::string_view expression, std::string_view baseSheet) {
    expression = trimmed(expression);
    // The formula's namespace prefix: "of:" for OpenFormula, "ooo:" for older writers.
    if (const auto colon = expression.find(':'); colon != std::string_view::npos && colon > 0 &&
                                                 expression.substr(0, colon).find_first_of("[.$'=") == std::string_view::npos)
        expression.remove_prefix(colon + 1);
    if (!expression.empty() && expression.front() == '=') expression.remove_prefix(1);
    expression = trimmed(expression);
    // A formula writes its references in brackets; without them "0.13" would read as row 13 of a sheet "0".
    if (expression.size() < 2 || expression.front() != '[' || expression.back() != ']') return std::nullopt;
    expression = expression.substr(1, expression.size() - 2);
    // "[.A1]+[.B2]" also begins and ends with brackets; the inner ones show that it is more than
    // one reference.
    if (expression.find_first_of("[]") != std::string_view::npos) return std::nullopt;
    return parseRangeAddress(expression, baseSheet);
}

std::optional<double> parseDouble(std::string_view text) {
    text = trimmed(text);
    // std::from_chars does not accept a leading plus sign.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end pointer catches trailing text such as "12x", and the finite check catches "inf" and
    // "nan", which from_chars does parse. A magnitude out of range comes back as an error code.
    if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<double> parseDateValue(std::string_view text) {
    text = trimmed(text);
    std::size_t pos = 0;
    int year = 0, month = 0, day = 0;
    if (!readFixedDigits(text, pos, 4, year) || pos >= text.size() || text[pos++] != '-' || !readFixedDigits(text, pos, 2, month) ||
        pos >= text.size() || text[pos++] != '-' || !readFixedDigits(text, pos, 2, day))
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    // Refuses days the calendar lacks, such as 2024-02-30, before they are converted to a day
    // count.
    if (!date.ok()) return std::nullopt;
    // 1900-01-01 gives 2 and 2024-03-15 gives 45366; dates before the epoch come out negative.
    const double days = static_cast<double>((sys_days{date} - sys_days{std::chrono::year{1899} / December / 30}).count());
    if (pos == text.size()) return days;
    if (text[pos] != 'T') return std::nullopt;
    // The time of day reads as the xlsx reader reads an ISO time: a zone, when given, is ignored.
    const auto time = xlsx::isoDateToSerial(text.substr(pos + 1));
    if (!time || *time < 0 || *time > 1) return std::nullopt;
    return days + *time;
}

// Adds up the amounts in seconds and divides once at the end: "PT12H30M" is 43200 + 1800 = 45000
// seconds, or about 0.5208 of a day. Hours are not capped at 24, so "PT36H" is 1.5.
std::optional<double> parseDuration(std::string_view text) {
    text = trimmed(text);
    std::size_t pos = 0;
    const bool negative = pos < text.size() && text[pos] == '-';
    if (negative) ++pos;
    if (pos >= text.size() || text[pos++] != 'P') return std::nullopt;
    double seconds = 0;
    bool inTime = false;
    bool any = false;
    char lastUnit = 0;
    while (pos < text.size()) {
        if (text[pos] == 'T') {
            if (inTime) return std::nullopt;
            inTime = true;
            ++pos;
            continue;
        }
        const std::size_t start = pos;
        while (pos < text.size() && ((text[pos] >= '0' && text[pos] <= '9') || text[pos] == '.')) ++pos;
        // Each amount needs at least one character and a unit after it, so "PT5" is refused.
        if (pos == start || pos >= text.size()) return std::nullopt;
        double amount = 0;
        const auto [ptr, ec] = std::from_chars(text.data() + start, text.data() + pos, amount);
        // The scan above lets several dots through; from_chars stops at the second one, and the
        // pointer check refuses "1.2.3".
        if (ec != std::errc() || ptr != text.data() + pos) return std::nullopt;
        const char unit = text[pos++];
        // Units in their order, each at most once: D before T; H, M, S after it.
        static constexpr std::string_view kOrder = "DHMS";
        const auto rank = kOrder.find(unit);
        // The middle test refuses both D after the T and H, M or S before it, so "P1M", a month,
        // is never read as a minute. The last one refuses repeats and reversals: in "PT5M2H", H
        // ranks below M.
        if (rank == std::string_view::npos || (unit == 'D') == inTime ||
            (lastUnit && kOrder.find(lastUnit) >= rank))
            return std::nullopt;
        lastUnit = unit;
        seconds += amount * (unit == 'D' ? 86400.0 : unit == 'H' ? 3600.0 : unit == 'M' ? 60.0 : 1.0);
        any = true;
    }
    // "P" and "PT" carry no amount and are not a zero duration.
    if (!any || !std::isfinite(seconds)) return std::nullopt;
    const double days = seconds / 86400.0;
    return negative ? -days : days;
}

}  // namespace terv::formats::ods
