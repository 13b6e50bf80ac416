/*
 * Paints the scroll bar from a kept picture while the mouse is away and no arrow or handle is
 * pressed or repeating. The picture is drawn again only when something it shows changes.
 */
#include "gui/steady_scroll_bar.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

void SteadyScrollBar::paintEvent(QPaintEvent* event) {
    // Pressed or hovered parts are drawn the bar's own way, which knows which part it is.
    if (underMouse() || isSliderDown() || repeatAction() != SliderNoAction) {
        // The kept picture is dropped, so the first paint after a hover or press draws afresh.
        picture_ = QPixmap();
        QScrollBar::paintEvent(event);
        return;
    }
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_All;
    const qreal ratio = devicePixelRatioF();
    const Look now{
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
        size(),
        int(option.state),
        option.palette.cacheKey(),
        ratio,
        value() == minimum(),
        value() == maximum()};
    // The picture is redrawn when there is none yet or when any field of Look differs from the one
    // it was drawn for; otherwise it is copied as it is.
    if (picture_.isNull() || now != shown_) {
        picture_ = QPixmap(size() * ratio);
        picture_.setDevicePixelRatio(ratio);
        picture_.fill(Qt::transparent);
        QPainter painter(&picture_);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
        shown_ = now;
    }
    QPainter(this).drawPixmap(0, 0, picture_);
}
