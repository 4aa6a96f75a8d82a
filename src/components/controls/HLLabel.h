#pragma once
// A label that behaves as a hyperlink: a click opens its caption (a web address, a mail address or a
// program) through the shell service, and the text changes colour and underline while the mouse is
// over it. Tipo and Valor are free texts for the screen; the label never reads them.
#include <QColor>
#include <QLabel>
#include <QString>

class THLLabel : public QLabel {
    Q_OBJECT
public:
    enum TLType { Normal, URL, Mail, Exe };
    Q_ENUM(TLType)

    Q_PROPERTY(bool FontUnderline READ FontUnderline WRITE setFontUnderline)
    Q_PROPERTY(QColor FontColorIn READ FontColorIn WRITE setFontColorIn)
    Q_PROPERTY(QColor FontColorOut READ FontColorOut WRITE setFontColorOut)
    Q_PROPERTY(TLType LType READ LType WRITE setLType)
    Q_PROPERTY(QString Tipo READ Tipo WRITE setTipo)
    Q_PROPERTY(QString Valor READ Valor WRITE setValor)

    explicit THLLabel(QWidget *owner = nullptr);
    ~THLLabel() override;

    bool FontUnderline() const { return m_underline; }
    void setFontUnderline(bool on) { m_underline = on; }
    QColor FontColorIn() const { return m_colorIn; }
    void setFontColorIn(const QColor &c);
    QColor FontColorOut() const { return m_colorOut; }
    void setFontColorOut(const QColor &c);
    TLType LType() const { return m_type; }
    void setLType(TLType t) { m_type = t; }
    QString Tipo() const { return m_tipo; }
    void setTipo(const QString &t) { m_tipo = t; }
    QString Valor() const { return m_valor; }
    void setValor(const QString &v) { m_valor = v; }

    /// Whether the mouse is over the label.
    bool isMouseOver() const { return m_over; }
    /// The colour the text is drawn in now.
    QColor textColor() const;

    /// The click: OnClick first, then what LType opens. Shell failures are not reported.
    void Click();
    /// The mouse entering and leaving: the label repaints, then the matching event is emitted.
    void MouseEnter();
    void MouseLeave();

Q_SIGNALS:
    void OnClick();
    void OnMouseEnter();
    void OnMouseLeave();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // Colour and underline follow the mouse-over flag.
    void applyLook();

    TLType m_type = Normal;
    QColor m_colorOut{Qt::white};
    QColor m_colorIn{Qt::blue};
    bool m_underline = true;
    bool m_over = false;
    bool m_pressed = false;
    QString m_tipo;
    QString m_valor;
};
