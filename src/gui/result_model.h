#pragma once

#include "discovery/dig_engine.h"

#include <QAbstractTableModel>
#include <QColor>

#include <functional>
#include <vector>

class DigSession;
class ImageList;

// The result list's columns "#", "Title", "Video Length" and "View Counts" over the rows of one
// dig session, in the order shown. The rows stay the session's: the model keeps only their
// order, follows the session as rows come, and finds each row's image by its video.
class ResultModel : public QAbstractTableModel, private DigListener {
    Q_OBJECT
  public:
    // A row's serial: what it shows never changes while it has the same serial.
    static constexpr int SerialRole = Qt::UserRole + 1;

    explicit ResultModel(const ImageList* images, QObject* parent = nullptr);
    ~ResultModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Shows the rows of session (none: an empty list) and follows it while it digs.
    void show(DigSession* session);
    void clear() { show(nullptr); }
    const DigSession* session() const { return session_; }
    const DigRow& row(int i) const;
    int count() const { return static_cast<int>(order_.size()); }
    // The session row shown at each place.
    const std::vector<qsizetype>& order() const { return order_; }

    // A row set apart: a background and a first tooltip line.
    struct RowMark {
        QString tip;
        QColor background;  // invalid: the list's own
    };
    // Marks the rows, by their index among the session's rows; until the next show().
    void setMarks(std::vector<RowMark> marks);

    // Reorders the rows by compare(a, b) (negative: a first). The sort ends and keeps every row
    // whatever the answers are; a row keeps its image.
    void sortRows(const std::function<int(const DigRow&, const DigRow&)>& compare);

  private:
    const RowMark* markOf(int shown) const;
    void rowAdded(const DigRow& row, qsizetype index, const QByteArray& thumbnail) override;

    const ImageList* images_;
    DigSession* session_ = nullptr;
    std::vector<qsizetype> order_;
    std::vector<RowMark> marks_;
    quint64 generation_ = 0;  // told apart per session, for the serials
};
