// The reader is chosen by what a file holds; whatever is not a workbook is refused with the
// kind of the problem and a message that names the file.
#include "tests/support/form_workbook.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_package.h"
#include "workbookdb/formats/format_error.h"
#include "workbookdb/formats/workbook.h"
#include "workbookdb/formats/biff/reader.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <vector>

namespace terv::formats {
namespace {

using testsupport::TempDir;
using Kind = FormatError::Kind;

// Makes files to order, opens them and checks which reader or which refusal they get. A case
// writes its file into the fresh directory the test hands to make, and the path it returns is both
// opened and looked for in the message. The tests after the table take the other side: sound
// workbooks under misleading names, a compound file under an .xlsx name, and the BIFF reader
// opened directly and compared with openWorkbook.
struct NotAWorkbookCase {
    const char* label;
    std::function<std::string(const TempDir&)> make;  // returns the UTF-8 path to open
    Kind kind;
    const char* messagePart;
};
void PrintTo(const NotAWorkbookCase& c, std::ostream* os) { *os << c.label; }

class NotAWorkbook : public ::testing::TestWithParam<NotAWorkbookCase> {};

// Only a FormatError is caught, so a case that opens, or that throws something else, fails. The
// directory is declared first because the file must still exist while openWorkbook looks at it.
TEST_P(NotAWorkbook, IsRefusedWithItsKindAndTheFileName) {
    TempDir dir;
    const std::string path = GetParam().make(dir);
    try {
        openWorkbook(path);
        FAIL() << "opened";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.kind(), GetParam().kind);
        const std::string message = error.what();
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_NE(message.find(GetParam().messagePart), std::string::npos) << message;
    }
}

// The same name goes through dir.file() for writing and dir.utf8() for opening, so the returned
// text is the form openWorkbook takes and repeats in its message.
std::string withBytes(const TempDir& dir, const std::string& name, const std::string& bytes) {
    testsupport::writeBytes(dir.file(name), bytes);
    return dir.utf8(name);
}

// A FIFO in a workbook's place is a POSIX case: format_detect_posix_test.cpp.
std::vector<NotAWorkbookCase> notAWorkbookCases() {
    std::vector<NotAWorkbookCase> cases{
        NotAWorkbookCase{"missing", [](const TempDir& d) { return d.utf8("нет такой.xlsx"); }, Kind::NotFound, "не найден"},
        NotAWorkbookCase{"folder",
                         [](const TempDir& d) {
                             // The folder carries a workbook's extension and does exist, so it
                             // must come out as NotAFile and not as NotFound.
                             std::filesystem::create_directory(d.file("папка.xlsx"));
                             return d.utf8("папка.xlsx");
                         },
                         Kind::NotAFile, "папка"},
        NotAWorkbookCase{"empty", [](const TempDir& d) { return withBytes(d, "пусто.xlsx", ""); }, Kind::EmptyFile, "пуст"},
        NotAWorkbookCase{"text",
                         [](const TempDir& d) { return withBytes(d, "текст.xls", "ID_Element;Name;Val\r\nP_OKUD;;0606024\r\n"); },
                         Kind::NotWorkbook, "не является книгой"},
        NotAWorkbookCase{"one byte", [](const TempDir& d) { return withBytes(d, "байт.xlsx", "P"); }, Kind::NotWorkbook,
                         "не является книгой"},
        NotAWorkbookCase{"zip of something else",
                         [](const TempDir& d) {
                             // A sound archive whose only part belongs to another kind of
                             // document. With no relationships to follow, the message names the
                             // workbook part that was looked for.
                             testsupport::writeZip(d.file("архив.xlsx"), {{"word/document.xml", "<document/>"}});
                             return d.utf8("архив.xlsx");
                         },
                         Kind::NotWorkbook, "xl/workbook.xml"},
        NotAWorkbookCase{"text document with its relationships",
                         [](const TempDir& d) {
                             // Here the package's own relationships lead to a main document, so
                             // the refusal names word/document.xml instead of a missing
                             // xl/workbook.xml, as in the case above.
                             testsupport::writeZip(
                                 d.file("письмо.xlsx"),
                                 {{"_rels/.rels",
                                   "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                   "<Relationship Id=\"rId1\" Target=\"word/document.xml\" Type=\"http://schemas."
                                   "openxmlformats.org/officeDocument/2006/relationships/officeDocument\"/></Relationships>"},
                                  {"word/document.xml", "<w:document xmlns:w=\"urn:w\"><w:body/></w:document>"}});
                             return d.utf8("письмо.xlsx");
                         },
                         Kind::NotWorkbook, "документ word/document.xml не является книгой"},
        NotAWorkbookCase{"empty zip",
                         [](const TempDir& d) {
                             // Four signature bytes and 18 zeros make the 22 bytes of a zip end
                             // record that counts no entries: an archive that is sound but empty,
                             // hence NotWorkbook and not Damaged.
                             return withBytes(d, "пустой архив.xlsx", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
                         },
                         Kind::NotWorkbook, "xl/workbook.xml"},
        // A bare record stream with a BIFF4 or BIFF2 beginning-of-file record: Excel 4.0 and older.
        NotAWorkbookCase{"Excel 4 0 worksheet",
                         [](const TempDir& d) {
                             // The explicit length 8 is needed because the literal holds zero
                             // bytes: without it the string would end after the first three, and
                             // the record's header would be incomplete.
                             return withBytes(d, "лист4.xls", std::string("\x09\x04\x06\x00\x00\x00\x10\x00", 8) + std::string(40, '\0'));
                         },
                         Kind::OldFormat, "старой версии Excel (Excel 4.0 или раньше)"},
        NotAWorkbookCase{"Excel 2 1 worksheet",
                         [](const TempDir& d) {
                             // The second byte is already zero, so without the length 8 only one
                             // byte of the record would reach the file.
                             return withBytes(d, "лист2.xls", std::string("\x09\x00\x04\x00\x02\x00\x10\x00", 8) + std::string(40, '\0'));
                         },
                         Kind::OldFormat, "старой версии Excel (Excel 4.0 или раньше)"},
        NotAWorkbookCase{"zip header only",
                         [](const TempDir& d) { return withBytes(d, "обрывок.xlsx", std::string("PK\x03\x04", 4) + "abc"); },
                         Kind::Damaged, "повреждена"}};
    return cases;
}

// GoogleTest takes only letters, digits and underscores in these names and needs them distinct:
// "Excel 4 0 worksheet" becomes Excel_4_0_worksheet, and two labels that differ only in
// punctuation would clash.
INSTANTIATE_TEST_SUITE_P(
    Inputs, NotAWorkbook, ::testing::ValuesIn(notAWorkbookCases()),
    [](const ::testing::TestParamInfo<NotAWorkbookCase>& info) {
        std::string name;
        // The cast matters: std::isalnum is undefined for a negative char, which any non-ASCII
        // byte is where char is signed.
        for (const char c : std::string(info.param.label)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(FormatDetection, ChoosesTheReaderByContentNotByName) {
    TempDir dir;
    testsupport::FormWorkbookSpec layout;
    layout.table("Data_Adr", "Титул", "A1", {{"ID_Element", "Val"}, {"P_OKUD", "0606024"}});
    // The content is the same .xlsx each time; only the name changes, from another format's
    // extension to none at all, so a choice made by name would fail here.
    for (const std::string name : {"форма.xls", "форма.xlt", "форма без расширения", "форма.txt"}) {
        SCOPED_TRACE(name);
        testsupport::writeFormXlsx(dir.file(name), layout);
        const auto book = openWorkbook(dir.utf8(name));
        // This has to stop the test when it fails, since the next line takes element 0.
        ASSERT_EQ(book->definedNames().size(), 1u);
        EXPECT_EQ(book->readRange(0, book->definedNames()[0].range).at(1, 1).text(), "0606024");
    }
}

TEST(FormatDetection, CompoundFilesGoToTheBiffReader) {
    // An OLE2 signature followed by nothing sound: the BIFF reader refuses it as damaged,
    // never as "not a workbook".
    TempDir dir;
    // The 608 bytes are more than the 512 of a compound file's header, so the header can be read
    // whole and it is its fields that make no sense. The .xlsx name shows again that content
    // decides.
    const std::string path = withBytes(dir, "старая.xlsx", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, 'x'));
    try {
        openWorkbook(path);
        FAIL() << "opened";
    } catch (const FormatError& error) {
        EXPECT_NE(error.kind(), Kind::NotWorkbook) << error.what();
    }
}

// The BIFF reader opened on its own refuses a path that is no file in the words openWorkbook
// uses, which users see.
TEST(FormatDetection, TheBiffReaderRefusesAPathThatIsNoFileAsOpenWorkbookDoes) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("папка.xls"));
    // Joins the kind's number and the message into one string, so that a single comparison of two
    // refusals covers both. Exceptions of other types pass through and fail the test.
    const auto refusal = [](const std::function<void()>& open) {
        try {
            open();
        } catch (const FormatError& error) {
            return std::to_string(static_cast<int>(error.kind())) + " " + error.what();
        }
        return std::string("(opened)");
    };
    // Three ways to be no file: nothing at that path, a folder, and an empty path.
    for (const std::string& path : {dir.utf8("нет такой.xls"), dir.utf8("папка.xls"), std::string()}) {
        SCOPED_TRACE(path);
        const std::string expected = refusal([&] { openWorkbook(path); });
        // Without this check two readers that both opened the path would give "(opened)" twice and
        // compare equal.
        EXPECT_NE(expected, "(opened)");
        EXPECT_EQ(refusal([&] { openBiffWorkbook(path); }), expected);
    }
}

}  // namespace
}  // namespace terv::formats
