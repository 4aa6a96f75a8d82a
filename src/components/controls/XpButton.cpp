/*
 * Implements the flat-look push button: mouse, key and shortcut input all end in FOnButtonClick,
 * which emits clicked and then ends the dialog when ModalResult is non-zero. m_downed links a
 * press to its release, m_active follows the mouse over the button and m_focused the keyboard
 * focus. paintEvent reads all three to choose the face, the one-pixel press shift, the orange
 * frame and the focus outline. regrabDialogKeys grabs the dialog keys as window shortcuts whenever
 * Default or Cancel changes; those keys and the accelerator arrive as Shortcut events.
 */
#include "components/controls/XpButton.h"

#include "components/controls/XPGraphUtil.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QShortcutEvent>
#include <QStyleOptionFocusRect>

namespace {

// Outline shapes are given as left, top, right, bottom with the right and bottom edges outside, as
// the look was first drawn; Qt's outlines include their far edge, hence the - 1.
QRect outline(int l, int t, int r, int b)
{
    // outline(0, 0, 75, 25) gives QRect(0, 0, 74, 24), whose painted outline covers pixels 0 to 74
    // across and 0 to 24 down.
    return QRect(l, t, r - l - 1, b - t - 1);
}

void roundRect(QPainter &p, int l, int t, int r, int b, int corner)
{
    // The corner value is halved to give the x and y radii.
    p.drawRoundedRect(outline(l, t, r, b), corner / 2.0, corner / 2.0);
}

QPixmap transparentMagenta(const QPixmap &pm)
{
    QPixmap out = pm;
    // Pure magenta pixels of the glyph are masked out, so the face shows through them.
    out.setMask(pm.createMaskFromColor(QColor(255, 0, 255), Qt::MaskInColor));
    return out;
}

void focusRect(QPainter &p, const QRect &r)
{
    p.save();
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    // Shrinking by one keeps the dotted outline inside r, because drawRect paints its far edges
    // one pixel beyond the rectangle's size.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.restore();
}

} // namespace

TxpButton::TxpButton(QWidget *owner)
    : QAbstractButton(owner)
{
    // A new button is 75 by 25 and takes the widget's font; setCaption then registers the
    // accelerator of the default caption.
    resize(75, 25);
    m_font = QWidget::font();
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setCaption(QStringLiteral("XP Button"));
}

TxpButton::~TxpButton() = default;

void TxpButton::setGlyph(const QPixmap &glyph)
{
    m_glyph = glyph;
    update();
}

void TxpButton::setNumGlyph(int n)
{
    m_numGlyph = n;
    update();
}

void TxpButton::setCaption(const QString &caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    m_hotKey = xpHotKey(caption);
    // The base registers the caption's accelerator as a window shortcut.
    QAbstractButton::setText(caption);
    update();
}

QString TxpButton::displayCaption() const
{
    return xpDisplayCaption(m_caption);
}

void TxpButton::setFont(const QFont &font)
{
    m_font = font;
    update();
}

void TxpButton::setFontColor(const QColor &c)
{
    m_fontColor = c;
    update();
}

void TxpButton::setCancel(bool on)
{
    m_cancel = on;
    regrabDialogKeys();
}

void TxpButton::setDefault(bool on)
{
    m_default = on;
    regrabDialogKeys();
}

void TxpButton::regrabDialogKeys()
{
    // Earlier grabs are released first, so switching Default or Cancel off drops their keys, and
    // switching one on twice does not register its keys twice.
    for (int *id : {&m_enterId, &m_returnId, &m_escapeId}) {
        if (*id)
            releaseShortcut(*id);
        *id = 0;
    }
    if (m_default) {
        // Return and the keypad's Enter are separate keys, so both are grabbed.
        m_returnId = grabShortcut(QKeySequence(Qt::Key_Return), Qt::WindowShortcut);
        m_enterId = grabShortcut(QKeySequence(Qt::Key_Enter), Qt::WindowShortcut);
    }
    if (m_cancel)
        m_escapeId = grabShortcut(QKeySequence(Qt::Key_Escape), Qt::WindowShortcut);
}

bool TxpButton::hitButton(const QPoint &pos) const
{
    // The whole rectangle counts as the button, including the corners outside the rounded frame.
    return rect().contains(pos);
}

void TxpButton::FOnButtonClick()
{
    // A clicked handler may delete the button. The guard then becomes null, and endDialog is not
    // called on the deleted object.
    QPointer<TxpButton> guard(this);
    Q_EMIT clicked(false);
    if (guard)
        endDialog();
}

void TxpButton::endDialog()
{
    // Zero means the button does not end the dialog. A top-level window that is not a QDialog is
    // not ended either.
    if (m_modalResult == 0)
        return;
    // The dialog that holds the button ends, however deep in panels the button sits.
    if (auto *dialog = qobject_cast<QDialog *>(window()))
        dialog->done(m_modalResult);
}

void TxpButton::nextCheckState()
{
    // Qt's click() and animateClick() come here just before they emit clicked(): the dialog ends once
    // that signal has reached every handler (a connection made now runs after all the others), so a
    // handler may still change ModalResult, as with a press.
    connect(this, &QAbstractButton::clicked, this, &TxpButton::endDialog, Qt::SingleShotConnection);
}

void TxpButton::Click()
{
    if (!m_downed)
        return;
    // m_downed is cleared before the click, so a handler sees the button as up.
    m_downed = false;
    update();
    FOnButtonClick();
}

bool TxpButton::event(QEvent *event)
{
    if (event->type() == QEvent::Shortcut) {
        // Dialog keys and the accelerator click at once (the base would animate a press first).
        if (isEnabled())
            FOnButtonClick();
        // A shortcut on a disabled button is still consumed, so it goes no further.
        return true;
    }
    return QAbstractButton::event(event);
}

void TxpButton::mousePressEvent(QMouseEvent *event)
{
    // Other mouse buttons are ignored. The base's press handling is not called, so
    // mouseReleaseEvent, not the base, produces the click.
    if (event->button() != Qt::LeftButton)
        return;
    if (!m_downed) {
        m_downed = true;
        if (!m_focused && isEnabled())
            setFocus(Qt::MouseFocusReason);
        update();
    }
}

void TxpButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a release that follows a left press on this button clicks it; m_downed carries the
    // press over to the release.
    if (event->button() != Qt::LeftButton || !m_downed)
        return;
    m_downed = false;
    update();
    FOnButtonClick();
}

void TxpButton::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click arrives as press, release, double click, release. The first release clicks,
    // this handler clicks again, and the last release finds m_downed cleared, so a double click
    // gives two clicks.
    if (event->button() == Qt::LeftButton)
        FOnButtonClick();
}

void TxpButton::mouseMoveEvent(QMouseEvent *)
{
}

void TxpButton::keyPressEvent(QKeyEvent *event)
{
    // Return, Enter and Space show the button pressed. Auto-repeated presses find it already down
    // and change nothing.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && !m_downed) {
        m_downed = true;
        update();
    }
    Q_EMIT OnKeyDown(event->key(), event->modifiers());
    // Calling QWidget's handler instead of QAbstractButton's skips the base's key handling, so
    // only this class presses and clicks the button.
    QWidget::keyPressEvent(event);
}

void TxpButton::keyReleaseEvent(QKeyEvent *event)
{
    // The release of any key that is not auto-repeated clicks the button while it is down, so
    // holding Space gives one click, on release.
    if (!event->isAutoRepeat() && m_downed) {
        m_downed = false;
        update();
        FOnButtonClick();
    }
    Q_EMIT OnKeyUp(event->key(), event->modifiers());
    QWidget::keyReleaseEvent(event);
}

void TxpButton::enterEvent(QEnterEvent *)
{
    // m_active draws the orange hover frame and, together with m_downed, selects the pressed face.
    m_active = true;
    update();
}

void TxpButton::leaveEvent(QEvent *)
{
    m_active = false;
    update();
}

void TxpButton::focusInEvent(QFocusEvent *event)
{
    m_focused = true;
    update();
    QWidget::focusInEvent(event);
    // The signal is emitted after the base has handled the focus change.
    Q_EMIT OnEnter();
}

void TxpButton::focusOutEvent(QFocusEvent *event)
{
    m_focused = false;
    update();
    QWidget::focusOutEvent(event);
    Q_EMIT OnExit();
}

void TxpButton::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    // The disabled face is painted differently, so a change of the enabled state repaints the
    // button.
    if (event->type() == QEvent::EnabledChange)
        update();
}

void TxpButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int W = width(), H = height();
    const QString text = displayCaption();
    p.setFont(m_font);
    const QFontMetrics fm(m_font);
    const int textW = fm.horizontalAdvance(text);
    const int textH = fm.height();
    const int shift = m_downed ? 1 : 0;
    const bool enabled = isEnabled();

    // The glyph's image for the state: the second half of a two-image bitmap when disabled.
    const int gw = m_glyph.isNull() ? 0 : (m_numGlyph == 2 ? m_glyph.width() / 2 : m_glyph.width());
    QPixmap glyphImage;
    if (gw > 0) {
        // For a 32-pixel-wide bitmap with NumGlyph 2, gw is 16, and the disabled state copies
        // columns 16 to 31.
        const int x = (!enabled && m_numGlyph == 2) ? gw : 0;
        glyphImage = transparentMagenta(m_glyph.copy(x, 0, gw, m_glyph.height()));
    }

    QPoint textTop;
    if (enabled) {
        p.setPen(QColor(214, 211, 211));
        p.setBrush(QColor(214, 211, 211));
        roundRect(p, 0, 0, W, H, 3);
        p.setPen(QColor(0, 60, 116));
        p.setBrush(Qt::NoBrush);
        roundRect(p, 1, 1, W - 1, H - 1, 5);
        const QRect face(4, 4, W - 8, H - 8);
        // The face is H - 8 high, so 17 when H is 25. Unpressed, that gives 8 bands of 2 pixels
        // and 1 pixel of the far colour. Pressed under the mouse, it gives 12 one-pixel bands
        // running the other way, then 5 pixels of the far colour.
        if (m_downed && m_active)
            GradientFillRect(p, face, QColor(253, 253, 253), QColor(205, 204, 223), TFillDirection::fdBottomToTop, H / 2);
        else
            GradientFillRect(p, face, QColor(253, 253, 253), QColor(205, 204, 223), TFillDirection::fdTopToBottom, H / 3);
        p.setPen(QColor(206, 231, 255));
        p.drawLine(3, 2, W - 4, 2);
        p.setPen(QColor(105, 130, 238));
        p.drawLine(3, H - 3, W - 4, H - 3);
        p.setPen(QColor(188, 212, 246));
        p.drawRect(outline(2, 3, W - 2, H - 3));
        p.setPen(Qt::white);
        p.drawLine(3, 4, 3, H - 5);
        p.drawLine(W - 4, 4, W - 4, H - 5);
        p.drawLine(3, H - 1, W - 4, H - 1);
        p.drawLine(W - 1, H - 4, W - 1, 3);
        if (m_active) {
            p.setPen(QPen(QColor(248, 179, 48), 1));
            roundRect(p, 2, 2, W - 2, H - 2, 3);
        }
        p.setPen(m_fontColor);
        if (glyphImage.isNull()) {
            const QRect area(4 + shift, 4 + shift, W - 8, H - 8);
            textTop = QPoint(area.left() + (area.width() - textW) / 2, area.top() + (area.height() - textH) / 2);
        } else {
            // The glyph, a 4-pixel gap and the text are centred together as one group; shift moves
            // all of them one pixel right and down while the button is pressed.
            const int left = (W - (gw + 4 + textW)) / 2;
            p.drawPixmap(left + shift, (H - glyphImage.height()) / 2 + shift, glyphImage);
            textTop = QPoint(left + gw + 4 + shift, (H - textH) / 2 + shift);
        }
        p.drawText(textTop.x(), textTop.y() + fm.ascent(), text);
        if (m_focused)
            focusRect(p, QRect(4, 4, W - 8, H - 8));
    } else {
        p.setPen(QColor(214, 211, 211));
        p.setBrush(QColor(241, 241, 237));
        roundRect(p, 0, 0, W, H, 3);
        const QColor face = palette().color(QPalette::Button);
        p.setPen(face);
        // The four corner pixels take the palette's button colour, so the square corners of the
        // fill do not show.
        p.drawPoint(0, 0);
        p.drawPoint(W - 1, 0);
        p.drawPoint(0, H - 1);
        p.drawPoint(W - 1, H - 1);
        p.setPen(QColor(196, 195, 191));
        p.setBrush(Qt::NoBrush);
        roundRect(p, 1, 1, W - 1, H - 1, 5);
        if (!glyphImage.isNull())
            p.drawPixmap(QRect(5, 4, 16, 16), glyphImage);
        p.setPen(QColor(161, 161, 146));
        const int left = (W - (gw + 4 + textW)) / 2;
        textTop = QPoint(left + gw + 4 + shift, (H - textH) / 2 + shift);
        p.drawText(textTop.x(), textTop.y() + fm.ascent(), text);
    }

    // Reset on every paint, so hotKeyLine() is null when the caption has no accelerator.
    m_hotKeyLine = QLine();
    const int hk = xpHotKeyIndex(m_caption);
    if (hk >= 0) {
        // The index found in m_caption is also the accelerator's index in the painted text. The
        // underline runs from the character's left edge to its last pixel, on the row just below
        // the text.
        const int x1 = textTop.x() + fm.horizontalAdvance(text.left(hk));
        const int x2 = x1 + fm.horizontalAdvance(text.mid(hk, 1)) - 1;
        const int y = textTop.y() + textH;
        p.setPen(QPen(m_fontColor, 1));
        p.drawLine(x1, y, x2, y);
        m_hotKeyLine = QLine(x1, y, x2, y);
    }
}
