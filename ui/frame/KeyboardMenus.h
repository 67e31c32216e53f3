#pragma once
// Context menus asked for from the keyboard. The toolkit turns the Menu key into a keyboard
// context menu event for the focused widget, placed at the centre of its input cursor (for an item
// view the current item's rectangle, in its viewport's coordinates though given as the widget's);
// Shift+F10 asks the same way. A pane asked from the keyboard takes its current item, never a
// position, and opens the menu beside that item.

class QAbstractScrollArea;
class QPoint;
class QRect;
class QWidget;

// Sends `widget` the event the toolkit sends it for the Menu key.
void RequestKeyboardContextMenu(QWidget* widget);

// Where a menu asked from the keyboard opens for an item whose rectangle in `area`'s viewport is
// `item`: at its left, just under it, kept inside the viewport; in screen coordinates.
QPoint MenuPointBeside(const QAbstractScrollArea& area, const QRect& item);
