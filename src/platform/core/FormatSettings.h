#pragma once
// Process-wide format settings and Delphi-compatible formatting and parsing. Every formatter in the
// project goes through these functions so that a change of the short date format at run time (the
// query-by-example dialog and the date button make one) shows everywhere at once.
#include "platform/core/DateFormat.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>

class QLocale;

namespace brisel {

struct FormatSettings {
    /// e.g. "dd/mm/yyyy". From the system it is always numeric, so that what DateToStr writes
    /// StrToDate reads back (a locale whose short format spells the month gets its numeric form).
    DateFormat shortDateFormat;
    DateFormat longDateFormat;
    DateFormat shortTimeFormat;   ///< e.g. "hh:nn"
    DateFormat longTimeFormat;    ///< e.g. "hh:nn:ss"
    QChar dateSeparator;
    QChar timeSeparator;
    QChar decimalSeparator;
    QChar thousandSeparator;
    QString timeAMString;
    QString timePMString;
    QStringList shortMonthNames;  ///< 12 items
    QStringList longMonthNames;   ///< 12 items
    QStringList shortDayNames;    ///< 7 items, Sunday first
    QStringList longDayNames;     ///< 7 items, Sunday first
    QString currencyString;
    int currencyDecimals = 2;

    /// Settings read from the system locale (the process default at start).
    static FormatSettings fromSystem();
    /// Settings read from `locale`.
    static FormatSettings fromLocale(const QLocale &locale);
    /// Fixed settings for tests and the C locale: "dd/mm/yyyy", "/", ":", "." decimal, "," thousands, English names.
    static FormatSettings invariant();
};

/// The process-wide settings (read and written by everyone; not thread-safe, as the suite has one UI thread).
FormatSettings &formatSettings();
/// Restores the process-wide settings to `fromSystem()` (tests call this between cases).
void resetFormatSettings();
/// Whether the application refreshes its settings from the system on a settings-change notice
/// (the query-by-example dialog turns it off).
bool updateFormatSettings();
void setUpdateFormatSettings(bool on);

// Formatting. Rounding halves away from zero. Letters are matched without regard to case.
QString FormatFloat(const QString &format, double value);
QString FormatFloat(const QString &format, double value, const FormatSettings &fs);
QString FormatDateTime(const DateFormat &format, const QDateTime &value);
QString FormatDateTime(const DateFormat &format, const QDateTime &value, const FormatSettings &fs);
QString FormatDateTime(const DateFormat &format, const QDate &value);
QString DateToStr(const QDate &d);
QString TimeToStr(const QTime &t);
/// Date and time; a zero time (00:00:00.000) is left out.
QString DateTimeToStr(const QDateTime &dt);
QString FloatToStr(double value);
/// Fixed-point with `digits` decimals, no thousands separator (Delphi's ffFixed).
QString FloatToStrF(double value, int digits);

// Parsing in the current settings. The throwing forms raise ConvertError with Delphi's texts
// ("'x' is not a valid date", "'x' is not a valid floating point value").
QDate StrToDate(const QString &text);
QDate StrToDate(const QString &text, const FormatSettings &fs);
bool TryStrToDate(const QString &text, QDate &out);
bool TryStrToDate(const QString &text, QDate &out, const FormatSettings &fs);
QDateTime StrToDateTime(const QString &text);
bool TryStrToDateTime(const QString &text, QDateTime &out);
QTime StrToTime(const QString &text);
bool TryStrToTime(const QString &text, QTime &out);
double StrToFloat(const QString &text);
bool TryStrToFloat(const QString &text, double &out);
int StrToInt(const QString &text);
bool TryStrToInt(const QString &text, int &out);
int StrToIntDef(const QString &text, int def);

/// A format in the suite's letters ("dd/mm/yyyy") in Qt's ("dd/MM/yyyy"): DateFormat(delphi).toQt().
QString delphiToQtDateFormat(const QString &delphi);
/// The numeric form of a short date format: the same order of day, month and year, the month as a
/// number ("d mmm yyyy" gives "d/mm/yyyy"); a format that is numeric already comes back unchanged.
DateFormat numericShortDateFormat(const DateFormat &format);

} // namespace brisel
