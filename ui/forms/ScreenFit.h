#pragma once
// A window kept within the screen it shows on (every form host keeps itself so): what it shows may
// take less room than it would like, but its buttons stay where the user can reach them.
// UI thread only.

#include <QSize>

class QWidget;

// What the window manager draws around a window and does not tell before it shows: a title bar of
// about 32 pixels and a border of about 4 on every side.
inline constexpr QSize kWindowFrameAllowance{2 * 4, 32 + 2 * 4};

// The largest size `window` may take: the available area (the screen less its panels) of the
// screen it shows on, its parent's for a dialog, less the frame.
QSize ScreenRoom(const QWidget& window);

// Keeps `window` within ScreenRoom: that is its maximum size, and a minimum that its layout or
// title asks for beyond it is brought down to it (the content is squeezed rather than the window
// leaving the screen).
void KeepOnScreen(QWidget& window);
