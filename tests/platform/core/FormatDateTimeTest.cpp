/*
 * Checks FormatDateTime against a table of formats applied to one fixed moment. It then covers
 * separators, noon and midnight on the twelve-hour clock, the process-wide settings with their
 * shorthand functions, and format letters converted to and from Qt's. Finally, for every Qt
 * locale, the default numeric short date must read back through TryStrToDate. Format letters
 * ignore case, and "m" right after an hour means minutes.
 */
#include "platform/core/FormatSettings.h"
#include "support/Support.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace brisel;

namespace {

// One row gives a format and the text it must produce for kSample.
struct DateCase {
    const char *format;
    const char *expected;
};

// Tuesday 5 March 2024, 14:07:09.045
const DateCase kDateCases[] = {
    {"dd/mm/yyyy", "05/03/2024"}, {"d/m/yy", "5/3/24"}, {"yyyy-mm-dd", "2024-03-05"}, {"y", "24"}, {"yyy", "2024"},
    {"ddd dddd", "Tue Tuesday"}, {"mmm mmmm", "Mar March"}, {"ddddd", "05/03/2024"},
    {"dddddd", "Tuesday, March 5, 2024"},
    // letters without regard to case; "m" after an hour is minutes
    {"DD/MM/YYYY", "05/03/2024"}, {"hh:mm", "14:07"}, {"HH:MM", "14:07"}, {"h:m", "14:7"},
    {"hh\" h \"mm", "14 h 07"}, {"mm/dd hh", "03/05 14"}, {"hh dd mm", "14 05 03"},
    // month names stay months after an hour
    {"hh mmm", "14 Mar"}, {"hh mmmm", "14 March"}, {"h:mm mmm", "14:07 Mar"},
    {"hh:nn:ss.zzz", "14:07:09.045"}, {"h:n:s.z", "14:7:9.45"},
    // twelve-hour clock
    {"h:nn am/pm", "2:07 pm"}, {"h:nn AM/PM", "2:07 PM"}, {"h:nn a/p", "2:07 p"}, {"h:nn ampm", "2:07 PM"},
    // whole formats and literals
    {"c", "05/03/2024 14:07:09"}, {"t", "14:07"}, {"tt", "14:07:09"}, {"'day' d", "day 5"},
    {"\"mm\" mm", "mm 03"}, {"", "05/03/2024 14:07:09"},
};

// The 45 milliseconds give "045" under zzz and "45" under z.
const QDateTime kSample(QDate(2024, 3, 5), QTime(14, 7, 9, 45));

} // namespace

TEST(FormatDateTime, TableOfCases)
{
    // The invariant settings keep the table independent of the machine's locale; their names are
    // English.
    const FormatSettings fs = FormatSettings::invariant();
    for (const DateCase &c : kDateCases)
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.format), kSample, fs), QString::fromUtf8(c.expected))
            << "format " << c.format;
}

TEST(FormatDateTime, SeparatorsComeFromTheSettings)
{
    FormatSettings fs = FormatSettings::invariant();
    fs.dateSeparator = QLatin1Char('-');
    fs.timeSeparator = QLatin1Char('.');
    // A slash and a colon in a format stand for the settings' separators, not for themselves.
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn", kSample, fs), "05-03-2024 14.07");
}

TEST(FormatDateTime, MidnightAndNoonOnTheTwelveHourClock)
{
    const FormatSettings fs = FormatSettings::invariant();
    // Hour 0 shows as 12 am and hour 12 as 12 pm.
    EXPECT_EQ(FormatDateTime("h:nn am/pm", QDateTime(QDate(2024, 1, 1), QTime(0, 30)), fs), "12:30 am");
    EXPECT_EQ(FormatDateTime("h:nn am/pm", QDateTime(QDate(2024, 1, 1), QTime(12, 5)), fs), "12:05 pm");
}

TEST(FormatDateTime, ProcessWideSettingsAndShorthands)
{
    // The guard restores the process-wide settings, so the shortDateFormat change below does not
    // leak.
    test::FormatSettingsGuard guard;
    // A midnight time is left out entirely.
    EXPECT_EQ(DateTimeToStr(QDateTime(QDate(2024, 3, 5), QTime(0, 0))), "05/03/2024"); // zero time left out
    EXPECT_EQ(DateTimeToStr(kSample), "05/03/2024 14:07:09");
    EXPECT_EQ(DateToStr(QDate(2024, 3, 5)), "05/03/2024");
    EXPECT_EQ(TimeToStr(QTime(8, 5, 3)), "08:05:03");
    // A date alone is accepted and formatted with the same letters.
    EXPECT_EQ(FormatDateTime("dd/mm/yy", QDate(1999, 12, 31)), "31/12/99");
    // An invalid date-time gives an empty string.
    EXPECT_EQ(DateTimeToStr(QDateTime()), "");

    // A change of the short date format shows everywhere at once.
    formatSettings().shortDateFormat = "yyyy/mm/dd";
    EXPECT_EQ(DateToStr(QDate(2024, 3, 5)), "2024/03/05");
}

TEST(FormatDateTime, DelphiAndQtFormatLetters)
{
    // Months become Qt's M. The minutes letter becomes Qt's m, whether written n or written m
    // right after an hour.
    EXPECT_EQ(delphiToQtDateFormat("dd/mm/yyyy"), "dd/MM/yyyy");
    EXPECT_EQ(delphiToQtDateFormat("dd/mm/yyyy hh:nn:ss"), "dd/MM/yyyy hh:mm:ss");
    EXPECT_EQ(delphiToQtDateFormat("hh:mm"), "hh:mm");
    EXPECT_EQ(DateFormat::fromQt("dd/MM/yyyy").text(), "dd/mm/yyyy");
    // Qt's AP becomes AM/PM, and Qt's minutes m becomes n.
    EXPECT_EQ(DateFormat::fromQt("M/d/yy h:mm AP").text(), "m/d/yy h:nn AM/PM");
    EXPECT_EQ(DateFormat::fromQt("y/M/d").text(), "yyyy/m/d"); // a lone y is the whole year
    EXPECT_EQ(DateFormat("hh mmmm").toQt(), "hh MMMM");
    // Round trip through Qt's own formatter.
    const QString qt = delphiToQtDateFormat("dd/mm/yyyy hh:nn");
    EXPECT_EQ(kSample.toString(qt), FormatDateTime("dd/mm/yyyy hh:nn", kSample, FormatSettings::invariant()));
}

TEST(FormatDateTime, DefaultShortDateFormatIsNumericAndReadsBack)
{
    // Month names become numeric months. Separators are kept, with blanks squeezed out or turned
    // into a slash: "d mmm yyyy" gives "d/mm/yyyy" and "yyyy. mm. dd." gives "yyyy.mm.dd".
    EXPECT_EQ(numericShortDateFormat(DateFormat("d mmm yyyy")).text(), "d/mm/yyyy");
    EXPECT_EQ(numericShortDateFormat(DateFormat("dd.mm.yyyy")).text(), "dd.mm.yyyy");
    EXPECT_EQ(numericShortDateFormat(DateFormat("m/d/yy")).text(), "m/d/yy");
    EXPECT_EQ(numericShortDateFormat(DateFormat("yyyy. mm. dd.")).text(), "yyyy.mm.dd");
    EXPECT_EQ(numericShortDateFormat(DateFormat("mmmm d, yyyy")).text(), "mm/d/yyyy");
    // Whatever the locale, what DateToStr writes with the default settings StrToDate reads back.
    int locales = 0;
    for (const QLocale &loc : QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
        const FormatSettings fs = FormatSettings::fromLocale(loc);
        // On 1 February a swapped day and month would read back as 2 January, and day 31 cannot
        // pass for a month, so either order error fails.
        for (const QDate d : {QDate(1990, 2, 1), QDate(2024, 12, 31)}) {
            const QString text = FormatDateTime(fs.shortDateFormat, QDateTime(d, QTime(0, 0)), fs);
            QDate back;
            EXPECT_TRUE(TryStrToDate(text, back, fs) && back == d)
                << loc.name().toStdString() << " " << fs.shortDateFormat.text().toStdString() << " " << text.toStdString();
        }
        ++locales;
    }
    // Over a hundred locales shows the loop really ran through Qt's locale table.
    EXPECT_GT(locales, 100);
    // The C locale's default short date is "d/mm/yyyy".
    EXPECT_EQ(FormatSettings::fromLocale(QLocale::c()).shortDateFormat.text(), "d/mm/yyyy");
}
