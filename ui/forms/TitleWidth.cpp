/*
 * Measures a title in the application font plus the title bar allowance, and raises a narrower
 * window's minimum width to that.
 */
#include "ui/forms/TitleWidth.h"

#include <QApplication>
#include <QFontMetrics>
#include <QWidget>

int TitleBarWidth(const QString& title)
{
    return QFontMetrics(QApplication::font()).horizontalAdvance(title) + kTitleBarAllowance;
}

void KeepTitleWhole(QWidget& window)
{
    const int needed = TitleBarWidth(window.windowTitle());
    if (window.minimumSizeHint().width() < needed)
        window.setMinimumWidth(needed);
}
