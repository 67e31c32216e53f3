#pragma once
// The tooltip as the user sees it: asked for as the mouse resting on a widget asks, and read from
// the label Qt shows it in.

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

#include <gtest/gtest.h>

// The tooltip shown now: Qt's label for it, visible; null when none shows.
inline QLabel* ShownToolTip()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("qtooltip_label") && w->isVisible())
            return qobject_cast<QLabel*>(w);
    return nullptr;
}

// The text a tooltip label shows, as the reader sees it: rich text read as plain text, without the
// places to break.
inline QString ShownText(const QLabel& label)
{
    QString text = label.text();
    if (label.textFormat() == Qt::RichText ||
        (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
        QTextDocument document;
        document.setHtml(text);
        text = document.toPlainText();
    }
    return text.remove(QChar(0x200B));
}

// Asks `widget` for its tooltip at `local` as the mouse resting there does, from no tooltip shown
// (Qt hides one a moment after it is told to); what shows, or null.
inline QLabel* ShowToolTipOf(QWidget* widget, QPoint local)
{
    QToolTip::hideText();
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
    QHelpEvent help(QEvent::ToolTip, local, widget->mapToGlobal(local));
    QApplication::sendEvent(widget, &help);
    QTest::qWait(10);
    return ShownToolTip();
}
