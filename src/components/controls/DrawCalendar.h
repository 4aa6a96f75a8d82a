#pragma once
// Month calendars: one month as a 7 x 7 grid (a header row of day names, six rows of day numbers)
// painted with a colour per weekday column, separate fonts for header, day numbers and texts, a
// small box at each day number, and operations that paste a picture, an icon or a text into the
// cell of a date. TDrawCalendar and TBDrawCalendarNew share this base and differ only in the day
// numbers' font and in GetCoordsRect, which the first one alone offers.
//
// A paste made from an OnDrawCell handler draws at once on the painter of the current paint; a
// paste made at any other moment is kept until the next paint, drawn then and dropped, so like any
// drawing on the grid it is gone at the following repaint. Keeping marks is the caller's business,
// typically by pasting from OnDrawCell.
#include <QColor>
#include <QDate>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QWidget>
#include <functional>

class QPainter;

/// Which coordinate GetCoords gives.
enum class TCoordResults { crXIcon, crYIcon, crXText, crYText, crXColor, crYColor };

class TCustomDrawCalendar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QDate CalendarDate READ CalendarDate WRITE setCalendarDate NOTIFY OnChange)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE setReadOnly)
    Q_PROPERTY(int StartOfWeek READ StartOfWeek WRITE setStartOfWeek)
    Q_PROPERTY(bool UseCurrentDate READ UseCurrentDate WRITE setUseCurrentDate)
    Q_PROPERTY(bool DateBox READ DateBox WRITE setDateBox)
    Q_PROPERTY(bool UseLongDayNames READ UseLongDayNames WRITE setUseLongDayNames)
    Q_PROPERTY(QFont HeaderFont READ HeaderFont WRITE setHeaderFont)
    Q_PROPERTY(QFont TextFont READ TextFont WRITE setTextFont)
    Q_PROPERTY(QFont DateFont READ DateFont WRITE setDateFont)
    Q_PROPERTY(QColor HeaderFontColor READ HeaderFontColor WRITE setHeaderFontColor)
    Q_PROPERTY(QColor TextFontColor READ TextFontColor WRITE setTextFontColor)
    Q_PROPERTY(QColor DateFontColor READ DateFontColor WRITE setDateFontColor)
    Q_PROPERTY(QColor ColumnColor0 READ ColumnColor0 WRITE setColumnColor0)
    Q_PROPERTY(QColor ColumnColor1 READ ColumnColor1 WRITE setColumnColor1)
    Q_PROPERTY(QColor ColumnColor2 READ ColumnColor2 WRITE setColumnColor2)
    Q_PROPERTY(QColor ColumnColor3 READ ColumnColor3 WRITE setColumnColor3)
    Q_PROPERTY(QColor ColumnColor4 READ ColumnColor4 WRITE setColumnColor4)
    Q_PROPERTY(QColor ColumnColor5 READ ColumnColor5 WRITE setColumnColor5)
    Q_PROPERTY(QColor ColumnColor6 READ ColumnColor6 WRITE setColumnColor6)
    Q_PROPERTY(int Year READ Year WRITE setYear STORED false)
    Q_PROPERTY(int Month READ Month WRITE setMonth STORED false)
    Q_PROPERTY(int Day READ Day WRITE setDay STORED false)
    Q_PROPERTY(int DefaultColWidth READ DefaultColWidth WRITE setDefaultColWidth)
    Q_PROPERTY(int DefaultRowHeight READ DefaultRowHeight WRITE setDefaultRowHeight)
    Q_PROPERTY(int GridLineWidth READ GridLineWidth WRITE setGridLineWidth)
public:
    /// The draw-cell handler: the cell, its rectangle and the painter of the paint under way.
    using DrawCellHandler = std::function<void(TCustomDrawCalendar &, int col, int row, const QRect &rect)>;

    ~TCustomDrawCalendar() override;

    QDate CalendarDate() const { return m_date; }
    /// Takes the date (an invalid one is ignored), arranges the grid and fires OnChange.
    void setCalendarDate(const QDate &date);
    bool ReadOnly() const { return m_readOnly; }
    void setReadOnly(bool on) { m_readOnly = on; }
    /// Weekday of the first column: 0 Sunday to 6 Saturday.
    int StartOfWeek() const { return m_startOfWeek; }
    void setStartOfWeek(int day);
    bool UseCurrentDate() const { return m_useCurrentDate; }
    /// True takes today's date.
    void setUseCurrentDate(bool on);
    bool DateBox() const { return m_dateBox; }
    void setDateBox(bool on);
    bool UseLongDayNames() const { return m_longDay; }
    void setUseLongDayNames(bool on);
    QFont HeaderFont() const { return m_headerFont; }
    void setHeaderFont(const QFont &f);
    QFont TextFont() const { return m_textFont; }
    void setTextFont(const QFont &f);
    QFont DateFont() const { return m_dateFont; }
    void setDateFont(const QFont &f);
    QColor HeaderFontColor() const { return m_headerColor; }
    void setHeaderFontColor(const QColor &c);
    QColor TextFontColor() const { return m_textColor; }
    void setTextFontColor(const QColor &c);
    QColor DateFontColor() const { return m_dateColor; }
    void setDateFontColor(const QColor &c);
    /// Background of a weekday column's data cells; an invalid colour means none.
    QColor ColumnColor(int col) const { return (col >= 0 && col < 7) ? m_colColor[col] : QColor(); }
    void setColumnColor(int col, const QColor &c);
    QColor ColumnColor0() const { return m_colColor[0]; }
    QColor ColumnColor1() const { return m_colColor[1]; }
    QColor ColumnColor2() const { return m_colColor[2]; }
    QColor ColumnColor3() const { return m_colColor[3]; }
    QColor ColumnColor4() const { return m_colColor[4]; }
    QColor ColumnColor5() const { return m_colColor[5]; }
    QColor ColumnColor6() const { return m_colColor[6]; }
    void setColumnColor0(const QColor &c) { setColumnColor(0, c); }
    void setColumnColor1(const QColor &c) { setColumnColor(1, c); }
    void setColumnColor2(const QColor &c) { setColumnColor(2, c); }
    void setColumnColor3(const QColor &c) { setColumnColor(3, c); }
    void setColumnColor4(const QColor &c) { setColumnColor(4, c); }
    void setColumnColor5(const QColor &c) { setColumnColor(5, c); }
    void setColumnColor6(const QColor &c) { setColumnColor(6, c); }

    int Year() const { return m_date.year(); }
    int Month() const { return m_date.month(); }
    int Day() const { return m_date.day(); }
    /// Values below 1, months above 12, days beyond the month and equal values are ignored.
    void setYear(int v) { SetDateElement(1, v); }
    void setMonth(int v) { SetDateElement(2, v); }
    void setDay(int v) { SetDateElement(3, v); }

    int DefaultColWidth() const { return m_colWidth; }
    void setDefaultColWidth(int w);
    int DefaultRowHeight() const { return m_rowHeight; }
    void setDefaultRowHeight(int h);
    int GridLineWidth() const { return m_lineWidth; }
    void setGridLineWidth(int w);
    int Col() const { return m_col; }
    int Row() const { return m_row; }
    int MonthOffset() const { return m_monthOffset; }

    DrawCellHandler OnDrawCell;

    /// The painter of the paint under way; nullptr outside a paint.
    QPainter *canvas() const { return m_canvas; }

    void NextMonth() { ChangeMonth(1); }
    void PrevMonth() { ChangeMonth(-1); }
    void NextYear();
    void PrevYear();
    /// Arranges the grid for the date's month and moves the selection to the date's cell.
    virtual void UpdateCalendar();
    /// The header's day name or the cell's day number; empty for cells outside the month.
    QString GetCellText(int ACol, int ARow) const;
    /// Same month and year as the calendar.
    bool IsCurrentMonth(const QDate &date) const;
    /// A pixel coordinate of the date's cell; 0 when the date has no cell.
    int GetCoords(const QDate &date, TCoordResults index) const;
    /// Each returns false for a date outside the shown month or a picture that cannot be drawn.
    bool PasteBitmap(const QDate &date, const QPixmap &bitmap);
    bool PasteIcon(const QDate &date, const QIcon &icon);
    bool PasteText(const QDate &date, const QString &text);

    /// The cell rectangle on screen (grid lines between cells).
    QRect cellRect(int col, int row) const;
    /// How far a pasted text is lifted for a control font of this point size.
    static int textLift(int pointSize);
    static bool IsLeapYear(int year);
    static int DaysPerMonth(int year, int month);
    int DaysThisMonth() const { return DaysPerMonth(Year(), Month()); }
    /// Offset of day 1 in the grid for a month and a first weekday (0 Sunday).
    static int monthOffsetFor(const QDate &firstOfMonth, int startOfWeek);

Q_SIGNALS:
    void OnChange();

protected:
    TCustomDrawCalendar(QWidget *owner, const QString &dateFontFamily);

    virtual void DrawCell(QPainter &painter, int col, int row, const QRect &rect);
    /// Whether a cell may take the selection.
    virtual bool SelectCell(int col, int row) const;
    virtual void Change();
    virtual void Click();

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct Paste {
        enum Kind { Bitmap, Icon, Text } kind;
        QPoint at;
        QPixmap pixmap;
        QIcon icon;
        QString text;
        QFont font;
        QColor colour;
    };
    void SetDateElement(int index, int value);
    void ChangeMonth(int delta);
    void takeDate(const QDate &date, bool notCurrent);
    bool paste(Paste p);
    void drawPaste(QPainter &painter, const Paste &p) const;
    void moveSelection(int col, int row);

    QDate m_date;
    int m_monthOffset = 0;
    bool m_readOnly = false;
    int m_startOfWeek = 0;
    bool m_updating = false;
    bool m_useCurrentDate = true;
    bool m_dateBox = true;
    bool m_longDay = false;
    QFont m_headerFont, m_textFont, m_dateFont;
    QColor m_headerColor, m_textColor, m_dateColor;
    QColor m_colColor[7];
    int m_colWidth = 84;
    int m_rowHeight = 50;
    int m_lineWidth = 1;
    int m_col = 0;
    int m_row = 1;
    QPainter *m_canvas = nullptr;
    QList<Paste> m_pending;
};

/// The month calendar with its day numbers in a serif face, and the cell rectangle of a date.
class TDrawCalendar : public TCustomDrawCalendar {
    Q_OBJECT
public:
    explicit TDrawCalendar(QWidget *owner = nullptr);
    /// The date's cell at (crXColor, crYColor), DefaultColWidth x DefaultRowHeight.
    QRect GetCoordsRect(const QDate &date) const;
};
