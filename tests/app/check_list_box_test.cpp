#include "app/check_list_box.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/app/qt_printers.h"

namespace {

using terv::app::TCheckListBox;

// A list of the window's size with three entries, shown on the offscreen screen.
class CheckListBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Several entries must be selectable at once, or the deletion test could not select two
        // rows together.
        list.setSelectionMode(QAbstractItemView::ExtendedSelection);
        list.resize(447, 169);
        for (const char* path : {"/data/a.xls", "/data/b.xlsx", "/data/c.xlt"}) list.addEntry(QString::fromUtf8(path));
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    }

    // x counts from the entry's left edge, which moves with horizontal scrolling, so the point
    // follows the entry and not the window.
    QPoint pointInRow(int row, int x) const {
        const QRect rect = list.visualItemRect(list.item(row));
        return {rect.left() + x, rect.center().y()};
    }

    std::vector<bool> ticks() const {
        std::vector<bool> result;
        for (int row = 0; row < list.count(); ++row) result.push_back(list.isChecked(row));
        return result;
    }

    TCheckListBox list;
};

TEST_F(CheckListBoxTest, NewEntriesAreUntickedAndCannotTurnGrey) {
    EXPECT_EQ(ticks(), (std::vector<bool>{false, false, false}));
    for (int row = 0; row < list.count(); ++row) {
        const Qt::ItemFlags flags = list.item(row)->flags();
        // Either flag would open the way to a third, partially ticked state.
        EXPECT_FALSE(flags & (Qt::ItemIsUserTristate | Qt::ItemIsAutoTristate));
    }
}

TEST_F(CheckListBoxTest, ALeftClickTogglesTheTickOnlyWithinTheTickBoxArea) {
    const int area = list.tickArea();
    ASSERT_EQ(area, TCheckListBox::kTickBoxSize + 2);
    // The pair area - 1 and area pins down the edge: the last pixel inside toggles, the first one
    // outside does not.
    const struct {
        int x;
        bool toggles;
    } cases[] = {{0, true}, {6, true}, {area - 1, true}, {area, false}, {area + 20, false}, {300, false}};
    for (const auto& c : cases) {
        list.clearSelection();
        // The tick carries over from case to case, so each is judged against the state before its
        // click: the first three turn it on, off and on, and the rest must leave it on.
        const bool before = list.isChecked(1);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, pointInRow(1, c.x));
        EXPECT_EQ(list.isChecked(1), c.toggles ? !before : before) << "x=" << c.x;
        // Every click selects the entry it lands on and makes it the current one.
        EXPECT_TRUE(list.item(1)->isSelected()) << "x=" << c.x;
        EXPECT_EQ(list.currentRow(), 1);
        EXPECT_FALSE(list.isChecked(0));
        EXPECT_FALSE(list.isChecked(2));
    }
}

TEST_F(CheckListBoxTest, TheRightButtonNeverToggles) {
    QTest::mouseClick(list.viewport(), Qt::RightButton, Qt::NoModifier, pointInRow(0, 3));
    EXPECT_FALSE(list.isChecked(0));
}

TEST_F(CheckListBoxTest, TheTickBoxAreaScrollsWithTheEntry) {
    list.setHorizontalExtent(2000);
    QCoreApplication::processEvents();
    // Moves the box out of view to the left. pointInRow(0, 5) would now give a point left of the
    // viewport, so the next click uses a fixed x of 5.
    list.horizontalScrollBar()->setValue(100);
    // The place where the box was before scrolling now shows the middle of the text.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, {5, list.visualItemRect(list.item(0)).center().y()});
    EXPECT_FALSE(list.isChecked(0));
    list.horizontalScrollBar()->setValue(0);
    // With the view scrolled back, the same offset hits the box, so the miss above was due to
    // scrolling alone.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, pointInRow(0, 5));
    EXPECT_TRUE(list.isChecked(0));
}

TEST_F(CheckListBoxTest, SpaceTogglesTheCurrentEntryOnly) {
    list.setFocus();
    list.setCurrentRow(2);
    // Selected but not current, to tell the two apart: Space must go by the current row.
    list.item(0)->setSelected(true);
    QTest::keyClick(&list, Qt::Key_Space);
    EXPECT_EQ(ticks(), (std::vector<bool>{false, false, true}));
    QTest::keyClick(&list, Qt::Key_Space);
    EXPECT_EQ(ticks(), (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(list.item(0)->isSelected());

    list.clear();
    QTest::keyClick(&list, Qt::Key_Space);  // nothing to toggle, nothing breaks
    EXPECT_EQ(list.count(), 0);
}

TEST_F(CheckListBoxTest, ADoubleClickIsReportedAnywhereInTheList) {
    QSignalSpy spy(&list, &TCheckListBox::dblClick);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, pointInRow(2, 100));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(list.currentRow(), 2);
    // Aims at the empty space below the three rows, where a double click must be reported although
    // it hits no entry.
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, {100, list.viewport()->height() - 5});
    EXPECT_EQ(spy.count(), 2);
    // The count stays at 2, as only the left button reports a double click.
    QTest::mouseDClick(list.viewport(), Qt::RightButton, Qt::NoModifier, pointInRow(0, 100));
    EXPECT_EQ(spy.count(), 2);
    // Both presses of a double click on the tick box count: the tick ends as it was.
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, pointInRow(0, 5));
    EXPECT_EQ(spy.count(), 3);
    EXPECT_FALSE(list.isChecked(0));
    EXPECT_EQ(list.currentRow(), 0);
}

TEST_F(CheckListBoxTest, DeletingTheSelectionKeepsTheOthersInOrderWithTheirTicks) {
    list.addEntry(QStringLiteral("/data/d.xls"));
    list.setChecked(0, true);
    list.setChecked(1, true);
    list.item(1)->setSelected(true);  // ticked and selected: goes
    list.item(2)->setSelected(true);  // unticked and selected: goes
    list.deleteSelected();
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.item(0)->text(), QStringLiteral("/data/a.xls"));
    EXPECT_EQ(list.item(1)->text(), QStringLiteral("/data/d.xls"));
    // The fourth entry moves from row 3 to row 1 and stays unticked, although the old row 1 was
    // ticked: ticks belong to entries, not to row numbers.
    EXPECT_EQ(ticks(), (std::vector<bool>{true, false}));
}

TEST_F(CheckListBoxTest, RowsAreAsHighAsTheLargerOfATextLineAndTheTickBox) {
    // The smallest font should leave the tick box to decide the height, the largest the text line.
    for (int pixelSize : {6, 11, 24}) {
        QFont font = list.font();
        font.setPixelSize(pixelSize);
        list.setFont(font);
        // Lays the rows out at once, so the rectangles read below already belong to the new font.
        list.doItemsLayout();
        const int expected = std::max(QFontMetrics(font).height(), TCheckListBox::kTickBoxSize);
        EXPECT_EQ(list.visualItemRect(list.item(0)).height(), expected) << "font " << pixelSize << " px";
        EXPECT_EQ(list.rowHeight(), expected);
    }
}

TEST_F(CheckListBoxTest, TheHorizontalExtentOutlivesTheEntries) {
    QScrollBar* bar = list.horizontalScrollBar();
    EXPECT_EQ(bar->maximum(), 0);
    list.setHorizontalExtent(1200);
    QCoreApplication::processEvents();
    // Scrolled as far as the text's end, which lies after the tick box.
    EXPECT_EQ(bar->maximum(), list.textIndent() + 1200 - list.viewport()->width());
    EXPECT_TRUE(bar->isVisible());

    // Removal and the view's own relayouts must not shrink the extent: an empty list has nothing
    // to scroll, and the next entry scrolls as far as before.
    list.clear();
    list.doItemsLayout();
    list.resize(446, 169);
    list.resize(447, 169);
    QCoreApplication::processEvents();
    EXPECT_EQ(list.horizontalExtent(), 1200);
    EXPECT_FALSE(bar->isVisible());
    list.addEntry(QStringLiteral("/data/e.xls"));
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->maximum(), list.textIndent() + 1200 - list.viewport()->width());

    // An extent narrower than the list needs no scrolling.
    list.setHorizontalExtent(100);
    EXPECT_EQ(bar->maximum(), 0);
}

}  // namespace

namespace {

// Counts the view's layouts, to see the event loop come to rest.
class CountingList : public terv::app::TCheckListBox {
public:
    int layouts = 0;

protected:
    void updateGeometries() override {
        ++layouts;
        TCheckListBox::updateGeometries();
    }
};

struct ManyEntriesCase {
    const char* name;
    int count;
    bool longPaths;
};

void PrintTo(const ManyEntriesCase& c, std::ostream* out) { *out << c.name; }

std::string manyEntriesName(const ::testing::TestParamInfo<ManyEntriesCase>& info) { return info.param.name; }

class ManyEntriesTest : public ::testing::TestWithParam<ManyEntriesCase> {
protected:
    // Rounds of the event loop after which a list at rest has laid itself out no more.
    static bool settles(CountingList& list) {
        for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
        const int before = list.layouts;
        for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
        return list.layouts == before;
    }
};

TEST_P(ManyEntriesTest, TheListComesToRestScrollsBothWaysAndKeepsItsCommands) {
    const ManyEntriesCase& c = GetParam();
    CountingList list;
    list.setSelectionMode(QAbstractItemView::ExtendedSelection);
    list.resize(447, 169);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));

    const QString folder = c.longPaths ? QStringLiteral("/srv/общая папка/Отчётность по длинному пути/").repeated(4)
                                       : QStringLiteral("/d/");
    const QFontMetrics metrics(list.font());
    int widest = 0;
    int widestRow = 0;
    for (int row = 0; row < c.count; ++row) {
        const QString path = folder + QString::number(row) + QStringLiteral(".xls");
        list.addEntry(path);
        if (metrics.horizontalAdvance(path) > widest) {
            widest = metrics.horizontalAdvance(path);
            widestRow = row;
        }
    }
    list.setHorizontalExtent(widest + 2);
    ASSERT_TRUE(settles(list)) << "the scroll bars keep laying the list out";

    QScrollBar* across = list.horizontalScrollBar();
    QScrollBar* down = list.verticalScrollBar();
    EXPECT_EQ(list.horizontalExtent(), widest + 2);
    // The text starts after the tick box, so the rows are that much wider than the extent.
    const int content = list.textIndent() + widest + 2;
    EXPECT_EQ(across->maximum(), std::max(0, content - list.viewport()->width()));
    EXPECT_EQ(across->isVisible(), content > list.viewport()->width());
    const bool tooMany = c.count * list.rowHeight() > list.viewport()->height();
    EXPECT_EQ(down->isVisible(), tooMany);
    // Every entry spans the visible width at least, so that a click anywhere on it lands on it.
    EXPECT_GE(list.visualItemRect(list.item(0)).width(), list.viewport()->width());

    // Down to the last entry and across to the end of the paths, and back.
    list.scrollToItem(list.item(c.count - 1));
    across->setValue(across->maximum());
    ASSERT_TRUE(settles(list));
    const QRect last = list.visualItemRect(list.item(c.count - 1));
    EXPECT_TRUE(list.viewport()->rect().intersects(last));
    if (across->maximum() > 0) {
        EXPECT_EQ(last.left(), -across->maximum());
    }
    across->setValue(0);
    ASSERT_TRUE(settles(list));

    // Scrolled fully right, the end of the widest path is in view, also once the entries make
    // room for the outcome marks.
    for (const bool marks : {false, true}) {
        if (marks) list.setOutcome(widestRow, terv::app::EntryOutcome::FailedChecks, QStringLiteral("2 ошибки"));
        ASSERT_TRUE(settles(list)) << "marks " << marks;
        EXPECT_EQ(list.showsOutcomes(), marks);
        list.scrollToItem(list.item(widestRow));
        across->setValue(across->maximum());
        ASSERT_TRUE(settles(list)) << "marks " << marks;
        const int textEnd = list.visualItemRect(list.item(widestRow)).left() + list.textIndent() + widest;
        EXPECT_LE(textEnd, list.viewport()->width()) << "marks " << marks << ": the path's last "
                                                       << textEnd - list.viewport()->width() << " px cannot be seen";
        EXPECT_GT(textEnd, 0) << "marks " << marks;
        across->setValue(0);
    }
    list.clearOutcomes();
    ASSERT_TRUE(settles(list));

    // Tick the last entry by its box, remove the first by the highlight.
    const QRect target = list.visualItemRect(list.item(c.count - 1));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, {target.left() + 5, target.center().y()});
    EXPECT_TRUE(list.isChecked(c.count - 1));
    list.clearSelection();
    list.item(0)->setSelected(true);
    list.deleteSelected();
    EXPECT_EQ(list.count(), c.count - 1);
    ASSERT_TRUE(settles(list));
    EXPECT_EQ(list.horizontalExtent(), widest + 2);
}

INSTANTIATE_TEST_SUITE_P(Counts, ManyEntriesTest,
                         ::testing::Values(ManyEntriesCase{"One", 1, false}, ManyEntriesCase{"Twelve", 12, false},
                                           ManyEntriesCase{"Thirteen", 13, false},
                                           ManyEntriesCase{"TwoHundred", 200, false},
                                           ManyEntriesCase{"FiveThousand", 5000, false},
                                           ManyEntriesCase{"OneLong", 1, true}, ManyEntriesCase{"TwelveLong", 12, true},
                                           ManyEntriesCase{"ThirteenLong", 13, true},
                                           ManyEntriesCase{"TwoHundredLong", 200, true},
                                           ManyEntriesCase{"FiveThousandLong", 5000, true}),
                         manyEntriesName);

}  // namespace
