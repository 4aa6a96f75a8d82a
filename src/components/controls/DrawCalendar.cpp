/*
 * Lays out one month on a 7 x 7 grid and keeps the selected cell tied to the calendar date. Date
 * changes go through UpdateCalendar, which derives m_monthOffset and moves the selection to the
 * date's cell. GetCellText turns a cell back into a day number with that same offset, and
 * painting, hit tests, GetCoords and Click build on it. paintEvent draws each cell through
 * DrawCell and OnDrawCell while m_canvas points at its painter. paste() therefore draws at once
 * inside a paint and queues into m_pending at other times.
 */
#include "components/controls/DrawCalendar.h"

#include "platform/core/Clock.h"

#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>

namespace {

// Weekday of a date counted as the calendar counts it: Sunday 1 to Saturday 7.
int weekday1(const QDate &d)
{
    // Qt numbers Monday 1 to Sunday 7, so Sunday's 7 gives 1, Monday's 1 gives 2 and Saturday's 6
    // gives 7.
    return d.dayOfWeek() % 7 + 1;
}

} // namespace

// ---------------------------------------------------------------- construction

TCustomDrawCalendar::TCustomDrawCalendar(QWidget *owner, const QString &dateFontFamily)
    : QWidget(owner)
{
    setFocusPolicy(Qt::StrongFocus);
    m_headerFont = font();
    m_headerFont.setPointSize(12);
    m_headerColor = QColor(0, 0, 0);
    m_dateFont = font();
    m_dateFont.setFamily(dateFontFamily);
    m_dateColor = QColor(255, 0, 0);
    m_textFont = font();
    m_textColor = QColor(0, 0, 255);
    // UpdateCalendar runs before the sizes below are set. It needs only the date, and the fields
    // already hold the same 84 x 50 defaults.
    m_date = brisel::now().date();
    UpdateCalendar();
    m_colWidth = 84;
    m_rowHeight = 50;
    // Seven cells and six grid lines each way: 7 * 84 + 6 = 594 by 7 * 50 + 6 = 356 at line width
    // 1. The resize event then derives the same cell sizes back from this.
    resize(7 * m_colWidth + 6 * m_lineWidth, 7 * m_rowHeight + 6 * m_lineWidth);
}

TCustomDrawCalendar::~TCustomDrawCalendar() = default;

TDrawCalendar::TDrawCalendar(QWidget *owner)
    : TCustomDrawCalendar(owner, QStringLiteral("Times New Roman"))
{
}

QRect TDrawCalendar::GetCoordsRect(const QDate &date) const
{
    // A date without a cell gives 0 for both coordinates, so the rectangle lands on the top-left
    // header cell.
    return QRect(GetCoords(date, TCoordResults::crXColor), GetCoords(date, TCoordResults::crYColor), DefaultColWidth(), DefaultRowHeight());
}

// ---------------------------------------------------------------- dates

bool TCustomDrawCalendar::IsLeapYear(int year)
{
    // 2024 and 2000 are leap years; 1900 is not.
    return (year % 4 == 0) && (year % 100 != 0 || year % 400 == 0);
}

int TCustomDrawCalendar::DaysPerMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return days[month - 1] + ((month == 2 && IsLeapYear(year)) ? 1 : 0);
}

int TCustomDrawCalendar::monthOffsetFor(const QDate &firstOfMonth, int startOfWeek)
{
    // a is day 1's column plus one, wrapping to 0 for column 6. The offset 1 - column makes
    // GetCellText's col + offset + (row - 1) * 7 equal 1 there. With Sunday first, a month
    // starting Monday gives a = 2 and offset 0. One starting Saturday gives a = 0 and offset -5.
    const int a = (weekday1(firstOfMonth) - startOfWeek + 7) % 7;
    return a == 0 ? -5 : 2 - a;
}

void TCustomDrawCalendar::setCalendarDate(const QDate &date)
{
    // An invalid date changes nothing and fires nothing.
    if (!date.isValid())
        return;
    m_date = date;
    UpdateCalendar();
    Change();
}

void TCustomDrawCalendar::takeDate(const QDate &date, bool notCurrent)
{
    m_date = date;
    // setCalendarDate, and so ChangeMonth, leave UseCurrentDate alone; a date set through
    // SetDateElement stops following today.
    if (notCurrent)
        m_useCurrentDate = false;
    UpdateCalendar();
    Change();
}

void TCustomDrawCalendar::setUseCurrentDate(bool on)
{
    if (on == m_useCurrentDate)
        return;
    m_useCurrentDate = on;
    // Switching on reloads today's date without firing OnChange; switching off keeps the date
    // shown.
    if (on) {
        m_date = brisel::now().date();
        UpdateCalendar();
    }
}

void TCustomDrawCalendar::SetDateElement(int index, int value)
{
    // Years before 1 cannot be set here.
    if (value < 1)
        return;
    int y = m_date.year(), m = m_date.month(), d = m_date.day();
    switch (index) {
    // Index 1 is year, 2 month and 3 day, as setYear, setMonth and setDay pass them.
    case 1:
        if (value == y)
            return;
        y = value;
        break;
    case 2:
        if (value > 12 || value == m)
            return;
        m = value;
        break;
    case 3:
        // The day is checked against the month shown, before any clamp.
        if (value > DaysThisMonth() || value == d)
            return;
        d = value;
        break;
    default:
        return;
    }
    // A month or year without the current day (31 into April, 29 February into a common year)
    // takes that month's last day rather than failing.
    d = qMin(d, DaysPerMonth(y, m));
    const QDate date(y, m, d);
    if (!date.isValid())
        return;
    // For 31 January with setMonth(4) the clamp gives 30 April. takeDate then rearranges the grid
    // and fires OnChange.
    takeDate(date, true);
}

void TCustomDrawCalendar::ChangeMonth(int delta)
{
    const int curDay = m_date.day();
    // From the month's last day forward or its first day back lands in the neighbouring month.
    QDate edge = delta > 0 ? QDate(Year(), Month(), DaysThisMonth()) : QDate(Year(), Month(), 1);
    edge = edge.addDays(delta);
    // For 31 January and NextMonth the edge is 1 February, and the clamp gives 28 February in a
    // common year.
    const int last = DaysPerMonth(edge.year(), edge.month());
    setCalendarDate(QDate(edge.year(), edge.month(), qMin(curDay, last)));
}

void TCustomDrawCalendar::NextYear()
{
    // This step fires OnChange once before the year change fires it again.
    if (IsLeapYear(Year()) && Month() == 2 && Day() == 29)
        setDay(28);
    setYear(Year() + 1);
}

void TCustomDrawCalendar::PrevYear()
{
    if (IsLeapYear(Year()) && Month() == 2 && Day() == 29)
        setDay(28);
    setYear(Year() - 1);
}

bool TCustomDrawCalendar::IsCurrentMonth(const QDate &date) const
{
    return date.isValid() && date.year() == Year() && date.month() == Month();
}

void TCustomDrawCalendar::Change()
{
    Q_EMIT OnChange();
}

// ---------------------------------------------------------------- arrangement

void TCustomDrawCalendar::UpdateCalendar()
{
    // While m_updating is set, SelectCell ignores ReadOnly, so a read-only calendar still shows
    // the selection of a date set from code.
    m_updating = true;
    const QDate first(Year(), Month(), 1);
    m_monthOffset = monthOffsetFor(first, m_startOfWeek);
    // pos equals col + (row - 1) * 7 and is never negative, since the offset is at most 1. Day 15
    // with offset 0 gives column 1, row 3.
    const int pos = Day() - m_monthOffset;
    moveSelection(pos % 7, pos / 7 + 1);
    m_updating = false;
    update();
}

void TCustomDrawCalendar::moveSelection(int col, int row)
{
    // A cell outside the data rows, or one that SelectCell refuses, leaves the selection where it
    // was.
    if (col < 0 || col > 6 || row < 1 || row > 6 || !SelectCell(col, row))
        return;
    m_col = col;
    m_row = row;
    update();
}

void TCustomDrawCalendar::setStartOfWeek(int day)
{
    if (day < 0 || day > 6 || day == m_startOfWeek)
        return;
    m_startOfWeek = day;
    UpdateCalendar();
}

QString TCustomDrawCalendar::GetCellText(int ACol, int ARow) const
{
    if (ACol < 0 || ACol > 6 || ARow < 0 || ARow > 6)
        return {};
    if (ARow == 0) {
        // index counts Sunday 1 to Saturday 7, while QLocale counts Monday 1 to Sunday 7. So
        // Sunday maps to 7 and Monday's 2 maps to 1.
        const int index = (ACol + m_startOfWeek) % 7 + 1; // 1 is Sunday
        const int qtDay = index == 1 ? 7 : index - 1;
        return QLocale().dayName(qtDay, m_longDay ? QLocale::LongFormat : QLocale::ShortFormat);
    }
    // With offset -5, column 0 of row 1 gives -5 (blank) and column 6 gives 1.
    const int day = ACol + m_monthOffset + (ARow - 1) * 7;
    if (day < 1 || day > DaysThisMonth())
        return {};
    return QString::number(day);
}

bool TCustomDrawCalendar::SelectCell(int col, int row) const
{
    // ReadOnly blocks mouse and key selection only. Cells without a day number are never
    // selectable.
    if (m_readOnly && !m_updating)
        return false;
    return !GetCellText(col, row).isEmpty();
}

// ---------------------------------------------------------------- geometry

QRect TCustomDrawCalendar::cellRect(int col, int row) const
{
    // Column 2 at width 84 with line width 1 starts at x = 170.
    return QRect(col * (m_colWidth + m_lineWidth), row * (m_rowHeight + m_lineWidth), m_colWidth, m_rowHeight);
}

void TCustomDrawCalendar::setDefaultColWidth(int w)
{
    // The next resize replaces this width with one computed from the widget size; rows behave the
    // same.
    if (w < 0 || w == m_colWidth)
        return;
    m_colWidth = w;
    update();
}

void TCustomDrawCalendar::setDefaultRowHeight(int h)
{
    if (h < 0 || h == m_rowHeight)
        return;
    m_rowHeight = h;
    update();
}

void TCustomDrawCalendar::setGridLineWidth(int w)
{
    if (w < 0 || w == m_lineWidth)
        return;
    m_lineWidth = w;
    update();
}

void TCustomDrawCalendar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A width of 594 with lines of 1 gives (594 - 6) / 7 = 84.
    m_colWidth = qMax(0, (width() - 6 * m_lineWidth) / 7);
    m_rowHeight = qMax(0, (height() - 6 * m_lineWidth) / 7);
    update();
}

int TCustomDrawCalendar::GetCoords(const QDate &date, TCoordResults index) const
{
    // Only the year is compared. A date of another month in that year finds the cell with the same
    // day number in the month shown.
    if (!date.isValid() || date.year() != Year())
        return 0;
    const QString day = QString::number(date.day());
    for (int r = 1; r <= 6; ++r) {
        for (int c = 0; c <= 6; ++c) {
            const QString text = GetCellText(c, r);
            if (text.size() > 2 || text != day)
                continue;
            // For column 2, row 1 with 84 x 50 cells, crXColor 170 and crYColor 51 give the cell's
            // corner. crXIcon 252 lies two pixels inside its right edge and crYIcon 52 one below
            // its top. crXText is 172, and crYText 93 is eight above its bottom.
            const int W = m_colWidth, H = m_rowHeight;
            switch (index) {
            case TCoordResults::crXIcon: return c * W + W + c - 2;
            case TCoordResults::crYIcon: return r + r * H + 1;
            case TCoordResults::crXText: return c * W + c + 2;
            case TCoordResults::crYText: return r * H + H + r - 8;
            case TCoordResults::crXColor: return c + c * W;
            case TCoordResults::crYColor: return r + r * H;
            }
            return 0;
        }
    }
    return 0;
}

// ---------------------------------------------------------------- looks

void TCustomDrawCalendar::setDateBox(bool on)
{
    if (on != m_dateBox) {
        m_dateBox = on;
        update();
    }
}

void TCustomDrawCalendar::setUseLongDayNames(bool on)
{
    if (on != m_longDay) {
        m_longDay = on;
        update();
    }
}

void TCustomDrawCalendar::setHeaderFont(const QFont &f)
{
    m_headerFont = f;
    update();
}

void TCustomDrawCalendar::setTextFont(const QFont &f)
{
    m_textFont = f;
    update();
}

void TCustomDrawCalendar::setDateFont(const QFont &f)
{
    m_dateFont = f;
    update();
}

void TCustomDrawCalendar::setHeaderFontColor(const QColor &c)
{
    m_headerColor = c;
    update();
}

void TCustomDrawCalendar::setTextFontColor(const QColor &c)
{
    m_textColor = c;
    update();
}

void TCustomDrawCalendar::setDateFontColor(const QColor &c)
{
    m_dateColor = c;
    update();
}

void TCustomDrawCalendar::setColumnColor(int col, const QColor &c)
{
    if (col < 0 || col > 6)
        return;
    // An invalid colour lets the selection highlight show in that column again.
    m_colColor[col] = c;
    update();
}

// ---------------------------------------------------------------- painting

void TCustomDrawCalendar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // This colour shows through the gaps between cells as the grid lines.
    painter.fillRect(rect(), palette().color(QPalette::Dark));
    m_canvas = &painter;
    // Pastes made before this paint are drawn once, after the cells, then dropped.
    const QList<Paste> pending = std::exchange(m_pending, {});
    try {
        for (int r = 0; r < 7; ++r) {
            for (int c = 0; c < 7; ++c) {
                // save/restore keeps one cell's font and pen out of the next cell and the queued
                // pastes.
                painter.save();
                DrawCell(painter, c, r, cellRect(c, r));
                painter.restore();
            }
        }
        for (const Paste &p : pending)
            drawPaste(painter, p);
    } catch (...) {
        m_canvas = nullptr;
        throw;
    }
    m_canvas = nullptr;
}

void TCustomDrawCalendar::DrawCell(QPainter &painter, int col, int row, const QRect &rect)
{
    const QString text = GetCellText(col, row);
    if (row == 0) {
        painter.fillRect(rect, palette().color(QPalette::Button));
        painter.setFont(m_headerFont);
        painter.setPen(m_headerColor);
        painter.drawText(rect, Qt::AlignCenter, text);
    } else {
        // A column colour hides the highlight; the selection then shows only as the focus
        // rectangle.
        const QColor colour = m_colColor[col];
        QColor background = colour.isValid() ? colour : palette().color(QPalette::Base);
        if (!colour.isValid() && col == m_col && row == m_row && !text.isEmpty())
            background = palette().color(QPalette::Highlight);
        painter.fillRect(rect, background);
        if (!text.isEmpty()) {
            painter.setFont(m_dateFont);
            painter.setPen(m_dateColor);
            const QFontMetrics fm(m_dateFont);
            // The baseline sits one ascent below the top, so the number hangs in the top-left
            // corner.
            painter.drawText(rect.left() + 3, rect.top() + fm.ascent(), text);
            if (m_dateBox) {
                // A corner box around the number: across at the height of a capital N, then up.
                const int nh = fm.height();
                const int nw = fm.horizontalAdvance(QLatin1Char('N'));
                const int y = rect.top() + nh;
                const int x = rect.left() + 2 * nw;
                painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
                painter.drawLine(rect.left(), y, x, y);
                painter.drawLine(x, y, x, rect.top() - 1);
            }
            if (col == m_col && row == m_row && hasFocus()) {
                painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(rect.adjusted(0, 0, -1, -1));
            }
        }
    }
    // The handler starts with the text font and colour already set.
    painter.setFont(m_textFont);
    painter.setPen(m_textColor);
    if (OnDrawCell)
        OnDrawCell(*this, col, row, rect);
}

int TCustomDrawCalendar::textLift(int pointSize)
{
    // For example, 16 points lifts 18. The -1 that QFont reports for a pixel-sized font lifts 1.
    if (pointSize >= 1 && pointSize <= 7)
        return 3;
    switch (pointSize) {
    case 8: return 7;
    case 9: return 8;
    case 10:
    case 11: return 9;
    case 12: return 12;
    default: break;
    }
    if (pointSize >= 13 && pointSize <= 22)
        return pointSize + 2;
    return 1;
}

bool TCustomDrawCalendar::PasteBitmap(const QDate &date, const QPixmap &bitmap)
{
    if (!IsCurrentMonth(date) || bitmap.isNull())
        return false;
    Paste p{Paste::Bitmap, {}, bitmap, {}, {}, {}, {}};
    // The bitmap's right edge sits at crXIcon.
    p.at = QPoint(GetCoords(date, TCoordResults::crXIcon) - bitmap.width(), GetCoords(date, TCoordResults::crYIcon));
    return paste(std::move(p));
}

bool TCustomDrawCalendar::PasteIcon(const QDate &date, const QIcon &icon)
{
    if (!IsCurrentMonth(date) || icon.isNull())
        return false;
    Paste p{Paste::Icon, {}, {}, icon, {}, {}, {}};
    p.at = QPoint(GetCoords(date, TCoordResults::crXIcon), GetCoords(date, TCoordResults::crYIcon));
    return paste(std::move(p));
}

bool TCustomDrawCalendar::PasteText(const QDate &date, const QString &text)
{
    if (!IsCurrentMonth(date))
        return false;
    // The lift follows the control's font as it was before the text font became the control's font.
    const int lift = textLift(font().pointSize());
    // This changes the lift of the next PasteText. A 10-point control font lifts 9 now; the text
    // font's size decides the next time.
    setFont(m_textFont);
    Paste p{Paste::Text, {}, {}, {}, text, m_textFont, m_textColor};
    p.at = QPoint(GetCoords(date, TCoordResults::crXText), GetCoords(date, TCoordResults::crYText) - lift);
    return paste(std::move(p));
}

bool TCustomDrawCalendar::paste(Paste p)
{
    // Inside a paint the paste is drawn and not kept. Outside one, it waits for the paint that
    // update() schedules.
    if (m_canvas) {
        drawPaste(*m_canvas, p);
    } else {
        m_pending.append(std::move(p));
        update();
    }
    return true;
}

void TCustomDrawCalendar::drawPaste(QPainter &painter, const Paste &p) const
{
    painter.save();
    switch (p.kind) {
    case Paste::Bitmap:
        painter.drawPixmap(p.at, p.pixmap);
        break;
    case Paste::Icon: {
        // Icons are drawn at their largest offered size up to 32 x 32.
        const QSize size = p.icon.actualSize(QSize(32, 32));
        painter.drawPixmap(p.at, p.icon.pixmap(size));
        break;
    }
    case Paste::Text: {
        painter.setBackgroundMode(Qt::TransparentMode);
        painter.setFont(p.font);
        painter.setPen(p.colour);
        // p.at is the text's top-left; the baseline is one ascent lower.
        painter.drawText(p.at.x(), p.at.y() + QFontMetrics(p.font).ascent(), p.text);
        break;
    }
    }
    painter.restore();
}

// ---------------------------------------------------------------- interaction

void TCustomDrawCalendar::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pt = event->position().toPoint();
    // The header row is never hit-tested, and a point on a grid line falls in no cell.
    for (int r = 1; r < 7; ++r) {
        for (int c = 0; c < 7; ++c) {
            if (!cellRect(c, r).contains(pt))
                continue;
            if (!SelectCell(c, r))
                return;
            m_col = c;
            m_row = r;
            update();
            // Click sets the cell's day, which rearranges the grid and fires OnChange.
            Click();
            return;
        }
    }
}

void TCustomDrawCalendar::keyPressEvent(QKeyEvent *event)
{
    int c = m_col, r = m_row;
    switch (event->key()) {
    case Qt::Key_Left: --c; break;
    case Qt::Key_Right: ++c; break;
    case Qt::Key_Up: --r; break;
    case Qt::Key_Down: ++r; break;
    default: QWidget::keyPressEvent(event); return;
    }
    // Moves stop at the grid's edges, the header, blank cells and ReadOnly, so arrows never leave
    // the month shown.
    if (c < 0 || c > 6 || r < 1 || r > 6 || !SelectCell(c, r))
        return;
    m_col = c;
    m_row = r;
    update();
    Click();
}

void TCustomDrawCalendar::Click()
{
    bool ok = false;
    // A blank cell fails toInt; an unchanged day is ignored by SetDateElement.
    const int day = GetCellText(m_col, m_row).toInt(&ok);
    if (ok && day > 0)
        setDay(day);
}
