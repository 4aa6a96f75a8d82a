#pragma once
// A check box with the flat look of the suite's screens whatever the desktop theme: a gradient check
// area, an orange frame while the mouse is over it and a green tick. The caption's "&" marks the
// accelerator (Alt + that character toggles it). The check state is the button's own (checkable,
// isChecked(), toggled()), so Qt's click() and a button group see it as Checked says.
#include <QAbstractButton>
#include <QFont>

enum class TCheckBoxAlignment { cbaLeft, cbaRight };

class TxpCheckBox : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(QFont Font READ Font WRITE setFont)
    Q_PROPERTY(QColor FontColor READ FontColor WRITE setFontColor)
    Q_PROPERTY(QColor Color READ Color WRITE setColor)
    Q_PROPERTY(bool Checked READ Checked WRITE setChecked)
    Q_PROPERTY(int Alignment READ alignmentValue WRITE setAlignmentValue)
public:
    explicit TxpCheckBox(QWidget *owner = nullptr);
    ~TxpCheckBox() override;

    QString Caption() const { return m_caption; }
    void setCaption(const QString &caption);
    QFont Font() const { return m_font; }
    void setFont(const QFont &font);
    QColor FontColor() const { return m_fontColor; }
    void setFontColor(const QColor &c);
    QColor Color() const { return m_color; }
    void setColor(const QColor &c);
    bool Checked() const { return isChecked(); }
    /// Repaints only when the value changes.
    void setChecked(bool on);
    /// cbaRight: the box on the left and the caption to its right; cbaLeft the other way round.
    TCheckBoxAlignment Alignment() const { return m_alignment; }
    void setAlignment(TCheckBoxAlignment a);
    int alignmentValue() const { return int(m_alignment); }
    void setAlignmentValue(int v) { setAlignment(v == 0 ? TCheckBoxAlignment::cbaLeft : TCheckBoxAlignment::cbaRight); }

    QChar HotKey() const { return m_hotKey; }
    QString displayCaption() const;
    bool isHot() const { return m_active; }
    bool isDown() const { return m_downed; }
    /// The check area in widget coordinates (left, top, right and bottom as painted).
    QRect checkArea() const;

    /// Inverts Checked, repaints and emits clicked().
    void FOnCheckBoxClick();

Q_SIGNALS:
    void OnEnter();
    void OnExit();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    void DrawCheckArea(QPainter &p, const QRect &area);

    QString m_caption;
    bool m_active = false;
    bool m_downed = false;
    QFont m_font;
    QColor m_fontColor = Qt::black;
    bool m_focused = false;
    QChar m_hotKey;
    TCheckBoxAlignment m_alignment = TCheckBoxAlignment::cbaRight;
    QColor m_color;
};
