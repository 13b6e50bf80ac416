#pragma once

#include <QPixmap>
#include <QRect>
#include <QScrollBar>

// A scroll bar that keeps its last picture and paints it again as long as nothing it shows has
// changed. While a dig runs, the list's range and position change with every row and the bar is
// repainted with every frame, but once the list is long its handle moves by a pixel only every
// few rows; drawing the bar's gradients each time would cost more than a row's own cells.
class SteadyScrollBar : public QScrollBar {
  public:
    using QScrollBar::QScrollBar;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    struct Look {
        QRect handle;
        QSize size;
        int state = 0;
        qint64 palette = 0;
        qreal ratio = 1;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Look&) const = default;
    };

    Look shown_;
    QPixmap picture_;
};
