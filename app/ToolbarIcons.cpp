/*
 * Draws the toolbar icons in code. Each icon is a painting routine written for a 32 by 32 square,
 * which Draw runs once per pixel size, collecting the pixmaps in one QIcon. Disc paints the round
 * background that the start, stop and about icons share, with their symbol drawn over it. Since a
 * routine runs several times on fresh painters, it must set its own pen and brush and keep no
 * state between runs.
 */
#include "app/ToolbarIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

#include <functional>

namespace {

// Paints the picture on a 32-unit square at each pixel size.
QIcon Draw(const std::function<void(QPainter&)>& paint) {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        // A new pixmap has undefined content, and the area outside the shapes is not painted
        // later.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // At 16 pixels the factor is 0.5, at 64 it is 2, so coordinates and pen widths scale
        // alike.
        p.scale(size / 32.0, size / 32.0);
        paint(p);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QLinearGradient Vertical(const QColor& top, const QColor& bottom) {
    QLinearGradient g(0, 0, 0, 32);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    return g;
}

void Disc(QPainter& p, const QColor& top, const QColor& bottom) {
    p.setPen(QPen(bottom.darker(140), 1.2));
    p.setBrush(Vertical(top, bottom));
    p.drawEllipse(QRectF(2.5, 2.5, 27, 27));
}

} // namespace

QIcon StartIcon() {
    return Draw([](QPainter& p) {
        Disc(p, QColor(0x7C, 0xD9, 0x6B), QColor(0x2E, 0x8B, 0x3A));
        QPainterPath play;
        // The corners' mean x is (12.5 + 23.5 + 12.5) / 3, about 16.2, which puts the triangle's
        // weight near the centre at 16.
        play.moveTo(12.5, 9);
        play.lineTo(23.5, 16);
        play.lineTo(12.5, 23);
        play.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPath(play);
    });
}

QIcon StopIcon() {
    return Draw([](QPainter& p) {
        Disc(p, QColor(0xF2, 0x7A, 0x6E), QColor(0xB0, 0x2A, 0x22));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(11, 11, 10, 10), 1.5, 1.5);
    });
}

QIcon SaveIcon() {
    return Draw([](QPainter& p) {
        // Later shapes cover earlier ones, so the body comes first and the label's lines last.
        p.setPen(QPen(QColor(0x1F, 0x4E, 0x8C), 1.2));
        p.setBrush(Vertical(QColor(0x6F, 0xA8, 0xE8), QColor(0x2F, 0x66, 0xB3)));
        QPainterPath body;
        body.moveTo(4, 4);
        body.lineTo(24, 4);
        body.lineTo(28, 8);
        body.lineTo(28, 28);
        body.lineTo(4, 28);
        body.closeSubpath();
        p.drawPath(body);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xEE, 0xF2, 0xF7));
        p.drawRect(QRectF(9, 4.6, 13, 8));
        p.setBrush(QColor(0x2F, 0x66, 0xB3));
        p.drawRect(QRectF(17, 6, 3, 5));
        p.setBrush(QColor(0xF8, 0xF8, 0xF8));
        p.drawRoundedRect(QRectF(8, 17, 16, 9), 1, 1);
        p.setPen(QPen(QColor(0xB8, 0xC4, 0xD2), 1));
        p.drawLine(QPointF(10.5, 20), QPointF(21.5, 20));
        p.drawLine(QPointF(10.5, 23), QPointF(21.5, 23));
    });
}

QIcon OptionsIcon() {
    return Draw([](QPainter& p) {
        QPainterPath gear;
        const QPointF c(16, 16);
        const int teeth = 8;
        // Even steps are teeth at radius 13.5, odd ones gaps at 10.5, each 22.5 degrees wide. Step
        // 0 runs from -11.25 to 11.25 degrees and step 1 starts at 11.25, so the line between them
        // is a tooth's straight side.
        for (int i = 0; i < teeth * 2; ++i) {
            const double a0 = (i - 0.5) * M_PI / teeth;
            const double a1 = (i + 0.5) * M_PI / teeth;
            const double r = i % 2 == 0 ? 13.5 : 10.5;
            const QPointF p0 = c + QPointF(r * qCos(a0), r * qSin(a0));
            const QPointF p1 = c + QPointF(r * qCos(a1), r * qSin(a1));
            if (i == 0)
                gear.moveTo(p0);
            else
                gear.lineTo(p0);
            gear.lineTo(p1);
        }
        gear.closeSubpath();
        // Cut out rather than painted over, so the background shows through the middle.
        QPainterPath hole;
        hole.addEllipse(c, 4.5, 4.5);
        p.setPen(QPen(QColor(0x4A, 0x4F, 0x57), 1.2));
        p.setBrush(Vertical(QColor(0xD5, 0xDA, 0xE1), QColor(0x83, 0x8B, 0x96)));
        p.drawPath(gear.subtracted(hole));
    });
}

QIcon AboutIcon() {
    return Draw([](QPainter& p) {
        Disc(p, QColor(0x8E, 0xC5, 0xF5), QColor(0x2B, 0x6C, 0xB5));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(14, 7.5, 4, 4));
        p.drawRoundedRect(QRectF(14, 13.5, 4, 11), 1, 1);
    });
}

QIcon InfoIcon() {
    return AboutIcon();
}
