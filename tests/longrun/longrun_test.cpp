// A thousand workbooks through the checking run the window uses, one run per hundred as a user
// would check them a folder at a time. A tenth of them are damaged in ten different ways. Every
// good workbook must get its own section; every damaged one the unknown-document banner or,
// where the checking rules end the run, a clear message (after which the user starts the run
// again from the next workbook). The heap in use after the last run must be what it was after
// the first: nothing may stay behind per workbook.

#include "checking/form_checker.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "tests/formats/compound_file_builder.h"
#include "tests/support/form_workbook.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_package.h"
#include "tests/support/report_lines.h"

namespace terv::checking {
namespace {

using testsupport::CellRows;
using testsupport::CellSpec;
using testsupport::FormWorkbookSpec;
using testsupport::TempDir;
namespace cfb = formats::testing;

// Must be a multiple of kPerRun, since each run takes a full hundred by index. With one in ten
// damaged there are 100 damaged workbooks, so each of the ten kinds of damage comes up once per
// hundred.
constexpr int kWorkbooks = 1000;
constexpr int kPerRun = 100;
constexpr int kDamagedEvery = 10;
// A leak of a few hundred bytes per workbook would pass 200 KiB over the 900 workbooks after
// the first run; what a run keeps between runs (the checker's own texts) is far below it.
constexpr std::size_t kHeapGrowthAllowed = 128 * 1024;

const std::string kStars(66, '*');
const std::string kBanner = "***      Ошибка №1: Неизвестный документ!!!           ***";
// This line and the end line repeat the time that the test's fixed clock returns, so all three
// must change together.
const std::string kDateLine = "Дата: 15.03.2024   10:20:30";
const std::string kEndLine = "Проверка завершена: 10:20:30.";
const std::string kNoErrors = "Ошибки в документе не найдены.";

// randomForm marks a form with any of these codes as recognised, so each must be one that the
// checker accepts.
const std::vector<std::string> kRecognisedCodes = {"0606024", "0606021", "0606020", "0606026", "0000001", "0000002",
                                                   "0609552", "0609535", "0609549", "0609541", "0609540", "0609562"};

struct Expected {
    enum class Kind { Section, Banner, RunError };
    // A default Expected is the banner. Both banner() and the early return in expectedOf rely on
    // this.
    Kind kind = Kind::Banner;
    std::vector<std::string> body;  // Section: the lines between the date and the end line
    std::string errorPart;          // RunError: what the message must say
};

struct Workbook {
    std::string path;
    std::string what;  // for failure messages
    Expected expected;
};

struct Check {
    // The four numbers together form the key by which failed checks are sorted in the report.
    int form, section, rule, check;
    std::string name;
    CellSpec result;
    // The test's own verdict, set together with the result, so that the expected section does not
    // depend on the checker's judgement.
    bool fails;
};

// ---- good workbooks ------------------------------------------------------------------------

struct Form {
    // Without a value the title table gets no code row at all, which differs from a row whose code
    // is wrong.
    std::optional<CellSpec> code;
    bool recognised = false;
    bool withFormName = true;
    bool withOrganisation = true;
    std::string formName;
    std::string organisation;
    std::vector<Check> checks;
};

// The order of the sheets matters: the damages address the title as sheet1.xml and the checks as
// sheet3.xml. The title table starts at A1, the cell one damage renames, and the checks start at
// B3, which leaves row 1 free for the cell another damage inserts.
FormWorkbookSpec layoutOf(const Form& form) {
    FormWorkbookSpec layout;
    CellRows dataAdr{{"ID_Element", "Name", "Val"}};
    if (form.code) dataAdr.push_back({"P_OKUD", "Код формы по ОКУД: ", *form.code});
    if (form.withFormName) dataAdr.push_back({"P_FormName", "Форма: ", form.formName});
    if (form.withOrganisation) dataAdr.push_back({"P_Name", "Организация: ", form.organisation});
    dataAdr.push_back({"P_Year", "Год: ", 2024});
    layout.table("Data_Adr", "Титул", "A1", dataAdr);
    layout.sheet("Данные").set("A1", "Раздел 1").set("B2", 125.5);
    CellRows checks{{"ID_Form", "ID_Section", "ID_Rule", "ID_Check", "Name", "Result"}};
    for (const Check& c : form.checks) checks.push_back({c.form, c.section, c.rule, c.check, c.name, c.result});
    layout.table("T_Check", "Контроль", "B3", checks);
    return layout;
}

Expected expectedOf(const Form& form) {
    Expected e;
    if (!form.recognised) return e;
    e.kind = Expected::Kind::Section;
    // A missing form name still takes up a line in the report, an empty one, and so does a missing
    // organisation.
    e.body.push_back(form.withFormName ? "Форма: " + form.formName : "");
    e.body.push_back(form.withOrganisation ? "Организация: " + form.organisation : "");
    std::vector<Check> failed;
    for (const Check& c : form.checks)
        if (c.fails) failed.push_back(c);
    // The keys compare as numbers, so rule 10 comes after rule 2. They are distinct within a form,
    // so the unstable sort still gives a single possible order.
    std::sort(failed.begin(), failed.end(), [](const Check& a, const Check& b) {
        return std::tie(a.form, a.section, a.rule, a.check) < std::tie(b.form, b.section, b.rule, b.check);
    });
    for (const Check& c : failed) e.body.push_back(c.name);
    if (failed.empty()) e.body.push_back(kNoErrors);
    return e;
}

// Each draw from the generator shifts all the later ones, so adding or removing one changes every
// workbook made afterwards. The expected text is derived from the same form, so it stays in step.
Form randomForm(int index, std::mt19937& rng) {
    Form form;
    form.formName = "Сведения о деятельности, вариант " + std::to_string(rng() % 50);
    form.organisation = "ООО «Предприятие №" + std::to_string(index) + "»";
    // About one form in eight lacks its name, and independently one in eight its organisation.
    form.withFormName = rng() % 8 != 0;
    form.withOrganisation = rng() % 8 != 0;
    switch (rng() % 10) {
    case 0:  // read, not recognised: the number loses its leading zero, or the code is not listed
        form.code = rng() % 2 ? CellSpec(606024) : CellSpec("0606025");
        break;
    case 1:  // no code to read at all, or codes that only look right
        if (rng() % 2) {
            form.code.reset();
        } else {
            // A leading space is enough to make a listed code unrecognised.
            form.code = CellSpec(" 0606024");
        }
        break;
    case 2:  // two adjacent listed codes pass, as the list is searched as text
        form.code = CellSpec("0606024#0606021");
        form.recognised = true;
        break;
    default:
        form.code = CellSpec(kRecognisedCodes[rng() % kRecognisedCodes.size()]);
        form.recognised = true;
        break;
    }
    // Distinct keys, in an order unlike the report's.
    std::vector<std::array<int, 4>> keys;
    for (int f = 1; f <= 2; ++f)
        for (int s = 1; s <= 3; ++s)
            for (int r : {1, 2, 10})
                for (int c = 1; c <= 2; ++c) keys.push_back({f, s, r, c});
    // Shuffling all 2 * 3 * 3 * 2 = 36 keys and taking the first one to nine gives distinct keys
    // in random order. Drawing keys one by one could repeat one and leave the report's order open.
    std::shuffle(keys.begin(), keys.end(), rng);
    const int count = 1 + static_cast<int>(rng() % 9);
    for (int i = 0; i < count; ++i) {
        const auto& k = keys[static_cast<std::size_t>(i)];
        Check c{k[0], k[1], k[2], k[3], {}, {}, false};
        c.name = "Раздел " + std::to_string(k[1]) + ", правило " + std::to_string(k[2]) + "." + std::to_string(k[3]) +
                 ": графа 3 не равна сумме граф 4–6 (форма " + std::to_string(k[0]) + ")";
        // A result above zero fails the check. The failing cases set the flag in the same
        // statement, and expectedOf builds its list from that flag.
        switch (rng() % 7) {
        case 0: c.result = CellSpec(0); break;
        case 1: c.result = CellSpec(1), c.fails = true; break;
        case 2: c.result = CellSpec(2.5), c.fails = true; break;
        case 3: c.result = CellSpec(-1); break;
        case 4: c.result = CellSpec(); break;                     // not calculated
        case 5: c.result = CellSpec("2"), c.fails = true; break;  // a number kept as text still counts
        case 6: c.result = CellSpec("нет"); break;                // text that is no number never exceeds 0
        }
        form.checks.push_back(std::move(c));
    }
    return form;
}

// ---- the committed .xls fixtures, with what their report sections say --------------------

Expected recognisedXlsExpected() {
    Expected e;
    e.kind = Expected::Kind::Section;
    e.body = {"Форма: Сведения о численности и оплате труда", "Организация: ООО «Ромашка»",
              "Раздел 1: графа 3 не меньше графы 4", "Раздел 2: контрольная сумма",
              "Раздел 2: строка 01 должна быть равна сумме строк 02–05"};
    return e;
}

std::string fixture(const std::string& name) {
    const auto bytes = cfb::readFixture(name);
    return std::string(bytes.begin(), bytes.end());
}

// ---- damage --------------------------------------------------------------------------------

struct Damage {
    // Used in failure messages, to tell which kind of damage a workbook had.
    std::string what;
    // Writes the damaged workbook at the path; returns what its section or the run must show.
    std::function<Expected(const std::filesystem::path&, std::mt19937&)> make;
};

// The same for every banner case, as the report does not say what was wrong with the file.
Expected banner() { return Expected{}; }

Expected runError(std::string part) {
    Expected e;
    e.kind = Expected::Kind::RunError;
    // Only a fragment of the message is compared, so its other wording may change freely.
    e.errorPart = std::move(part);
    return e;
}

void writeRecognisedForm(const std::filesystem::path& path, std::mt19937& rng) {
    Form form = randomForm(0, rng);
    // The code is set after the random draw, which may have given an unrecognised one. The form
    // would pass if left whole, so the banner or error that follows can come only from the damage.
    form.code = CellSpec("0606024");
    form.recognised = true;
    testsupport::writeFormXlsx(path, layoutOf(form));
}

void patchMember(const std::filesystem::path& path, const std::string& member, const std::string& from,
                 const std::string& to) {
    testsupport::patchZipMember(path, member, [&](std::string xml) {
        const auto at = xml.find(from);
        // Stops the test if the text to replace is absent. Otherwise a change in how the workbooks
        // are written would leave this one undamaged, and the failure would point at the checker.
        if (at == std::string::npos) throw std::runtime_error("no \"" + from + "\" in " + member);
        // Replaces the first occurrence only.
        return xml.replace(at, from.size(), to);
    });
}

// The compound file's directory chain pointed back at its own first sector.
std::string withLoopingDirectory(std::string bytes) {
    auto at32 = [&](std::size_t offset) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + 1])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + 2])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + 3])) << 24;
    };
    // Offset 48 of the compound file header holds the first sector of the directory.
    const std::uint32_t directory = at32(48);
    // The header lists the allocation table's sectors from offset 76. Each holds 128 four-byte
    // entries, so for a directory at sector 130 the second listed sector is the right one.
    const std::uint32_t fatSector = at32(76 + 4 * (directory / 128));
    // The header fills the first 512 bytes, so sector n starts at (n + 1) * 512. For sector 130
    // the entry is number 2 in its table sector, at byte 8.
    const std::size_t entry = (std::size_t{fatSector} + 1) * 512 + (directory % 128) * 4;
    // The entry gets the directory's own number, low byte first. Following the chain from there
    // returns to the same sector each time and never reaches an end mark.
    for (int i = 0; i < 4; ++i) bytes[entry + static_cast<std::size_t>(i)] = static_cast<char>(directory >> (8 * i));
    return bytes;
}

std::string asString(const cfb::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

const std::vector<Damage>& damages() {
    // Built once and used in turn by makeWorkbooks. The position in the list decides where in each
    // hundred a kind of damage falls.
    static const std::vector<Damage> list = {
        {"an .xlsx cut in half",
         [](const std::filesystem::path& p, std::mt19937& rng) {
             writeRecognisedForm(p, rng);
             const std::string bytes = testsupport::readBytes(p);
             // A zip keeps its central directory at the end of the file, so the first half has
             // lost it.
             testsupport::writeBytes(p, bytes.substr(0, bytes.size() / 2));
             return banner();
         }},
        {"an empty file",
         [](const std::filesystem::path& p, std::mt19937&) {
             testsupport::writeBytes(p, "");
             return banner();
         }},
        {"a text file named as a workbook",
         [](const std::filesystem::path& p, std::mt19937&) {
             // The text contains a listed code, which must not be enough to have the file taken
             // for a form.
             testsupport::writeBytes(p, "Сведения о численности\r\nКод формы: 0606024\r\n");
             return banner();
         }},
        {"a zip bomb in place of the title sheet",
         [](const std::filesystem::path& p, std::mt19937& rng) {
             writeRecognisedForm(p, rng);
             // Eight MiB of spaces pack down to very little, so the member is small on disk and
             // large once unpacked. The XML around the spaces stays well formed.
             testsupport::replaceZipMember(p, "xl/worksheets/sheet1.xml",
                                           "<worksheet><sheetData>" + std::string(std::size_t{8} << 20, ' ') +
                                               "</sheetData></worksheet>");
             return banner();
         }},
        {"entities declared in the workbook part",
         [](const std::filesystem::path& p, std::mt19937& rng) {
             writeRecognisedForm(p, rng);
             // The entities are declared but not used anywhere, so the banner must come from the
             // declaration alone and not from the size of the expanded text.
             patchMember(p, "xl/workbook.xml", "<workbook ",
                         "<!DOCTYPE workbook [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]><workbook ");
             return banner();
         }},
        {"a title cell beyond the last column",
         [](const std::filesystem::path& p, std::mt19937& rng) {
             writeRecognisedForm(p, rng);
             // XFD is the last column of the grid, number 16384, and XFE is the one after it.
             patchMember(p, "xl/worksheets/sheet1.xml", "<c r=\"A1\"", "<c r=\"XFE1\"");
             return banner();
         }},
        {"a check sheet with a cell of no known type",
         [](const std::filesystem::path& p, std::mt19937& rng) {
             writeRecognisedForm(p, rng);
             // The title sheet stays whole, so the form is recognised and its section begun. The
             // unknown cell type is met in the check sheet and ends the run, the one damage in the
             // list that does so.
             patchMember(p, "xl/worksheets/sheet3.xml", "<sheetData>",
                         "<sheetData><row r=\"1\"><c r=\"A1\" t=\"q\"><v>1</v></c></row>");
             return runError("неизвестный тип");
         }},
        {"an .xls cut after its first sectors",
         [](const std::filesystem::path& p, std::mt19937&) {
             // Keeps eight blocks of 512 bytes, the header and the seven sectors after it.
             testsupport::writeBytes(p, fixture("form-recognised.xls").substr(0, 4096));
             return banner();
         }},
        {"an .xls whose directory chain loops",
         [](const std::filesystem::path& p, std::mt19937&) {
             testsupport::writeBytes(p, withLoopingDirectory(fixture("form-recognised.xls")));
             return banner();
         }},
        {"an encrypted workbook",
         [](const std::filesystem::path& p, std::mt19937& rng) {
             // The generator chooses between the two ways a password shows in a file, and both
             // must end in the banner.
             if (rng() % 2) {
                 // Excel 97–2003 with a password: FILEPASS right after the globals' BOF.
                 const cfb::Bytes stream = cfb::buildBiffStream(
                     {cfb::biffRecord(0x002F, cfb::BodyWriter().u16(1).u16(1).u16(1).bytes(cfb::Bytes(48, 7)).done())},
                     {{"Sheet1", {}}});
                 testsupport::writeBytes(p, asString(cfb::wrapWorkbook(stream)));
             } else {
                 // An .xlsx with a password travels inside a compound file.
                 testsupport::writeBytes(p, asString(cfb::buildCompoundFile({{"EncryptionInfo", cfb::Bytes(200, 1)},
                                                                             {"EncryptedPackage", cfb::Bytes(6000, 2)}})));
             }
             return banner();
         }},
    };
    return list;
}

// ---- the run -------------------------------------------------------------------------------

std::vector<Workbook> makeWorkbooks(const TempDir& dir) {
    // A fixed seed, so that a failure comes back with the same workbooks when the test is run
    // again with the same standard library.
    std::mt19937 rng(20240315);
    std::vector<Workbook> books;
    // Counts the damaged workbooks only, so the kinds follow one another whatever the workbook's
    // number is.
    std::size_t damageKind = 0;
    for (int i = 0; i < kWorkbooks; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%04d", i);
        Workbook book;
        // Takes the last of each ten: 9, 19, 29 and so on.
        if (i % kDamagedEvery == kDamagedEvery - 1) {
            const Damage& damage = damages()[damageKind++ % damages().size()];
            // Every damaged file is named .xlsx, even when its bytes come from an .xls, so the
            // name says nothing reliable about the contents.
            const auto path = dir.file(std::string("Повреждённая ") + number + ".xlsx");
            book.expected = damage.make(path, rng);
            book.what = damage.what;
            book.path = dir.utf8(std::string("Повреждённая ") + number + ".xlsx");
        } else if (i % 30 == 4 || i % 30 == 17) {
            // Remainder 4 gives the recognised fixture 34 times and remainder 17 the other one 33
            // times. Neither number ends in 9, so they do not compete with the damaged ones.
            const bool recognised = i % 30 == 4;
            const std::string name = std::string("Форма ") + number + (recognised ? ".xls" : " (код числом).xls");
            testsupport::writeBytes(dir.file(name), fixture(recognised ? "form-recognised.xls" : "form-number-code.xls"));
            book.path = dir.utf8(name);
            book.what = recognised ? "the recognised .xls fixture" : "the .xls fixture with its code as a number";
            book.expected = recognised ? recognisedXlsExpected() : banner();
        } else {
            // The index goes into the organisation's name, so where that line is present, a
            // section written for the wrong workbook does not compare equal.
            const Form form = randomForm(i, rng);
            const std::string name = std::string("Форма ") + number + ".xlsx";
            testsupport::writeFormXlsx(dir.file(name), layoutOf(form));
            book.path = dir.utf8(name);
            book.what = form.recognised ? "a recognised form" : "an unrecognised form";
            book.expected = expectedOf(form);
        }
        books.push_back(std::move(book));
    }
    return books;
}

std::vector<std::string> reportLines(const std::string& path) {
    // Opened in binary so that the line ends reach the splitting function as they were written.
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return testsupport::reportLinesOf(text);
}

// Builds the whole section as the report should hold it, from the file line to the three empty
// lines that part it from the next. Workbooks that should end the run are ruled out by the caller
// first.
std::vector<std::string> sectionOf(const Workbook& book) {
    std::vector<std::string> lines{"Файл: " + book.path, kDateLine};
    if (book.expected.kind == Expected::Kind::Section) {
        lines.insert(lines.end(), book.expected.body.begin(), book.expected.body.end());
    } else {
        lines.insert(lines.end(), {kStars, kBanner, kStars});
    }
    lines.insert(lines.end(), {kEndLine, "", "", ""});
    return lines;
}

struct Memory {
    long rssKiB = 0;
    long peakKiB = 0;
    std::size_t heapInUse = 0;
};

Memory measure() {
    Memory m;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The number starts after the six characters of the label, and atol skips the blanks
        // before it. The kernel gives both values in KiB.
        if (line.rfind("VmRSS:", 0) == 0) m.rssKiB = std::atol(line.c_str() + 6);
        if (line.rfind("VmHWM:", 0) == 0) m.peakKiB = std::atol(line.c_str() + 6);
    }
    const struct mallinfo2 info = mallinfo2();
    // Large blocks are mapped separately and are not part of uordblks, so both figures are needed
    // to count everything allocated.
    m.heapInUse = info.uordblks + info.hblkhd;
    return m;
}

TEST(LongRun, AThousandWorkbooksATenthDamagedEachGetTheirSectionAndMemoryStaysFlat) {
    // The report in UTF-8, so that its lines compare with the texts here as they stand.
    setenv("LC_ALL", "C.UTF-8", 1);
    TempDir dir;
    const std::vector<Workbook> books = makeWorkbooks(dir);
    const std::string report = dir.utf8("Errors.txt");

    // Counts how often the checker asks for the finished report to be shown, to compare with the
    // number of runs at the end.
    int shown = 0;
    // one for all the runs, as the window keeps one
    FormChecker checker{checking::CheckingServices{[&](const std::string&) { ++shown; }}};
    checker.services().localeSettings = [] { return platform::LocaleSettings{}; };
    // A fixed clock makes the date and end lines of each section predictable.
    checker.services().clock = [] { return LocalDateTime{2024, 3, 15, 10, 20, 30}; };

    // Measured after the first hundred, so that what the checker and the libraries set up once is
    // already in the baseline.
    Memory afterWarmUp;
    int runs = 0, sections = 0, banners = 0, runErrors = 0;
    const auto started = std::chrono::steady_clock::now();
    for (int first = 0; first < kWorkbooks; first += kPerRun) {
        // A run that ends on an error is started again from the workbook after the one it named.
        for (int from = first; from < first + kPerRun;) {
            std::vector<ListEntry> entries;
            // Each run lists the whole hundred, with the flag off for the workbooks already dealt
            // with. After a failure at number 69 the next run still lists 0 to 69 but checks from
            // 70.
            for (int i = first; i < first + kPerRun; ++i) entries.push_back({books[static_cast<std::size_t>(i)].path, i >= from});
            const RunResult result = checker.checkEntries(entries, report);
            ++runs;
            const std::vector<std::string> lines = reportLines(report);
            // Every run is compared from the first line on, so the report at this path must begin
            // anew with each run.
            std::size_t at = 0;
            for (const SectionSummary& s : result.sections) {
                // Sections must come in the order of the list. from moves on with each one, so it
                // names the workbook that the next section has to belong to.
                const Workbook& book = books[static_cast<std::size_t>(from)];
                ASSERT_EQ(s.file, book.path);
                ASSERT_NE(book.expected.kind, Expected::Kind::RunError) << book.what << " " << book.path;
                const std::vector<std::string> want = sectionOf(book);
                // Must come before the lines are copied, since the iterators below would otherwise
                // run past the end of a report that is too short.
                ASSERT_LE(at + want.size(), lines.size()) << book.what << " " << book.path;
                const std::vector<std::string> got(lines.begin() + static_cast<std::ptrdiff_t>(at),
                                                   lines.begin() + static_cast<std::ptrdiff_t>(at + want.size()));
                ASSERT_EQ(got, want) << book.what << " " << book.path;
                at += want.size();
                (book.expected.kind == Expected::Kind::Section ? sections : banners) += 1;
                ++from;
            }
            if (result.outcome == RunOutcome::Failed) {
                // After the sections that were completed, from stands at the workbook that ended
                // the run, so it must still lie within this hundred.
                ASSERT_LT(from, first + kPerRun);
                const Workbook& book = books[static_cast<std::size_t>(from)];
                ASSERT_EQ(book.expected.kind, Expected::Kind::RunError)
                    << book.what << " " << book.path << " ended the run: " << result.errorMessage;
                EXPECT_NE(result.errorMessage.find(book.expected.errorPart), std::string::npos) << result.errorMessage;
                // What was written of the failed section stays; it names its workbook.
                ASSERT_LT(at, lines.size());
                EXPECT_EQ(lines[at], "Файл: " + book.path);
                ++runErrors;
                // Skips the workbook that failed. Without this the next run would fail on it again
                // and the loop would not end.
                ++from;
            } else {
                ASSERT_EQ(result.outcome, RunOutcome::Finished);
                // A run that finished must have given a section to every workbook it was asked to
                // check.
                ASSERT_EQ(from, first + kPerRun);
                EXPECT_EQ(at, lines.size()) << "the report holds more than the run's sections";
            }
        }
        // The run's lists and results are gone by this point, as they are at the final
        // measurement, so the two can be compared.
        if (first == 0) afterWarmUp = measure();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const Memory atEnd = measure();

    // Every workbook must be counted exactly once, under one of the three outcomes.
    EXPECT_EQ(sections + banners + runErrors, kWorkbooks);
    // A run that ends on an error shows no report. With one such workbook per hundred there are 20
    // runs, 10 of them failed, and the report is shown 10 times.
    EXPECT_EQ(shown, runs - runErrors);
    std::printf("long run: %d workbooks in %d runs, %.1f s; %d sections, %d banners, %d runs ended on an error\n",
                kWorkbooks, runs, seconds, sections, banners, runErrors);
    std::printf("memory after the first %d: RSS %ld KiB, heap in use %zu KiB; at the end: RSS %ld KiB, heap in use "
                "%zu KiB; peak RSS %ld KiB\n",
                kPerRun, afterWarmUp.rssKiB, afterWarmUp.heapInUse / 1024, atEnd.rssKiB, atEnd.heapInUse / 1024,
                atEnd.peakKiB);
    // The allowance is added to the first figure instead of subtracting the two, because the
    // values are unsigned and a heap that shrank would wrap to a huge number. The subtraction in
    // the message is evaluated only after the heap has grown.
    EXPECT_LE(atEnd.heapInUse, afterWarmUp.heapInUse + kHeapGrowthAllowed)
        << "the heap grew by " << (atEnd.heapInUse - afterWarmUp.heapInUse) << " bytes over "
        << kWorkbooks - kPerRun << " workbooks";
}

}  // namespace
}  // namespace terv::checking
