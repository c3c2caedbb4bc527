/*
 * Turns an .xlsx package into a workbook whose sheets are read one range at a time, and converts
 * ISO 8601 dates to serials. Opening reads the workbook part at once; cell formats and shared
 * strings wait for a read and then stay with the workbook for later ones. During a read the sheet
 * scanner pushes cells into a sink, which stores plain values directly and queues shared-string
 * cells as pairs of slot and index. After the scan the queue is put in index order, the texts are
 * fetched together and written into the waiting slots.
 */
#include "workbookdb/formats/fixed_digits.h"
#include "workbookdb/formats/limits.h"
#include "workbookdb/formats/range_assembly.h"
#include "workbookdb/formats/xlsx/package.h"
#include "workbookdb/formats/xlsx/reader.h"
#include "workbookdb/formats/xlsx/sheet_reader.h"
#include "workbookdb/formats/xlsx/strings.h"
#include "workbookdb/formats/xlsx/styles.h"
#include "workbookdb/formats/xlsx/workbook_part.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <optional>
#include <unordered_map>

namespace terv::formats {

namespace xlsx {

namespace {

// Takes hh:mm, hh:mm:ss or hh:mm:ss with decimals from `pos` on and leaves `pos` behind what it
// took, so the caller must check that nothing follows. `fraction` is a part of a day: 10:20:30
// gives 37230 / 86400, about 0.4309. On false, `pos` and `fraction` may already have changed.
bool readTime(std::string_view text, std::size_t& pos, double& fraction) {
    int hour = 0, minute = 0, second = 0;
    if (!readFixedDigits(text, pos, 2, hour) || pos >= text.size() || text[pos++] != ':' ||
        !readFixedDigits(text, pos, 2, minute))
        return false;
    double fractionOfSecond = 0;
    if (pos < text.size() && text[pos] == ':') {
        ++pos;
        if (!readFixedDigits(text, pos, 2, second)) return false;
        if (pos < text.size() && text[pos] == '.') {
            // The number starts at the point itself, so from_chars reads ".25" as 0.25; a point
            // with no digits leaves the fraction at 0.
            const std::size_t start = pos;
            ++pos;
            while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
            std::from_chars(text.data() + start, text.data() + pos, fractionOfSecond);
        }
    }
    // Hour 24 and second 60 pass: 24:00 gives 1.0, the midnight that ends the day, and a leap
    // second is accepted.
    if (hour > 24 || minute > 59 || second > 60) return false;
    fraction = (hour * 3600.0 + minute * 60.0 + second + fractionOfSecond) / 86400.0;
    // A zone designator is accepted and ignored: the cell shows the wall-clock time written.
    if (pos < text.size() && text[pos] == 'Z') ++pos;
    else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        int zh = 0, zm = 0;
        ++pos;
        if (!readFixedDigits(text, pos, 2, zh) || pos >= text.size() || text[pos++] != ':' || !readFixedDigits(text, pos, 2, zm))
            return false;
    }
    return true;
}

}  // namespace

std::optional<double> isoDateToSerial(std::string_view text) {
    std::size_t pos = 0;
    double days = 0;
    // A '-' in fifth place tells a date from a time such as "10:20", which skips this block with
    // `days` at 0. The length test keeps the separators' places, 4 and 7, within the text.
    if (text.size() >= 10 && text[4] == '-') {
        int year = 0, month = 0, day = 0;
        if (!readFixedDigits(text, pos, 4, year) || text[pos++] != '-' || !readFixedDigits(text, pos, 2, month) ||
            text[pos++] != '-' || !readFixedDigits(text, pos, 2, day))
            return std::nullopt;
        if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1900) return std::nullopt;
        const std::int64_t sinceEpoch = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
        // The test above lets day 31 through for every month, so the date is also held against the
        // first of the next month; for December that lies in the next year.
        const std::int64_t nextMonth = month == 12 ? daysFromCivil(year + 1, 1, 1)
                                                   : daysFromCivil(year, static_cast<unsigned>(month + 1), 1);
        if (sinceEpoch >= nextMonth) return std::nullopt;  // 31 April, 29 February of a common year
        // Counted from 1899-12-30, 1900-03-01 is day 61 and is its own serial. Earlier days lose
        // one: 1900-02-28 is 60 and becomes 59, 1900-01-01 is 2 and becomes 1. No date yields 60,
        // the serial of the 29 February that never was.
        const std::int64_t from1899 = sinceEpoch - daysFromCivil(1899, 12, 30);
        // Before 1900-03-01 the 1900 system is one day behind the calendar.
        days = static_cast<double>(from1899 < 61 ? from1899 - 1 : from1899);
        if (pos == text.size()) return days;
        if (text[pos] != 'T') return std::nullopt;
        ++pos;
    }
    double fraction = 0;
    // The whole text must be used up. "2024-03-05T24:00" gives 45356 + 1.0, the start of the next
    // day.
    if (!readTime(text, pos, fraction) || pos != text.size()) return std::nullopt;
    return days + fraction;
}

namespace {

class XlsxWorkbook : public Workbook {
public:
    explicit XlsxWorkbook(std::unique_ptr<ZipPackage> package)
        : ownPackage_(std::move(package)), package_(*ownPackage_), part_(readWorkbookPart(package_)) {
        // Same order as `part_.sheets`, so one index finds both a sheet's name and its member.
        for (const auto& sheet : part_.sheets) sheetNames_.push_back(sheet.name);
        // Moved out: from here on these names are to be taken from `context_`, not from `part_`.
        context_.names = std::move(part_.formulaNames);
        // A 1904 workbook's formulas count dates from 1904: a date is a number 1,462 days smaller.
        if (part_.date1904) context_.calculation.nullDate = kDays1904To1900;
    }

    const std::vector<std::string>& sheetNames() const override { return sheetNames_; }
    const std::vector<DefinedName>& definedNames() const override { return part_.definedNames; }
    const FormulaContext& formulaContext() const override { return context_; }

    RangeData readRange(std::size_t sheetIndex, const std::optional<CellRange>& rect, Formulas formulas = Formulas::Keep) override {
        checkSheetIndex(sheetIndex, part_.sheets.size());
        const std::string& member = part_.sheets[sheetIndex].member;
        RangeAssembly assembly(rect, SheetEdge{}, [this, &member](std::uint64_t count) { return tooManyCells(member, count); });

        // The cell formats are read at the first number that has one: only then may a date be among the cells.
        RangeCells cells(assembly, [this]() -> const Styles& {
            // Loaded once for the workbook and not replaced afterwards, so the sink may keep a
            // pointer to it.
            if (!styles_) styles_ = Styles::load(package_, part_.stylesMember);
            return *styles_;
        });
        // Has to be set before the scan, since number() converts dates as the cells arrive.
        cells.date1904 = part_.date1904;
        scanSheet(package_, member, assembly.scan(), cells, formulas);
        assembly.close();  // a range too big is refused before its strings are looked up

        // Shared strings are looked up once the sheet has said which it needs, in the table's
        // order; each is kept once, in the range's own store, however many cells use it. They
        // come mostly in that order already: a spreadsheet numbers its strings as it writes the sheets.
        const auto byIndex = [](const auto& a, const auto& b) { return a.second < b.second; };
        // wantedStrings() and the merge below both rely on ascending indices.
        if (!std::is_sorted(cells.shared.begin(), cells.shared.end(), byIndex))
            std::stable_sort(cells.shared.begin(), cells.shared.end(), byIndex);
        // One reader serves all ranges, so the place reached in the table and the strings held
        // carry over to the next read.
        if (!strings_) strings_ = std::make_unique<SharedStringReader>(package_, part_.sharedStringsMember);
        const SharedStrings strings = strings_->read(cells.wantedStrings(), assembly.texts());
        const auto& entries = strings.entries();
        std::size_t at = 0;
        // A merge of two ascending lists. With `shared` holding indices 2, 2, 5 and entries 2, 5,
        // `at` stays on the first entry for both cells and then moves to the second; it never has
        // to go back.
        for (std::size_t i = 0; i < cells.shared.size(); ++i) {
            const auto [slot, index] = cells.shared[i];
            while (at < entries.size() && entries[at].index < index) ++at;
            if (at == entries.size() || entries[at].index != index) {
                const auto [row, col] = assembly.placeOf(slot);
                throw damaged(package_.path(), member, "ячейка " + cellName(row, col) + " ссылается на общую строку " +
                                                           std::to_string(index) + ", которой нет");
            }
            assembly.at(slot) = Cell::ofText(entries[at].text);
        }
        return assembly.finish();
    }

private:
    // The cells of one read as the sheet gives them, kept by the range's assembly; shared
    // strings wait for the table, numbers look their format up.
    struct RangeCells : CellSink {
        RangeCells(RangeAssembly& assembly, std::function<const Styles&()> loadStyles)
            : cells(assembly), styles(std::move(loadStyles)) {}

        RangeAssembly& cells;
        std::vector<std::pair<std::size_t, std::uint32_t>> shared;  // slot, index into the shared strings
        std::function<const Styles&()> styles;
        // Set at the first styled number, which spares the later ones the call through `styles`.
        const Styles* loadedStyles = nullptr;
        bool date1904 = false;

        // Where the cell read at this place is kept.
        Cell& put(std::uint32_t row, std::uint32_t col) { return cells.at(cells.place(row, col)); }
        // The indices of `shared`, which is sorted by them.
        std::vector<std::uint32_t> wantedStrings() const {
            // Comparing with the last index alone drops all repeats because equal ones are
            // neighbours: 2, 2, 5 becomes 2, 5. The string reader requires that order.
            std::vector<std::uint32_t> wanted;
            for (const auto& entry : shared)
                if (wanted.empty() || wanted.back() != entry.second) wanted.push_back(entry.second);
            return wanted;
        }

        void number(std::uint32_t row, std::uint32_t col, double value, std::optional<std::uint32_t> style) override {
            Cell& cell = put(row, col);
            if (style) {
                if (!loadedStyles) loadedStyles = &styles();
                if (loadedStyles->isDateStyle(*style)) {
                    cell = Cell::ofDateTime(automationDate(value, date1904));
                    return;
                }
            }
            cell = Cell::ofNumber(value);
        }
        void sharedString(std::uint32_t row, std::uint32_t col, std::uint32_t index) override {
            // The slot is taken during the scan, but its cell gets the text only after the table
            // is read.
            shared.emplace_back(cells.place(row, col), index);
        }
        void text(std::uint32_t row, std::uint32_t col, std::string&& value) override {
            // The cell points at the kept text, not into `value`, which belongs to the scanner's
            // call.
            put(row, col) = Cell::ofText(cells.keep(value));
        }
        void boolean(std::uint32_t row, std::uint32_t col, bool value) override { put(row, col) = Cell::ofBoolean(value); }
        void error(std::uint32_t row, std::uint32_t col, std::string&& name) override {
            put(row, col) = Cell::ofError(cells.keep(name));
        }
        void date(std::uint32_t row, std::uint32_t col, double serial) override {
            put(row, col) = Cell::ofDateTime(automationDate(serial, false));  // ISO dates know no 1904
        }
        // `f.text` ends with this call, so the text is kept in the range's store first. The origin
        // is recorded beside the cell's own place because a shared text is written as seen from
        // its block's first cell.
        void formula(std::uint32_t row, std::uint32_t col, const SheetFormula& f, bool hasValue) override {
            std::string_view source;
            if (f.shape == FormulaShape::Shared) {
                // The cells of a block share one copy of its text.
                auto at = sharedKept.find(f.block);
                if (at == sharedKept.end()) at = sharedKept.emplace(f.block, cells.keep(f.text)).first;
                source = at->second;
            } else {
                source = cells.keep(f.text);
            }
            CellFormula kept;
            kept.row = row;
            kept.col = col;
            kept.originRow = f.originRow;
            kept.originCol = f.originCol;
            kept.array = f.array;
            kept.source = source;
            kept.tokenBytes = static_cast<std::uint32_t>(source.size());
            kept.notation = FormulaNotation::XlsxText;
            kept.shape = f.shape;
            kept.hasSavedValue = hasValue;
            cells.addFormula(kept);
        }
        // Block numbers are counted per sheet; the map lives for one read, so blocks of different
        // sheets cannot mix.
        std::unordered_map<std::uint32_t, std::string_view> sharedKept;  // each block's text, kept
    };

    FormatError tooManyCells(const std::string& member, std::uint64_t count) const {
        return limitExceeded(package_.path(), member, "в диапазоне " + std::to_string(count) +
                                                          " ячеек, больше допустимых " + std::to_string(kMaxRangeCells));
    }

    static std::string cellName(std::uint32_t row, std::uint32_t col) {
        std::string letters;
        // Letters have no zero digit, hence the n - 1 in each step: column 25 is "Z", and column
        // 26 starts with n = 27, gives 'A', goes on with n = 1 and ends as "AA". The 64-bit
        // counter keeps the + 1 from wrapping.
        for (std::uint64_t n = static_cast<std::uint64_t>(col) + 1; n > 0; n = (n - 1) / 26)
            letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
        return letters + std::to_string(static_cast<std::uint64_t>(row) + 1);
    }

    // Declaration order matters: `package_` refers to this object and `part_` is read through it
    // during construction, while `strings_`, which also refers to the package, is destroyed before
    // it.
    std::unique_ptr<ZipPackage> ownPackage_;
    const ZipPackage& package_;
    WorkbookPart part_;
    std::vector<std::string> sheetNames_;
    FormulaContext context_;
    std::optional<Styles> styles_;
    std::unique_ptr<SharedStringReader> strings_;
};

}  // namespace
}  // namespace xlsx

std::unique_ptr<Workbook> openXlsxWorkbook(const std::string& utf8Path) {
    return openXlsxWorkbook(std::make_unique<xlsx::ZipPackage>(utf8Path));
}

// Takes over the package, which then lives as long as the workbook. The workbook part is read
// here, so an exception from that reading leaves through this call.
std::unique_ptr<Workbook> openXlsxWorkbook(std::unique_ptr<xlsx::ZipPackage> package) {
    return std::make_unique<xlsx::XlsxWorkbook>(std::move(package));
}

}  // namespace terv::formats
