/*
 * Draws the navigator's glyphs at run time instead of loading images: each shape is laid out on a
 * 25-unit square and scaled to the pixel size asked for. navigatorGlyph is the core; it takes the
 * shape from drawShape and the colour from glyphColor, or draws an engraved grey-and-white pair
 * for the disabled form. navigatorBitmap finds the button whose "dbn_" name matches and puts its
 * normal and disabled glyphs side by side. navigatorIcon gathers both forms at several sizes. Only
 * buttons 0 to 9 have glyphs.
 */
#include "components/controls/BNavegadorGlyphs.h"

#include "components/controls/BNavegador.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>

namespace brisel {

namespace {

constexpr int kGlyphButtons = 10; // the apply-updates and cancel-updates buttons have none
constexpr double kUnit = 25.0;    // shapes are drawn on a 25-unit square

// The shape of a button in 25 units, filled (arrows, plus, minus, pencil) or stroked (the rest).
void drawShape(QPainter &p, int button, const QColor &color)
{
    const QBrush brush(color);
    QPen stroke(color, 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // Both fill helpers clear the pen so filled shapes get no outline; the stroked cases set their
    // own pen and brush.
    auto triangle = [&](QPointF a, QPointF b, QPointF c) {
        p.setPen(Qt::NoPen);
        p.setBrush(brush);
        p.drawPolygon(QPolygonF({a, b, c}));
    };
    auto rect = [&](double x, double y, double w, double h) {
        p.setPen(Qt::NoPen);
        p.setBrush(brush);
        p.drawRect(QRectF(x, y, w, h));
    };
    // The case numbers are the TNavigateBtn indexes (0 = nbFirst … 9 = nbRefresh); any other
    // number draws nothing.
    switch (button) {
    case 0: // first
        rect(6, 7, 2.5, 11);
        triangle({18, 7}, {18, 18}, {9.5, 12.5});
        break;
    case 1: // prior
        triangle({16, 7}, {16, 18}, {8, 12.5});
        break;
    case 2: // next
        triangle({9, 7}, {9, 18}, {17, 12.5});
        break;
    case 3: // last
        triangle({7, 7}, {7, 18}, {15.5, 12.5});
        rect(16.5, 7, 2.5, 11);
        break;
    case 4: // insert
        rect(11, 5.5, 3, 14);
        rect(5.5, 11, 14, 3);
        break;
    case 5: // delete
        rect(5.5, 11, 14, 3);
        break;
    case 6: { // edit: a pencil
        p.setPen(Qt::NoPen);
        p.setBrush(brush);
        p.drawPolygon(QPolygonF({{8.5, 14}, {15.5, 7}, {18.5, 10}, {11.5, 17}}));
        p.drawPolygon(QPolygonF({{7.5, 15}, {10.5, 18}, {6, 19.5}}));
        p.drawPolygon(QPolygonF({{16.5, 6}, {18, 4.5}, {21, 7.5}, {19.5, 9}}));
        break;
    }
    case 7: // post: a check mark
        p.setPen(stroke);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({{6, 13}, {10.5, 17.5}, {19, 7.5}}));
        break;
    case 8: // cancel: a cross
        p.setPen(stroke);
        p.drawLine(QPointF(7.5, 7.5), QPointF(17.5, 17.5));
        p.drawLine(QPointF(17.5, 7.5), QPointF(7.5, 17.5));
        break;
    case 9: { // refresh: a circular arrow
        stroke.setWidthF(2.5);
        p.setPen(stroke);
        p.setBrush(Qt::NoBrush);
        const QRectF circle(6.5, 6.5, 12, 12);
        // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock: the
        // arc starts at 60° and sweeps 280° to 340°, leaving an 80° gap.
        p.drawArc(circle, 60 * 16, 280 * 16);
        const double a = 60.0 * M_PI / 180.0;
        // The arrowhead sits at the arc's 60° start on the radius-6 circle centred at (12.5,
        // 12.5). Y is subtracted because screen y grows downward, giving about (15.5, 7.3).
        const QPointF end(12.5 + 6 * std::cos(a), 12.5 - 6 * std::sin(a));
        triangle(end + QPointF(-3.5, -2.5), end + QPointF(2.5, -3.0), end + QPointF(0.5, 3.0));
        break;
    }
    default:
        break;
    }
}

// Moving buttons navy; adding and posting green; deleting and cancelling red; editing ochre;
// refreshing blue.
QColor glyphColor(int button)
{
    switch (button) {
    case 4: case 7: return QColor(0x2E, 0x8B, 0x3A);
    case 5: case 8: return QColor(0xC0, 0x39, 0x2B);
    case 6: return QColor(0xB0, 0x6A, 0x10);
    case 9: return QColor(0x1F, 0x6F, 0xB5);
    default: return QColor(0x1F, 0x3E, 0x7A);
    }
}

} // namespace

QPixmap navigatorGlyph(int button, int size, bool enabled)
{
    // Buttons outside 0..9 and non-positive sizes give a null pixmap.
    if (button < 0 || button >= kGlyphButtons || size <= 0)
        return {};
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 25-unit drawing onto the pixmap, e.g. size 16 scales by 0.64.
    p.scale(size / kUnit, size / kUnit);
    if (enabled) {
        drawShape(p, button, glyphColor(button));
    } else {
        // engraved: a light copy one unit down and right under a grey one
        p.save();
        // The white copy is drawn first and shifted; save/restore keeps that shift off the grey
        // copy, which then covers all but its lower-right edge.
        p.translate(1, 1);
        drawShape(p, button, QColor(255, 255, 255));
        p.restore();
        drawShape(p, button, QColor(0x9A, 0x9A, 0x9A));
    }
    return pm;
}

QPixmap navigatorBitmap(const QString &resourceName)
{
    for (int i = 0; i < kGlyphButtons; ++i) {
        // The names are compared without regard to case, and only the first ten names are tried,
        // so the two update buttons fall through to the null result.
        if (resourceName.compare(QStringLiteral("dbn_") + BtnNombreOpcion[i], Qt::CaseInsensitive) != 0)
            continue;
        QPixmap pm(50, 25);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.drawPixmap(0, 0, navigatorGlyph(i, 25, true));
        p.drawPixmap(25, 0, navigatorGlyph(i, 25, false));
        return pm;
    }
    return {};
}

// The same ten-glyph bound as navigatorGlyph: other buttons get an empty icon.
QIcon navigatorIcon(int button)
{
    if (button < 0 || button >= kGlyphButtons)
        return {};
    QIcon icon;
    // Each size is added in both Normal and Disabled modes, so QIcon can pick the nearest size for
    // either state.
    for (int size : {14, 16, 20, 25}) {
        icon.addPixmap(navigatorGlyph(button, size, true), QIcon::Normal);
        icon.addPixmap(navigatorGlyph(button, size, false), QIcon::Disabled);
    }
    return icon;
}

} // namespace brisel
