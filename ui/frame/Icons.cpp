#include "ui/frame/Icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

namespace ui_icons {

namespace {

const QColor kInk(32, 32, 32);
const QColor kPaper(250, 250, 240);
const QColor kBlue(40, 80, 200);
const QColor kGreen(30, 150, 50);
const QColor kRed(200, 40, 40);
const QColor kYellow(240, 200, 40);

QPixmap Blank(int w, int h)
{
    QPixmap p(w, h);
    p.fill(Qt::transparent);
    return p;
}

void Page(QPainter& g, int x, int y, int w, int h)
{
    g.setPen(kInk);
    g.setBrush(kPaper);
    g.drawRect(x, y, w, h);
    g.setPen(QColor(150, 150, 150));
    for (int ly = y + 3; ly < y + h - 1; ly += 3)
        g.drawLine(x + 2, ly, x + w - 2, ly);
}

void Arrow(QPainter& g, const QColor& c, bool right, int y)
{
    g.setPen(Qt::NoPen);
    g.setBrush(c);
    QPolygon poly;
    if (right)
        poly << QPoint(3, y - 4) << QPoint(12, y) << QPoint(3, y + 4);
    else
        poly << QPoint(12, y - 4) << QPoint(3, y) << QPoint(12, y + 4);
    g.drawPolygon(poly);
}

void Magnifier(QPainter& g, const QColor& c)
{
    g.setPen(QPen(c, 2));
    g.setBrush(Qt::NoBrush);
    g.drawEllipse(2, 2, 8, 8);
    g.drawLine(9, 9, 14, 14);
}

void Envelope(QPainter& g)
{
    g.setPen(kInk);
    g.setBrush(kPaper);
    g.drawRect(1, 3, 13, 9);
    g.drawLine(1, 3, 7, 8);
    g.drawLine(14, 3, 8, 8);
}

void Folder(QPainter& g, const QColor& c)
{
    g.setPen(kInk);
    g.setBrush(c);
    g.drawRect(1, 3, 13, 8);
    g.drawRect(1, 2, 5, 1);
}

void Dot(QPainter& g, const QColor& c, int x, int y, int r)
{
    g.setPen(kInk);
    g.setBrush(c);
    g.drawEllipse(QPoint(x, y), r, r);
}

} // namespace

// Slot order: Save As, Print, Copy, Start, Stop, Search Now!, Wizard, Create, Delete, Properties,
// Reply By Mail, Reply By News, Next Article, Previous Article, Stop Getting Article, Help Index.
QPixmap ToolbarImage(int index)
{
    QPixmap p = Blank(16, 15);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing, false);
    switch (index) {
    case 0: // save as: a disk
        g.setPen(kInk);
        g.setBrush(kBlue);
        g.drawRect(1, 1, 13, 12);
        g.setBrush(kPaper);
        g.drawRect(4, 1, 7, 5);
        g.drawRect(3, 8, 9, 5);
        break;
    case 1: // print: a printer
        Page(g, 4, 1, 7, 5);
        g.setPen(kInk);
        g.setBrush(QColor(160, 160, 160));
        g.drawRect(1, 6, 13, 6);
        g.setBrush(kGreen);
        g.drawRect(11, 8, 1, 1);
        break;
    case 2: // copy: two pages
        Page(g, 1, 1, 8, 10);
        Page(g, 6, 4, 8, 10);
        break;
    case 3: // start: green triangle
        Arrow(g, kGreen, true, 7);
        break;
    case 4: // stop: red square
        g.setPen(kInk);
        g.setBrush(kRed);
        g.drawRect(3, 3, 9, 9);
        break;
    case 5: // search now: magnifier with a flash
        Magnifier(g, kInk);
        g.setPen(QPen(kYellow, 2));
        g.drawLine(12, 1, 14, 4);
        break;
    case 6: // wizard: a wand with a star
        g.setPen(QPen(kInk, 2));
        g.drawLine(2, 13, 10, 5);
        Dot(g, kYellow, 12, 3, 2);
        break;
    case 7: // create: a page with a plus
        Page(g, 1, 1, 10, 12);
        g.setPen(QPen(kGreen, 2));
        g.drawLine(12, 6, 12, 13);
        g.drawLine(9, 10, 15, 10);
        break;
    case 8: // delete: a red cross
        g.setPen(QPen(kRed, 2));
        g.drawLine(3, 3, 12, 12);
        g.drawLine(12, 3, 3, 12);
        break;
    case 9: // properties: a page with a hand-drawn tick
        Page(g, 2, 1, 11, 13);
        g.setPen(QPen(kBlue, 2));
        g.drawLine(4, 8, 7, 11);
        g.drawLine(7, 11, 12, 4);
        break;
    case 10: // reply by mail
        Envelope(g);
        break;
    case 11: // reply by news: a speech balloon
        g.setPen(kInk);
        g.setBrush(kPaper);
        g.drawEllipse(1, 1, 13, 9);
        g.drawLine(4, 9, 3, 13);
        break;
    case 12: // next article
        Arrow(g, kBlue, true, 7);
        break;
    case 13: // previous article
        Arrow(g, kBlue, false, 7);
        break;
    case 14: // stop getting article: a page with a red bar
        Page(g, 1, 1, 10, 12);
        g.setPen(QPen(kRed, 2));
        g.drawLine(5, 13, 14, 4);
        break;
    default: // help index: a question mark on a book
        g.setPen(kInk);
        g.setBrush(kYellow);
        g.drawRect(2, 1, 11, 12);
        g.drawText(QRect(2, 1, 11, 12), Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    return p;
}

// Roles: 0 root, 1 event log, 2 feedback, 3 web-search set, 4 news-server set, 5 servers folder,
// 6 news server, 7 searches folder, 8 searching, 9 stopped, 10 stopped with new results,
// 11 AutoSearch waiting, 12 AutoSearch waiting with new results, 13 unused.
QPixmap TreeImage(int index)
{
    QPixmap p = Blank(16, 13);
    QPainter g(&p);
    switch (index) {
    case 0: // root: a quill over a page
        Page(g, 1, 1, 10, 11);
        g.setPen(QPen(kBlue, 2));
        g.drawLine(6, 10, 14, 1);
        break;
    case 1: // event log: a list
        Page(g, 2, 0, 11, 12);
        g.setPen(kRed);
        g.drawLine(4, 3, 5, 3);
        g.drawLine(4, 6, 5, 6);
        break;
    case 2: // feedback
        Envelope(g);
        break;
    case 3: // web-search set: a globe
        Dot(g, QColor(80, 160, 230), 7, 6, 5);
        g.setPen(kGreen);
        g.drawLine(4, 4, 8, 8);
        break;
    case 4: // news-server set: a server box
        g.setPen(kInk);
        g.setBrush(QColor(180, 180, 190));
        g.drawRect(3, 0, 9, 12);
        g.setPen(kGreen);
        g.drawLine(5, 3, 9, 3);
        break;
    case 5: // servers folder
        Folder(g, QColor(180, 180, 190));
        break;
    case 6: // one server
        g.setPen(kInk);
        g.setBrush(QColor(180, 180, 190));
        g.drawRect(4, 1, 7, 10);
        break;
    case 7: // searches folder
        Folder(g, kYellow);
        break;
    case 8: // searching
        Magnifier(g, kGreen);
        break;
    case 9: // stopped
        Magnifier(g, QColor(120, 120, 120));
        break;
    case 10: // stopped, new results
        Magnifier(g, QColor(120, 120, 120));
        Dot(g, kRed, 13, 3, 2);
        break;
    case 11: // AutoSearch waiting: a clock
        Dot(g, kPaper, 7, 6, 5);
        g.drawLine(7, 6, 7, 3);
        g.drawLine(7, 6, 10, 6);
        break;
    case 12: // AutoSearch waiting, new results
        Dot(g, kPaper, 7, 6, 5);
        g.drawLine(7, 6, 7, 3);
        g.drawLine(7, 6, 10, 6);
        Dot(g, kRed, 13, 3, 2);
        break;
    default:
        break;
    }
    return p;
}

namespace {

QIcon PaintWindowIcon(bool newHits)
{
    QPixmap p = Blank(32, 32);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(kInk, 1));
    g.setBrush(kPaper);
    g.drawRect(4, 3, 20, 26);
    g.setPen(QPen(kBlue, 3));
    g.drawLine(12, 24, 29, 3);
    if (newHits) {
        g.setPen(kInk);
        g.setBrush(kRed);
        g.drawEllipse(18, 18, 12, 12);
    }
    return QIcon(p);
}

} // namespace

const QIcon& TreeIcon(int index)
{
    static QIcon icons[kTreeImageCount];
    if (index < 0 || index >= kTreeImageCount)
        index = kTreeImageCount - 1; // the unused slot, blank
    QIcon& icon = icons[index];
    if (icon.isNull())
        icon = QIcon(TreeImage(index));
    return icon;
}

const QIcon& WindowIcon(bool newHits)
{
    static const QIcon icons[2] = {PaintWindowIcon(false), PaintWindowIcon(true)};
    return icons[newHits ? 1 : 0];
}

QPixmap GroupImage(int index)
{
    QPixmap p = Blank(16, 16);
    QPainter g(&p);
    Page(g, 2, 1, 10, 13);
    if (index == 1) {
        g.setPen(QPen(kGreen, 2));
        g.drawLine(6, 10, 9, 13);
        g.drawLine(9, 13, 15, 5);
    }
    return p;
}

QPixmap GroupAddImage()
{
    QPixmap p = Blank(16, 16);
    QPainter g(&p);
    Arrow(g, kGreen, true, 8);
    return p;
}

QPixmap GroupDeleteImage()
{
    QPixmap p = Blank(16, 16);
    QPainter g(&p);
    Arrow(g, kRed, false, 8);
    return p;
}

} // namespace ui_icons
