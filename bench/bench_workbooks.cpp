/*
 * Makes the Excel forms the benchmarks read and keeps them in a folder for later runs. formFiles
 * is the entry: once per shape name it writes an .xlsx through libxlsxwriter, converts it to .xls
 * with LibreOffice, and remembers the paths and expected figures. Stamp files beside the workbooks
 * record the shape they were made from, so a matching file is reused. Cell values come from a hash
 * of their position, which lets the number of failing checks be computed without opening a
 * workbook. formFolder builds on this by copying one form many times.
 */
#include "bench/bench_workbooks.h"

#include <xlsxwriter.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace terv::bench {

namespace fs = std::filesystem;

namespace {

// Bump when the workbooks change shape or content: older files in the folder are made again.
constexpr const char* kGeneratorVersion = "forms-1";

// Has to agree with the header array in writeChecks and with columns A to F in the T_Check name.
constexpr std::uint32_t kCheckCols = 6;
constexpr std::uint32_t kDataAdrCols = 3;
// Zero-based, so the header of the table is on sheet row 3.
constexpr std::uint32_t kDataAdrTopRow = 2;  // a title line above the table, as forms have

// Scatters neighbouring inputs over the whole 64-bit range; unsigned overflow wraps and is
// intended. Without the addition an input of 0 would give 0. A change here alters the generated
// values, so kGeneratorVersion has to change too.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Every value is a function of its place, so the expected result of a check needs no file.
std::uint64_t hashOf(std::uint32_t section, std::uint32_t row, std::uint32_t col) {
    // Packs the place into one number: the column in the low 12 bits, the row above it, the
    // section from bit 42. Places stay distinct while columns are below 4096 and rows below 2^30.
    // Section 1, row 1, column 4 packs to 2^42 + 4096 + 4.
    return mix((static_cast<std::uint64_t>(section) << 42) ^ (static_cast<std::uint64_t>(row) << 12) ^ col);
}

// About one row in a hundred breaks the rule its check tests.
bool rowFails(std::uint32_t section, std::uint32_t row) { return hashOf(section, row, 4095) % 100 == 0; }
// The surplus written into a failing row, 1 to 9, or 0 for a row that holds. It draws on
// pseudo-column 4094 and rowFails on 4095, far beyond the real columns, so neither is tied to a
// cell's value.
double failAmount(std::uint32_t section, std::uint32_t row) {
    return rowFails(section, row) ? static_cast<double>(1 + hashOf(section, row, 4094) % 9) : 0;
}

// Leaves out the title and check sheets. A shape needs at least three sheets, because checkTarget
// divides by this count.
std::uint32_t sectionCount(const FormShape& shape) { return shape.sheets - 2; }

// The T_Check row k (1-based) tests one row of one section: sections take turns, so the
// sheet is not in the order the report asks for.
struct CheckTarget {
    std::uint32_t section;  // 1-based
    std::uint32_t row;      // zero-based row of the section sheet, below its header
};
// With 6 sections of 700 rows, k = 1 gives section 1 row 1, k = 6 gives section 6 row 1, k = 7
// gives section 1 row 2, and k = 1500 gives section 6 row 250. Row 0 is the header and is never
// chosen. Past the last row the count starts again at row 1, so sectionRows must be at least 2.
CheckTarget checkTarget(const FormShape& shape, std::uint32_t k) {
    const std::uint32_t sections = sectionCount(shape);
    return {1 + (k - 1) % sections, 1 + ((k - 1) / sections) % (shape.sectionRows - 1)};
}

std::string sectionName(std::uint32_t section) { return "Раздел " + std::to_string(section); }

// Asks the shell whether soffice is on the PATH, without starting it.
bool haveSoffice() { return std::system("command -v soffice >/dev/null 2>&1") == 0; }

// A file that cannot be opened reads as empty text, which lets upToDate treat a missing stamp as a
// mismatch.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Lists what decides the content of a workbook. A new field of the shape that changes the file
// belongs here too, or a cached file of another shape would pass as current.
std::string stampText(const FormShape& shape) {
    std::ostringstream s;
    s << kGeneratorVersion << ' ' << shape.name << ' ' << shape.sheets << ' ' << shape.sectionRows << ' '
      << shape.sectionCols << ' ' << shape.titleSheet << ' ' << shape.checkSheet << ' ' << shape.dataAdrRows << ' '
      << shape.checkRows << '\n';
    return s.str();
}

bool upToDate(const fs::path& file, const fs::path& stamp, const std::string& expected) {
    std::error_code ec;
    // The error_code overload makes a missing file count as out of date instead of throwing.
    return fs::is_regular_file(file, ec) && fs::file_size(file, ec) > 0 && readText(stamp) == expected;
}

// Writes one workbook and is used up by it: write() closes the workbook, so it can be called once.
// The shape is held by reference and must outlive the object.
class XlsxForm {
public:
    XlsxForm(const FormShape& shape, const fs::path& path) : shape_(shape) {
        workbook_ = workbook_new(path.string().c_str());
        if (!workbook_) throw std::runtime_error("libxlsxwriter cannot create " + path.string());
        // The formats belong to the workbook and are freed when it closes, so the destructor does
        // not touch them.
        amount_ = workbook_add_format(workbook_);
        format_set_num_format(amount_, "#,##0.00");
        boxed_ = workbook_add_format(workbook_);
        format_set_border(boxed_, LXW_BORDER_THIN);
        header_ = workbook_add_format(workbook_);
        format_set_bold(header_);
        format_set_border(header_, LXW_BORDER_THIN);
    }

    void write() {
        // Sheets are filled in workbook order, so the shared strings come in the order a
        // spreadsheet saves them: the checks' texts sit deep in the table.
        std::uint32_t section = 0;
        // Sections are numbered apart from sheets. In the typical shape, with the title at index 1
        // and the checks at index 6, sheet 0 is section 1, sheet 2 is section 2 and sheet 7 is
        // section 6. The two special indexes must differ and lie within the sheets, or the
        // sections would not match sectionCount.
        for (std::uint32_t i = 0; i < shape_.sheets; ++i) {
            if (i == shape_.titleSheet) {
                writeTitle(add("Титул"));
            } else if (i == shape_.checkSheet) {
                writeChecks(add("Контроль"));
            } else {
                ++section;
                writeSection(add(sectionName(section)), section);
            }
        }
        // Names use 1-based rows and take in the header. With 300 data rows Data_Adr is
        // $A$3:$C$303, and with 1500 checks T_Check is $A$1:$F$1501.
        const std::string dataAdr = "='Титул'!$A$" + std::to_string(kDataAdrTopRow + 1) + ":$C$" +
                                    std::to_string(kDataAdrTopRow + 1 + shape_.dataAdrRows);
        const std::string checks = "='Контроль'!$A$1:$F$" + std::to_string(1 + shape_.checkRows);
        workbook_define_name(workbook_, "Data_Adr", dataAdr.c_str());
        workbook_define_name(workbook_, "T_Check", checks.c_str());
        const lxw_error error = workbook_close(workbook_);
        // workbook_close frees the workbook even when it reports an error, so the pointer is
        // dropped before the throw to keep the destructor from closing it again.
        workbook_ = nullptr;
        if (error != LXW_NO_ERROR) throw std::runtime_error(std::string("libxlsxwriter: ") + lxw_strerror(error));
    }

    ~XlsxForm() {
        // Reached with an open workbook when write() throws midway; closing is what releases
        // libxlsxwriter's memory.
        if (workbook_) workbook_close(workbook_);
    }

private:
    lxw_worksheet* add(const std::string& name) {
        lxw_worksheet* sheet = workbook_add_worksheet(workbook_, name.c_str());
        if (!sheet) throw std::runtime_error("libxlsxwriter refused the sheet " + name);
        return sheet;
    }

    void text(lxw_worksheet* sheet, std::uint32_t row, std::uint32_t col, const std::string& value,
              lxw_format* format = nullptr) {
        worksheet_write_string(sheet, row, static_cast<lxw_col_t>(col), value.c_str(), format);
    }

    void writeTitle(lxw_worksheet* sheet) {
        text(sheet, 0, 0, "Титульный лист формы");
        const std::uint32_t top = kDataAdrTopRow;
        text(sheet, top, 0, "ID_Element", header_);
        text(sheet, top, 1, "Name", header_);
        text(sheet, top, 2, "Val", header_);
        for (std::uint32_t i = 1; i <= shape_.dataAdrRows; ++i) {
            const std::uint32_t row = top + i;
            // The first three rows have fixed identifiers and texts. From the fourth on, even rows
            // hold a number and odd ones a text, so row 4 is numeric and row 5 reads "значение 5".
            // The numbers are hashed under section 0, which no section sheet uses.
            switch (i) {
            case 1:
                text(sheet, row, 0, "P_OKUD", boxed_);
                text(sheet, row, 1, "Код формы по ОКУД: ", boxed_);
                text(sheet, row, 2, "0606024", boxed_);
                break;
            case 2:
                text(sheet, row, 0, "P_FormName", boxed_);
                text(sheet, row, 1, "Форма: ", boxed_);
                text(sheet, row, 2, "Сведения о выполнении работ по разделам", boxed_);
                break;
            case 3:
                text(sheet, row, 0, "P_Name", boxed_);
                text(sheet, row, 1, "Организация: ", boxed_);
                text(sheet, row, 2, "ООО «Ромашка»", boxed_);
                break;
            default:
                text(sheet, row, 0, "P_Elem" + std::to_string(i), boxed_);
                text(sheet, row, 1, "Показатель " + std::to_string(i) + ": ", boxed_);
                if (i % 2 == 0)
                    worksheet_write_number(sheet, row, 2, static_cast<double>(hashOf(0, i, 2) % 100000), amount_);
                else
                    text(sheet, row, 2, "значение " + std::to_string(i), boxed_);
            }
        }
    }

    void writeSection(lxw_worksheet* sheet, std::uint32_t section) {
        text(sheet, 0, 0, "Наименование", header_);
        text(sheet, 0, 1, "Код", header_);
        text(sheet, 0, 2, "Примечание", header_);
        for (std::uint32_t c = 3; c < shape_.sectionCols; ++c) text(sheet, 0, c, "Графа " + std::to_string(c - 2), header_);
        for (std::uint32_t r = 1; r < shape_.sectionRows; ++r) {
            char code[8];
            // Codes cycle through 0001 to 0050: row 1 has 0002, row 49 has 0050 and row 50 has
            // 0001.
            std::snprintf(code, sizeof code, "%04u", r % 50 + 1);
            text(sheet, r, 0, "Строка " + std::to_string(r));
            text(sheet, r, 1, code);
            text(sheet, r, 2, "Примечание " + std::to_string(hashOf(section, r, 2) % 1000));
            const double e = static_cast<double>(hashOf(section, r, 4) % 100000);
            const double f = static_cast<double>(hashOf(section, r, 5) % 100000);
            // Column D is the sum of E and F plus the surplus. With E = 250, F = 100 and a surplus
            // of 3 it holds 353, and the check gives 3. The amounts are whole numbers that a
            // double holds exactly, so a row that passes gives exactly 0. These three columns
            // require sectionCols to be at least 6.
            worksheet_write_number(sheet, r, 3, e + f + failAmount(section, r), amount_);
            worksheet_write_number(sheet, r, 4, e, amount_);
            worksheet_write_number(sheet, r, 5, f, amount_);
            // The remaining columns are filler with two decimals, up to 99999.99, and no check
            // refers to them.
            for (std::uint32_t c = 6; c < shape_.sectionCols; ++c)
                worksheet_write_number(sheet, r, static_cast<lxw_col_t>(c),
                                       static_cast<double>(hashOf(section, r, c) % 10000000) / 100, amount_);
        }
    }

    void writeChecks(lxw_worksheet* sheet) {
        const char* headers[kCheckCols] = {"ID_Form", "ID_Section", "ID_Rule", "ID_Check", "Name", "Result"};
        for (std::uint32_t c = 0; c < kCheckCols; ++c) text(sheet, 0, c, headers[c], header_);
        for (std::uint32_t k = 1; k <= shape_.checkRows; ++k) {
            const CheckTarget t = checkTarget(shape_, k);
            const std::string where = "'" + sectionName(t.section) + "'!";
            const std::string line = std::to_string(t.row + 1);
            worksheet_write_number(sheet, k, 0, 1, boxed_);
            worksheet_write_number(sheet, k, 1, t.section, boxed_);
            // Groups rows by hundreds: rows 1 to 99 fall under rule 1, rows 100 to 199 under rule
            // 2.
            worksheet_write_number(sheet, k, 2, 1 + t.row / 100, boxed_);
            worksheet_write_number(sheet, k, 3, t.row, boxed_);
            text(sheet, k, 4, sectionName(t.section) + ", строка " + std::to_string(t.row) +
                                  ": графа 1 должна равняться сумме граф 2 и 3", boxed_);
            const std::string formula = "=ABS(" + where + "D" + line + "-" + where + "E" + line + "-" + where + "F" + line + ")";
            // libxlsxwriter does not calculate formulas, so the result is stored beside it for
            // readers that do not recalculate. It must equal what the formula gives on the section
            // sheet, hence the same failAmount as in writeSection.
            worksheet_write_formula_num(sheet, k, 5, formula.c_str(), boxed_, failAmount(t.section, t.row));
        }
    }

    const FormShape& shape_;
    lxw_workbook* workbook_ = nullptr;
    lxw_format* amount_ = nullptr;
    lxw_format* boxed_ = nullptr;
    lxw_format* header_ = nullptr;
};

// LibreOffice is the real writer of .xls here; it runs with a throw-away profile so that
// an office already open on this machine cannot interfere.
std::string convertToXls(const fs::path& xlsx, const fs::path& folder) {
    // Returns the reason as text instead of throwing, and an empty string on success, so that the
    // .xlsx can still be used without LibreOffice.
    if (!haveSoffice()) return "LibreOffice (soffice) is not installed";
    const fs::path profile = folder / "lo-profile";
    // soffice names its output after the input, so it writes into a separate folder and the result
    // is moved into place once it is known to exist.
    const fs::path out = folder / "lo-out";
    std::error_code ec;
    fs::create_directories(out, ec);
    const std::string command = "soffice -env:UserInstallation='file://" + profile.string() +
                                "' --headless --norestore --convert-to 'xls:MS Excel 97' --outdir '" + out.string() +
                                "' '" + xlsx.string() + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    const fs::path made = out / xlsx.filename().replace_extension(".xls");
    // Looks for the file as well as the exit status, since a zero status alone does not show that
    // a workbook was written.
    if (status != 0 || !fs::is_regular_file(made, ec)) return "LibreOffice did not convert " + xlsx.filename().string();
    fs::rename(made, fs::path(xlsx).replace_extension(".xls"), ec);
    if (ec) return "cannot move the converted .xls: " + ec.message();
    return {};
}

FormFiles makeFiles(const FormShape& shape) {
    const fs::path folder = workbookFolder();
    fs::create_directories(folder);
    const fs::path xlsx = folder / (std::string(shape.name) + ".xlsx");
    const fs::path xls = folder / (std::string(shape.name) + ".xls");
    const std::string stamp = stampText(shape);

    if (!upToDate(xlsx, folder / (std::string(shape.name) + ".xlsx.stamp"), stamp)) {
        std::fprintf(stderr, "generating %s ...\n", xlsx.string().c_str());
        XlsxForm(shape, xlsx).write();
        writeText(folder / (std::string(shape.name) + ".xls.stamp"), "");  // the old .xls no longer matches
        // Stamped last, after the file is complete and the .xls stamp is emptied. A run
        // interrupted between the two writes cannot pair a newly stamped .xlsx with an .xls still
        // marked as current.
        writeText(folder / (std::string(shape.name) + ".xlsx.stamp"), stamp);
    }
    FormFiles files;
    files.xlsx = xlsx.string();
    files.cells = filledCells(shape);
    files.failedChecks = expectedFailedChecks(shape);
    if (!upToDate(xls, folder / (std::string(shape.name) + ".xls.stamp"), stamp)) {
        std::fprintf(stderr, "converting %s to .xls with LibreOffice ...\n", xlsx.string().c_str());
        files.xlsMissingWhy = convertToXls(xlsx, folder);
        // Leaves xls empty with the reason beside it, while the .xlsx path and the figures remain
        // usable. No stamp is written, so a later run tries the conversion again.
        if (!files.xlsMissingWhy.empty()) return files;
        writeText(folder / (std::string(shape.name) + ".xls.stamp"), stamp);
    }
    files.xls = xls.string();
    return files;
}

}  // namespace

// Eight sheets, six of them sections, with 1500 checks reaching rows 1 to 250 of each section. The
// static object lives to the end of the program, so the reference can be kept.
const FormShape& typicalShape() {
    static const FormShape shape{"typical", 8, 700, 12, 1, 6, 300, 1500};
    return shape;
}

// Eighteen sections of 6400 rows and 12 columns, or 1,382,400 section cells, with 20000 checks.
const FormShape& largeShape() {
    static const FormShape shape{"large", 20, 6400, 12, 1, 18, 300, 20000};
    return shape;
}

// Differs from the large shape only in having 1500 checks instead of 20000, so comparing the two
// shows the cost of the checks apart from that of the sheets.
const FormShape& bulkyShape() {
    static const FormShape shape{"bulky", 20, 6400, 12, 1, 18, 300, 1500};
    return shape;
}

// Two sections, whose rows 1 to 200 are each tested once by the 400 checks.
const FormShape& smallShape() {
    static const FormShape shape{"small", 4, 600, 12, 1, 2, 300, 400};
    return shape;
}

std::string formFolder(const FormShape& shape, int count) {
    const FormFiles& files = formFiles(shape);
    const fs::path folder = fs::path(workbookFolder()) / (std::string(shape.name) + "-" + std::to_string(count));
    // Kept beside the folder, not in it, so that the folder holds nothing but forms.
    const fs::path stampFile = folder.string() + ".stamp";
    const std::string stamp = stampText(shape) + std::to_string(count) + '\n';
    if (fs::is_directory(folder) && readText(stampFile) == stamp) return folder.string();
    std::fprintf(stderr, "copying %d forms into %s ...\n", count, folder.string().c_str());
    // Clears what an interrupted copy may have left, because copy_file fails when its target
    // exists.
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (int i = 1; i <= count; ++i) {
        char name[32];
        // Three digits keep the names in numeric order when sorted, up to form-999.
        std::snprintf(name, sizeof name, "form-%03d.xlsx", i);
        fs::copy_file(files.xlsx, folder / name);
    }
    // Written after the last copy, so it vouches for a full set.
    writeText(stampFile, stamp);
    return folder.string();
}

std::string workbookFolder() {
    // An unset or empty variable falls back to the system's temporary folder.
    if (const char* dir = std::getenv("TERV_BENCH_DIR"); dir && *dir) return dir;
    return (fs::temp_directory_path() / "terv-bench-forms").string();
}

int expectedFailedChecks(const FormShape& shape) {
    int failed = 0;
    // Walks the same checkTarget and rowFails as the writer, so the count agrees with the sheet.
    // It counts checks, not rows: a failing row tested twice would count twice.
    for (std::uint32_t k = 1; k <= shape.checkRows; ++k) {
        const CheckTarget t = checkTarget(shape, k);
        if (rowFails(t.section, t.row)) ++failed;
    }
    return failed;
}

std::uint64_t filledCells(const FormShape& shape) {
    // Adds the section sheets with their headers, both tables with theirs, and the single title
    // cell. The typical shape gives 50400 + 9006 + 903 + 1 = 60310. The sum is widened to 64 bits
    // before multiplying.
    return std::uint64_t{sectionCount(shape)} * shape.sectionRows * shape.sectionCols +
           std::uint64_t{shape.checkRows + 1} * kCheckCols + std::uint64_t{shape.dataAdrRows + 1} * kDataAdrCols + 1;
}

// The lock is held while the files are made, so a second thread waits instead of writing the same
// workbook. Results are kept by name, so two shapes must not share one. If makeFiles throws,
// nothing is stored and the next call tries again. The returned reference stays valid because
// later insertions into a std::map do not move its elements.
const FormFiles& formFiles(const FormShape& shape) {
    static std::mutex mutex;
    static std::map<std::string, FormFiles> made;
    const std::lock_guard lock(mutex);
    auto it = made.find(shape.name);
    if (it == made.end()) it = made.emplace(shape.name, makeFiles(shape)).first;
    return it->second;
}

}  // namespace terv::bench
