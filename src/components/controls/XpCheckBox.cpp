/*
 * Implements the flat-look check box: mouse, Space and the accelerator all toggle it through
 * FOnCheckBoxClick, which flips the checked state and emits clicked with the new state. m_downed
 * links a press to its release, m_active follows the mouse and m_focused the focus. paintEvent
 * fills the background with Color, draws the box at checkArea() through DrawCheckArea, and draws
 * the caption beside it on the side that Alignment chooses.
 */
#include "components/controls/XpCheckBox.h"

#include "components/controls/XPGraphUtil.h"

#include <QKeyEvent>
#include <QPainter>

TxpCheckBox::TxpCheckBox(QWidget *owner)
    : QAbstractButton(owner)
{
    resize(97, 17);
    m_font = QWidget::font();
    // The background colour starts as the palette's button colour; Color changes it.
    m_color = palette().color(QPalette::Button);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCaption(QStringLiteral("XP Checkbox"));
}

TxpCheckBox::~TxpCheckBox() = default;

void TxpCheckBox::setCaption(const QString &caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    m_hotKey = xpHotKey(caption);
    // The base registers the caption's accelerator as a window shortcut.
    QAbstractButton::setText(caption);
    update();
}

QString TxpCheckBox::displayCaption() const
{
    return xpDisplayCaption(m_caption);
}

void TxpCheckBox::setFont(const QFont &font)
{
    m_font = font;
    update();
}

void TxpCheckBox::setFontColor(const QColor &c)
{
    m_fontColor = c;
    update();
}

void TxpCheckBox::setColor(const QColor &c)
{
    if (c != m_color) {
        m_color = c;
        update();
    }
}

void TxpCheckBox::setChecked(bool on)
{
    if (on != isChecked())
        QAbstractButton::setChecked(on);
}

void TxpCheckBox::setAlignment(TCheckBoxAlignment a)
{
    if (a != m_alignment) {
        m_alignment = a;
        update();
    }
}

QRect TxpCheckBox::checkArea() const
{
    const int half = height() / 2;
    // cbaRight puts the box at the left edge with the caption to its right; otherwise the box sits
    // at the right edge. With H = 17, half is 8 and the box spans y 1 to 14, a 14-pixel square.
    if (m_alignment == TCheckBoxAlignment::cbaRight)
        return QRect(QPoint(1, half - 7), QPoint(14, half + 6));
    return QRect(QPoint(width() - 15, half - 7), QPoint(width() - 2, half + 6));
}

bool TxpCheckBox::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}

void TxpCheckBox::FOnCheckBoxClick()
{
    // The base setter changes the state, so clicked reads back the new value; that setter also
    // emits Qt's toggled when the state changes.
    QAbstractButton::setChecked(!isChecked());
    Q_EMIT clicked(isChecked());
}

bool TxpCheckBox::event(QEvent *event)
{
    if (event->type() == QEvent::Shortcut) {
        if (isEnabled()) {
            // The accelerator moves the focus to the box before toggling it. On a disabled box the
            // shortcut is still consumed.
            if (!m_focused)
                setFocus(Qt::ShortcutFocusReason);
            FOnCheckBoxClick();
        }
        return true;
    }
    return QAbstractButton::event(event);
}

void TxpCheckBox::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Unlike the button, every left press marks the box as down, even when it already is.
    m_downed = true;
    if (!m_focused && isEnabled())
        setFocus(Qt::MouseFocusReason);
    update();
}

void TxpCheckBox::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_downed)
        return;
    m_downed = false;
    update();
    FOnCheckBoxClick();
}

void TxpCheckBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click arrives as press, release, double click, release. The first release toggles,
    // this handler toggles again, and the last release finds m_downed cleared, so the state ends
    // where it began and clicked is emitted twice.
    if (event->button() == Qt::LeftButton)
        FOnCheckBoxClick();
}

void TxpCheckBox::mouseMoveEvent(QMouseEvent *)
{
}

void TxpCheckBox::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space) {
        // Space is consumed here; while it is held, its repeats only keep the box pressed.
        if (!m_downed) {
            m_downed = true;
            update();
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

void TxpCheckBox::keyReleaseEvent(QKeyEvent *event)
{
    // Whatever key comes up ends a press begun with Space: one toggle per press.
    if (!event->isAutoRepeat() && m_downed) {
        m_downed = false;
        FOnCheckBoxClick();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void TxpCheckBox::enterEvent(QEnterEvent *)
{
    m_active = true;
    update();
}

void TxpCheckBox::leaveEvent(QEvent *)
{
    m_active = false;
    update();
}

void TxpCheckBox::focusInEvent(QFocusEvent *event)
{
    m_focused = true;
    update();
    QWidget::focusInEvent(event);
    Q_EMIT OnEnter();
}

void TxpCheckBox::focusOutEvent(QFocusEvent *event)
{
    m_focused = false;
    update();
    QWidget::focusOutEvent(event);
    Q_EMIT OnExit();
}

void TxpCheckBox::DrawCheckArea(QPainter &p, const QRect &area)
{
    // `area` spans left..right-1 and top..bottom-1 of the painted box.
    if (isEnabled()) {
        if (m_downed) {
            GradientFillRect(p, area, QColor(176, 176, 167), QColor(241, 239, 223), TFillDirection::fdTopToBottom, 10);
        } else if (m_active) {
            GradientFillRect(p, area, QColor(255, 240, 207), QColor(248, 179, 48), TFillDirection::fdTopToBottom, 10);
            // Under the mouse the gradient shows only as a 2-pixel ring, and the inside takes
            // Color.
            p.fillRect(area.adjusted(2, 2, -2, -2), m_color);
        } else {
            GradientFillRect(p, area, QColor(220, 220, 215), QColor(255, 255, 255), TFillDirection::fdTopToBottom, 10);
        }
        p.setPen(QColor(28, 81, 128));
        p.setBrush(Qt::NoBrush);
    } else {
        p.setPen(QColor(128, 128, 128));
        // When disabled, the box is a grey frame on white with no gradient.
        p.setBrush(Qt::white);
    }
    p.drawRect(area.adjusted(0, 0, -1, -1));
    if (isChecked()) {
        // For the 14-pixel box at (1, 1), l = 1, t = 1, r = 15 and b = 15, so the mark runs
        // through (4, 7), (6, 10) and (10, 5) with a 3-pixel pen.
        const int l = area.left(), t = area.top(), r = area.right() + 1, b = area.bottom() + 1;
        p.setPen(QPen(isEnabled() ? QColor(0, 160, 0) : QColor(192, 192, 192), 3));
        const QPoint pts[] = {QPoint(l + 3, t + 6), QPoint(l + 5, b - 5), QPoint(r - 5, t + 4)};
        p.drawPolyline(pts, 3);
    }
}

void TxpCheckBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int W = width(), H = height();
    p.fillRect(rect(), m_color);
    DrawCheckArea(p, checkArea());

    const QString text = displayCaption();
    p.setFont(m_font);
    const QFontMetrics fm(m_font);
    const int textW = fm.horizontalAdvance(text);
    const int textH = fm.height();
    const bool right = m_alignment == TCheckBoxAlignment::cbaRight;
    // The caption leaves 20 pixels for the box on its side, and the clip keeps a long caption from
    // running over the box.
    const QRect textArea = right ? QRect(QPoint(20, 2), QPoint(W - 3, H - 1)) : QRect(QPoint(2, 2), QPoint(W - 21, H - 1));
    const int x = right ? 20 : 2;
    const int top = textArea.top() + (textArea.height() - textH) / 2;
    p.setPen(isEnabled() ? m_fontColor : QColor(128, 128, 128));
    p.setClipRect(textArea);
    p.drawText(x, top + fm.ascent(), text);
    const int hk = xpHotKeyIndex(m_caption);
    if (hk >= 0) {
        const int x1 = x + fm.horizontalAdvance(text.left(hk));
        const int x2 = x1 + fm.horizontalAdvance(text.mid(hk, 1)) - 1;
        // The underline sits 2 pixels below the text line and is clipped together with the
        // caption.
        const int y = top + textH + 2;
        p.drawLine(x1, y, x2, y);
    }
    // Clipping is switched off before the focus outline, which reaches past the text area on the
    // box's side.
    p.setClipping(false);
    if (isEnabled() && m_focused) {
        // The focus outline follows the caption's width plus a margin, not the text area. With
        // textW = 60 and the box on the left, it spans x 17 to 84.
        const QRect focus = right ? QRect(QPoint(17, 1), QPoint(textW + 24, H - 2)) : QRect(QPoint(1, 1), QPoint(textW + 7, H - 2));
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(focus.adjusted(0, 0, -1, -1));
    }
}
