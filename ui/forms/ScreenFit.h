#pragma once
// A window kept within the screen it shows on (every form host keeps itself so, and the main
// window comes back so): its buttons and its title bar stay where the user can reach them, and a
// page taller or wider than the screen scrolls rather than squeezing its controls. UI thread only.

#include <QMargins>
#include <QRect>
#include <QSize>

class QFontMetrics;
class QString;
class QWidget;

// What the window manager draws around a window and does not tell before it shows: a title bar of
// about 32 pixels and a border of about 4 on every side.
inline constexpr QMargins kWindowFrameMargins{4, 32 + 4, 4, 4};
inline constexpr QSize kWindowFrameAllowance{kWindowFrameMargins.left() + kWindowFrameMargins.right(),
                                             kWindowFrameMargins.top() + kWindowFrameMargins.bottom()};

// The largest size `window` may take: the available area (the screen less its panels) of the
// screen it shows on, its parent's for a dialog, less the frame.
QSize ScreenRoom(const QWidget& window);

// Keeps `window` within ScreenRoom: that is its maximum size. When its layout asks for more than
// that, `content` (a widget of the window's layout: the pages) goes into a scroll area in its place,
// so that the rest (the buttons) stays on the screen and the controls keep their sizes; the window
// opens as large as it would like within the room, and a field of the content that takes the focus
// is scrolled into view. A window that fits is left as it is. A minimum beyond the room that
// remains (a long title's) is brought down to it.
void KeepOnScreen(QWidget& window, QWidget* content);

// Where a window whose inside (its geometry, without the frame) was `inside` comes back: on the
// screen most of it is on (else the primary one) with its frame, title bar included, within that
// screen's available area; made smaller only where it is larger than that area less the frame.
QRect PlaceOnScreen(const QRect& inside);

// `text` with a zero width space (U+200B, a place where a line may break) in every word that is
// wider than `width` in `metrics`: after each of its separators (". / \ - _ @ :") and between two
// characters wherever a piece would still be wider. A message box or a tooltip cuts or overruns a
// word it cannot break.
QString BreakLongWords(const QString& text, const QFontMetrics& metrics, int width);
