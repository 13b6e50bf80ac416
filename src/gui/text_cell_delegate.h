#pragma once

#include <QStyledItemDelegate>

// Paints cells as QStyledItemDelegate does, pixel for pixel, but lays out and shapes a cell's
// plain single-line text once instead of once for its size, once for its elision and once more
// for drawing it: a dig draws thousands of new cells, and the shaping was most of their cost.
// Cells with anything else (icons, check boxes, wrapping, several lines, right to left) are
// left to the style.
class TextCellDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};
