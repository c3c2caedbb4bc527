// The cell model every reader fills: 16-byte cells whose texts live in their range's store.
#include "workbookdb/formats/workbook.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace terv::formats {
namespace {

std::string textOf(std::size_t size, char seed) {
    std::string text(size, ' ');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (seed + i) % 26);
    return text;
}

TEST(TextStore, TextsOutliveTheirSourcesAndMovesOfTheStore) {
    // Around the block's size and the length that gets a block of its own, interleaved, so that
    // short texts keep filling a block while long ones are set aside.
    const std::vector<std::size_t> sizes{1, 15, 16, 100, 8191, 8192, 8193, 3, 32767, 32768, 32769, 7, 1 << 20, 50, 0, 24000, 24000};
    TextStore store;
    std::vector<std::pair<std::string_view, std::string>> kept;
    for (int round = 0; round < 4; ++round) {
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            std::string source = textOf(sizes[i], static_cast<char>(i + round));
            if (round % 2 == 0) {
                kept.emplace_back(store.keep(source), source);
            } else {
                // Written in place, as a conversion does: room for three times the text, of
                // which it takes what it wrote.
                char* room = store.room(3 * source.size());
                if (!source.empty()) std::memcpy(room, source.data(), source.size());
                kept.emplace_back(store.keepWritten(source.size()), source);
            }
            source.assign(source.size(), '#');  // the kept copy must not be the caller's bytes
        }
    }
    TextStore moved(std::move(store));
    TextStore again;
    again = std::move(moved);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i].first.size(), kept[i].second.size()) << i;
        EXPECT_TRUE(kept[i].first == kept[i].second) << i;
    }
    // Texts kept after a move go on into the same store.
    const std::string later = textOf(300, 'x');
    EXPECT_EQ(again.keep(later), later);
}

TEST(Cell, EachKindReadsBackWhatItHolds) {
    static const char kText[] = "Раздел 1: итог";
    struct Case {
        const char* what;
        Cell cell;
        CellKind kind;
        double number;
        std::string_view text;
    };
    const Case cases[] = {
        {"default", Cell(), CellKind::Empty, 0, {}},
        {"number", Cell::ofNumber(-2.5), CellKind::Number, -2.5, {}},
        {"date", Cell::ofDateTime(45366.75), CellKind::DateTime, 45366.75, {}},
        {"true", Cell::ofBoolean(true), CellKind::Boolean, 1, {}},
        {"false", Cell::ofBoolean(false), CellKind::Boolean, 0, {}},
        {"text", Cell::ofText(kText), CellKind::Text, 0, kText},
        {"empty text is no value", Cell::ofText(""), CellKind::Empty, 0, {}},
        {"error", Cell::ofError("#N/A"), CellKind::Error, 0, "#N/A"},
        {"awaiting its text", Cell::awaitingText(7), CellKind::Empty, 0, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.cell.kind(), c.kind) << c.what;
        EXPECT_EQ(c.cell.number(), c.number) << c.what;
        EXPECT_EQ(c.cell.text(), c.text) << c.what;
    }
}

TEST(Cell, ACellAwaitsOnlyItsOwnTextUntilWrittenAgain) {
    Cell cell = Cell::awaitingText(0);
    EXPECT_TRUE(cell.awaits(0));
    EXPECT_FALSE(cell.awaits(1));
    EXPECT_FALSE(Cell::awaitingText(1).awaits(0));
    EXPECT_FALSE(Cell().awaits(0));
    cell = Cell::ofNumber(3);  // the sheet wrote the place again
    EXPECT_FALSE(cell.awaits(0));
    EXPECT_FALSE(Cell::ofText("x").awaits(1));
}

}  // namespace
}  // namespace terv::formats
