// The month calendars: arrangement for a first weekday, day numbers and names, date writes and
// steps, selection rules, cell coordinates, pasting, and what a paint puts on screen.
#include "components/controls/BDrawCalendarNew.h"
#include "components/controls/DrawCalendar.h"
#include "platform/core/Clock.h"

#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class CalendarTest : public ::testing::Test {
protected:
    void SetUp() override { brisel::setClock([] { return QDateTime(QDate(2024, 3, 15), QTime(9, 0)); }); }
    void TearDown() override { brisel::setClock({}); }
};

TEST_F(CalendarTest, DefaultsAndTheTwinsDifferences)
{
    TDrawCalendar a;
    TBDrawCalendarNew b;
    EXPECT_EQ(a.CalendarDate(), QDate(2024, 3, 15));
    EXPECT_TRUE(a.DateBox());
    EXPECT_FALSE(a.UseLongDayNames());
    EXPECT_TRUE(a.UseCurrentDate());
    EXPECT_FALSE(a.ReadOnly());
    EXPECT_EQ(a.DefaultColWidth(), 84);
    EXPECT_EQ(a.DefaultRowHeight(), 50);
    EXPECT_EQ(a.HeaderFont().pointSize(), 12);
    EXPECT_EQ(a.DateFontColor(), QColor(255, 0, 0));
    EXPECT_EQ(a.TextFontColor(), QColor(0, 0, 255));
    EXPECT_EQ(a.DateFont().family(), QStringLiteral("Times New Roman"));
    EXPECT_EQ(b.DateFont().family(), QStringLiteral("Arial"));
    for (int c = 0; c < 7; ++c)
        EXPECT_FALSE(a.ColumnColor(c).isValid());
    // Year, Month and Day are published but not stored with the form.
    const QMetaObject *mo = a.metaObject();
    EXPECT_FALSE(mo->property(mo->indexOfProperty("Day")).isStored());
    EXPECT_TRUE(mo->property(mo->indexOfProperty("ColumnColor6")).isStored());
}

TEST_F(CalendarTest, MonthOffsetForFirstWeekday)
{
    struct Case {
        QDate first;
        int startOfWeek, offset, col;
    } cases[] = {
        {{2023, 10, 1}, 0, 1, 0},  // a Sunday, Sunday first: first column
        {{2023, 7, 1}, 0, -5, 6},  // a Saturday, Sunday first: last column
        {{2024, 1, 1}, 1, 1, 0},   // a Monday, Monday first
        {{2023, 10, 1}, 1, -5, 6}, // a Sunday, Monday first: last column
        {{2024, 3, 1}, 0, -4, 5},  // a Friday
    };
    for (const Case &c : cases) {
        TDrawCalendar cal;
        cal.setStartOfWeek(c.startOfWeek);
        cal.setCalendarDate(c.first);
        EXPECT_EQ(cal.MonthOffset(), c.offset) << c.first.toString(Qt::ISODate).toStdString() << " / " << c.startOfWeek;
        EXPECT_EQ(cal.GetCellText(c.col, 1), QStringLiteral("1"));
        EXPECT_EQ(cal.Col(), c.col);
        EXPECT_EQ(cal.Row(), 1);
    }
}

TEST_F(CalendarTest, CellTextsAndDaysOfFebruary)
{
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    TDrawCalendar cal;
    cal.setCalendarDate(QDate(2024, 2, 10));
    auto lastDay = [&cal] {
        int last = 0;
        for (int r = 1; r < 7; ++r)
            for (int c = 0; c < 7; ++c)
                last = qMax(last, cal.GetCellText(c, r).toInt());
        return last;
    };
    EXPECT_EQ(lastDay(), 29);
    cal.setYear(2100);
    EXPECT_EQ(lastDay(), 28);
    EXPECT_EQ(cal.DaysThisMonth(), 28);
    EXPECT_TRUE(TCustomDrawCalendar::IsLeapYear(2000));
    EXPECT_FALSE(TCustomDrawCalendar::IsLeapYear(1900));

    // Header: the locale's short names, Sunday first (or Monday first).
    const QLocale es;
    EXPECT_EQ(cal.GetCellText(0, 0), es.dayName(7, QLocale::ShortFormat));
    EXPECT_EQ(cal.GetCellText(6, 0), es.dayName(6, QLocale::ShortFormat));
    cal.setStartOfWeek(1);
    EXPECT_EQ(cal.GetCellText(0, 0), es.dayName(1, QLocale::ShortFormat));
    cal.setUseLongDayNames(true);
    EXPECT_EQ(cal.GetCellText(0, 0), es.dayName(1, QLocale::LongFormat));
    // Cells outside the month are blank.
    cal.setCalendarDate(QDate(2024, 3, 1)); // a Friday; Monday first: column 4
    EXPECT_EQ(cal.GetCellText(3, 1), QString());
    EXPECT_EQ(cal.GetCellText(4, 1), QStringLiteral("1"));
    QLocale::setDefault(QLocale::c());
}

TEST_F(CalendarTest, DateWritesAndSteps)
{
    TDrawCalendar cal;
    QSignalSpy changes(&cal, &TCustomDrawCalendar::OnChange);
    cal.setCalendarDate(QDate(2024, 1, 31));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(cal.UseCurrentDate()); // setting the date itself keeps it

    // Ignored writes.
    cal.setMonth(13);
    cal.setMonth(0);
    cal.setDay(0);
    cal.setDay(32);
    cal.setDay(31); // equal
    cal.setYear(-1);
    EXPECT_EQ(cal.CalendarDate(), QDate(2024, 1, 31));
    EXPECT_EQ(changes.count(), 1);

    cal.NextMonth();
    EXPECT_EQ(cal.CalendarDate(), QDate(2024, 2, 29));
    cal.setCalendarDate(QDate(2023, 1, 31));
    cal.NextMonth();
    EXPECT_EQ(cal.CalendarDate(), QDate(2023, 2, 28));
    cal.PrevMonth();
    EXPECT_EQ(cal.CalendarDate(), QDate(2023, 1, 28));
    cal.setCalendarDate(QDate(2023, 12, 15));
    cal.NextMonth();
    EXPECT_EQ(cal.CalendarDate(), QDate(2024, 1, 15));
    cal.PrevMonth();
    cal.PrevMonth();
    EXPECT_EQ(cal.CalendarDate(), QDate(2023, 11, 15));

    cal.setCalendarDate(QDate(2024, 2, 29));
    cal.NextYear();
    EXPECT_EQ(cal.CalendarDate(), QDate(2025, 2, 28));
    cal.setCalendarDate(QDate(2024, 2, 29));
    cal.PrevYear();
    EXPECT_EQ(cal.CalendarDate(), QDate(2023, 2, 28));

    // A written element clears UseCurrentDate; a month without the day takes its last one.
    cal.setUseCurrentDate(true);
    cal.setCalendarDate(QDate(2024, 3, 31));
    cal.setMonth(4);
    EXPECT_EQ(cal.CalendarDate(), QDate(2024, 4, 30));
    EXPECT_FALSE(cal.UseCurrentDate());
    cal.setUseCurrentDate(true);
    EXPECT_EQ(cal.CalendarDate(), QDate(2024, 3, 15));
}

TEST_F(CalendarTest, SelectionAndClicks)
{
    TDrawCalendar cal;
    cal.setCalendarDate(QDate(2024, 3, 15)); // March 2024 starts on a Friday: offset -4
    const QPoint blank = cal.cellRect(0, 1).center();
    QTest::mouseClick(&cal, Qt::LeftButton, {}, blank);
    EXPECT_EQ(cal.Day(), 15);
    // Day 20: column (20 + 4) % 7 = 3, row 24 / 7 + 1 = 4.
    QTest::mouseClick(&cal, Qt::LeftButton, {}, cal.cellRect(3, 4).center());
    EXPECT_EQ(cal.Day(), 20);
    EXPECT_EQ(cal.Col(), 3);
    EXPECT_EQ(cal.Row(), 4);
    cal.setReadOnly(true);
    QTest::mouseClick(&cal, Qt::LeftButton, {}, cal.cellRect(4, 4).center());
    EXPECT_EQ(cal.Day(), 20);
    // While read-only, the grid still follows the date.
    cal.setDay(1);
    EXPECT_EQ(cal.Col(), 5);
    EXPECT_EQ(cal.Row(), 1);
}

TEST_F(CalendarTest, SizeChangeSetsCellSizes)
{
    TDrawCalendar cal;
    cal.resize(7 * 40 + 6, 7 * 30 + 6 + 5);
    cal.show(); // a hidden widget takes its size change when it is shown
    EXPECT_EQ(cal.DefaultColWidth(), 40);
    EXPECT_EQ(cal.DefaultRowHeight(), 30);
}

TEST_F(CalendarTest, CoordinatesOfACell)
{
    TDrawCalendar cal;
    cal.setCalendarDate(QDate(2024, 3, 15)); // day 20 at column 3, row 4; W 84, H 50
    const QDate d(2024, 3, 20);
    EXPECT_EQ(cal.GetCoords(d, TCoordResults::crXIcon), 3 * 84 + 84 + 3 - 2);
    EXPECT_EQ(cal.GetCoords(d, TCoordResults::crYIcon), 4 + 4 * 50 + 1);
    EXPECT_EQ(cal.GetCoords(d, TCoordResults::crXText), 3 * 84 + 3 + 2);
    EXPECT_EQ(cal.GetCoords(d, TCoordResults::crYText), 4 * 50 + 50 + 4 - 8);
    EXPECT_EQ(cal.GetCoords(d, TCoordResults::crXColor), 3 + 3 * 84);
    EXPECT_EQ(cal.GetCoords(d, TCoordResults::crYColor), 4 + 4 * 50);
    EXPECT_EQ(cal.GetCoordsRect(d), QRect(255, 204, 84, 50));
    EXPECT_EQ(cal.GetCoordsRect(d).topLeft(), cal.cellRect(3, 4).topLeft());
    // Another year has no cell; the month is not compared here.
    EXPECT_EQ(cal.GetCoords(QDate(2023, 3, 20), TCoordResults::crXIcon), 0);
    EXPECT_EQ(cal.GetCoords(QDate(2024, 5, 20), TCoordResults::crXColor), cal.GetCoords(d, TCoordResults::crXColor));
}

TEST_F(CalendarTest, PastedTextLiftByFontSize)
{
    const std::pair<int, int> cases[] = {{1, 3}, {7, 3}, {8, 7}, {9, 8}, {10, 9}, {11, 9}, {12, 12}, {13, 15}, {20, 22}, {22, 24}, {23, 1}, {30, 1}, {0, 1}};
    for (auto [size, lift] : cases)
        EXPECT_EQ(TCustomDrawCalendar::textLift(size), lift) << size;
}

// Renders the calendar into an image.
QImage render(QWidget &w)
{
    QImage img(w.size(), QImage::Format_ARGB32);
    img.fill(Qt::white);
    w.render(&img);
    return img;
}

TEST_F(CalendarTest, PaintShowsColumnColoursDateBoxesAndPastes)
{
    TDrawCalendar cal;
    cal.setCalendarDate(QDate(2024, 3, 15));
    cal.setColumnColor(3, QColor(0, 200, 0));
    const QImage img = render(cal);
    // A data cell of column 3 away from its number is the column's colour.
    const QRect cell = cal.cellRect(3, 3);
    EXPECT_EQ(img.pixelColor(cell.center() + QPoint(10, 10)), QColor(0, 200, 0));
    // The header row is not coloured.
    EXPECT_NE(img.pixelColor(cal.cellRect(3, 0).bottomRight() - QPoint(2, 2)), QColor(0, 200, 0));
    // The date box: a horizontal line at the height of the numbers, from the left edge.
    const QFontMetrics fm(cal.DateFont());
    const QRect dayCell = cal.cellRect(3, 3);
    EXPECT_EQ(img.pixelColor(dayCell.left() + 1, dayCell.top() + fm.height()), cal.palette().color(QPalette::WindowText));

    TDrawCalendar plain;
    plain.setCalendarDate(QDate(2024, 3, 15));
    plain.setDateBox(false);
    const QImage noBox = render(plain);
    EXPECT_NE(noBox.pixelColor(dayCell.left() + 1, dayCell.top() + fm.height()), plain.palette().color(QPalette::WindowText));

    // A paste outside a paint is drawn at the next paint, then dropped.
    QPixmap mark(10, 10);
    mark.fill(QColor(255, 0, 255));
    EXPECT_FALSE(plain.PasteBitmap(QDate(2024, 4, 20), mark)); // another month
    EXPECT_FALSE(plain.PasteText(QDate(2023, 3, 20), QStringLiteral("x")));
    ASSERT_TRUE(plain.PasteBitmap(QDate(2024, 3, 20), mark));
    const int right = plain.GetCoords(QDate(2024, 3, 20), TCoordResults::crXIcon);
    const int top = plain.GetCoords(QDate(2024, 3, 20), TCoordResults::crYIcon);
    const QImage withMark = render(plain);
    EXPECT_EQ(withMark.pixelColor(right - 5, top + 5), QColor(255, 0, 255));
    const QImage after = render(plain);
    EXPECT_NE(after.pixelColor(right - 5, top + 5), QColor(255, 0, 255));

    // From OnDrawCell it draws at once, at every paint.
    plain.OnDrawCell = [&](TCustomDrawCalendar &c, int col, int row, const QRect &) {
        if (col == 3 && row == 4) {
            EXPECT_TRUE(c.PasteBitmap(QDate(2024, 3, 20), mark));
        }
    };
    EXPECT_EQ(render(plain).pixelColor(right - 5, top + 5), QColor(255, 0, 255));
    EXPECT_EQ(render(plain).pixelColor(right - 5, top + 5), QColor(255, 0, 255));
}

TEST_F(CalendarTest, PasteTextUsesTextFontAndLift)
{
    TDrawCalendar cal;
    cal.setCalendarDate(QDate(2024, 3, 15));
    QFont before = cal.font();
    before.setPointSize(12);
    cal.setFont(before);
    QFont tf = cal.TextFont();
    tf.setPointSize(20);
    cal.setTextFont(tf);
    cal.setTextFontColor(QColor(0, 0, 255));
    EXPECT_TRUE(cal.PasteText(QDate(2024, 3, 20), QStringLiteral("XXXX")));
    EXPECT_EQ(cal.font().pointSize(), 20); // the text font became the control's font
    const QImage img = render(cal);
    // Some blue lands in the text's box, which starts 12 pixels above crYText (size 12 before).
    const int x = cal.GetCoords(QDate(2024, 3, 20), TCoordResults::crXText);
    const int y = cal.GetCoords(QDate(2024, 3, 20), TCoordResults::crYText) - 12;
    const QFontMetrics fm(tf);
    bool blue = false;
    for (int yy = y; yy < y + fm.height() && !blue; ++yy)
        for (int xx = x; xx < x + fm.horizontalAdvance(QStringLiteral("XXXX")) && !blue; ++xx)
            blue = img.pixelColor(xx, yy) == QColor(0, 0, 255);
    EXPECT_TRUE(blue);
}

} // namespace
