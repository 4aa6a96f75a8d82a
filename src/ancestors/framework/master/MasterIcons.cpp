/*
 * Draws the 16-pixel toolbar pictures in code from a picture name, matched without regard to case.
 * toolIcon paints each picture onto a transparent pixmap with antialiasing off. It returns the
 * pixmap as an icon, or a null icon for a name it does not know, so a caller can keep the button's
 * text instead. Two helpers share the drawing: sheet draws the folded page under several pictures,
 * and letter draws a bold centred character. Nothing is cached, so every call paints a new pixmap.
 */
#include "ancestors/framework/master/MasterIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace brisel::master {

namespace {

// The side of every picture in pixels; all the coordinates below assume this 16-pixel grid.
constexpr int kSize = 16;

// A sheet of paper with a folded corner, the base of several pictures.
void sheet(QPainter &p, const QColor &fill)
{
    // Goes clockwise from the top left and cuts the corner from (10,1) to (13,4). The two lines
    // after the fill draw the fold.
    QPainterPath path;
    path.moveTo(3, 1);
    path.lineTo(10, 1);
    path.lineTo(13, 4);
    path.lineTo(13, 15);
    path.lineTo(3, 15);
    path.closeSubpath();
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(fill);
    p.drawPath(path);
    p.drawLine(10, 1, 10, 4);
    p.drawLine(10, 4, 13, 4);
}

// The font is one pixel shorter than the box, so the 10-pixel box used for "W" gives a 9-pixel
// letter. The bold font stays set on the painter afterwards.
void letter(QPainter &p, const QString &text, const QColor &color, const QRect &box)
{
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(box.height() - 1);
    p.setFont(font);
    p.setPen(color);
    p.drawText(box, Qt::AlignCenter, text);
}

} // namespace

QIcon toolIcon(const QString &name)
{
    const QString n = name.toLower();
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    // With antialiasing off, the one-pixel lines stay sharp at this size.
    p.setRenderHint(QPainter::Antialiasing, false);
    if (n == QLatin1String("correo")) {
        p.setPen(QColor(60, 60, 60));
        p.setBrush(QColor(255, 244, 200));
        p.drawRect(1, 3, 13, 9);
        p.drawLine(1, 3, 8, 9);
        p.drawLine(14, 3, 8, 9);
    } else if (n == QLatin1String("reportes") || n == QLatin1String("presentacion")) {
        sheet(p, Qt::white);
        p.setPen(QColor(40, 90, 170));
        // y takes the values 6, 8, 10 and 12, which draws four text lines on the sheet.
        for (int y = 6; y <= 12; y += 2)
            p.drawLine(5, y, 11, y);
        // The preview picture adds a magnifier over the lines: a 5-pixel ring at (7,7) with a
        // handle out to (14,14).
        if (n == QLatin1String("presentacion")) {
            p.setPen(QPen(QColor(30, 30, 30), 2));
            p.drawEllipse(7, 7, 5, 5);
            p.drawLine(12, 12, 14, 14);
        }
    } else if (n == QLatin1String("graficas")) {
        p.setPen(QColor(60, 60, 60));
        p.drawLine(1, 14, 14, 14);
        p.drawLine(1, 1, 1, 14);
        p.fillRect(3, 8, 3, 6, QColor(200, 60, 60));
        p.fillRect(7, 4, 3, 10, QColor(60, 140, 60));
        p.fillRect(11, 10, 3, 4, QColor(60, 90, 200));
    } else if (n == QLatin1String("word")) {
        sheet(p, QColor(225, 235, 255));
        letter(p, QStringLiteral("W"), QColor(30, 70, 160), QRect(3, 5, 10, 10));
    } else if (n == QLatin1String("sumatoria")) {
        // Capital sigma, drawn across the whole picture at 15 pixels.
        letter(p, QString(QChar(0x03A3)), QColor(30, 30, 30), QRect(0, 0, kSize, kSize));
    } else if (n == QLatin1String("calculadora")) {
        p.setPen(QColor(60, 60, 60));
        p.setBrush(QColor(210, 210, 210));
        p.drawRect(2, 1, 11, 14);
        p.fillRect(4, 3, 8, 3, QColor(170, 210, 170));
        // A 3×3 grid of 2-pixel keys three pixels apart: x is 4, 7 and 10, and y is 7, 10 and 13.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                p.fillRect(4 + c * 3, 7 + r * 3, 2, 2, QColor(60, 60, 60));
    } else if (n == QLatin1String("excel")) {
        p.setPen(QColor(30, 110, 60));
        p.setBrush(Qt::white);
        p.drawRect(1, 1, 13, 13);
        // i takes the values 4, 7, 10 and 13. That gives row lines at those y values and column
        // lines at x = i+1, which is 5, 8, 11 and 14. The band painted afterwards covers the top
        // three rows as a header.
        for (int i = 4; i < 14; i += 3) {
            p.drawLine(1, i, 14, i);
            p.drawLine(i + 1, 1, i + 1, 14);
        }
        p.fillRect(1, 1, 14, 3, QColor(30, 110, 60));
    } else if (n == QLatin1String("tbaccessexport")) {
        p.setPen(QColor(120, 30, 30));
        p.setBrush(QColor(190, 70, 70));
        p.drawRect(2, 3, 11, 10);
        p.setBrush(QColor(230, 120, 120));
        p.drawEllipse(2, 1, 11, 4);
        // Angles are in sixteenths of a degree. This draws the lower half of an ellipse at the
        // foot of the body, so the box reads as a cylinder.
        p.drawArc(2, 11, 11, 4, 180 * 16, 180 * 16);
    } else if (n == QLatin1String("printer")) {
        p.setPen(QColor(60, 60, 60));
        p.setBrush(Qt::white);
        p.drawRect(4, 1, 7, 5);
        p.setBrush(QColor(180, 180, 180));
        p.drawRect(1, 6, 13, 6);
        p.setBrush(Qt::white);
        p.drawRect(4, 10, 7, 5);
    } else if (n == QLatin1String("forma")) {
        p.setPen(QColor(60, 60, 60));
        p.setBrush(QColor(235, 235, 235));
        p.drawRect(1, 2, 13, 11);
        p.fillRect(2, 3, 12, 2, QColor(40, 90, 170));
        p.drawLine(3, 8, 12, 8);
        p.drawLine(3, 11, 9, 11);
    } else if (n == QLatin1String("copiar") || n == QLatin1String("pegar")) {
        // Two sheets for copy; a clipboard holding a sheet for paste.
        if (n == QLatin1String("copiar")) {
            p.setPen(QColor(60, 60, 60));
            p.setBrush(QColor(235, 235, 235));
            p.drawRect(1, 1, 8, 10);
            p.setBrush(Qt::white);
            p.drawRect(6, 5, 8, 10);
        } else {
            p.setPen(QColor(90, 60, 30));
            p.setBrush(QColor(200, 150, 90));
            p.drawRect(1, 2, 11, 13);
            p.fillRect(4, 1, 5, 3, QColor(120, 120, 120));
            p.setPen(QColor(60, 60, 60));
            p.setBrush(Qt::white);
            p.drawRect(6, 6, 8, 9);
        }
    } else {
        // An unknown name returns a null icon before any painting is finished; the painter ends
        // when it goes out of scope.
        return {};
    }
    // The painter is ended before the pixmap is handed to the icon, so the icon gets the finished
    // picture.
    p.end();
    return QIcon(pixmap);
}

} // namespace brisel::master
