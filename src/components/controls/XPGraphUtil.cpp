/*
 * Paints a banded gradient and finds the accelerator in captions marked with "&" for the flat-look
 * controls. GradientFillRect splits the fill axis into equal bands whose colours step linearly
 * between the two ends, using mulDiv for the integer rounding. The three caption helpers all key
 * on the first "&", so the index, the character and the painted text agree with each other.
 */
#include "components/controls/XPGraphUtil.h"

#include <QPainter>
#include <cmath>

namespace {

// Multiply then divide, rounded to the nearest integer with halves away from zero.
int mulDiv(int a, int b, int c)
{
    // The product is taken in 64 bits so that large operands do not overflow int. For example,
    // mulDiv(1, -49, 2) is -24.5 and gives -25.
    return int(std::llround(double(qint64(a) * b) / c));
}

} // namespace

void GradientFillRect(QPainter &canvas, const QRect &rect, const QColor &startColor, const QColor &endColor, TFillDirection direction,
                      int numberOfColors)
{
    if (rect.isEmpty())
        return;
    // The count travels as one byte in the suite; a larger count is taken at its largest value
    // rather than wrapping round to a handful of bands.
    const int colours = qBound(0, numberOfColors, 255);
    if (colours < 2) {
        canvas.fillRect(rect, startColor);
        return;
    }
    const bool forward = direction == TFillDirection::fdTopToBottom || direction == TFillDirection::fdLeftToRight;
    const bool vertical = direction == TFillDirection::fdTopToBottom || direction == TFillDirection::fdBottomToTop;
    const QColor base = forward ? startColor : endColor;
    const QColor far = forward ? endColor : startColor;
    const int dr = forward ? endColor.red() - startColor.red() : startColor.red() - endColor.red();
    const int dg = forward ? endColor.green() - startColor.green() : startColor.green() - endColor.green();
    const int db = forward ? endColor.blue() - startColor.blue() : startColor.blue() - endColor.blue();

    const int size = vertical ? rect.height() : rect.width();
    // n is at least 2 and at most the pixel size, so each band gets at least one pixel. A size of
    // 1 leaves band at 0, and the fill stops.
    const int n = qMax(2, qMin(colours, size));
    const int band = size / n;
    if (band == 0)
        return;
    canvas.save();
    canvas.setPen(Qt::NoPen);
    // Source mode makes each band replace the pixels under it instead of blending with them.
    canvas.setCompositionMode(QPainter::CompositionMode_Source);
    // Band i gets base + i·d/(n-1), so band 0 is the base colour and band n-1 the far colour. For
    // a size of 25 and 8 colours the bands are 3 pixels each, and the 1 pixel left over is filled
    // after the loop.
    for (int i = 0; i < n; ++i) {
        const QColor c((base.red() + mulDiv(i, dr, n - 1)) & 0xFF, (base.green() + mulDiv(i, dg, n - 1)) & 0xFF,
                       (base.blue() + mulDiv(i, db, n - 1)) & 0xFF);
        const QRect slice = vertical ? QRect(rect.left(), rect.top() + i * band, rect.width(), band)
                                     : QRect(rect.left() + i * band, rect.top(), band, rect.height());
        canvas.fillRect(slice, c);
    }
    const int rest = size - n * band;
    if (rest > 0) {
        const QRect strip = vertical ? QRect(rect.left(), rect.top() + n * band, rect.width(), rest)
                                     : QRect(rect.left() + n * band, rect.top(), rest, rect.height());
        canvas.fillRect(strip, far);
    }
    canvas.restore();
}

void GradientVertLine(QPainter &, int, int, int, const QColor &, const QColor &, TFillDirection, int)
{
}

int xpHotKeyIndex(const QString &caption)
{
    const qsizetype amp = caption.indexOf(QLatin1Char('&'));
    // A "&" as the last character has nothing to mark, so it gives -1.
    if (amp < 0 || amp + 1 >= caption.size())
        return -1;
    // Removing the "&" moves the next character into its place, so the index of "&" in the caption
    // equals the accelerator's index in the painted caption. "&Save" gives 0, which is the 'S' of
    // "Save".
    return int(amp);
}

QChar xpHotKey(const QString &caption)
{
    const int i = xpHotKeyIndex(caption);
    return i < 0 ? QChar() : caption.at(i + 1).toUpper();
}

QString xpDisplayCaption(const QString &caption)
{
    QString s = caption;
    const qsizetype amp = s.indexOf(QLatin1Char('&'));
    if (amp >= 0)
        s.remove(amp, 1);
    return s;
}
