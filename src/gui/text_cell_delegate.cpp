#include "gui/text_cell_delegate.h"

#include <QApplication>
#include <QPainter>
#include <QTextLayout>

#include <optional>

namespace {

bool plainLine(const QStyleOptionViewItem& opt) {
    constexpr auto kOther = QStyleOptionViewItem::HasCheckIndicator |
                            QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::WrapText;
    if ((opt.features & kOther) || !(opt.features & QStyleOptionViewItem::HasDisplay))
        return false;
    if (opt.direction != Qt::LeftToRight || !opt.showDecorationSelected ||
        (opt.state & QStyle::State_Editing) || opt.text.isEmpty())
        return false;
    for (const QChar c : opt.text) {
        // Line breaks, tabs and the style's length variants change the layout; scripts beyond
        // Latin may run right to left.
        if (c.unicode() < 0x20 || c.unicode() == 0x9c || c.unicode() == QChar::LineSeparator ||
            c.unicode() == QChar::ParagraphSeparator || c.isSurrogate() ||
            c.script() > QChar::Script_Latin)
            return false;
    }
    return true;
}

// Whether the style draws nothing for a cell without text: Fusion (the common style's item)
// draws only the selection, a background brush and the focus, and a dig draws thousands of
// cells with none of them.
bool drawsNothing(const QStyle* style, const QStyleOptionViewItem& opt) {
    static const QString kFusion = QStringLiteral("fusion");
    return !(opt.state & (QStyle::State_Selected | QStyle::State_HasFocus)) &&
           opt.backgroundBrush.style() == Qt::NoBrush &&
           style->name().compare(kFusion, Qt::CaseInsensitive) == 0;
}

}  // namespace

void TextCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    if (!plainLine(opt)) {
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        return;
    }
    // The style draws the cell without its text: with the decoration shown as selected, the
    // text's rectangle is the whole cell whether there is text or not.
    const QString text = opt.text;
    opt.text.clear();
    opt.features &= ~QStyleOptionViewItem::HasDisplay;
    if (!drawsNothing(style, opt))
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect = opt.rect.adjusted(margin, 0, -margin, 0);
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::ManualWrap);
    textOption.setTextDirection(opt.direction);
    textOption.setAlignment(QStyle::visualAlignment(opt.direction, opt.displayAlignment));
    const auto layOut = [&](QTextLayout& layout) {
        layout.setTextOption(textOption);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(textRect.width());
        line.setPosition(QPointF(0, 0));
        layout.endLayout();
        return line;
    };
    QTextLayout layout(text, opt.font);
    const QTextLine line = layOut(layout);
    // Only text that does not fit is shaped again, elided and laid out as the whole was.
    std::optional<QTextLayout> elided;
    if (line.naturalTextWidth() > textRect.width()) {
        elided.emplace(QFontMetrics(opt.font).elidedText(text, opt.textElideMode, textRect.width()),
                       opt.font);
        layOut(*elided);
    }

    QPalette::ColorGroup group =
        opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
        group = QPalette::Inactive;
    painter->save();
    painter->setClipRect(opt.rect);
    painter->setPen(opt.palette.color(
        group, opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    const QRect at = QStyle::alignedRect(opt.direction, opt.displayAlignment,
                                         QSize(textRect.width(), int(line.height())), textRect);
    (elided ? *elided : layout).draw(painter, at.topLeft());
    painter->restore();
}
