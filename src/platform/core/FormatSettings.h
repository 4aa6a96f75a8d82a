#pragma once
// Process-wide format settings and Delphi-compatible formatting and parsing. Every formatter in the
// project goes through these functions so that a change of the short date format at run time (the
// query-by-example dialog and the date button make one) shows everywhere at once.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>

namespace brisel {

struct FormatSettings {
    QString shortDateFormat;      ///< e.g. "dd/MM/yyyy" (Delphi letters: d, m, y)
    QString longDateFormat;
    QString shortTimeFormat;      ///< e.g. "hh:nn"
    QString longTimeFormat;       ///< e.g. "hh:nn:ss"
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
QString FormatDateTime(const QString &format, const QDateTime &value);
QString FormatDateTime(const QString &format, const QDateTime &value, const FormatSettings &fs);
QString FormatDateTime(const QString &format, const QDate &value);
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

/// Converts a Delphi date format ("dd/mm/yyyy") to a Qt one ("dd/MM/yyyy") and back.
QString delphiToQtDateFormat(const QString &delphi);
QString qtToDelphiDateFormat(const QString &qt);

} // namespace brisel
