/*
 * Implements the hyperlink label: enter and leave events set the mouse-over flag, and applyLook
 * turns that flag into the in or out colour and, with the underline flag on, an underline shown
 * only while hovered. A left press followed by a left release inside the label counts as a click.
 * Click emits OnClick and then opens the caption the way LType says.
 */
#include "components/controls/HLLabel.h"

#include "platform/core/Shell.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QRegularExpression>

THLLabel::THLLabel(QWidget *owner) : QLabel(owner)
{
    // Bold text and the hand cursor are set once here; applyLook then paints the out colour, since
    // m_over starts false.
    QFont f = font();
    f.setBold(true);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
    applyLook();
}

THLLabel::~THLLabel() = default;

void THLLabel::setFontColorIn(const QColor &c)
{
    m_colorIn = c;
    applyLook();
}

void THLLabel::setFontColorOut(const QColor &c)
{
    m_colorOut = c;
    applyLook();
}

QColor THLLabel::textColor() const
{
    return palette().color(QPalette::WindowText);
}

void THLLabel::applyLook()
{
    QPalette p = palette();
    const QColor c = m_over ? m_colorIn : m_colorOut;
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    // WindowText and Text both get the colour; textColor reads WindowText back.
    setPalette(p);
    // With the underline flag off the font's own underline is left as the screen set it.
    if (m_underline) {
        QFont f = font();
        // The font is replaced only when its underline differs, so repeated calls leave it
        // untouched.
        if (f.underline() != m_over) {
            f.setUnderline(m_over);
            setFont(f);
        }
    }
}

void THLLabel::Click()
{
    Q_EMIT OnClick();
    const QString caption = text();
    switch (m_type) {
    case URL: {
        // An address that already names its scheme is opened as it stands.
        static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
        brisel::shell().openDocument(scheme.match(caption).hasMatch() ? caption : QStringLiteral("http://") + caption);
        break;
    }
    case Mail:
        brisel::shell().openDocument(QStringLiteral("mailto:") + caption);
        break;
    case Exe:
        brisel::shell().startProgram(caption, {});
        break;
    case Normal:
        break;
    }
}

void THLLabel::MouseEnter()
{
    m_over = true;
    applyLook();
    // repaint draws at once, so handlers of OnMouseEnter see the label already in the hover
    // colour.
    repaint();
    Q_EMIT OnMouseEnter();
}

void THLLabel::MouseLeave()
{
    m_over = false;
    applyLook();
    repaint();
    Q_EMIT OnMouseLeave();
}

void THLLabel::enterEvent(QEnterEvent *event)
{
    QLabel::enterEvent(event);
    MouseEnter();
}

void THLLabel::leaveEvent(QEvent *event)
{
    QLabel::leaveEvent(event);
    MouseLeave();
}

void THLLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    QLabel::mousePressEvent(event);
}

void THLLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // The press flag must come from a left press on this label, and a release outside rect()
    // cancels the click; any release, whatever its button, clears the flag.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    // Click runs only after the base class has finished handling the release.
    if (click)
        Click();
}
