#include "app/check_list_box.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>
#include <map>
#include <tuple>

namespace terv::app {

TCheckListBox::TCheckListBox(QWidget* parent) : QListWidget(parent) {
    setItemDelegate(new TickItemDelegate(this));
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setUniformItemSizes(true);
    // Files dropped from a file manager; the entries themselves are never dragged.
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setDropIndicatorShown(false);
    // Whether room is left for the outcome marks is decided by the entries that remain.
    connect(model(), &QAbstractItemModel::rowsRemoved, this, &TCheckListBox::updateShowsOutcomes);
    connect(model(), &QAbstractItemModel::modelReset, this, &TCheckListBox::updateShowsOutcomes);
}

// The model empties itself while the list is being destroyed; the list no longer listens then.
TCheckListBox::~TCheckListBox() { disconnect(model(), nullptr, this, nullptr); }

namespace {

constexpr int kOutcomeRole = Qt::UserRole + 1;

}  // namespace

void TCheckListBox::setOutcome(int row, EntryOutcome outcome, const QString& reason) {
    QListWidgetItem* entry = item(row);
    if (entry == nullptr) return;
    entry->setData(kOutcomeRole, static_cast<int>(outcome));
    entry->setToolTip(reason);
    entry->setData(Qt::AccessibleDescriptionRole, reason);
    if (outcome != EntryOutcome::None && !showsOutcomes_) {
        showsOutcomes_ = true;
        // The text moves right by the mark's room, and the rows widen with it.
        scheduleDelayedItemsLayout();
    } else if (outcome == EntryOutcome::None) {
        updateShowsOutcomes();
    }
}

EntryOutcome TCheckListBox::outcome(int row) const {
    const QListWidgetItem* entry = item(row);
    return entry != nullptr ? static_cast<EntryOutcome>(entry->data(kOutcomeRole).toInt()) : EntryOutcome::None;
}

void TCheckListBox::clearOutcomes() {
    for (int row = 0; row < count(); ++row) {
        QListWidgetItem* entry = item(row);
        if (entry->data(kOutcomeRole).toInt() == static_cast<int>(EntryOutcome::None)) continue;
        entry->setData(kOutcomeRole, static_cast<int>(EntryOutcome::None));
        entry->setToolTip({});
        entry->setData(Qt::AccessibleDescriptionRole, QVariant());
    }
    updateShowsOutcomes();
}

void TCheckListBox::updateShowsOutcomes() {
    bool shows = false;
    for (int row = 0; row < count() && !shows; ++row) shows = outcome(row) != EntryOutcome::None;
    if (shows != showsOutcomes_) {
        showsOutcomes_ = shows;
        scheduleDelayedItemsLayout();
    }
}

int TCheckListBox::textIndent() const { return tickArea() + (showsOutcomes_ ? kTickBoxSize + 2 : 0) + 2; }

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

void TCheckListBox::toggleIfInTickArea(const QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint position = event->position().toPoint();
    const QModelIndex index = indexAt(position);
    if (locked_) return;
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
    if (event->button() == Qt::LeftButton && !locked_) emit dblClick();
}

void TCheckListBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space) {
        if (currentRow() >= 0 && !locked_) toggleChecked(currentRow());
        // Shift and Ctrl with Space keep their meaning for the highlight.
        if (event->modifiers() != Qt::NoModifier) QListWidget::keyPressEvent(event);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Delete && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        if (!locked_) emit deletePressed();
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

bool TCheckListBox::acceptFileDrag(QDropEvent* event) {
    if (locked_ || localFiles(event->mimeData()).isEmpty()) {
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

namespace {

// The outcome marks are drawn here rather than shipped as pictures: small round badges in colours
// that read apart also in grey, each with a sign of its own (tick, exclamation mark, question mark,
// cross), so that the mark does not rely on colour alone.
QPixmap drawOutcomeMark(EntryOutcome outcome, int side, qreal ratio) {
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill;
    switch (outcome) {
        case EntryOutcome::NoFailedChecks: fill = QColor(0x1e, 0x8e, 0x3e); break;
        case EntryOutcome::FailedChecks: fill = QColor(0xc6, 0x28, 0x28); break;
        case EntryOutcome::UnknownDocument: fill = QColor(0xd9, 0x8a, 0x00); break;
        case EntryOutcome::Unreadable: fill = QColor(0x55, 0x55, 0x55); break;
        case EntryOutcome::None: return pixmap;
    }
    const QRectF disc(0.5, 0.5, side - 1.0, side - 1.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(disc);
    QPen pen(Qt::white, std::max(1.5, side / 7.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const double s = side;
    switch (outcome) {
        case EntryOutcome::NoFailedChecks:
            painter.drawPolyline(QPolygonF{{0.27 * s, 0.52 * s}, {0.44 * s, 0.69 * s}, {0.74 * s, 0.33 * s}});
            break;
        case EntryOutcome::FailedChecks:
            painter.drawLine(QPointF(0.5 * s, 0.24 * s), QPointF(0.5 * s, 0.56 * s));
            painter.drawPoint(QPointF(0.5 * s, 0.76 * s));
            break;
        case EntryOutcome::UnknownDocument: {
            QPainterPath hook;
            hook.moveTo(0.34 * s, 0.38 * s);
            hook.cubicTo(0.34 * s, 0.16 * s, 0.68 * s, 0.16 * s, 0.67 * s, 0.38 * s);
            hook.cubicTo(0.66 * s, 0.52 * s, 0.5 * s, 0.50 * s, 0.5 * s, 0.60 * s);
            painter.drawPath(hook);
            painter.drawPoint(QPointF(0.5 * s, 0.78 * s));
            break;
        }
        case EntryOutcome::Unreadable:
            painter.drawLine(QPointF(0.32 * s, 0.32 * s), QPointF(0.68 * s, 0.68 * s));
            painter.drawLine(QPointF(0.68 * s, 0.32 * s), QPointF(0.32 * s, 0.68 * s));
            break;
        case EntryOutcome::None: break;
    }
    return pixmap;
}

}  // namespace

QPixmap outcomeMark(EntryOutcome outcome, int side, qreal ratio) {
    // Painted once per kind, size and screen density, not for every row of every repaint.
    static std::map<std::tuple<int, int, qreal>, QPixmap> cache;
    const auto key = std::make_tuple(static_cast<int>(outcome), side, ratio);
    auto found = cache.find(key);
    if (found == cache.end()) found = cache.emplace(key, drawOutcomeMark(outcome, side, ratio)).first;
    return found->second;
}

void TickItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const auto* list = qobject_cast<const TCheckListBox*>(opt.widget);
    // The highlight spans the visible width even where the entries are narrower; only the
    // painting is widened, never the entries' size, which the scroll bars depend on.
    if (list != nullptr) opt.rect.setRight(std::max(opt.rect.right(), list->viewport()->rect().right()));
    const QWidget* widget = opt.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    const int box = TCheckListBox::kTickBoxSize;
    const int area = box + 2;

    QStyleOptionViewItem background = opt;
    background.rect.setLeft(opt.rect.left() + area);
    background.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    background.text.clear();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);

    QStyleOptionViewItem tick = opt;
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
    const int indent = list != nullptr ? list->textIndent() : area + 2;
    const QRect textRect = opt.rect.adjusted(indent, 0, 0, 0);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, opt.text);
    painter->restore();

    const auto outcome = static_cast<EntryOutcome>(index.data(kOutcomeRole).toInt());
    if (outcome != EntryOutcome::None) {
        const QRect mark(opt.rect.left() + area + 1, opt.rect.top() + (opt.rect.height() - box) / 2, box, box);
        painter->drawPixmap(mark, outcomeMark(outcome, box, painter->device()->devicePixelRatioF()));
    }

    if (opt.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(opt);
        focus.rect = background.rect;
        focus.state |= QStyle::State_KeyboardFocusChange;
        focus.backgroundColor = opt.palette.color(group, selected ? QPalette::Highlight : QPalette::Base);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
}

QSize TickItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const auto* list = qobject_cast<const TCheckListBox*>(option.widget);
    const int height = std::max(option.fontMetrics.height(), TCheckListBox::kTickBoxSize);
    // The extent measures the text alone, and the text starts after the tick box and the mark, so
    // the end of the widest entry can be scrolled into view only if the row holds both. Never
    // taken from the visible area: that width changes whenever a scroll bar comes or goes, and
    // would bring the other bar with it, without end.
    const int width = list != nullptr ? list->textIndent() + list->horizontalExtent() : 0;
    return {width, height};
}

bool TickItemDelegate::editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&, const QModelIndex&) {
    return false;
}

}  // namespace terv::app
