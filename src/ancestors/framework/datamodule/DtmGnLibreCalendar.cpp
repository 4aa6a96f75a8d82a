// The data module's calendar helpers (real and commercial calendar), server date format, month names,
// elapsed times and the process-wide chronometers. Spans are whole days or integer milliseconds.
#include "ancestors/framework/datamodule/DtmGnLibre.h"

#include "platform/core/Clock.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/IniFile.h"

#include <atomic>

namespace {

// Raised by encodeDate, the date-adding helpers and their date-time forms whenever a date cannot
// be built or read.
[[noreturn]] void dateEncodeError()
{
    throw brisel::ConvertError(QStringLiteral("Invalid argument to date encode"));
}

// Raised only by SumaATiempo, when the sum leaves the day.
[[noreturn]] void timeEncodeError()
{
    throw brisel::ConvertError(QStringLiteral("Invalid argument to time encode"));
}

QDate encodeDate(int year, int month, int day)
{
    const QDate d(year, month, day);
    // QDate accepts negative years and years past 9999, so the extra bounds keep every built date
    // within 1..9999; QDate itself refuses impossible days such as April 31.
    if (!d.isValid() || year < 1 || year > 9999)
        dateEncodeError();
    return d;
}

int daysInFebruary(int year) { return TDtmGnLibre::EsBisiesto(quint16(year)) ? 29 : 28; }

bool isThirtyOneDayMonth(int month)
{
    return month == 1 || month == 3 || month == 5 || month == 7 || month == 8 || month == 10 || month == 12;
}

// The commercial difference of two decoded dates (the day adjustments already made).
qint32 commercialSpan(int y1, int m1, int d1, int y2, int m2, int d2)
{
    // Thirty days a month and 360 a year on the decoded fields: 2024-01-15 to 2024-03-10 gives
    // 2*30 + (10-15) = 55.
    return (y2 - y1) * 360 + (m2 - m1) * 30 + (d2 - d1);
}

// LastDay adjusts the start with ValidarLimFecCalCom (last of February and the 31st become 30),
// ThirtyFirstOnly with ValidarLimFecCalComInic (the 31st alone).
enum class StartRule { LastDay, ThirtyFirstOnly };

qint32 daysBetween(const QDate &start, const QDate &end, const QString &calendar, StartRule rule)
{
    if (calendar == QLatin1String("A"))
        return qint32(start.daysTo(end) + 1);
    if (calendar != QLatin1String("C"))
        return 0;
    // The fields are quint16 because both adjusters take them by reference and rewrite the day in
    // place.
    quint16 y1 = quint16(start.year()), m1 = quint16(start.month()), d1 = quint16(start.day());
    quint16 y2 = quint16(end.year()), m2 = quint16(end.month()), d2 = quint16(end.day());
    const auto adjustStart = [&] {
        if (rule == StartRule::ThirtyFirstOnly)
            TDtmGnLibre::ValidarLimFecCalComInic(y1, m1, d1);
        else
            TDtmGnLibre::ValidarLimFecCalCom(y1, m1, d1);
    };
    // From the last day of one February to the day before the last of another is whole years.
    if (m1 == 2 && m2 == 2 && d1 == daysInFebruary(y1) && d2 + 1 == daysInFebruary(y2)) {
        // The end moves to its February's last day, so the end adjuster makes it 30, and no +1
        // follows: 2023-02-28 to 2024-02-28 under LastDay gives 30 and 30, hence 360.
        d2 += 1;
        adjustStart();
        TDtmGnLibre::ValidarLimFecCalCom(y2, m2, d2);
        return commercialSpan(y1, m1, d1, y2, m2, d2);
    }
    // Under LastDay a February start stays unadjusted here: 2023-02-28 to 2023-03-31 keeps 28, the
    // end becomes 30, giving 30 + 2 + 1 = 33.
    if (rule == StartRule::ThirtyFirstOnly || m1 != 2)
        adjustStart();
    TDtmGnLibre::ValidarLimFecCalCom(y2, m2, d2);
    // The +1 counts both ends: 2024-01-31 to 2024-03-31 becomes 30 and 30, giving 60 + 1 = 61.
    return commercialSpan(y1, m1, d1, y2, m2, d2) + 1;
}

std::array<std::atomic<qint64>, 256> &chronometers()
{
    // One slot per quint8 value, so any index fits; slots start at zero, so reading one never
    // started gives the milliseconds since the epoch.
    static std::array<std::atomic<qint64>, 256> starts{};
    return starts;
}

// NombreMes indexes this and kShortMonths by month - 1.
const char *const kLongMonths[] = {"ENERO", "FEBRERO", "MARZO", "ABRIL", "MAYO", "JUNIO", "JULIO", "AGOSTO",
                                   "SEPTIEMBRE", "OCTUBRE", "NOVIEMBRE", "DICIEMBRE"};
const char *const kShortMonths[] = {"ENE", "FEB", "MAR", "ABR", "MAY", "JUN", "JUL", "AGO", "SEP", "OCT", "NOV", "DIC"};

} // namespace

// Reaches encodeDate only after the month is normalised and the day clipped, so only days the
// clipping does not cover are refused.
QDate TDtmGnLibre::EncodeDateC(qint16 pSmAno, qint16 pSmMes, qint16 pSmDia)
{
    int year = pSmAno, month = pSmMes;
    // Whole years in and out of the month: 14 is February of the next year, 0 December of the last.
    const int shift = month >= 1 ? (month - 1) / 12 : -((12 - month) / 12);
    // The shift counts whole years: month 14 gives shift 13/12 = 1 (February of the next year);
    // month 0 gives -(12/12) = -1 (December of the year before); month -11 gives -1 (January of
    // the year before).
    year += shift;
    month -= shift * 12;
    int day = pSmDia;
    // Clipping uses the shifted year's February: 2023, month 2, day 30 gives 28. Other days out of
    // range, such as 0 or 32, go on to encodeDate unchanged.
    if (month == 2 && day >= 29 && day <= 31)
        day = daysInFebruary(year);
    else if ((month == 4 || month == 6 || month == 9 || month == 11) && day == 31)
        day = 30;
    return encodeDate(year, month, day);
}

bool TDtmGnLibre::EsBisiesto(quint16 Year)
{
    return QDate::isLeapYear(Year);
}

QDate TDtmGnLibre::SumaAFecha(qint16 pSmCantidad, QChar pChUnidad, const QDate &pTDFecha, bool pBoAjusteUnDia)
{
    if (!pTDFecha.isValid())
        dateEncodeError();
    const QDate base = pBoAjusteUnDia ? pTDFecha.addDays(1) : pTDFecha;
    // The bounds are checked before narrowing to EncodeDateC's qint16 parameters, so a sum out of
    // range raises instead of wrapping.
    const auto encode = [](int y, int m, int d) {
        if (y < -32768 || y > 32767 || m < -32768 || m > 32767)
            dateEncodeError();
        return EncodeDateC(qint16(y), qint16(m), qint16(d));
    };
    switch (pChUnidad.toUpper().unicode()) {
    case 'A':
    case 'Y':
        // EncodeDateC clips the day: 2024-02-29 plus one year gives 2025-02-28.
        return encode(base.year() + pSmCantidad, base.month(), base.day());
    case 'M':
        // Months past December or below January wrap through EncodeDateC: 2024-01-31 plus one
        // month gives 2024-02-29, and minus one gives 2023-12-31.
        return encode(base.year(), base.month() + pSmCantidad, base.day());
    case 'D':
        return base.addDays(pSmCantidad);
    case 'S':
        return base.addDays(qint64(pSmCantidad) * 7);
    default:
        // An unknown unit raises brisel::Exception, not the ConvertError of an impossible date.
        throw brisel::Exception(QStringLiteral("Unidad de Tiempo inválida para la función SumaAFecha"));
    }
}

QDate TDtmGnLibre::SumaAFechaComerc(qint16 pSmCantidad, QChar pChUnidad, const QDate &pTDFecha, bool pBoAjusteUnDia, QChar pChTipoCalen)
{
    // Only 'C' in upper case selects the commercial calendar, while the unit is matched in any
    // case.
    if (pChUnidad.toUpper() != QLatin1Char('D') || pChTipoCalen != QLatin1Char('C'))
        return SumaAFecha(pSmCantidad, pChUnidad, pTDFecha, pBoAjusteUnDia);
    if (!pTDFecha.isValid())
        dateEncodeError();
    const QDate base = pBoAjusteUnDia ? pTDFecha.addDays(1) : pTDFecha;
    // The 31st days from the base to base + amount, both included, are not days of the commercial calendar.
    int thirtyFirsts = 0;
    const QDate last = base.addDays(pSmCantidad);
    // The scan covers base to base + amount; 31sts that the extra days reach are not counted. Base
    // 2024-01-30 plus 2 meets one 31st and gives 2024-02-02. With a negative amount the loop never
    // runs and the result is base + amount.
    for (QDate d = base; d <= last; d = d.addDays(1)) {
        if (d.day() == 31)
            ++thirtyFirsts;
    }
    return base.addDays(qint64(pSmCantidad) + thirtyFirsts);
}

QTime TDtmGnLibre::SumaATiempo(qint16 pSmCantidad, QChar pChUnidad, const QDateTime &pTDTiempo)
{
    qint64 unit = 0;
    // Any other letter leaves the unit 0, so the time comes back unchanged.
    switch (pChUnidad.toUpper().unicode()) {
    case 'H': unit = 3600000; break;
    case 'M': unit = 60000; break;
    case 'S': unit = 1000; break;
    case 'L': unit = 1; break;
    default: break;
    }
    const qint64 ms = qint64(pTDTiempo.time().msecsSinceStartOfDay()) + unit * pSmCantidad;
    // The sum must stay within one day: 23:30 plus one hour is 88200000 ms, which raises.
    if (ms < 0 || ms >= 86400000)
        timeEncodeError();
    return QTime::fromMSecsSinceStartOfDay(int(ms));
}

qint32 TDtmGnLibre::DiasEntre(const QDate &pDTFechaIni, const QDate &pDTFechaFin, const QString &pStTipoDeCalentario)
{
    return daysBetween(pDTFechaIni, pDTFechaFin, pStTipoDeCalentario, StartRule::LastDay);
}

qint32 TDtmGnLibre::DiasEntreConsol(const QDate &pDTFechaIni, const QDate &pDTFechaFin, const QString &pStTipoDeCalentario)
{
    return daysBetween(pDTFechaIni, pDTFechaFin, pStTipoDeCalentario, StartRule::ThirtyFirstOnly);
}

namespace {

constexpr qint64 kDayMs = 86400000;

/// Milliseconds from one wall-clock instant to another: a day is 24 hours whatever the time zone did.
qint64 wallMsecs(const QDateTime &from, const QDateTime &to)
{
    // Whole dates times 24 hours plus the time-of-day difference: 2024-01-01 18:00 to 2024-01-02
    // 06:00 gives 86400000 - 43200000 = 43200000.
    return from.date().daysTo(to.date()) * kDayMs + (to.time().msecsSinceStartOfDay() - from.time().msecsSinceStartOfDay());
}

QDateTime atTime(const QDate &date, const QDateTime &like, const QTime &time)
{
    // Starting from a copy keeps the input's time spec or zone for the result.
    QDateTime out = like; // same time zone
    out.setDate(date);
    out.setTime(time);
    return out;
}

} // namespace

QDateTime TDtmGnLibre::SumaAFecha(qint16 pSmCantidad, QChar pChUnidad, const QDateTime &pTDFecha, bool pBoAjusteUnDia)
{
    if (!pTDFecha.isValid())
        dateEncodeError();
    // The date overload validates the unit first, so an unknown letter raises before any time
    // handling.
    const QDate date = SumaAFecha(pSmCantidad, pChUnidad, pTDFecha.date(), pBoAjusteUnDia);
    const QChar unit = pChUnidad.toUpper();
    if (unit == QLatin1Char('D') || unit == QLatin1Char('S'))
        return atTime(date, pTDFecha, pTDFecha.time());
    return atTime(date, pTDFecha, QTime(0, 0));
}

QDateTime TDtmGnLibre::SumaAFechaComerc(qint16 pSmCantidad, QChar pChUnidad, const QDateTime &pTDFecha, bool pBoAjusteUnDia,
                                        QChar pChTipoCalen)
{
    if (pChUnidad.toUpper() != QLatin1Char('D') || pChTipoCalen != QLatin1Char('C'))
        return SumaAFecha(pSmCantidad, pChUnidad, pTDFecha, pBoAjusteUnDia);
    if (!pTDFecha.isValid())
        dateEncodeError();
    // Commercial days keep the time of day, as plain days do.
    return atTime(SumaAFechaComerc(pSmCantidad, pChUnidad, pTDFecha.date(), pBoAjusteUnDia, pChTipoCalen), pTDFecha, pTDFecha.time());
}

qint32 TDtmGnLibre::DiasEntre(const QDateTime &pDTFechaIni, const QDateTime &pDTFechaFin, const QString &pStTipoDeCalentario)
{
    if (pStTipoDeCalentario == QLatin1String("A"))
        return qint32(wallMsecs(pDTFechaIni, pDTFechaFin) / kDayMs + 1);
    return DiasEntre(pDTFechaIni.date(), pDTFechaFin.date(), pStTipoDeCalentario);
}

qint32 TDtmGnLibre::DiasEntreConsol(const QDateTime &pDTFechaIni, const QDateTime &pDTFechaFin, const QString &pStTipoDeCalentario)
{
    if (pStTipoDeCalentario == QLatin1String("A"))
        return qint32((wallMsecs(pDTFechaIni, pDTFechaFin) + kDayMs) / kDayMs);
    return DiasEntreConsol(pDTFechaIni.date(), pDTFechaFin.date(), pStTipoDeCalentario);
}

void TDtmGnLibre::ValidarLimFecCalComInic(quint16 &pWoYear, quint16 &pWoMonth, quint16 &pWoDay)
{
    // Year and month are taken only so the signature matches ValidarLimFecCalCom, letting
    // daysBetween choose either adjuster.
    Q_UNUSED(pWoYear)
    Q_UNUSED(pWoMonth)
    if (pWoDay == 31)
        pWoDay = 30;
}

void TDtmGnLibre::ValidarLimFecCalCom(quint16 &pWoYear, quint16 &pWoMonth, quint16 &pWoDay)
{
    // The last day of February depends on the year: 2024-02-29 and 2023-02-28 become 30, while
    // 2024-02-28 stays.
    if ((pWoMonth == 2 && pWoDay == daysInFebruary(pWoYear)) || (isThirtyOneDayMonth(pWoMonth) && pWoDay == 31))
        pWoDay = 30;
}

quint16 TDtmGnLibre::Year(const QDate &pTDFecha) { return quint16(pTDFecha.year()); }
quint16 TDtmGnLibre::Month(const QDate &pTDFecha) { return quint16(pTDFecha.month()); }
quint16 TDtmGnLibre::Day(const QDate &pTDFecha) { return quint16(pTDFecha.day()); }

// An invalid date reports year 0, which encodeDate refuses.
QDate TDtmGnLibre::EneroPrimero(const QDate &pDTFecha) { return encodeDate(pDTFecha.year(), 1, 1); }
QDate TDtmGnLibre::DiciembreUltimo(const QDate &pDTFecha) { return encodeDate(pDTFecha.year(), 12, 31); }
QDate TDtmGnLibre::PrimerDiaDelMes(const QDate &pDTFecha) { return encodeDate(pDTFecha.year(), pDTFecha.month(), 1); }

QDate TDtmGnLibre::UltimoDiaDelMes(const QDate &pDTFecha)
{
    // Adds one month (clipped), takes its first day and steps back: 2024-12-15 gives 2025-01-15,
    // then 2025-01-01, then 2024-12-31.
    return PrimerDiaDelMes(SumaAFecha(1, QLatin1Char('m'), pDTFecha, false)).addDays(-1);
}

QString TDtmGnLibre::FechaServidor(const QDate &pDTFecha)
{
    // textos.ini is read again on each call, so a change to the format applies without a restart.
    const brisel::IniFile ini(textosIniFile());
    const QString format = ini.readString(QStringLiteral("FormatoFechaServidor"), QStringLiteral("Formato"));
    if (format.isEmpty())
        throw brisel::Exception(QStringLiteral("No se ha configurado un formato para fecha de servidor"));
    return brisel::FormatDateTime(brisel::DateFormat(format), pDTFecha);
}

QString TDtmGnLibre::FormatearFecha(const QDate &pTDFecha, const QString &pStFormato)
{
    return brisel::FormatDateTime(brisel::DateFormat(pStFormato.toLower()), pTDFecha);
}

QString TDtmGnLibre::NombreMes(qint16 pSmMes, QChar pChTipo)
{
    if (pSmMes < 1 || pSmMes > 12)
        return {};
    // Only an upper-case 'C' gives the long name; 'c' gives the short one.
    return QLatin1String(pChTipo == QLatin1Char('C') ? kLongMonths[pSmMes - 1] : kShortMonths[pSmMes - 1]);
}

QString TDtmGnLibre::TimeEllapsed(const QDateTime &pDtHorInic, const QDateTime &pDtHorFina)
{
    // Each unit is truncated in turn: 90061500 ms gives 1D:1H:1M:1S.
    qint64 rest = pDtHorInic.msecsTo(pDtHorFina);
    const qint64 days = rest / 86400000;
    rest -= days * 86400000;
    const qint64 hours = rest / 3600000;
    rest -= hours * 3600000;
    const qint64 minutes = rest / 60000;
    rest -= minutes * 60000;
    const qint64 seconds = rest / 1000;
    return QStringLiteral("%1D:%2H:%3M:%4S.").arg(days).arg(hours).arg(minutes).arg(seconds);
}

void TDtmGnLibre::IniciarCronometro(quint8 pByCronometro)
{
    Cronometro(pByCronometro, QLatin1Char('I'));
}

qint64 TDtmGnLibre::GetTiempoCronometro(quint8 pByCronometro)
{
    return Cronometro(pByCronometro, QLatin1Char('R'));
}

qint64 TDtmGnLibre::Cronometro(quint8 pByCronometro, QChar pChAccion)
{
    // The clock is read before the action is checked, so an unknown action raises after reading
    // it.
    const qint64 now = brisel::now().toMSecsSinceEpoch();
    if (pChAccion == QLatin1Char('I')) {
        chronometers()[pByCronometro].store(now);
        return now;
    }
    // Actions are matched exactly, so lower-case 'i' or 'r' raises.
    if (pChAccion == QLatin1Char('R'))
        return now - chronometers()[pByCronometro].load();
    throw brisel::Exception(QStringLiteral("Accion inválida para la función Cronometro"));
}
