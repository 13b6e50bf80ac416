// The list's outer scroll bars: painted again from their last picture while the handle stays
// where it was, drawn anew when it moves, and always the picture a plain scroll bar shows.
#include "gui/steady_scroll_bar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QProxyStyle>
#include <QStyleFactory>

#include <memory>

namespace {

// Counts how often a scroll bar is drawn by the style.
class CountingStyle : public QProxyStyle {
  public:
    CountingStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        if (control == CC_ScrollBar)
            ++draws;
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
    mutable int draws = 0;
};

struct Step {
    const char* what;
    int maximum;
    int value;
    bool drawnAnew;
};

TEST(SteadyScrollBar, DrawsAnewOnlyWhenTheHandleMovesAndShowsWhatAPlainBarShows) {
    auto style = std::make_unique<CountingStyle>();
    SteadyScrollBar steady(Qt::Vertical);
    QScrollBar plain(Qt::Vertical);
    for (QScrollBar* bar : {static_cast<QScrollBar*>(&steady), &plain}) {
        bar->setStyle(style.get());
        bar->resize(19, 400);
        bar->setPageStep(4);
        bar->setRange(0, 2000);
        bar->setValue(1000);
    }
    steady.grab();
    // A dig's rows: the range grows by one, then the value follows, and the handle of a long
    // list stays put; the ends and a jump move it.
    const Step steps[] = {
        {"one more row", 2001, 1000, false},   {"scrolled one line", 2001, 1001, false},
        {"the same again", 2001, 1001, false}, {"a jump", 2001, 1500, true},
        {"at the end", 2001, 2001, true},      {"back at the top", 2001, 0, true},
        {"a short list", 3, 0, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        for (QScrollBar* bar : {static_cast<QScrollBar*>(&steady), &plain}) {
            bar->setRange(0, step.maximum);
            bar->setValue(step.value);
        }
        const int before = style->draws;
        const QImage shown = steady.grab().toImage();
        EXPECT_EQ(style->draws - before, step.drawnAnew ? 1 : 0);
        EXPECT_EQ(shown, plain.grab().toImage());
    }
    steady.setStyle(nullptr);
    plain.setStyle(nullptr);
}

}  // namespace
