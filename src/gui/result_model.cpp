/*
 * Shows the rows of one dig session as a four-column table without copying them: order_ maps each
 * shown position to an index into the session's rows, and row() goes through it. show() resets the
 * model, stops observing the old session and starts observing the new one, and rowAdded() then
 * appends each new session row at the end. sortRows() only permutes order_ and moves persistent
 * indexes to match. Marks and serials are keyed by session index, not shown position, so both stay
 * with a row when it is sorted.
 */
#include "gui/result_model.h"

#include "discovery/dig_session.h"
#include "gui/image_list.h"
#include "results/ordering.h"

#include <QPixmap>

ResultModel::ResultModel(const ImageList* images, QObject* parent)
    : QAbstractTableModel(parent), images_(images) {}

ResultModel::~ResultModel() {
    if (session_)
        session_->removeObserver(this);
}

const DigRow& ResultModel::row(int i) const {
    // i is a shown position; order_ turns it into the session's index, so a sorted list reads the
    // same session rows in another order.
    return session_->rows()[std::size_t(order_[std::size_t(i)])];
}

int ResultModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

int ResultModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 4;
}

QVariant ResultModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const DigRow& r = row(index.row());
    switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
                case 1:
                    return r.video.title;
                case 2:
                    return r.video.length;
                case 3:
                    return r.video.views;
                default:
                    return {};
            }
        case Qt::DecorationRole:
            if (index.column() == 0 && images_ != nullptr) {
                const QPixmap pixmap = images_->pixmapFor(r.video.id);
                if (!pixmap.isNull())
                    return pixmap;
            }
            return {};
        case SerialRole:
            // The generation sits in the high 32 bits and the session index in the low 32:
            // generation 3 and session row 5 give 3 << 32 | 5 = 12884901893. The serial ignores
            // the shown position, so a row keeps its serial, and the list's cached picture of it,
            // through a sort.
            return QVariant::fromValue(generation_ << 32 |
                                       quint64(order_[std::size_t(index.row())]));
        case Qt::ToolTipRole:
            if (const RowMark* mark = markOf(index.row()); mark && !mark->tip.isEmpty())
                return mark->tip + QStringLiteral("\nDouble click to watch video.");
            return QStringLiteral("Double click to watch video.");
        case Qt::BackgroundRole:
            if (const RowMark* mark = markOf(index.row()); mark && mark->background.isValid())
                return mark->background;
            return {};
        default:
            return {};
    }
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
        case 0:
            return QStringLiteral("#");
        case 1:
            return QStringLiteral("Title");
        case 2:
            return QStringLiteral("Video Length");
        case 3:
            return QStringLiteral("View Counts");
        default:
            return {};
    }
}

void ResultModel::show(DigSession* session) {
    beginResetModel();
    if (session_)
        session_->removeObserver(this);
    session_ = session;
    // New serials for the new session, so a picture kept for a row of the old one is never taken
    // for a row with the same index.
    ++generation_;
    order_.clear();
    marks_.clear();
    if (session_) {
        order_.reserve(session_->rows().size());
        // A new session is first shown in its own order.
        for (std::size_t i = 0; i < session_->rows().size(); ++i)
            order_.push_back(qsizetype(i));
        session_->addObserver(this);
    }
    endResetModel();
}

const ResultModel::RowMark* ResultModel::markOf(int shown) const {
    const std::size_t at = std::size_t(order_[std::size_t(shown)]);
    // Marks may be fewer than the session's rows; a row past their end has no mark.
    return at < marks_.size() ? &marks_[at] : nullptr;
}

void ResultModel::setMarks(std::vector<RowMark> marks) {
    marks_ = std::move(marks);
    // New serials: the list keeps each row's picture by its serial.
    ++generation_;
    if (count() > 0)
        Q_EMIT dataChanged(index(0, 0), index(count() - 1, columnCount() - 1));
}

// index is the new row's place among the session's rows; it always goes at the end of the shown
// list, even after a sort.
void ResultModel::rowAdded(const DigRow&, qsizetype index, const QByteArray&) {
    const int at = count();
    beginInsertRows({}, at, at);
    order_.push_back(index);
    endInsertRows();
}

void ResultModel::sortRows(const std::function<int(const DigRow&, const DigRow&)>& compare) {
    const int n = count();
    if (n < 2)
        return;
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        order[static_cast<size_t>(i)] = i;
    // All comparisons happen before the layout change starts: one that throws leaves the
    // rows and any view untouched.
    mergeSortIndices(order, [&](int a, int b) { return compare(row(a), row(b)); });

    // An order left as it was emits no layout change, so the view is not laid out again.
    bool moved = false;
    for (int i = 0; i < n && !moved; ++i)
        moved = order[static_cast<size_t>(i)] != i;
    if (!moved)
        return;

    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> newPosition(static_cast<size_t>(n));
    std::vector<qsizetype> sorted;
    sorted.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const int from = order[static_cast<size_t>(i)];
        // newPosition inverts order: with order {2, 0, 1}, the row shown at 2 moves to 0, so
        // newPosition[2] = 0, newPosition[0] = 1, newPosition[1] = 2.
        newPosition[static_cast<size_t>(from)] = i;
        sorted.push_back(order_[static_cast<size_t>(from)]);
    }
    order_.swap(sorted);

    // Persistent indexes, such as the view's selection and current cell, follow their rows to the
    // new places.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& old : before)
        after.append(index(newPosition[static_cast<size_t>(old.row())], old.column()));
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
