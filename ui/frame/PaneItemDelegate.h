#pragma once
// What the panes' item views (the tree and the list) add to the framework's item drawing: the
// focused pane marks its current item so that it shows on a selection too, and a text its cell
// cuts short is read whole in the item's tooltip (an item with a tooltip of its own keeps it).

#include <QStyledItemDelegate>

// The focus mark: a dotted frame just inside `item`, in the highlighted text's colour on a
// selection and in the highlight's elsewhere. (The style's focus frame is drawn in the
// selection's own colours, and on a selected item it cannot be seen.)
void DrawFocusMark(QPainter& painter, const QRect& item, const QPalette& palette, bool selected);

class CPaneItemDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The item, with the focus mark in place of the style's frame when the view gives it the focus.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};
