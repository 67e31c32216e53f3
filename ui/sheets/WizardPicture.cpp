/*
 * Paints the wizard picture once with QPainter: a vertical gradient, faint rings, three tilted
 * news pages, a magnifying glass and a quill. WizardPicture caches the result, and
 * MakeWizardPictureLabel shows it at a fixed size.
 */
#include "ui/sheets/WizardPicture.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

// One news page, tilted by `angle` degrees about its centre: a headline bar and text lines.
void NewsPage(QPainter& g, QPointF centre, double angle, const QColor& paper)
{
    g.save();
    g.translate(centre);
    g.rotate(angle);
    // The sheet is 76 by 104 and centred on the origin, so the rotation turns it about its centre.
    const QRectF sheet(-38, -52, 76, 104);
    g.setPen(QPen(QColor(40, 50, 70), 1));
    g.setBrush(paper);
    g.drawRect(sheet);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(60, 70, 90));
    g.drawRect(QRectF(-32, -46, 64, 8)); // headline
    g.setBrush(QColor(150, 155, 165));
    // y runs -32, -26 … 40: 13 lines. Those where y is divisible by 4 (-32, -20, -8 …) are 64
    // wide, the rest 50. Each line is split into two columns, each half the width less 3; a
    // 64-wide line spans -32 to -3 and 3 to 32, matching the headline.
    for (double y = -32; y < 46; y += 6) {
        const double width = (static_cast<int>(y) % 4 == 0) ? 64 : 50;
        g.drawRect(QRectF(-32, y, width / 2 - 3, 2));
        g.drawRect(QRectF(3, y, width / 2 - 3, 2));
    }
    g.restore();
}

QPixmap Draw()
{
    QPixmap picture(kWizardPictureWidth, kWizardPictureHeight);
    QPainter g(&picture);
    g.setRenderHint(QPainter::Antialiasing);

    // The gradient runs top to bottom over the full height.
    QLinearGradient sky(0, 0, 0, kWizardPictureHeight);
    sky.setColorAt(0, QColor(18, 44, 92));
    sky.setColorAt(1, QColor(22, 120, 128));
    g.fillRect(picture.rect(), sky);

    // Faint circles of "signal" behind the pages.
    g.setPen(QPen(QColor(255, 255, 255, 40), 2));
    g.setBrush(Qt::NoBrush);
    // Five rings of radius 20 to 100 share one centre; the larger ones are clipped by the
    // picture's edges.
    for (int r = 20; r <= 100; r += 20)
        g.drawEllipse(QPointF(64, 60), r, r);

    // The pages are drawn back to front, so the palest, highest one ends on top.
    NewsPage(g, QPointF(58, 150), -12, QColor(226, 230, 236));
    NewsPage(g, QPointF(70, 140), 6, QColor(240, 242, 246));
    NewsPage(g, QPointF(62, 128), -2, QColor(252, 252, 250));

    // The magnifying glass over the top page.
    const QPointF lens(78, 104);
    QRadialGradient glass(lens, 24);
    glass.setColorAt(0, QColor(255, 255, 255, 70));
    glass.setColorAt(1, QColor(170, 210, 255, 120));
    g.setBrush(glass);
    g.setPen(QPen(QColor(205, 160, 60), 5));
    g.drawEllipse(lens, 22, 22);
    g.setPen(QPen(QColor(90, 50, 20), 8, Qt::SolidLine, Qt::RoundCap));
    // The handle leaves the rim at 45 degrees, from (95,121) to (116,142).
    g.drawLine(lens + QPointF(17, 17), lens + QPointF(38, 38));

    // A quill in the corner.
    QPainterPath feather;
    feather.moveTo(20, 226);
    feather.cubicTo(30, 200, 50, 190, 62, 170);
    feather.cubicTo(52, 196, 40, 210, 20, 226);
    g.setPen(QPen(QColor(240, 240, 240), 1));
    g.setBrush(QColor(250, 250, 250, 220));
    g.drawPath(feather);
    g.setPen(QPen(QColor(200, 200, 200), 1.5));
    g.drawLine(QPointF(16, 232), QPointF(58, 176));
    return picture;
}

} // namespace

const QPixmap& WizardPicture()
{
    // The static is initialised on the first call only. That call must come after the Qt
    // application exists, as a QPixmap needs it.
    static const QPixmap picture = Draw();
    return picture;
}

QLabel* MakeWizardPictureLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("WizardPicture"));
    label->setPixmap(WizardPicture());
    label->setFixedSize(kWizardPictureWidth, kWizardPictureHeight);
    return label;
}
