/*
 * Adds to the panes' item drawing and tooltips. paint leaves an unfocused item to the base
 * delegate; for the focused one it clears the focus state, so the style draws no frame, then draws
 * DrawFocusMark over it. helpEvent shows the item's whole text as a tooltip only when the model
 * gives the item no tooltip and IsTextCut finds the style cuts the text; any other event goes to
 * the base.
 */
#include "ui/frame/PaneItemDelegate.h"

#include "ui/forms/ToolTips.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>

namespace {

// Whether the style cuts the item's text short: the room it draws the text in, less the margins
// it keeps on either side, is narrower than the text.
bool IsTextCut(const QStyleOptionViewItem& item)
{
    if (item.text.isEmpty())
        return false;
    const QStyle* style = item.widget ? item.widget->style() : QApplication::style();
    const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget);
    // The style's focus-frame margin plus one pixel, kept on each side.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, item.widget) + 1;
    // Example: a text room 100 pixels wide with a margin of 3 + 1 counts as cut once the text is
    // wider than 92 pixels.
    return QFontMetricsF(item.font).horizontalAdvance(item.text) > room.width() - 2 * margin;
}

} // namespace

void DrawFocusMark(QPainter& painter, const QRect& item, const QPalette& palette, bool selected)
{
    QPen pen(palette.color(selected ? QPalette::HighlightedText : QPalette::Highlight), 1);
    // One pixel drawn, one skipped: a dotted line.
    pen.setDashPattern({1, 1});
    painter.save();
    // Without antialiasing the one-pixel lines fall on whole pixels and are not smeared over two.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // drawRect also covers one pixel past the right and bottom edges, hence -2 there: the frame
    // sits one pixel inside each edge.
    painter.drawRect(item.adjusted(1, 1, -2, -2));
    painter.restore();
}

void CPaneItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    if (!(option.state & QStyle::State_HasFocus)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem plain = option;
    // The focus is cleared on a copy only, so the selection state still reaches the base, while
    // option keeps the focus state for the mark.
    plain.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, plain, index);
    DrawFocusMark(*painter, option.rect, option.palette, (option.state & QStyle::State_Selected) != 0);
}

bool CPaneItemDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() == QEvent::ToolTip && view && index.isValid() &&
        !index.data(Qt::ToolTipRole).isValid()) {
        QStyleOptionViewItem item = option;
        // initStyleOption fills in the model's text and font, so IsTextCut measures what is
        // actually drawn.
        initStyleOption(&item, index);
        if (IsTextCut(item)) {
            ShowToolTip(event->globalPos(), item.text, view->viewport(), view->visualRect(index));
            // Returning true marks the event handled, so the base does not show or hide a tooltip
            // of its own.
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}
