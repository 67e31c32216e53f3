#include "ui/forms/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

QSize ScreenRoom(const QWidget& window)
{
    const QWidget* parent = window.parentWidget();
    QScreen* screen = parent ? parent->screen() : window.screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    return (screen->availableGeometry().size() - kWindowFrameAllowance).expandedTo({1, 1});
}

void KeepOnScreen(QWidget& window)
{
    const QSize room = ScreenRoom(window);
    window.setMaximumSize(room);
    const QSize least = window.minimumSize().expandedTo(window.minimumSizeHint());
    if (least.width() > room.width() || least.height() > room.height())
        window.setMinimumSize(least.boundedTo(room));
}
