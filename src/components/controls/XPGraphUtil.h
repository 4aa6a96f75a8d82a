#pragma once
// Drawing helpers of the flat-look controls: a banded gradient fill and the sizes of a rectangle.
#include <QColor>
#include <QRect>

class QPainter;

enum class TFillDirection { fdTopToBottom, fdBottomToTop, fdLeftToRight, fdRightToLeft };

/// Fills `rect` with `numberOfColors` bands going from `startColor` to `endColor` in `direction`
/// (from the end colour for the bottom-to-top and right-to-left directions). Fewer than two colours
/// fill it flat with the start colour; more colours than pixels are cut to one band per pixel; the
/// count is taken up to 255. Pixels left over when the size is not a multiple of the bands get the far
/// colour. Nothing is drawn outside `rect`.
void GradientFillRect(QPainter &canvas, const QRect &rect, const QColor &startColor, const QColor &endColor, TFillDirection direction,
                      int numberOfColors);
/// Kept for the callers of the older routine; it draws nothing.
void GradientVertLine(QPainter &canvas, int x, int y1, int y2, const QColor &startColor, const QColor &endColor, TFillDirection direction,
                      int numberOfColors);

inline int HeightOf(const QRect &r) { return r.height(); }
inline int WidthOf(const QRect &r) { return r.width(); }

/// The accelerator of a caption: the upper-cased character after its first "&", or a null character.
QChar xpHotKey(const QString &caption);
/// The caption as painted: without its first "&".
QString xpDisplayCaption(const QString &caption);
/// Index in the painted caption of the accelerator character; -1 when there is none.
int xpHotKeyIndex(const QString &caption);
