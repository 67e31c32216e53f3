#pragma once
// Tooltips that wrap within the screen. Qt shows a plain tooltip on one line however long it is,
// and cannot break a long word (a 251-character server name held whole in a box's tooltip). The
// program's tooltips are plain text (names, status texts), and every one passes one filter on the
// application, which shows one wider than half its screen as rich text that wraps: the text whole
// and escaped, its blanks and line ends kept, places to break in a long word. A short one that Qt
// would take for rich text (a name starting "<b>") is shown escaped too, on its lines as they are:
// a '<' or '&' always shows as itself. UI thread only.

class QFontMetrics;
class QPoint;
class QRect;
class QString;
class QWidget;

// The plain tooltip `text` as shown on a screen `screenWidth` wide in `metrics` (the tooltip
// font's): as it is when it is no wider than half the screen and does not look like markup; else
// rich text as above, with no word wider than half the screen.
QString WrappedToolTip(const QString& text, const QFontMetrics& metrics, int screenWidth);

// WrappedToolTip of `text` for the screen at `globalPos` (`widget`'s when none is there).
QString ShownToolTipText(const QString& text, const QPoint& globalPos, const QWidget* widget);

// Shows the plain tooltip `text` of `widget` (for `area` of it, or the whole widget when empty)
// as the filter does: for a tooltip a widget shows itself rather than through a tooltip event's
// default handling (an item view's delegate).
void ShowToolTip(const QPoint& globalPos, const QString& text, QWidget* widget, const QRect& area);

// Installs the filter on the application, once: a widget's own tooltip and an item view cell's
// (its model's tooltip role) are shown through WrappedToolTip.
void WrapLongToolTips();
