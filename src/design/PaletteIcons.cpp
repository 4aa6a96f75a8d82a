/*
 * Draws the palette icons with QPainter at run time. Each public function passes a lambda to
 * drawn, which renders it into transparent 16, 24 and 32 pixel pixmaps of one QIcon; magnifier is
 * a piece shared by the two lookup icons. Coordinates are in a 24-unit square.
 */
#include "design/PaletteIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace brisel::design::icons {

namespace {

// Each picture is drawn once in a 24-unit square and scaled to every size the palette asks for.
template <typename Draw>
QIcon drawn(Draw draw)
{
    QIcon icon;
    // The 24-unit drawing is scaled for each size: 16 gives a factor of 16/24 = 0.667, so the
    // point (12, 12) lands at (8, 8); 32 gives 1.333.
    for (int size : {16, 24, 32}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 24.0, size / 24.0);
        draw(p);
        // Painting ends before the pixmap is handed to the icon, so the icon stores the finished
        // picture.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

// The lens has a radius of 4.5 around centre; the handle starts 3.4 units along each axis, about
// 4.8 from centre and just past the rim, and runs down and to the right.
void magnifier(QPainter &p, QPointF centre)
{
    p.setPen(QPen(QColor(40, 40, 40), 1.6));
    p.setBrush(QColor(190, 225, 250, 220));
    p.drawEllipse(centre, 4.5, 4.5);
    p.setPen(QPen(QColor(90, 60, 20), 2.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre + QPointF(3.4, 3.4), centre + QPointF(7.5, 7.5));
}

} // namespace

QIcon adjButton()
{
    return drawn([](QPainter &p) {
        // Straight legs alternate with half-turn arcs (sweep -180, which is clockwise in Qt's
        // angles); arcTo first draws a line from the current point to the start of its arc.
        QPainterPath clip;
        clip.moveTo(15, 7);
        clip.lineTo(15, 17);
        clip.arcTo(QRectF(8, 13, 7, 7), 0, -180);
        clip.lineTo(8, 5);
        clip.arcTo(QRectF(8, 1.5, 9, 7), 180, -180);
        clip.lineTo(17, 19);
        clip.arcTo(QRectF(5.5, 13.5, 11.5, 9), 0, -180);
        clip.lineTo(5.5, 8);
        p.setPen(QPen(QColor(70, 80, 110), 1.6, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(clip);
    });
}

QIcon bNivel()
{
    return drawn([](QPainter &p) {
        // The lines come first so that the boxes drawn after them cover their ends: a stem runs
        // from the top box to a bar at y 12, which drops at x 5 and x 19 to the centres of the
        // lower boxes.
        p.setPen(QPen(QColor(30, 70, 30), 1.2));
        p.drawLine(QPointF(12, 8), QPointF(12, 12));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        p.drawLine(QPointF(5, 12), QPointF(5, 15));
        p.drawLine(QPointF(19, 12), QPointF(19, 15));
        p.setBrush(QColor(220, 170, 40));
        p.drawRoundedRect(QRectF(8, 2, 8, 6), 1.5, 1.5);
        p.setBrush(QColor(70, 160, 90));
        p.drawRoundedRect(QRectF(1, 15, 8, 6), 1.5, 1.5);
        p.drawRoundedRect(QRectF(15, 15, 8, 6), 1.5, 1.5);
    });
}

QIcon bNotas()
{
    return drawn([](QPainter &p) {
        QPolygonF sheet{{4, 2}, {15, 2}, {20, 7}, {20, 22}, {4, 22}};
        p.setPen(QPen(QColor(120, 100, 20), 1.2));
        p.setBrush(QColor(255, 236, 130));
        p.drawPolygon(sheet);
        p.setBrush(QColor(230, 200, 80));
        p.drawPolygon(QPolygonF{{15, 2}, {15, 7}, {20, 7}});
        p.setPen(QPen(QColor(150, 120, 40), 1));
        // Lines are drawn at y 11, 14 and 17; y 20 exceeds 19 and ends the loop.
        for (qreal y = 11; y <= 19; y += 3)
            p.drawLine(QPointF(7, y), QPointF(17, y));
    });
}

QIcon bPField()
{
    return drawn([](QPainter &p) {
        p.setPen(QPen(QColor(30, 50, 120), 1.6));
        for (qreal y = 4; y <= 16; y += 4)
            p.drawLine(QPointF(2, y), QPointF(11, y));
        magnifier(p, QPointF(13, 11));
    });
}

QIcon bPQuery()
{
    return drawn([](QPainter &p) {
        p.setPen(QPen(QColor(30, 50, 120), 1.2));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 1.5, 14, 13));
        p.drawLine(QPointF(1.5, 6), QPointF(15.5, 6));
        p.drawLine(QPointF(1.5, 10), QPointF(15.5, 10));
        p.drawLine(QPointF(8.5, 1.5), QPointF(8.5, 14.5));
        magnifier(p, QPointF(14, 13));
    });
}

QIcon bsDbQbe()
{
    return drawn([](QPainter &p) {
        p.setPen(QPen(QColor(90, 90, 90), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 9.5, 17, 12));
        // Dividers at y 13.5 and 17.5 make three rows; 21.5 is the box's bottom edge and stops the
        // loop.
        for (qreal y = 13.5; y < 21; y += 4)
            p.drawLine(QPointF(1.5, y), QPointF(18.5, y));
        p.setPen(QPen(QColor(20, 80, 150), 1.2));
        p.setBrush(QColor(90, 160, 230));
        p.drawPolygon(QPolygonF{{8, 1.5}, {23, 1.5}, {17.5, 9}, {17.5, 16}, {13.5, 18}, {13.5, 9}});
    });
}

QIcon bsDivPol()
{
    return drawn([](QPainter &p) {
        p.setPen(QPen(QColor(60, 110, 60), 1));
        p.setBrush(QColor(200, 230, 190));
        p.drawPolygon(QPolygonF{{1, 16}, {8, 13}, {16, 16}, {23, 13}, {23, 22}, {16, 23}, {8, 21}, {1, 23}});
        QPainterPath pin;
        pin.moveTo(12, 19);
        pin.cubicTo(8, 13, 6, 10, 6, 7.5);
        // The arc starts at angle 180, the left point (6, 7.5), and sweeps clockwise over the top
        // to (18, 7.5), so the head is a half circle around the white dot.
        pin.arcTo(QRectF(6, 1.5, 12, 12), 180, -180);
        pin.cubicTo(18, 10, 16, 13, 12, 19);
        p.setPen(QPen(QColor(130, 20, 20), 1.2));
        p.setBrush(QColor(220, 50, 50));
        p.drawPath(pin);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(12, 7.5), 2.2, 2.2);
    });
}

QIcon bsFecha()
{
    return drawn([](QPainter &p) {
        p.setPen(QPen(QColor(70, 70, 70), 1));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(2.5, 3.5, 19, 18), 1.5, 1.5);
        // The band sits half a unit inside the border (x 3 to 21 against 2.5 to 21.5), which
        // leaves the outline visible.
        p.fillRect(QRectF(3, 4, 18, 5), QColor(200, 60, 50));
        p.setPen(QPen(QColor(70, 70, 70), 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(7, 2), QPointF(7, 5.5));
        p.drawLine(QPointF(17, 2), QPointF(17, 5.5));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(90, 90, 90));
        // Twelve day squares with no outline: x at 5, 9, 13 and 17, and y at 11, 14.5 and 18.
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 4; ++col)
                p.drawRect(QRectF(5 + col * 4, 11 + row * 3.5, 2, 2));
        }
    });
}

QIcon bsHora()
{
    return drawn([](QPainter &p) {
        p.setPen(QPen(QColor(40, 60, 110), 1.8));
        p.setBrush(QColor(240, 245, 255));
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p.setPen(QPen(QColor(40, 60, 110), 1));
        for (int h = 0; h < 12; ++h) {
            // save and restore keep each tick's translate and rotate from accumulating; tick h is
            // turned h * 30 degrees, so the twelve ticks span the whole circle.
            p.save();
            p.translate(12, 12);
            p.rotate(h * 30);
            p.drawLine(QPointF(0, -8.5), QPointF(0, -7));
            p.restore();
        }
        p.setPen(QPen(QColor(20, 20, 20), 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12, 12), QPointF(12, 6));
        p.drawLine(QPointF(12, 12), QPointF(16, 14));
    });
}

} // namespace brisel::design::icons
