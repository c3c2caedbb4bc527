#pragma once
// A list of entries, each with a tick box, and a horizontal extent that the program sets itself.

#include <QListWidget>
#include <QPixmap>
#include <QStyledItemDelegate>

namespace terv::app {

// What the last check found for an entry; None until an entry has been checked.
enum class EntryOutcome { None, NoFailedChecks, FailedChecks, UnknownDocument, Unreadable };

class TCheckListBox : public QListWidget {
    Q_OBJECT

public:
    // The tick box's side, designed at 96 pixels per inch.
    static constexpr int kTickBoxSize = 13;

    explicit TCheckListBox(QWidget* parent = nullptr);
    ~TCheckListBox() override;

    // A new entry goes to the end, unticked.
    void addEntry(const QString& text);
    bool isChecked(int row) const;
    void setChecked(int row, bool checked);
    void toggleChecked(int row);
    // Removes every highlighted entry; the others keep their order and ticks.
    void deleteSelected();

    // The left part of an entry where a click toggles the tick: the box plus 2 pixels.
    int tickArea() const { return kTickBoxSize + 2; }
    // Rows are as high as the larger of a text line and the tick box.
    int rowHeight() const;

    // The outcome's mark is drawn after the tick box; the reason is the entry's tooltip and its
    // accessible description.
    void setOutcome(int row, EntryOutcome outcome, const QString& reason);
    EntryOutcome outcome(int row) const;
    void clearOutcomes();
    // True while some entry carries an outcome: then every entry leaves room for the mark, so that
    // the paths stay aligned.
    bool showsOutcomes() const { return showsOutcomes_; }
    // The left part of an entry before its text.
    int textIndent() const;

    // While locked (a check is running) no tick changes, nothing is dropped, and Delete and the
    // double click are not reported; scrolling and the highlight still work.
    void setLocked(bool locked) { locked_ = locked; }
    bool isLocked() const { return locked_; }

    // The width in pixels of the entries' text that can be scrolled into view: every entry is its
    // text indent plus this wide (and painted at least as wide as the visible area), so the view's
    // own scroll range reaches the end of a text that wide. Set by the program only; removing
    // entries does not shrink it. An empty list has nothing to scroll and shows no scroll bar,
    // but keeps the extent for the entries that come next.
    int horizontalExtent() const { return horizontalExtent_; }
    void setHorizontalExtent(int pixels);

signals:
    // A left double click anywhere in the list.
    void dblClick();
    // The Delete key, without modifiers.
    void deletePressed();
    // Local files or folders dropped on the list, in the order the drag gave them.
    void filesDropped(const QStringList& paths);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void toggleIfInTickArea(const QMouseEvent* event);
    // Takes a drag that carries local files, as a copy (or a link where the source offers only
    // that): a move would make the file manager delete the files it dropped.
    bool acceptFileDrag(QDropEvent* event);

    void updateShowsOutcomes();

    int horizontalExtent_ = 0;
    bool showsOutcomes_ = false;
    bool locked_ = false;
};

// Draws the tick box at the entry's left edge and the text after it. Ticks change only through
// the list's own mouse and key handling, so that the click area is exactly the one the list uses.
class TickItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};

// The mark drawn for an outcome, `side` device-independent pixels square.
QPixmap outcomeMark(EntryOutcome outcome, int side, qreal devicePixelRatio);

}  // namespace terv::app
