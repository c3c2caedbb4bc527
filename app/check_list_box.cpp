/*
 * Keeps each tick as the check state of its list item, but paints it through a delegate and
 * changes it only from the list's own handlers or its public methods. A left press in the tick
 * area and the Space key both end in setChecked, whose change the view repaints. Double clicks,
 * Delete and dropped files are only announced as signals, so the receiver decides what they do.
 * The horizontal extent is shared: sizeHint makes rows that wide and updateGeometries derives the
 * scroll range from it.
 */
#include "app/check_list_box.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace terv::app {

TCheckListBox::TCheckListBox(QWidget* parent) : QListWidget(parent) {
    setItemDelegate(new TickItemDelegate(this));
    // The scroll bar has to count pixels, because updateGeometries gives it a range in pixels.
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The view may measure one row and reuse its size; this holds because sizeHint ignores the
    // index.
    setUniformItemSizes(true);
    // Files dropped from a file manager; the entries themselves are never dragged.
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setDropIndicatorShown(false);
}

void TCheckListBox::addEntry(const QString& text) {
    auto* item = new QListWidgetItem(text);
    // Checkable only by the list's own handling (see TickItemDelegate), never grey.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    // Set while the item belongs to no list yet, so adding an entry raises no itemChanged signal.
    item->setCheckState(Qt::Unchecked);
    addItem(item);
}

bool TCheckListBox::isChecked(int row) const {
    // item() gives null for a row out of range, so -1 reads as unticked and toggling it changes
    // nothing.
    const QListWidgetItem* entry = item(row);
    return entry != nullptr && entry->checkState() == Qt::Checked;
}

void TCheckListBox::setChecked(int row, bool checked) {
    if (QListWidgetItem* entry = item(row)) entry->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void TCheckListBox::toggleChecked(int row) { setChecked(row, !isChecked(row)); }

void TCheckListBox::deleteSelected() {
    // Runs from the end because taking a row shifts those below it. takeItem also gives up
    // ownership, hence the delete.
    for (int row = count() - 1; row >= 0; --row) {
        if (item(row)->isSelected()) delete takeItem(row);
    }
}

// Has to agree with the height in TickItemDelegate::sizeHint, which applies the same rule to the
// option's font.
int TCheckListBox::rowHeight() const { return std::max(fontMetrics().height(), kTickBoxSize); }

void TCheckListBox::setHorizontalExtent(int pixels) {
    horizontalExtent_ = std::max(0, pixels);
    // Item widths follow the extent, so the rows are laid out again at once.
    doItemsLayout();
}

void TCheckListBox::updateGeometries() {
    QListWidget::updateGeometries();
    // The view would size the range from the entries it holds now; the extent outlives them.
    const int width = viewport()->width();
    horizontalScrollBar()->setPageStep(width);
    // An extent of 500 in a viewport of 300 scrolls from 0 to 200; an extent of 200 does not
    // scroll.
    horizontalScrollBar()->setRange(0, std::max(0, horizontalExtent_ - width));
}

void TCheckListBox::toggleIfInTickArea(const QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint position = event->position().toPoint();
    const QModelIndex index = indexAt(position);
    // visualRect moves with horizontal scrolling, so the area stays with the painted box. Offsets
    // 0 to 14 toggle the tick, 15 does not.
    if (index.isValid() && position.x() - visualRect(index).left() < tickArea()) toggleChecked(index.row());
}

void TCheckListBox::mousePressEvent(QMouseEvent* event) {
    // Selection and the current entry change as for any click; the tick only inside its area.
    QListWidget::mousePressEvent(event);
    toggleIfInTickArea(event);
}

void TCheckListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click has already arrived as a press of its own.
    QListWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) emit dblClick();
}

void TCheckListBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space) {
        // Space changes the current entry alone, however many are highlighted; currentRow is -1
        // when there is none.
        if (currentRow() >= 0) toggleChecked(currentRow());
        // Shift and Ctrl with Space keep their meaning for the highlight.
        if (event->modifiers() != Qt::NoModifier) QListWidget::keyPressEvent(event);
        event->accept();
        return;
    }
    // The keypad flag is masked out so that Delete on the numeric keypad counts too; Shift+Delete
    // goes to the base class.
    if (event->key() == Qt::Key_Delete && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        emit deletePressed();
        return;
    }
    QListWidget::keyPressEvent(event);
}

namespace {

QStringList localFiles(const QMimeData* data) {
    QStringList paths;
    if (data == nullptr || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) paths.append(url.toLocalFile());
    return paths;
}

}  // namespace

// Enter, move and drop all pass through here, so the action is chosen anew for each event. A
// source offering only a move is refused.
bool TCheckListBox::acceptFileDrag(QDropEvent* event) {
    if (localFiles(event->mimeData()).isEmpty()) {
        event->ignore();
        return false;
    }
    if (event->possibleActions() & Qt::CopyAction) {
        event->setDropAction(Qt::CopyAction);
    } else if (event->possibleActions() & Qt::LinkAction) {
        event->setDropAction(Qt::LinkAction);
    } else {
        event->ignore();
        return false;
    }
    // Plain accept keeps the action set above; acceptProposedAction would bring back the source's
    // proposal, which may be a move.
    event->accept();
    return true;
}

void TCheckListBox::dragEnterEvent(QDragEnterEvent* event) { acceptFileDrag(event); }

void TCheckListBox::dragMoveEvent(QDragMoveEvent* event) { acceptFileDrag(event); }

void TCheckListBox::dragLeaveEvent(QDragLeaveEvent* event) { event->accept(); }

void TCheckListBox::dropEvent(QDropEvent* event) {
    if (!acceptFileDrag(event)) return;
    emit filesDropped(localFiles(event->mimeData()));
}

void TickItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    const int box = TCheckListBox::kTickBoxSize;
    // The same 15 pixels as tickArea(); if the two differ, clicks no longer match the drawing.
    const int area = box + 2;

    QStyleOptionViewItem background = opt;
    // The highlight starts after the tick area, so the box keeps a plain background.
    background.rect.setLeft(opt.rect.left() + area);
    background.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    background.text.clear();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);

    QStyleOptionViewItem tick = opt;
    // The box is centred in the row: a height of 17 puts it 2 pixels below the top.
    tick.rect = QRect(opt.rect.left() + 1, opt.rect.top() + (opt.rect.height() - box) / 2, box, box);
    tick.state &= ~(QStyle::State_On | QStyle::State_Off | QStyle::State_NoChange | QStyle::State_Selected |
                    QStyle::State_HasFocus);
    tick.state |= opt.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &tick, painter, widget);

    const bool selected = opt.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = opt.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    const QRect textRect = opt.rect.adjusted(area + 2, 0, 0, 0);
    // The text is not shortened to fit; its hidden end is reached by scrolling, as far as the
    // extent allows.
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, opt.text);
    painter->restore();

    if (opt.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        // Copies only the base fields, such as state and palette, and leaves the option's own type
        // and version intact.
        focus.QStyleOption::operator=(opt);
        focus.rect = background.rect;
        // Some styles draw the focus frame only when this flag is set.
        focus.state |= QStyle::State_KeyboardFocusChange;
        focus.backgroundColor = opt.palette.color(group, selected ? QPalette::Highlight : QPalette::Base);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
}

QSize TickItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const auto* list = qobject_cast<const TCheckListBox*>(option.widget);
    const int height = std::max(option.fontMetrics.height(), TCheckListBox::kTickBoxSize);
    // Rows are as wide as the scrollable area, so the highlight follows the scrolled text.
    const int width = list != nullptr ? std::max(list->horizontalExtent(), list->viewport()->width()) : 0;
    return {width, height};
}

bool TickItemDelegate::editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&, const QModelIndex&) {
    return false;
}

}  // namespace terv::app
