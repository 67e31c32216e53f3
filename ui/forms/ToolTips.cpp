/*
 * Every tooltip event on the application passes CToolTipFilter, which reads the text from the
 * widget itself or, for an item view's viewport, from the cell under the cursor, and asks
 * ShownToolTipText for the form that fits the screen there. When that form equals the text, the
 * filter lets Qt handle the event as usual; otherwise ShowToolTip shows the wrapped form for the
 * cell's rectangle or the whole widget. WrapLongToolTips installs the filter once per application.
 */
#include "ui/forms/ToolTips.h"

#include "ui/forms/ScreenFit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPointer>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>

QString WrappedToolTip(const QString& text, const QFontMetrics& metrics, int screenWidth)
{
    // At least one pixel, so that a screen 0 or 1 pixel wide still gives BreakLongWords a positive
    // width.
    const int width = std::max(screenWidth / 2, 1);
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const bool wraps = widest > width;
    // Qt would take a text that starts like markup for rich text: it is shown escaped as well.
    if (!wraps && !Qt::mightBeRichText(text))
        return text;
    // pre-wrap keeps blanks and line ends yet lets the tip wrap at spaces and at the inserted
    // breaks; pre keeps a short tip on its lines as they are.
    return (wraps ? QStringLiteral("<p style=\"white-space:pre-wrap\">")
                  : QStringLiteral("<p style=\"white-space:pre\">")) +
           BreakLongWords(text, metrics, width).toHtmlEscaped() + QStringLiteral("</p>");
}

namespace {

class CToolTipFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        const auto* help = static_cast<QHelpEvent*>(event);
        QString text;
        QRect area; // where the tip belongs: a cell's, or the whole widget
        auto* view = qobject_cast<QAbstractItemView*>(widget->parentWidget());
        if (view && view->viewport() == widget) {
            const QModelIndex index = view->indexAt(help->pos());
            if (!index.isValid())
                return false;
            text = index.data(Qt::ToolTipRole).toString();
            area = view->visualRect(index);
        } else {
            text = widget->toolTip();
        }
        if (ShownToolTipText(text, help->globalPos(), widget) == text)
            return false; // Qt shows it as it is
        ShowToolTip(help->globalPos(), text, widget, area);
        return true;
    }
};

} // namespace

QString ShownToolTipText(const QString& text, const QPoint& globalPos, const QWidget* widget)
{
    QScreen* screen = QGuiApplication::screenAt(globalPos);
    if (!screen && widget)
        screen = widget->screen();
    return screen ? WrappedToolTip(text, QFontMetrics(QToolTip::font()), screen->availableGeometry().width())
                  : text;
}

void ShowToolTip(const QPoint& globalPos, const QString& text, QWidget* widget, const QRect& area)
{
    QToolTip::showText(globalPos, ShownToolTipText(text, globalPos, widget), widget, area,
                       widget ? widget->toolTipDuration() : -1);
}

void WrapLongToolTips()
{
    static QPointer<CToolTipFilter> filter;
    // The QPointer clears itself when the filter is deleted with its application, so a later
    // application gets a filter of its own.
    if (filter || !qApp)
        return;
    filter = new CToolTipFilter(qApp);
    qApp->installEventFilter(filter);
}
