// The Workbook stream read piece by piece from its file: a workbook far larger than the
// reading window, a shared string table over hundreds of CONTINUE records with strings cut at
// every place, cells that use a scattered few of its strings, and a table damaged past the
// last string a read needs.
#include "tests/formats/compound_file_builder.h"
#include "tests/support/temp_dir.h"
#include "workbookdb/formats/biff/reader.h"
#include "workbookdb/formats/biff/reader.h"
#include "workbookdb/formats/format_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace terv::formats {
namespace {

using testing::biffRecord;
using testing::BodyWriter;
using testing::Bytes;

constexpr std::uint32_t kStrings = 3000;
constexpr std::size_t kPiece = 8224;  // the most a record body holds

// The text of string i: Cyrillic and Latin, lengths from 1 to 200 characters.
std::u16string stringText(std::uint32_t i) {
    std::u16string text = (i % 2 ? u"Строка " : u"line ") + std::u16string(1, static_cast<char16_t>(u'А' + i % 32));
    text += std::u16string(i % 193, i % 3 ? u'ж' : u'z');
    return text;
}

std::string utf8(const std::u16string& text) {
    std::string out;
    for (const char16_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The table as Excel splits it: each record full to kPiece bytes, a string's characters going
// on in the next record after a flags byte of their own.
std::vector<Bytes> sharedStringTable() {
    std::vector<Bytes> records;
    Bytes body = BodyWriter().u32(kStrings).u32(kStrings).done();
    bool first = true;
    auto flush = [&] {
        records.push_back(biffRecord(first ? 0x00FC : 0x003C, body));
        first = false;
        body.clear();
    };
    for (std::uint32_t i = 0; i < kStrings; ++i) {
        const std::u16string text = stringText(i);
        // Wide when a character needs it, and a few plain ones wide all the same.
        bool wide = i % 5 == 0;
        for (const char16_t c : text) wide = wide || c > 0xFF;
        if (body.size() + 3 > kPiece) flush();
        const Bytes head = BodyWriter().u16(static_cast<std::uint16_t>(text.size())).u8(wide ? 1 : 0).done();
        body.insert(body.end(), head.begin(), head.end());
        for (std::size_t c = 0; c < text.size(); ++c) {
            const std::size_t width = wide ? 2 : 1;
            if (body.size() + width > kPiece) {
                flush();
                body.push_back(wide ? 1 : 0);
            }
            body.push_back(static_cast<std::uint8_t>(text[c] & 0xFF));
            if (wide) body.push_back(static_cast<std::uint8_t>(text[c] >> 8));
        }
    }
    flush();
    return records;
}

Bytes labelSst(std::uint16_t row, std::uint16_t col, std::uint32_t index) {
    return biffRecord(0x00FD, BodyWriter().u16(row).u16(col).u16(0).u32(index).done());
}

Bytes number(std::uint16_t row, std::uint16_t col, double value) {
    return biffRecord(0x0203, BodyWriter().u16(row).u16(col).u16(0).f64(value).done());
}

// A sheet of 4,000 rows that uses every seventh string, in a scrambled order, and a second
// sheet that uses only the first few.
Bytes bigWorkbookStream() {
    std::vector<Bytes> big;
    for (std::uint16_t r = 0; r < 4000; ++r) {
        big.push_back(labelSst(r, 0, (r * 7u * 13u) % kStrings / 7u * 7u));
        big.push_back(number(r, 1, r * 0.5));
    }
    std::vector<Bytes> small;
    for (std::uint16_t r = 0; r < 5; ++r) small.push_back(labelSst(r, 0, r));
    return testing::buildBiffStream(sharedStringTable(), {{"Big", big}, {"Small", small}});
}

TEST(BiffStream, ReadsCellsAndTheirStringsFromAWorkbookFarLargerThanItsWindow) {
    const Bytes stream = bigWorkbookStream();
    ASSERT_GT(stream.size(), 300000u);
    testsupport::TempDir dir;
    const Bytes file = testing::wrapWorkbook(stream);
    testsupport::writeBytes(dir.file("большая.xls"), std::string(file.begin(), file.end()));
    // From the file and from memory alike.
    std::vector<std::unique_ptr<Workbook>> books;
    books.push_back(openBiffWorkbook(dir.utf8("большая.xls")));
    books.push_back(openBiffWorkbookBytes(file));
    for (const auto& book : books) {
        const RangeData big = book->readRange(0, std::nullopt);
        ASSERT_EQ(big.range.rowCount(), 4000u);
        for (std::uint32_t r = 0; r < 4000; ++r) {
            const std::uint32_t index = (r * 7u * 13u) % kStrings / 7u * 7u;
            ASSERT_EQ(big.at(r, 0).kind(), CellKind::Text) << r;
            ASSERT_EQ(big.at(r, 0).text(), utf8(stringText(index))) << "row " << r << ", string " << index;
            ASSERT_EQ(big.at(r, 1).number(), r * 0.5) << r;
        }
        const RangeData small = book->readRange(1, std::nullopt);
        for (std::uint32_t r = 0; r < 5; ++r) EXPECT_EQ(small.at(r, 0).text(), utf8(stringText(r)));
    }
}

TEST(BiffStream, ReadsTheStringTableOnlyAsFarAsTheCellsNeed) {
    Bytes stream = bigWorkbookStream();
    // Break the table's last piece: its record type is no longer CONTINUE.
    std::size_t last = 0;
    for (std::size_t at = 0; at + 4 <= stream.size(); at += 4u + testing::get16(stream, at + 2))
        if (testing::get16(stream, at) == 0x003C) last = at;
    ASSERT_GT(last, 0u);
    testing::put16(stream, last, 0x0051);
    auto book = openBiffWorkbookBytes(testing::wrapWorkbook(stream));
    // The small sheet's strings lie at the table's start: they read.
    EXPECT_EQ(book->readRange(1, std::nullopt).at(4, 0).text(), utf8(stringText(4)));
    // The big sheet needs strings from the broken end.
    try {
        book->readRange(0, std::nullopt);
        ADD_FAILURE() << "accepted";
    } catch (const FormatError& e) {
        EXPECT_EQ(e.kind(), FormatError::Kind::Damaged);
    }
}

}  // namespace
}  // namespace terv::formats
