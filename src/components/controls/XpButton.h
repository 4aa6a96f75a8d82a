#pragma once
// A push button with the flat look of the suite's screens whatever the desktop theme: a gradient
// face, an orange frame while the mouse is over it, an optional glyph, and the dialog keys. Its
// caption's "&" marks the accelerator (Alt + that character); with Default, Enter anywhere in its
// window clicks it, with Cancel, Escape does; a non-zero ModalResult ends the dialog that holds it,
// however deep in panels it sits, after the click handlers have run, also when the click comes from
// Qt's click() or animateClick().
#include <QAbstractButton>
#include <QFont>
#include <QLine>
#include <QPixmap>

class TxpButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QPixmap Glyph READ Glyph WRITE setGlyph)
    Q_PROPERTY(int NumGlyph READ NumGlyph WRITE setNumGlyph)
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(QFont Font READ Font WRITE setFont)
    Q_PROPERTY(QColor FontColor READ FontColor WRITE setFontColor)
    Q_PROPERTY(bool Cancel READ Cancel WRITE setCancel)
    Q_PROPERTY(bool Default READ Default WRITE setDefault)
    Q_PROPERTY(int ModalResult READ ModalResult WRITE setModalResult)
public:
    explicit TxpButton(QWidget *owner = nullptr);
    ~TxpButton() override;

    QPixmap Glyph() const { return m_glyph; }
    void setGlyph(const QPixmap &glyph);
    /// 0 or 1: the bitmap is one image; 2: two images side by side, the second for the disabled state.
    int NumGlyph() const { return m_numGlyph; }
    void setNumGlyph(int n);
    QString Caption() const { return m_caption; }
    /// Stores the caption, takes its accelerator and repaints; an equal caption changes nothing.
    void setCaption(const QString &caption);
    QFont Font() const { return m_font; }
    void setFont(const QFont &font);
    QColor FontColor() const { return m_fontColor; }
    void setFontColor(const QColor &c);
    bool Cancel() const { return m_cancel; }
    void setCancel(bool on);
    bool Default() const { return m_default; }
    void setDefault(bool on);
    int ModalResult() const { return m_modalResult; }
    void setModalResult(int r) { m_modalResult = r; }

    /// The upper-cased character after the caption's first "&", or a null character.
    QChar HotKey() const { return m_hotKey; }
    /// The caption as shown, without its "&".
    QString displayCaption() const;
    bool isHot() const { return m_active; }
    bool isDown() const { return m_downed; }

    /// The button pressed in code: when it shows pressed, releases it and runs the click action.
    void Click();
    /// Where the accelerator's underline was last painted (null before a paint or without one).
    QLine hotKeyLine() const { return m_hotKeyLine; }

Q_SIGNALS:
    void OnEnter();
    void OnExit();
    void OnKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void OnKeyUp(int key, Qt::KeyboardModifiers modifiers);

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
    void changeEvent(QEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void nextCheckState() override;

private:
    void FOnButtonClick();
    void endDialog();
    void regrabDialogKeys();

    QString m_caption;
    bool m_active = false;
    bool m_downed = false;
    QFont m_font;
    QColor m_fontColor = Qt::black;
    bool m_focused = false;
    int m_modalResult = 0;
    QChar m_hotKey;
    bool m_cancel = false;
    bool m_default = false;
    QPixmap m_glyph;
    int m_numGlyph = 1;
    int m_enterId = 0;
    int m_returnId = 0;
    int m_escapeId = 0;
    QLine m_hotKeyLine;
};
