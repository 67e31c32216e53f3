/*
 * Sends keyboard context-menu events and works out where such a menu opens beside an item, in
 * screen coordinates.
 */
#include "ui/frame/KeyboardMenus.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>

#include <algorithm>

void RequestKeyboardContextMenu(QWidget* widget)
{
    if (!widget || !widget->isEnabled())
        return;
    // The widget's input-cursor rectangle gives the point, in its own coordinates; the event
    // carries both this point and its screen position.
    const QPoint at = widget->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, at, widget->mapToGlobal(at),
                            QApplication::keyboardModifiers());
    QApplication::sendEvent(widget, &event);
}

QPoint MenuPointBeside(const QAbstractScrollArea& area, const QRect& item)
{
    const QRect shown = area.viewport()->rect();
    // For example, in a viewport 0..199 high, an item whose bottom is 250 opens its menu at y 199.
    const QPoint at(std::clamp(item.left(), shown.left(), shown.right()),
                    std::clamp(item.bottom() + 1, shown.top(), shown.bottom()));
    return area.viewport()->mapToGlobal(at);
}
