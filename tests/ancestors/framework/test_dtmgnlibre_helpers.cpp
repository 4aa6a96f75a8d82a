// The shared data module's calendar, rounding, formatting, re-query, SQL-text and file helpers.
#include "ancestors/framework/datamodule/DtmGnLibre.h"
#include "components/controls/BriselDBgrid.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SDatabase.h"
#include "components/data/SQuery.h"
#include "platform/core/Clock.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "support/Support.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/file.h>

using namespace brisel;
using D = TDtmGnLibre;

namespace {

// Shorthand so the case tables below read as year, month and day.
QDate ymd(int y, int m, int d) { return QDate(y, m, d); }

// Runs f and returns the message of the brisel Exception it throws, or a fixed marker when nothing
// is thrown, so a test can compare the exact text; exceptions of any other type are not caught and
// reach the test.
template <typename F>
QString raisedMessage(F &&f)
{
    try {
        f();
    } catch (const Exception &e) {
        return e.message();
    }
    return QStringLiteral("<nothing raised>");
}

} // namespace

// ---- calendar

TEST(DtmGnLibreCalendar, EncodeDateCMovesMonthsByYearsAndClipsDays)
{
    // Each case feeds year, month and day straight into EncodeDateC. A month outside 1..12 shifts
    // the year: 13 is January of the next year, 0 is December of the previous one, and -12 is
    // December two years back. A day past the month's end is cut to its last day, so 2023-02-31
    // gives 2023-02-28 and 2024-02-30 gives 2024-02-29.
    struct Case { int y, m, d; QDate expected; };
    const Case cases[] = {
        {2023, 2, 31, ymd(2023, 2, 28)}, {2024, 2, 30, ymd(2024, 2, 29)}, {2024, 13, 15, ymd(2025, 1, 15)},
        {2100, 2, 30, ymd(2100, 2, 28)}, {2000, 2, 31, ymd(2000, 2, 29)}, {2024, 0, 10, ymd(2023, 12, 10)},
        {2024, -1, 10, ymd(2023, 11, 10)}, {2024, -12, 5, ymd(2022, 12, 5)}, {2024, 24, 5, ymd(2025, 12, 5)},
        {2024, 4, 31, ymd(2024, 4, 30)}, {2024, 1, 31, ymd(2024, 1, 31)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(D::EncodeDateC(qint16(c.y), qint16(c.m), qint16(c.d)), c.expected) << c.y << "-" << c.m << "-" << c.d;
    // Day 32 and day 0 are refused with ConvertError rather than clipped or carried into a
    // neighbouring month.
    EXPECT_THROW(D::EncodeDateC(2024, 1, 32), ConvertError);
    EXPECT_THROW(D::EncodeDateC(2024, 1, 0), ConvertError);

    // The century rule: 1900 and 2100 are not leap years but 2000 is, which is why the 2100-02-30
    // and 2000-02-31 cases above clip to different days.
    EXPECT_FALSE(D::EsBisiesto(1900));
    EXPECT_FALSE(D::EsBisiesto(2100));
    EXPECT_TRUE(D::EsBisiesto(2000));
    EXPECT_TRUE(D::EsBisiesto(2024));
    EXPECT_FALSE(D::EsBisiesto(2023));
}

// Callers pass date-times: a time of day counts where the reckoning is in 24-hour days.
TEST(DtmGnLibreCalendar, DateTimesCountTheirTimeOfDay)
{
    // Builds a date-time from an hour and an optional minute, so each span below shows how far its
    // time of day moves the count.
    const auto at = [](int y, int m, int d, int h, int min = 0) { return QDateTime(QDate(y, m, d), QTime(h, min)); };
    struct Span {
        QDateTime start, end;
        const char *calendar;
        qint32 dias, consol;
    };
    // In calendar A the count follows 24-hour days between the two instants. A backwards span of
    // half a day gives 1 from DiasEntre but 0 from DiasEntreConsol. Calendar C reads only the
    // dates, and an unknown calendar letter gives 0 from both.
    const Span spans[] = {
        {at(2024, 1, 1, 18), at(2024, 1, 2, 6), "A", 1, 1},    // 12 hours: no whole day between
        {at(2024, 1, 1, 6), at(2024, 1, 2, 18), "A", 2, 2},    // 36 hours
        {at(2024, 1, 1, 0), at(2024, 1, 31, 0), "A", 31, 31},  // midnights: as the dates give
        {at(2024, 1, 2, 6), at(2024, 1, 1, 18), "A", 1, 0},    // backwards: -0.5 day
        {at(2024, 1, 1, 18), at(2024, 1, 31, 6), "C", 30, 30}, // the commercial calendar reads dates
        {at(2023, 2, 28, 23), at(2024, 2, 28, 1), "C", 360, 362},
        {at(2024, 1, 1, 0), at(2024, 1, 2, 0), "X", 0, 0},
    };
    for (const Span &s : spans) {
        // Labels a failure with both ends and the calendar, because every span goes through the
        // same two assertions.
        SCOPED_TRACE(s.start.toString(Qt::ISODate).toStdString() + " " + s.end.toString(Qt::ISODate).toStdString() + " " + s.calendar);
        EXPECT_EQ(D::DiasEntre(s.start, s.end, QString::fromLatin1(s.calendar)), s.dias);
        EXPECT_EQ(D::DiasEntreConsol(s.start, s.end, QString::fromLatin1(s.calendar)), s.consol);
    }
    // Adding days or weeks keeps the time of day. The call with the true flag and a lower-case 'd'
    // lands one day further on, 2024-02-02 instead of 2024-02-01. A month from January 31 clips to
    // February 28 and drops the time to midnight.
    EXPECT_EQ(D::SumaAFecha(1, u'D', at(2024, 1, 31, 18, 30), false), at(2024, 2, 1, 18, 30));
    EXPECT_EQ(D::SumaAFecha(1, u'd', at(2024, 1, 31, 18, 30), true), at(2024, 2, 2, 18, 30));
    EXPECT_EQ(D::SumaAFecha(1, u'S', at(2024, 2, 26, 7), false), at(2024, 3, 4, 7));
    EXPECT_EQ(D::SumaAFecha(1, u'M', at(2023, 1, 31, 18, 30), false), at(2023, 2, 28, 0));
    // With 'C', 30 commercial days from January 1 end on February 1 with the time kept. A year
    // from February 29 ends on February 28 at midnight.
    EXPECT_EQ(D::SumaAFechaComerc(30, u'D', at(2024, 1, 1, 9, 15), false, u'C'), at(2024, 2, 1, 9, 15));
    EXPECT_EQ(D::SumaAFechaComerc(1, u'A', at(2024, 2, 29, 9, 15), false, u'C'), at(2025, 2, 28, 0));
}

TEST(DtmGnLibreCalendar, AddingToDatesAndTimes)
{
    // With the flag off, month and year steps clip to the month's last day: January 31 plus a
    // month gives February 28, and February 29 plus a year gives 2025-02-28. With the flag on, the
    // January 31 case rolls over to March 1.
    EXPECT_EQ(D::SumaAFecha(1, u'M', ymd(2023, 1, 31), false), ymd(2023, 2, 28));
    EXPECT_EQ(D::SumaAFecha(1, u'm', ymd(2023, 1, 31), true), ymd(2023, 3, 1));
    EXPECT_EQ(D::SumaAFecha(1, u'y', ymd(2024, 2, 29), false), ymd(2025, 2, 28));
    // Negative amounts count backwards, so one day before 2024-03-01 is the leap day. 'S' steps by
    // weeks of seven days.
    EXPECT_EQ(D::SumaAFecha(-2, u'A', ymd(2024, 5, 1), false), ymd(2022, 5, 1));
    EXPECT_EQ(D::SumaAFecha(-1, u'd', ymd(2024, 3, 1), false), ymd(2024, 2, 29));
    EXPECT_EQ(D::SumaAFecha(2, u'S', ymd(2024, 3, 1), false), ymd(2024, 3, 15));
    // An unknown unit raises this exact message rather than returning the date unchanged.
    EXPECT_EQ(raisedMessage([] { D::SumaAFecha(1, u'X', ymd(2024, 3, 1), false); }),
              QStringLiteral("Unidad de Tiempo inválida para la función SumaAFecha"));
    // The commercial calendar skips the 31st met on the way, and only with an upper-case "C".
    EXPECT_EQ(D::SumaAFechaComerc(30, u'D', ymd(2024, 1, 1), false, u'C'), ymd(2024, 2, 1));
    // A lower-case 'c' counts real days, so 30 days from January 1 end on January 31.
    EXPECT_EQ(D::SumaAFechaComerc(30, u'D', ymd(2024, 1, 1), false, u'c'), ymd(2024, 1, 31));
    EXPECT_EQ(D::SumaAFechaComerc(1, u'M', ymd(2023, 1, 31), false, u'C'), ymd(2023, 2, 28));
    // The commercial variant reports a bad unit with the SumaAFecha message as well.
    EXPECT_EQ(raisedMessage([] { D::SumaAFechaComerc(1, u'Q', ymd(2024, 3, 1), false, u'C'); }),
              QStringLiteral("Unidad de Tiempo inválida para la función SumaAFecha"));

    const QDateTime quarterPastTen(ymd(2024, 3, 15), QTime(10, 15));
    // SumaATiempo units: 'M' is minutes, 'l' milliseconds (1500 ms past 10:00:59 is 10:01:00.500)
    // and 's' seconds. An unknown unit returns the time unchanged instead of raising.
    EXPECT_EQ(D::SumaATiempo(-30, u'M', quarterPastTen), QTime(9, 45));
    EXPECT_EQ(D::SumaATiempo(1500, u'l', QDateTime(ymd(2024, 3, 15), QTime(10, 0, 59))), QTime(10, 1, 0, 500));
    EXPECT_EQ(D::SumaATiempo(90, u's', quarterPastTen), QTime(10, 16, 30));
    EXPECT_EQ(D::SumaATiempo(5, u'X', quarterPastTen), QTime(10, 15));
    // The time does not wrap around: going past either end of the day raises ConvertError.
    EXPECT_THROW(D::SumaATiempo(14, u'H', quarterPastTen), ConvertError);          // 24:15
    EXPECT_THROW(D::SumaATiempo(-11, u'H', quarterPastTen), ConvertError);         // before midnight
}

TEST(DtmGnLibreCalendar, DaysBetweenInTheRealAndTheCommercialCalendar)
{
    // Only the case starting on 2023-02-28 tells the two counts apart, with 360 from DiasEntre and
    // 362 consolidated. The 1920-to-2020 case needs 36526, which does not fit in a 16-bit count.
    // An unknown calendar gives 0 from both.
    struct Case { QDate from, to; const char *calendar; qint32 dias, consol; };
    const Case cases[] = {
        {ymd(2024, 1, 1), ymd(2024, 1, 31), "C", 30, 30},
        {ymd(2023, 1, 1), ymd(2023, 2, 28), "C", 60, 60},
        {ymd(2023, 2, 28), ymd(2024, 2, 28), "C", 360, 362}, // the consolidated start keeps its 28th
        {ymd(2024, 1, 31), ymd(2024, 3, 1), "C", 32, 32},
        {ymd(2024, 2, 29), ymd(2024, 3, 31), "C", 32, 32},   // a February start keeps its day
        {ymd(2024, 1, 1), ymd(2024, 1, 31), "A", 31, 31},
        {ymd(1920, 1, 1), ymd(2020, 1, 1), "A", 36526, 36526}, // beyond 16 bits
        {ymd(2024, 1, 1), ymd(2024, 1, 31), "X", 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(D::DiasEntre(c.from, c.to, QLatin1String(c.calendar)), c.dias) << c.from.toString().toStdString() << c.calendar;
        EXPECT_EQ(D::DiasEntreConsol(c.from, c.to, QLatin1String(c.calendar)), c.consol) << c.from.toString().toStdString() << c.calendar;
    }

    // Month ends follow the leap-year rule, so February 2024 ends on the 29th and February 2100 on
    // the 28th. A date already on the last day maps to itself.
    EXPECT_EQ(D::UltimoDiaDelMes(ymd(2024, 2, 15)), ymd(2024, 2, 29));
    EXPECT_EQ(D::UltimoDiaDelMes(ymd(2100, 2, 15)), ymd(2100, 2, 28));
    EXPECT_EQ(D::UltimoDiaDelMes(ymd(2023, 12, 31)), ymd(2023, 12, 31));
    EXPECT_EQ(D::PrimerDiaDelMes(ymd(2023, 12, 31)), ymd(2023, 12, 1));
    EXPECT_EQ(D::EneroPrimero(ymd(2023, 7, 9)), ymd(2023, 1, 1));
    EXPECT_EQ(D::DiciembreUltimo(ymd(2023, 7, 9)), ymd(2023, 12, 31));
    // Year, Month and Day are checked together by packing them as yyyymmdd: 2023*10000 + 7*100 + 9
    // = 20230709.
    EXPECT_EQ(D::Year(ymd(2023, 7, 9)) * 10000 + D::Month(ymd(2023, 7, 9)) * 100 + D::Day(ymd(2023, 7, 9)), 20230709);
}

TEST(DtmGnLibreCalendar, NamesElapsedTimesAndChronometers)
{
    // 'C' gives the full upper-case month name and any other letter, even 'X', the three-letter
    // form. Month 13 gives an empty string.
    EXPECT_EQ(D::NombreMes(9, u'C'), QStringLiteral("SEPTIEMBRE"));
    EXPECT_EQ(D::NombreMes(9, u'c'), QStringLiteral("SEP"));
    EXPECT_EQ(D::NombreMes(1, u'X'), QStringLiteral("ENE"));
    EXPECT_EQ(D::NombreMes(13, u'C'), QString());

    const QDateTime t0(ymd(2024, 3, 15), QTime(8, 0));
    // TimeEllapsed prints whole days, hours, minutes and seconds and drops leftover milliseconds:
    // 3930999 ms is 1 h 5 min 30.999 s and prints 30S.
    EXPECT_EQ(D::TimeEllapsed(t0, t0), QStringLiteral("0D:0H:0M:0S."));
    EXPECT_EQ(D::TimeEllapsed(t0, t0.addSecs(2)), QStringLiteral("0D:0H:0M:2S."));
    EXPECT_EQ(D::TimeEllapsed(t0, t0.addMSecs(3930999)), QStringLiteral("0D:1H:5M:30S."));
    EXPECT_EQ(D::TimeEllapsed(t0, t0.addDays(1).addSecs(7200)), QStringLiteral("1D:2H:0M:0S."));

    // The clock hook reads a local value, so each step moves time by an exact amount. setClock({})
    // at the end puts the default hook back.
    QDateTime clock = t0;
    setClock([&clock] { return clock; });
    D::IniciarCronometro(3);
    EXPECT_EQ(D::GetTiempoCronometro(3), 0);
    clock = clock.addMSecs(1500);
    EXPECT_EQ(D::GetTiempoCronometro(3), 1500);
    // Action 'I' starts chronometer 4 and returns the current clock in milliseconds since the
    // epoch. 'R' reads the elapsed milliseconds, and any other action raises.
    EXPECT_EQ(D::Cronometro(4, u'I'), clock.toMSecsSinceEpoch());
    EXPECT_EQ(D::Cronometro(3, u'R'), 1500); // each chronometer keeps its own start
    EXPECT_EQ(raisedMessage([] { D::Cronometro(3, u'X'); }), QStringLiteral("Accion inválida para la función Cronometro"));
    setClock({});
}

TEST(DtmGnLibreCalendar, SettingsFromTextosIniWhateverTheCaseOfItsName)
{
    // Without a Textos.INI in the product folder, the version reads 65 and the server date format
    // counts as unset.
    test::FormatSettingsGuard formats;
    test::TempProductFolder folder;
    EXPECT_EQ(D::VersionMSSQL(), 65);
    EXPECT_EQ(raisedMessage([] { D::FechaServidor(ymd(2024, 3, 15)); }), QStringLiteral("No se ha configurado un formato para fecha de servidor"));

    // The file name is in mixed case and its lines end in CRLF. Because each call reads the file
    // again, the rewrite at once gives version 80 and a server date pattern.
    folder.writeVersionFile(QStringLiteral("Textos.INI"), "[VERSION]\r\nMSSQL=80\r\n[FormatoFechaServidor]\r\nFormato=yyyy-mm-dd\r\n");
    EXPECT_EQ(D::VersionMSSQL(), 80);
    EXPECT_EQ(D::FechaServidor(ymd(2024, 3, 5)), QStringLiteral("2024-03-05"));
    // A version that is not a number falls back to 65, just as a missing file does.
    folder.writeVersionFile(QStringLiteral("Textos.INI"), "[VERSION]\r\nMSSQL=ochenta\r\n");
    EXPECT_EQ(D::VersionMSSQL(), 65);

    // The pattern is given in upper case and still maps day, month and year.
    EXPECT_EQ(D::FormatearFecha(ymd(2024, 3, 5), QStringLiteral("DD/MM/YYYY")), QStringLiteral("05/03/2024"));
}

// ---- rounding and formatting

TEST(DtmGnLibreNumbers, RoundingRulesGoByMagnitude)
{
    // RedondearValor rounds to a multiple of step by magnitude. trPorArriba moves away from zero
    // and trPorAbajo toward it, so -1234 by 100 goes to -1300 upwards and to -1200 downwards.
    // Halves round away from zero: 1250 gives 1300 and -1250 gives -1300.
    struct Valor { double n; qint32 step; TTipoRedondeo kind; double expected; };
    const Valor valores[] = {
        {1234, 100, trNormal, 1200}, {1234, 100, trPorArriba, 1300}, {1234, 100, trPorAbajo, 1200},
        {1250, 100, trNormal, 1300}, {1200, 100, trPorArriba, 1200}, {-1250, 100, trNormal, -1300},
        {-1234, 100, trPorArriba, -1300}, {-1234, 100, trPorAbajo, -1200}, {-1200, 100, trPorAbajo, -1200},
    };
    for (const Valor &v : valores)
        EXPECT_EQ(D::RedondearValor(v.n, v.step, v.kind), v.expected) << v.n << " " << int(v.kind);
    // A step of zero raises an Exception.
    EXPECT_THROW(D::RedondearValor(10, 0, trNormal), Exception);

    // RedondearFloat rounds half away from zero at 10 to the given power, so -2 keeps cents and 3
    // rounds to thousands. Decimal halves that a double stores just below the half, such as 1.005
    // and 999.995, still round up. 0.1 + 0.2 at -1 compares equal to exactly 0.3.
    struct Float { double n; qint16 power; double expected; };
    const Float floats[] = {
        {2.5, -2, 2.5}, {1.005, -2, 1.01}, {-2.346, -2, -2.35}, {2.344, -2, 2.34}, {0.005, -2, 0.01},
        {0.0049, -2, 0}, {999.995, -2, 1000}, {1500, 3, 2000}, {1499, 3, 1000}, {0.1 + 0.2, -1, 0.3}, {0, -2, 0},
    };
    for (const Float &f : floats)
        EXPECT_EQ(D::RedondearFloat(f.n, f.power), f.expected) << f.n << " at " << f.power;

    // The results match rounding first to three decimals and then to two: 10.0049 goes to 10.005
    // and then to 10.01, while 1.2341 goes to 1.234 and then to 1.23.
    const std::pair<double, double> venez[] = {{1.2346, 1.24}, {10.0049, 10.01}, {-1.2346, -1.24}, {1.2341, 1.23}, {2.0, 2.0}};
    for (const auto &[n, expected] : venez)
        EXPECT_EQ(D::RedondearVenez(n), expected) << n;
}

TEST(DtmGnLibreNumbers, NumbersAsText)
{
    test::FormatSettingsGuard formats;
    // The decimal separator is given per call. An empty one joins the digits, so 12.3456 at three
    // decimals prints 12346. A negative that rounds to zero loses its sign, and zero decimals
    // rounds 4.6 to 5.
    struct Case { double n; const char *separator; qint16 decimals; const char *expected; };
    const Case cases[] = {
        {3.05, ",", 2, "3,05"}, {7, ",", 2, "7,00"}, {2.999, ",", 2, "3,00"}, {-1.5, ",", 1, "-1,5"},
        {12.3456, "", 3, "12346"}, {-0.001, ",", 2, "0,00"}, {4.6, ",", 0, "5"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(D::FormatearNumero(c.n, QLatin1String(c.separator), c.decimals), QLatin1String(c.expected)) << c.n;

    // FormatearFloat returns the number rounded to the pattern's decimals, and the grouping in the
    // pattern does not change the value. FormatFloatDef formats its default when the value is Null
    // or not numeric, and 1.25 at one decimal shows as 1.3.
    EXPECT_EQ(D::FormatearFloat(QStringLiteral("0.00"), 2.345), 2.35);
    EXPECT_EQ(D::FormatearFloat(QStringLiteral("#,##0.00"), 1234.567), 1234.57);
    EXPECT_EQ(D::FormatFloatDef(QStringLiteral("0.0"), QStringLiteral("abc"), 1.25), QStringLiteral("1.3"));
    EXPECT_EQ(D::FormatFloatDef(QStringLiteral("0.0"), 2, 0), QStringLiteral("2.0"));
    EXPECT_EQ(D::FormatFloatDef(QStringLiteral("0.0"), QVariant(), 7), QStringLiteral("7.0"));
    // Even with the decimal separator set to a comma, FStFormatearFlotante writes a point, and it
    // prints 0.1 + 0.2 as 0.3.
    formatSettings().decimalSeparator = u',';
    EXPECT_EQ(D::FStFormatearFlotante(1.5), QStringLiteral("1.5"));
    EXPECT_EQ(D::FStFormatearFlotante(0.1 + 0.2), QStringLiteral("0.3"));
}

TEST(DtmGnLibreNumbers, TextsValuesRangesAndWords)
{
    test::FormatSettingsGuard formats;
    // The arguments are target length, text, cut side, fill character and justify side. Cut 'I'
    // drops from the left (ABCDE becomes CDE) and 'D' keeps the start. Justify 'D' pads on the
    // left and 'I' on the right. An unknown letter gives an empty string when the text must
    // change, but text already of the right length comes back as it is. A negative length gives an
    // empty string.
    struct Case { qint16 length; const char *text; char cut, fill, justify; const char *expected; };
    const Case cases[] = {
        {5, "42", 'D', '0', 'D', "00042"}, {3, "ABCDE", 'I', ' ', 'D', "CDE"}, {3, "ABCDE", 'D', ' ', 'D', "ABC"},
        {5, "42", 'D', '*', 'I', "42***"}, {5, "42", 'D', '0', 'X', ""}, {2, "42", 'X', '0', 'X', "42"},
        {3, "ABCDE", 'X', ' ', 'D', ""}, {-1, "AB", 'D', ' ', 'D', ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(D::CorregirLongitud(c.length, QLatin1String(c.text), QLatin1Char(c.cut), QLatin1Char(c.fill), QLatin1Char(c.justify)),
                  QLatin1String(c.expected))
            << c.text << " " << c.length;

    // Both checks accept text as well as typed values, and a Null variant is neither a number nor
    // a date. 32/13/2024 fails the day-first date check.
    EXPECT_TRUE(D::EsNumero(QStringLiteral("12.5")));
    EXPECT_TRUE(D::EsNumero(3));
    EXPECT_FALSE(D::EsNumero(QStringLiteral("abc")));
    EXPECT_FALSE(D::EsNumero(QVariant()));
    EXPECT_TRUE(D::EsFecha(QStringLiteral("15/03/2024")));
    EXPECT_TRUE(D::EsFecha(ymd(2024, 3, 15)));
    EXPECT_FALSE(D::EsFecha(QStringLiteral("32/13/2024")));
    EXPECT_FALSE(D::EsFecha(QVariant()));

    // The result is the shared part of two closed ranges as a two-item array, and ranges touching
    // at one point still give it. Disjoint ranges give two Null items, not an empty array.
    EXPECT_EQ(D::IntersecRangNum(1, 10, 5, 20), (TArrayVar{5, 10}));
    EXPECT_EQ(D::IntersecRangNum(5, 5, 5, 5), (TArrayVar{5, 5}));
    const TArrayVar apart = D::IntersecRangNum(1, 4, 5, 20);
    EXPECT_TRUE(apart[0].isNull() && apart[1].isNull());

    // Words are split only on spaces, so a tab stays inside a word and runs of spaces give no
    // empty words. Text of spaces alone gives an empty list.
    EXPECT_EQ(D::SepararPalabras(QStringLiteral("  uno  dos\ttres ")), (TArrayPalabras{QStringLiteral("uno"), QStringLiteral("dos\ttres")}));
    EXPECT_TRUE(D::SepararPalabras(QStringLiteral("   ")).isEmpty());
}

// ---- re-query and SQL text

namespace {

/// A query that counts how often it really opens.
class CountingQuery : public SQuery {
public:
    using SQuery::SQuery;
    // Incremented on each real open; the tests compare it to tell a reopen from a call that only
    // moves the cursor.
    int opens = 0;

protected:
    // Counts before delegating, so an open that then fails is still counted.
    void internalOpen() override
    {
        ++opens;
        SQuery::internalOpen();
    }
};

// Each test gets a fresh in-memory SQLite table with rows A = 1..5 and B = 'v1'..'v5', and a query
// named QryPrueba bound to it; that name appears in the refusal messages.
class QueryWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.setDriverName(QStringLiteral("SQLite"));
        db.setDatabaseName(QStringLiteral(":memory:"));
        db.execSQL(QStringLiteral("CREATE TABLE T (A INTEGER, B VARCHAR(10))"));
        for (int i = 1; i <= 5; ++i)
            db.execSQL(QStringLiteral("INSERT INTO T VALUES (%1, 'v%1')").arg(i));
        query.setObjectName(QStringLiteral("QryPrueba"));
        query.setConnection(&db);
    }

    SDatabase db;
    CountingQuery query;
};

} // namespace

TEST_F(QueryWorld, ReConsultarOpensOnlyWhenTheValuesChange)
{
    // The parameter types are declared here so the test can see ReConsultar convert the text "2"
    // to the declared short.
    query.sql()->setLines({QStringLiteral("SELECT A, B FROM T WHERE A >= :PIN_A AND B <> :PST_B ORDER BY A")});
    query.params()[0].type = FieldType::SmallInt;
    query.params()[1].type = FieldType::String;

    // A Null for a parameter that has no value yet is refused, naming its 1-based position and the
    // query. This happens before any parameter is set or the query is opened.
    EXPECT_EQ(raisedMessage([&] { D::ReConsultar(&query, {QVariant(), QStringLiteral("v9")}); }),
              QStringLiteral("No se ha asignado el parámetro 1 de la consulta QryPrueba"));
    EXPECT_EQ(query.opens, 0);
    EXPECT_TRUE(query.params()[1].value.isNull()); // a refusal sets nothing

    D::ReConsultar(&query, {QStringLiteral("2"), QStringLiteral("v9")});
    EXPECT_EQ(query.opens, 1);
    EXPECT_EQ(query.params()[0].value.metaType().id(), QMetaType::Short); // set by its declared type
    // A >= 2 and B <> 'v9' leave rows 2 to 5.
    EXPECT_EQ(query.recordCount(), 4);
    query.last();
    D::ReConsultar(&query, {2, QStringLiteral("v9")}); // the same values: no new open, back on the first row
    EXPECT_EQ(query.opens, 1);
    EXPECT_EQ(query.fieldByName(QStringLiteral("A"))->asInteger(), 2);
    D::ReConsultar(&query, {3, QStringLiteral("v9")});
    EXPECT_EQ(query.opens, 2);
    // Each Null keeps the earlier value 3, so A >= 3 and B <> 'v3' leave rows 4 and 5.
    D::ReConsultar(&query, {QVariant(), QStringLiteral("v3")}); // Null keeps its parameter, and reopens every time
    D::ReConsultar(&query, {QVariant(), QStringLiteral("v3")});
    EXPECT_EQ(query.opens, 4);
    EXPECT_EQ(query.recordCount(), 2);
    // The third argument forces a reopen although the values match the last ones.
    D::ReConsultar(&query, {3, QStringLiteral("v3")}, true);
    EXPECT_EQ(query.opens, 5);
    // More values than parameters raises an Exception without opening the query.
    EXPECT_THROW(D::ReConsultar(&query, {1, QStringLiteral("x"), 3}), Exception);
    EXPECT_EQ(query.opens, 5);
}

TEST_F(QueryWorld, VerOrdenTakesOnlyColumnListsAndReopens)
{
    // VerOrden replaces the ORDER BY with the trimmed column list and reopens the query, so the
    // first row then follows the new order: A DESC starts at 5.
    query.sql()->setLines({QStringLiteral("SELECT A, B FROM T ORDER BY B")});
    query.open();
    D::VerOrden(&query, QStringLiteral(" A DESC "));
    EXPECT_TRUE(query.active());
    EXPECT_EQ(query.fieldByName(QStringLiteral("A"))->asInteger(), 5);
    EXPECT_TRUE(query.sqlText().contains(QStringLiteral("ORDER BY A DESC")));
    EXPECT_FALSE(query.sqlText().contains(QStringLiteral("ORDER BY B")));
    // Column positions, lower-case directions and table-qualified names are accepted. Position 2
    // asc sorts by B, so v1 comes first.
    D::VerOrden(&query, QStringLiteral("2 asc, T.A"));
    EXPECT_EQ(query.fieldByName(QStringLiteral("B"))->asString(), QStringLiteral("v1"));
    // An empty order removes the clause altogether.
    D::VerOrden(&query, QString());
    EXPECT_FALSE(query.sqlText().contains(QStringLiteral("ORDER BY")));

    D::VerOrden(&query, QStringLiteral("A DESC"));
    const QString before = query.sqlText();
    const int opens = query.opens;
    // Each text outside the accepted column-list form raises. This covers statements, subqueries,
    // comments, expressions, literals, position 0, a trailing comma, a doubled direction and a
    // three-part name. The SQL text, the active state and the open count all stay as they were.
    for (const char *hostile : {"A; DROP TABLE T", "(SELECT 1)", "A DESC NULLS", "A -- x", "1=1", "T.A.B", "'x'", "A,", "0", "A DESC DESC",
                                "CASE WHEN 1 THEN A END"}) {
        EXPECT_THROW(D::VerOrden(&query, QLatin1String(hostile)), Exception) << hostile;
        EXPECT_EQ(query.sqlText(), before) << hostile;
    }
    EXPECT_TRUE(query.active());
    EXPECT_EQ(query.opens, opens);
}

TEST(DtmGnLibreQueries, SentenciaWhereFindsTheTopLevelClause)
{
    // SentenciaWhere returns the top-level WHERE clause up to the next top-level GROUP BY or ORDER
    // BY. Keywords inside quotes or parentheses do not end it, and a statement without a top-level
    // WHERE gives an empty string.
    struct Case { const char *sql; const char *where; };
    const Case cases[] = {
        {"SELECT A FROM T WHERE A = 1", "WHERE A = 1"},
        {"SELECT A, COUNT(*) FROM T WHERE A > 1 GROUP BY A ORDER BY A", "WHERE A > 1"},
        {"SELECT A FROM T WHERE B = 'x WHERE y ORDER BY z' ORDER BY A", "WHERE B = 'x WHERE y ORDER BY z'"},
        {"SELECT A FROM T WHERE A IN (SELECT C FROM U WHERE C > 0 GROUP BY C)", "WHERE A IN (SELECT C FROM U WHERE C > 0 GROUP BY C)"},
        {"SELECT 'WHERE' FROM T ORDER BY 1", ""},
    };
    SClientDataSet ds;
    for (const Case &c : cases) {
        ds.setCommandText(QLatin1String(c.sql));
        EXPECT_EQ(D::SentenciaWhere(&ds), QLatin1String(c.where)) << c.sql;
    }
}

TEST(DtmGnLibreQueries, ColumnsOfAGridAndDatasetsOfOtherOwners)
{
    // NumeroColumna returns the zero-based index of the grid column for a field name, so B is 1.
    // The name must match case exactly, and an unknown name raises ListIndexError.
    ClientDataSet ds;
    for (const char *f : {"A", "B", "C"})
        ds.fieldDefs().add(QLatin1String(f), FieldType::Integer);
    ds.createDataSet();
    DataSource source;
    source.setDataSet(&ds);
    TBriselDBgrid grid;
    grid.setDataSource(&source);
    EXPECT_EQ(D::NumeroColumna(&grid, QStringLiteral("B")), 1);
    EXPECT_THROW(D::NumeroColumna(&grid, QStringLiteral("b")), ListIndexError);
    EXPECT_THROW(D::NumeroColumna(&grid, QStringLiteral("Z")), ListIndexError);

    // The application's data module "Dtm_Prueba" holds the dataset that a copy of it names.
    DataModule shared;
    shared.setObjectName(QStringLiteral("Dtm_Prueba"));
    auto *wanted = new ClientDataSet(&shared);
    wanted->setObjectName(QStringLiteral("QryX"));
    QObject copy;
    copy.setObjectName(QStringLiteral("Dtm_Prueba"));
    auto *asked = new ClientDataSet(&copy);
    asked->setObjectName(QStringLiteral("QryX"));
    // Under the copy named Dtm_Prueba, the asked QryX resolves to the QryX held by the shared
    // module. QryY, which the module lacks, comes back unchanged. So does QryX under an owner
    // named DtmPrueba.
    EXPECT_EQ(D::BuscarDataset(asked), wanted);
    auto *unmatched = new ClientDataSet(&copy);
    unmatched->setObjectName(QStringLiteral("QryY"));
    EXPECT_EQ(D::BuscarDataset(unmatched), unmatched);
    QObject plain;
    plain.setObjectName(QStringLiteral("DtmPrueba"));
    auto *own = new ClientDataSet(&plain);
    own->setObjectName(QStringLiteral("QryX"));
    EXPECT_EQ(D::BuscarDataset(own), own);
}

// ---- files

TEST(DtmGnLibreFiles, NumberedNamesSkipWhatExistsOrIsInUse)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("rep.txt"));
    // The false form inserts _001, _002 and so on before the extension and skips names that exist.
    EXPECT_EQ(D::GenerarSecuenciaArchivo(name, false), dir.filePath(QStringLiteral("rep_001.txt")));
    QFile first(dir.filePath(QStringLiteral("rep_001.txt")));
    ASSERT_TRUE(first.open(QIODevice::WriteOnly));
    first.close();
    EXPECT_EQ(D::GenerarSecuenciaArchivo(name, false), dir.filePath(QStringLiteral("rep_002.txt")));
    EXPECT_EQ(D::GenerarSecuenciaArchivo(name, true), dir.filePath(QStringLiteral("rep_001.txt"))); // exists, free

    // In use: locked by another holder, or not a file that opens at all.
    EXPECT_FALSE(D::ArchivoenUso(dir.filePath(QStringLiteral("missing.txt"))));
    EXPECT_FALSE(D::ArchivoenUso(first.fileName()));
    ASSERT_TRUE(first.open(QIODevice::ReadWrite));
    // While this exclusive lock is held, ArchivoenUso reports the file in use, so the true form
    // moves on to rep_002.
    ASSERT_EQ(::flock(first.handle(), LOCK_EX | LOCK_NB), 0);
    EXPECT_TRUE(D::ArchivoenUso(first.fileName()));
    EXPECT_EQ(D::GenerarSecuenciaArchivo(name, true), dir.filePath(QStringLiteral("rep_002.txt")));
    first.close();
    // A directory cannot be opened as a file, so it counts as in use and rep_002 is skipped.
    // rep_001, no longer locked, is chosen again.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("rep_002.txt")));
    EXPECT_TRUE(D::ArchivoenUso(dir.filePath(QStringLiteral("rep_002.txt"))));
    EXPECT_EQ(D::GenerarSecuenciaArchivo(name, true), dir.filePath(QStringLiteral("rep_001.txt")));
    // A name without an extension gets the suffix at its end.
    EXPECT_EQ(D::GenerarSecuenciaArchivo(dir.filePath(QStringLiteral("sin")), false), dir.filePath(QStringLiteral("sin_001")));
}

TEST(DtmGnLibreFiles, RandomNamesAreTriedOnceEach)
{
    QTemporaryDir dir;
    const QString stem = dir.filePath(QStringLiteral("err"));
    QString chosen;
    // The three-argument form writes its choice into the out parameter as stem, three digits and
    // the extension. The pattern requires the first digit to be 0, so the names run from 000 to
    // 099.
    D::GenerarSecuenciaArchivo(stem, QStringLiteral("log"), chosen);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(stem) + QStringLiteral("0\\d\\d\\.log$")).match(chosen).hasMatch())
        << chosen.toStdString();

    // Folders cannot be opened for writing, even by root: block 99 names, then all of them.
    for (int n = 0; n < 100; ++n) {
        // Every number except 42 is taken by a directory, so the single free name must still be
        // found.
        if (n != 42) {
            ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("err%1.log").arg(n, 3, 10, QLatin1Char('0'))));
        }
    }
    D::GenerarSecuenciaArchivo(stem, QStringLiteral("log"), chosen);
    EXPECT_EQ(chosen, dir.filePath(QStringLiteral("err042.log")));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("err042.log")));
    chosen.clear();
    // With all 100 names taken, the call raises IOError and leaves the out parameter empty.
    EXPECT_THROW(D::GenerarSecuenciaArchivo(stem, QStringLiteral("log"), chosen), IOError);
    EXPECT_EQ(chosen, QString());
}
