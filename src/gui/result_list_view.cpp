#include "gui/result_list_view.h"

#include "gui/result_model.h"
#include "gui/text_cell_delegate.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QScopedValueRollback>
#include <QScrollBar>

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace {

// Keeps the picture of each cell painted more than once: the list is painted again as a whole
// when it is uncovered, resized or restyled, and laying out and shaping the texts and scaling the
// thumbnails again for every such paint would cost more than drawing the pictures. A dig paints
// most cells once only, as their rows scroll in, so a cell is drawn straight onto the list the
// first time and kept from the second on.
class CachingDelegate : public TextCellDelegate {
  public:
    using TextCellDelegate::TextCellDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QVariant serial = index.data(ResultModel::SerialRole);
        if (!serial.isValid() || option.rect.isEmpty()) {
            painter->fillRect(option.rect, option.palette.color(QPalette::Base));
            TextCellDelegate::paint(painter, option, index);
            return;
        }
        constexpr QStyle::State kShown = QStyle::State_Selected | QStyle::State_HasFocus |
                                         QStyle::State_Active | QStyle::State_Enabled |
                                         QStyle::State_MouseOver;
        const qreal ratio = painter->device()->devicePixelRatioF();
        const quint64 id = serial.toULongLong();
        const int shown = int(option.state & kShown);
        const size_t cellHash =
            qHashMulti(0, id, index.column(), option.rect.width(), option.rect.height(), shown,
                       option.palette.cacheKey(), ratio);
        // Most cells are painted once: they need no key for the cache.
        if (!kept_.contains(cellHash) && remember(seen_, cellHash, kSeenRemembered)) {
            // Just as the kept picture would be drawn: on the list's base, inside the cell. The
            // base goes first, outside the clip, where filling is cheaper.
            painter->fillRect(option.rect, option.palette.color(QPalette::Base));
            painter->save();
            painter->setClipRect(option.rect, Qt::IntersectClip);
            TextCellDelegate::paint(painter, option, index);
            painter->restore();
            return;
        }
        const QString key = QStringLiteral("clipvane-cell-%1-%2-%3x%4-%5-%6-%7")
                                .arg(id)
                                .arg(index.column())
                                .arg(option.rect.width())
                                .arg(option.rect.height())
                                .arg(shown)
                                .arg(option.palette.cacheKey())
                                .arg(ratio);
        QPixmap cell;
        if (QPixmapCache::find(key, &cell)) {
            painter->drawPixmap(option.rect.topLeft(), cell);
            return;
        }
        cell = QPixmap(option.rect.size() * ratio);
        cell.setDevicePixelRatio(ratio);
        cell.fill(option.palette.color(QPalette::Base));
        QPainter cellPainter(&cell);
        QStyleOptionViewItem at(option);
        at.rect = QRect(QPoint(0, 0), option.rect.size());
        TextCellDelegate::paint(&cellPainter, at, index);
        cellPainter.end();
        QPixmapCache::insert(key, cell);
        remember(kept_, cellHash, kKeptRemembered);
        painter->drawPixmap(option.rect.topLeft(), cell);
    }

  private:
    // True the first time a cell comes. The cells seen are forgotten now and then: a cell painted
    // for the second time long after its first is drawn once more, and kept from the third; one
    // kept long ago is drawn once more and found kept at the next paint.
    static bool remember(std::unordered_set<size_t>& cells, size_t cell, std::size_t limit) {
        if (cells.size() >= limit)
            cells.clear();
        return cells.insert(cell).second;
    }
    static constexpr std::size_t kSeenRemembered = 4096;
    static constexpr std::size_t kKeptRemembered = 65536;

    mutable std::unordered_set<size_t> seen_;  // painted once
    mutable std::unordered_set<size_t> kept_;  // given to the picture cache
};

}  // namespace

ResultListView::ResultListView(QWidget* parent) : QTableView(parent) {
    setItemDelegate(new CachingDelegate(this));
    // Every cell fills its own rectangle (see paintEvent).
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    connect(this, &QAbstractItemView::iconSizeChanged, this, &ResultListView::fitRowsToIcons);
    fitRowsToIcons();
}

// Every row is as high as a thumbnail with a one-pixel frame around it, whatever its text.
void ResultListView::fitRowsToIcons() {
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(std::max(iconSize().height(), fontMetrics().height()) +
                                            2);
}

void ResultListView::setModel(QAbstractItemModel* model) {
    QTableView::setModel(model);
    if (!model)
        return;
    // Anything but an append may move the rows on screen.
    const auto everything = [this] { onlyAppended_ = false; };
    connect(model, &QAbstractItemModel::modelReset, this, everything);
    connect(model, &QAbstractItemModel::layoutChanged, this, everything);
    connect(model, &QAbstractItemModel::rowsRemoved, this, everything);
    connect(model, &QAbstractItemModel::rowsMoved, this, everything);
    connect(model, &QAbstractItemModel::dataChanged, this, everything);
}

void ResultListView::rowsInserted(const QModelIndex& parent, int start, int end) {
    const bool appended = !parent.isValid() && model() && end == model()->rowCount() - 1;
    if (appended && (onlyAppended_ || firstAppended_ < 0)) {
        onlyAppended_ = true;
        if (firstAppended_ < 0)
            firstAppended_ = start;
    } else {
        onlyAppended_ = false;
    }
    QTableView::rowsInserted(parent, start, end);
}

// A dig appends a row many times a second; repainting the whole list for each one would cost
// more than the row itself. Only the appended rows that show are painted.
void ResultListView::doItemsLayout() {
    if (following_ && onlyAppended_) {
        layoutHeld_ = true;
        return;
    }
    layoutHeld_ = false;
    const bool onlyAppended = onlyAppended_;
    const int first = firstAppended_;
    onlyAppended_ = false;
    firstAppended_ = -1;
    if (!onlyAppended) {
        QTableView::doItemsLayout();
        return;
    }
    updateGeometries();
    const int top = rowViewportPosition(first);
    if (top >= 0 && top < viewport()->height())
        viewport()->update(0, top, viewport()->width(), viewport()->height() - top);
    else if (top < 0)
        viewport()->update();
}

void ResultListView::setFollowing(bool following) {
    following_ = following;
    if (!following_ && layoutHeld_)
        doItemsLayout();
}

void ResultListView::scrollLinesDown(int lines) {
    {
        const QScopedValueRollback<bool> laidOut(following_, false);
        executeDelayedItemsLayout();
        if (layoutHeld_)
            doItemsLayout();
    }
    if (lines <= 0)
        return;
    const QScrollBar* bar = verticalScrollBar();
    const QScopedValueRollback<bool> scrolling(scrollingForDig_, true);
    verticalScrollBar()->setValue(
        int(std::min<qint64>(bar->maximum(), bar->value() + qint64(lines) * bar->singleStep())));
}

// Scrolling moves the painted rows inside the window's picture at once, while the repaint waits
// for the next frame; a dig scrolls for every row, so the list is better repainted once a frame
// from the cached cells than moved for each row.
void ResultListView::scrollContentsBy(int dx, int dy) {
    if (!scrollingForDig_ || !viewport()->updatesEnabled()) {
        QTableView::scrollContentsBy(dx, dy);
        return;
    }
    viewport()->setUpdatesEnabled(false);
    QTableView::scrollContentsBy(dx, dy);
    viewport()->setUpdatesEnabled(true);
    viewport()->update();
}

// The viewport is not filled before the cells are drawn: during a dig the list is repainted
// whole many times a second, and filling it first would paint every pixel twice. Only what no
// cell covers gets the list's base here.
void ResultListView::paintEvent(QPaintEvent* event) {
    QRegion bare = event->region();
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    const int columns = model() ? model()->columnCount(rootIndex()) : 0;
    if (rows > 0 && columns > 0 && verticalHeader()->hiddenSectionCount() == 0 &&
        horizontalHeader()->hiddenSectionCount() == 0 && !showGrid()) {
        const int top = rowViewportPosition(0);
        const int bottom = rowViewportPosition(rows - 1) + rowHeight(rows - 1);
        const QHeaderView* across = horizontalHeader();
        const int firstColumn = across->logicalIndex(0);
        const int lastColumn = across->logicalIndex(columns - 1);
        const int left = columnViewportPosition(firstColumn);
        const int right = columnViewportPosition(lastColumn) + columnWidth(lastColumn);
        bare -= QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
    }
    if (!bare.isEmpty()) {
        QPainter painter(viewport());
        const QColor base = viewport()->palette().color(viewport()->backgroundRole());
        for (const QRect& rect : bare)
            painter.fillRect(rect, base);
    }
    QTableView::paintEvent(event);
}

void ResultListView::mousePressEvent(QMouseEvent* event) {
    // A press on the empty area below the rows leaves nothing selected, as a list
    // view does.
    if (!indexAt(event->position().toPoint()).isValid())
        clearSelection();
    QTableView::mousePressEvent(event);
    Q_EMIT mousePressed(event->button(), event->position().toPoint());
}

void ResultListView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        Q_EMIT doubleClickedAnywhere();
}
