#include "ui/forms/ScreenFit.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QWidget>

QSize ScreenRoom(const QWidget& window)
{
    const QWidget* parent = window.parentWidget();
    QScreen* screen = parent ? parent->screen() : window.screen();
    if (!screen)
        screen = QApplication::primaryScreen();
    if (!screen)
        return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    return (screen->availableGeometry().size() - kWindowFrameAllowance).expandedTo({1, 1});
}

namespace {

bool Fits(const QSize& size, const QSize& room)
{
    return size.width() <= room.width() && size.height() <= room.height();
}

// Puts `content` into a scroll area in its place in `window`'s layout and sizes the window as it
// would like to be within `room`. False when the layout does not hold `content`.
bool ScrollContent(QWidget& window, QWidget& content, const QSize& room)
{
    const QSize wanted = window.sizeHint().expandedTo(window.minimumSizeHint());
    auto* scroller = new QScrollArea(&window);
    scroller->setObjectName(QStringLiteral("pageScroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    QLayoutItem* replaced = window.layout() ? window.layout()->replaceWidget(&content, scroller) : nullptr;
    if (!replaced) {
        delete scroller;
        return false;
    }
    delete replaced;
    scroller->setWidget(&content);
    // A field that takes the focus comes into view, however it got it (Tab, a mnemonic, a refusal).
    QObject::connect(qApp, &QApplication::focusChanged, scroller, [scroller](QWidget*, QWidget* now) {
        if (now && scroller->widget() && scroller->widget()->isAncestorOf(now))
            scroller->ensureWidgetVisible(now);
    });
    // A scroll bar takes room beside or below the content on each side that overflows.
    QSize size = wanted;
    if (wanted.height() > room.height())
        size.rwidth() += scroller->verticalScrollBar()->sizeHint().width();
    if (wanted.width() > room.width())
        size.rheight() += scroller->horizontalScrollBar()->sizeHint().height();
    window.resize(size.boundedTo(room));
    return true;
}

} // namespace

void KeepOnScreen(QWidget& window, QWidget* content)
{
    const QSize room = ScreenRoom(window);
    window.setMaximumSize(room);
    if (content && !Fits(window.minimumSizeHint(), room))
        ScrollContent(window, *content, room);
    const QSize least = window.minimumSize().expandedTo(window.minimumSizeHint());
    if (!Fits(least, room))
        window.setMinimumSize(least.boundedTo(room));
}

QRect PlaceOnScreen(const QRect& inside)
{
    const QRect outside = inside.marginsAdded(kWindowFrameMargins);
    QScreen* screen = nullptr;
    qint64 most = 0;
    for (QScreen* s : QApplication::screens()) {
        const QRect common = s->availableGeometry().intersected(outside);
        const qint64 area = qint64(common.width()) * common.height();
        if (!common.isEmpty() && area > most) {
            most = area;
            screen = s;
        }
    }
    if (!screen)
        screen = QApplication::primaryScreen();
    if (!screen)
        return inside;
    const QRect room = screen->availableGeometry().marginsRemoved(kWindowFrameMargins);
    QRect r(inside.topLeft(), inside.size().boundedTo(room.size()).expandedTo({1, 1}));
    if (r.right() > room.right())
        r.moveRight(room.right());
    if (r.bottom() > room.bottom())
        r.moveBottom(room.bottom());
    if (r.left() < room.left())
        r.moveLeft(room.left());
    if (r.top() < room.top())
        r.moveTop(room.top());
    return r;
}

QString BreakLongWords(const QString& text, const QFontMetrics& metrics, int width)
{
    constexpr QChar kBreak(0x200B); // zero width space: a line may break here
    const auto breaksAfter = [](QStringView cluster) {
        return cluster.size() == 1 && QStringView(u"./\\-_@:").contains(cluster.front());
    };
    QString shown;
    shown.reserve(text.size());
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = at;
        while (end < text.size() && !text[end].isSpace())
            ++end;
        const QString word = text.mid(at, end - at);
        if (metrics.horizontalAdvance(word) <= width) {
            shown += word;
        } else {
            // Break after a separator, and between two characters wherever a piece would still be
            // wider than `width`; never inside a character of several code units or with its marks.
            QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, word);
            int pieceWidth = 0;
            for (qsizetype from = 0, to = clusters.toNextBoundary(); to > 0;
                 from = to, to = clusters.toNextBoundary()) {
                const QStringView cluster = QStringView(word).mid(from, to - from);
                const int clusterWidth = metrics.horizontalAdvance(cluster.toString());
                if (pieceWidth > 0 && pieceWidth + clusterWidth > width) {
                    shown += kBreak;
                    pieceWidth = 0;
                }
                shown += cluster;
                pieceWidth += clusterWidth;
                if (breaksAfter(cluster) && to < word.size()) {
                    shown += kBreak;
                    pieceWidth = 0;
                }
            }
        }
        for (at = end; at < text.size() && text[at].isSpace(); ++at)
            shown += text[at];
    }
    return shown;
}
