#pragma once
// A window shows its whole title only when it is wide enough for the title bar: the title in the
// application font, and beside it the window icon, the buttons and the frame, which the window
// manager draws and does not measure for us. UI thread only.

class QString;
class QWidget;

// What the title bar takes beside the title: a window icon and three buttons of about 24 pixels
// each, and 16 pixels of frame and padding on either side.
inline constexpr int kTitleBarAllowance = 4 * 24 + 2 * 16;

// The width a window needs for `title` to show whole.
int TitleBarWidth(const QString& title);

// Keeps `window` at least as wide as its title bar needs for its current title; a window whose
// layout is wider anyway is left as it is.
void KeepTitleWhole(QWidget& window);
