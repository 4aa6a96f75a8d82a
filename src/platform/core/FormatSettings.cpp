/*
 * Converts numbers, dates and times to and from text under a set of format settings, built either
 * from a locale or from fixed English values. One process-wide settings object is built from the
 * system locale on first use and backs every overload that takes no settings. Numbers go through a
 * decimal-digit form so that rounding works on the digits the user sees. A format is split into
 * sections, scanned for its layout, then rendered character by character. Dates are printed by a
 * recursive letter interpreter and read back by small scanners that follow the short date format's
 * field order; failed reads return false or throw ConvertError.
 */
#include "FormatSettings.h"

#include "Clock.h"
#include "DateFormat_p.h"
#include "Exceptions.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <cstdio>

namespace brisel {

// ---------------------------------------------------------------------------------------------
// Settings

namespace {

// Returns the first character outside quotes that follows a letter and is not a letter, space or
// digit: "dd.mm.yyyy" gives '.' and "hh:nn" gives ':'. A format with no letters, or whose only
// other characters are spaces and digits, gives the fallback.
QChar firstSeparator(const QString &format, QChar fallback)
{
    bool inQuote = false;
    bool seenLetter = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            inQuote = !inQuote;
            continue;
        }
        if (inQuote)
            continue;
        if (c.isLetter())
            seenLetter = true;
        else if (seenLetter && !c.isSpace() && !c.isDigit())
            return c;
    }
    return fallback;
}

FormatSettings &current()
{
    // A function-local static, built on the first call. Everything works on this one object by
    // reference, so a change made through formatSettings() is seen by every later call.
    static FormatSettings settings = FormatSettings::fromSystem();
    return settings;
}

// Only stored and read through updateFormatSettings and setUpdateFormatSettings.
bool g_updateFormatSettings = true;

} // namespace

FormatSettings FormatSettings::fromSystem()
{
    return fromLocale(QLocale::system());
}

FormatSettings FormatSettings::fromLocale(const QLocale &loc)
{
    FormatSettings fs;
    // The short date is normalised to a numeric form so that dates printed with it can be read
    // back by scanDate, which only understands numbers and separators.
    fs.shortDateFormat = numericShortDateFormat(DateFormat::fromQt(loc.dateFormat(QLocale::ShortFormat)).trimmed());
    fs.longDateFormat = DateFormat::fromQt(loc.dateFormat(QLocale::LongFormat)).trimmed();
    fs.shortTimeFormat = DateFormat::fromQt(loc.timeFormat(QLocale::ShortFormat)).trimmed();
    fs.longTimeFormat = DateFormat::fromQt(loc.timeFormat(QLocale::LongFormat)).trimmed();
    // The separators are taken from the converted formats, not from the locale directly, so they
    // agree with what the formats print.
    fs.dateSeparator = firstSeparator(fs.shortDateFormat.text(), QLatin1Char('/'));
    fs.timeSeparator = firstSeparator(fs.longTimeFormat.text(), QLatin1Char(':'));
    const QString point = loc.decimalPoint();
    fs.decimalSeparator = point.isEmpty() ? QLatin1Char('.') : point.front();
    const QString group = loc.groupSeparator();
    fs.thousandSeparator = group.isEmpty() ? QLatin1Char(',') : group.front();
    fs.timeAMString = loc.amText();
    fs.timePMString = loc.pmText();
    for (int m = 1; m <= 12; ++m) {
        fs.shortMonthNames << loc.monthName(m, QLocale::ShortFormat);
        fs.longMonthNames << loc.monthName(m, QLocale::LongFormat);
    }
    // Qt numbers the days Monday 1 to Sunday 7. Starting at 7 puts Sunday at index 0, which
    // matches the dayOfWeek() % 7 lookup used when printing.
    for (int d : {7, 1, 2, 3, 4, 5, 6}) {
        fs.shortDayNames << loc.dayName(d, QLocale::ShortFormat);
        fs.longDayNames << loc.dayName(d, QLocale::LongFormat);
    }
    fs.currencyString = loc.currencySymbol();
    // Fixed at two; not read from the locale.
    fs.currencyDecimals = 2;
    return fs;
}

// Fixed English settings that do not depend on the machine's locale.
FormatSettings FormatSettings::invariant()
{
    FormatSettings fs;
    fs.shortDateFormat = QStringLiteral("dd/mm/yyyy");
    fs.longDateFormat = QStringLiteral("dddd, mmmm d, yyyy");
    fs.shortTimeFormat = QStringLiteral("hh:nn");
    fs.longTimeFormat = QStringLiteral("hh:nn:ss");
    fs.dateSeparator = QLatin1Char('/');
    fs.timeSeparator = QLatin1Char(':');
    fs.decimalSeparator = QLatin1Char('.');
    fs.thousandSeparator = QLatin1Char(',');
    fs.timeAMString = QStringLiteral("AM");
    fs.timePMString = QStringLiteral("PM");
    fs.shortMonthNames = QStringList{"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    fs.longMonthNames = QStringList{"January", "February", "March", "April", "May", "June", "July",
                                    "August", "September", "October", "November", "December"};
    fs.shortDayNames = QStringList{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    fs.longDayNames = QStringList{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    fs.currencyString = QStringLiteral("$");
    fs.currencyDecimals = 2;
    return fs;
}

FormatSettings &formatSettings() { return current(); }
// Assigns into the existing object rather than replacing it, so references already handed out by
// formatSettings() stay valid and see the new values.
void resetFormatSettings() { current() = FormatSettings::fromSystem(); }
bool updateFormatSettings() { return g_updateFormatSettings; }
void setUpdateFormatSettings(bool on) { g_updateFormatSettings = on; }

// ---------------------------------------------------------------------------------------------
// Numbers

namespace {

// A value as decimal digits: 0.d1d2d3... x 10^exp, at most 15 significant digits (a double's
// precision), so that 2.675 rounds as the decimal the user sees, not as its binary neighbour.
struct Decimal {
    QString digits; // no trailing zeros; empty for zero
    int exp = 0;
    bool negative = false;

    bool isZero() const { return digits.isEmpty(); }

    static Decimal of(double value)
    {
        Decimal d;
        // Keeps the sign of -0.0 as well. Zero still has no digits, and callers check isZero
        // before printing a sign.
        d.negative = std::signbit(value);
        if (value == 0)
            return d;
        // A whole number of up to 15 digits is its own decimal (codes, counts, round amounts).
        const double magnitude = std::fabs(value);
        // Example: 1200 becomes "1200" with exp 4, and trim leaves "12" with exp 4, meaning 0.12 x
        // 10^4. Below 1e15 there are at most 15 digits, so the 16-char buffer holds them.
        if (magnitude < 1e15 && magnitude == std::trunc(magnitude)) {
            char digits[16];
            const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, qint64(magnitude));
            d.digits = QString::fromLatin1(digits, r.ptr - digits);
            d.exp = int(r.ptr - digits);
            d.trim();
            return d;
        }
        // "d.dddddddddddddde[+-]x", the same correctly rounded digits printf's %.14e gives
        char buf[40];
        // Example: 2.675 prints as "2.67500000000000e+00". That gives the digits "267500000000000"
        // and exponent 0, so exp becomes 1, and trim leaves "2675".
        const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
        const char *e = std::find(buf, r.ptr, 'e');
        char digits[16];
        digits[0] = buf[0];
        const char *fraction = buf + 2;
        // One digit before the point plus at most 14 after it, which keeps the count within the 15
        // the buffer and a double's precision allow.
        const qsizetype count = 1 + std::min<qsizetype>(e - fraction, 14);
        std::copy(fraction, fraction + (count - 1), digits + 1);
        int exponent = 0;
        // The sign is skipped because from_chars does not accept a leading '+'.
        std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), r.ptr, exponent);
        d.digits = QString::fromLatin1(digits, count);
        // One more than the printed exponent, because the digits are read as 0.d1d2... rather than
        // d1.d2...
        d.exp = exponent + 1;
        d.trim();
        return d;
    }

    void trim()
    {
        while (digits.endsWith(QLatin1Char('0')))
            digits.chop(1);
        // Keeps zero in one form (no digits, exp 0), which isZero and the printers rely on.
        if (digits.isEmpty())
            exp = 0;
    }

    // Keeps `keep` leading digits, rounding halves away from zero.
    void roundTo(int keep)
    {
        // A negative keep means the rounding position lies more than one digit above the first
        // digit, so the value rounds to zero. Example: 0.0004 to 2 decimals has exp -3, so keep is
        // -1.
        if (keep < 0) {
            digits.clear();
            exp = 0;
            return;
        }
        if (keep >= digits.size())
            return;
        // Decided by the first dropped digit alone. Example: "2675" with keep 3 drops the '5', so
        // "267" becomes "268", i.e. 2.68. With keep 0 (0.004 to 2 decimals) everything is dropped
        // and the value is zero.
        const bool up = digits.at(keep) >= QLatin1Char('5');
        digits.truncate(keep);
        if (up) {
            qsizetype i = keep - 1;
            while (i >= 0 && digits.at(i) == QLatin1Char('9')) {
                digits[i] = QLatin1Char('0');
                --i;
            }
            // A carry out of all nines adds a leading digit. Example: 9.995 to 2 decimals turns
            // "999" into "000", prepends '1' and raises exp to 2; trim leaves "1", which is 10.
            if (i < 0) {
                digits.prepend(QLatin1Char('1'));
                ++exp;
            } else {
                digits[i] = QChar(digits.at(i).unicode() + 1);
            }
        }
        trim();
    }

    // The first exp digits lie before the point, so keeping exp + decimals digits rounds at the
    // requested decimal place.
    void roundDecimals(int decimals) { roundTo(exp + decimals); }

    QString integerPart() const
    {
        if (isZero() || exp <= 0)
            return {};
        QString s = digits.left(exp);
        // Zeros fill places the digits don't reach: "12" with exp 4 gives "1200". An exp of 0 or
        // less means the value is below 1, so the part is empty.
        return s + QString(exp - s.size(), QLatin1Char('0'));
    }

    QString fractionPart() const
    {
        if (isZero())
            return {};
        if (exp >= 0)
            return digits.mid(exp);
        // A negative exp puts zeros between the point and the digits: "5" with exp -1 gives "05",
        // i.e. 0.05. When exp is at least the digit count, mid gives an empty fraction.
        return QString(-exp, QLatin1Char('0')) + digits;
    }
};

bool isQuote(QChar c) { return c == QLatin1Char('\'') || c == QLatin1Char('"'); }

QStringList splitSections(const QString &format)
{
    // Starts with one empty section, so an empty format still yields a list whose first entry
    // exists.
    QStringList sections{QString()};
    QChar quote;
    for (const QChar c : format) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (isQuote(c)) {
            quote = c;
        } else if (c == QLatin1Char(';')) {
            // At most three sections (positive, negative, zero); from a third ';' on, the rest of
            // the format is ignored.
            if (sections.size() == 3)
                break;
            sections << QString();
            continue;
        }
        // Quote characters stay in the section text, so the scanner and renderer can tell literals
        // from placeholders.
        sections.back() += c;
    }
    return sections;
}

bool isExponentAt(const QString &s, qsizetype i)
{
    // An 'E' or 'e' counts as an exponent only when a sign follows; otherwise it is literal text.
    return (s.at(i) == QLatin1Char('E') || s.at(i) == QLatin1Char('e')) && i + 1 < s.size()
        && (s.at(i + 1) == QLatin1Char('+') || s.at(i + 1) == QLatin1Char('-'));
}

struct SectionSpec {
    int intCount = 0;   // digit placeholders before the decimal point
    int minInt = 0;     // of which required ('0' from the first one on)
    int decCount = 0;   // placeholders after the point
    int minDec = 0;     // up to the last '0' after the point
    bool thousands = false;
    bool scientific = false;
    int expDigits = 0;

    static SectionSpec scan(const QString &s)
    {
        SectionSpec layout;
        bool afterPoint = false;
        int firstZero = -1;
        for (qsizetype i = 0; i < s.size(); ++i) {
            const QChar c = s.at(i);
            if (isQuote(c)) {
                const qsizetype close = s.indexOf(c, i + 1);
                // An unclosed quote makes the rest of the section literal.
                i = close < 0 ? s.size() : close;
                continue;
            }
            if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
                if (afterPoint) {
                    ++layout.decCount;
                    if (c == QLatin1Char('0'))
                        layout.minDec = layout.decCount;
                } else {
                    // Only the first integer '0' matters: every placeholder from it to the point
                    // is a required digit. Example: "#,#00" has intCount 4, the first zero at 2,
                    // and so minInt 2.
                    if (c == QLatin1Char('0') && firstZero < 0)
                        firstZero = layout.intCount;
                    ++layout.intCount;
                }
            } else if (c == QLatin1Char('.')) {
                afterPoint = true;
            } else if (c == QLatin1Char(',')) {
                layout.thousands = true;
            } else if (!layout.scientific && isExponentAt(s, i)) {
                layout.scientific = true;
                // Skips the 'E' and its sign, then counts the '0's after them as the exponent's
                // minimum width, capped at 4.
                i += 2;
                while (i < s.size() && s.at(i) == QLatin1Char('0')) {
                    ++layout.expDigits;
                    ++i;
                }
                --i;
                if (layout.expDigits > 4)
                    layout.expDigits = 4;
                // Whatever follows the exponent is literal text.
                break;
            }
        }
        layout.minInt = firstZero < 0 ? 0 : layout.intCount - firstZero;
        return layout;
    }
};

QString renderSection(const QString &s, const SectionSpec &layout, const Decimal &rounded, bool minus,
                      const FormatSettings &fs)
{
    QString intDigits, fracDigits;
    int exponent = 0;
    if (layout.scientific) {
        if (rounded.isZero()) {
            // A zero in scientific form prints only its required integer zeros, with exponent 0.
            intDigits = QString(layout.minInt, QLatin1Char('0'));
        } else {
            intDigits = rounded.digits.left(layout.intCount);
            intDigits += QString(layout.intCount - intDigits.size(), QLatin1Char('0'));
            fracDigits = rounded.digits.mid(layout.intCount);
            // The leading intCount digits go before the point, and the exponent shrinks to match.
            // Example: "0.00E+00" with 1234.5 rounds to "123" with exp 4, which prints as
            // "1.23E+03".
            exponent = rounded.exp - layout.intCount;
        }
    } else {
        intDigits = rounded.integerPart();
        fracDigits = rounded.fractionPart();
    }
    // Pads to the required digits: 0.5 with "00.0" gives "00.5".
    if (intDigits.size() < layout.minInt)
        intDigits.prepend(QString(layout.minInt - intDigits.size(), QLatin1Char('0')));
    if (fracDigits.size() < layout.minDec)
        fracDigits += QString(layout.minDec - fracDigits.size(), QLatin1Char('0'));

    QString out;
    if (minus)
        out += QLatin1Char('-');
    const qsizetype L = intDigits.size();
    const qsizetype P = layout.intCount;
    auto emitInt = [&](qsizetype j) {
        out += intDigits.at(j);
        // A separator follows digit j when the number of digits after it is a positive multiple of
        // 3: "1234567" prints as "1,234,567".
        if (layout.thousands && j < L - 1 && (L - 1 - j) % 3 == 0)
            out += fs.thousandSeparator;
    };
    bool leadingDone = false;
    // Integer digits beyond the number of placeholders are all printed at the first placeholder,
    // point or exponent. Example: 1234 with "0" prints "123" there and then "4" at the
    // placeholder.
    auto emitLeading = [&] {
        if (leadingDone)
            return;
        leadingDone = true;
        for (qsizetype j = 0; j < L - P; ++j)
            emitInt(j);
    };
    bool afterPoint = false;
    int intSeen = 0, decSeen = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (isQuote(c)) {
            const qsizetype close = s.indexOf(c, i + 1);
            const qsizetype end = close < 0 ? s.size() : close;
            out += s.mid(i + 1, end - i - 1);
            i = end;
            continue;
        }
        if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (!afterPoint) {
                emitLeading();
                // A negative index means this placeholder has no digit to show, as with an
                // optional '#' in front of a short number, so nothing is printed.
                const qsizetype j = L - P + intSeen++;
                if (j >= 0)
                    emitInt(j);
            } else {
                if (decSeen < fracDigits.size() && decSeen < layout.decCount)
                    out += fracDigits.at(decSeen);
                ++decSeen;
            }
        } else if (c == QLatin1Char('.') && !afterPoint) {
            emitLeading();
            afterPoint = true;
            // The point is left out when no decimal follows: 5 with "0.##" prints "5".
            if (!fracDigits.isEmpty() && layout.decCount > 0)
                out += fs.decimalSeparator;
        } else if (c == QLatin1Char(',')) {
            // thousands marker: not printed
        } else if (layout.scientific && isExponentAt(s, i)) {
            emitLeading();
            out += c;
            const bool negExp = exponent < 0;
            // With '+' the exponent always shows a sign; with '-' it shows one only when negative.
            if (s.at(i + 1) == QLatin1Char('+'))
                out += negExp ? QLatin1Char('-') : QLatin1Char('+');
            else if (negExp)
                out += QLatin1Char('-');
            QString e = QString::number(std::abs(exponent));
            const int width = std::max(layout.expDigits, 1);
            if (e.size() < width)
                e.prepend(QString(width - e.size(), QLatin1Char('0')));
            out += e;
            i += 2;
            while (i < s.size() && s.at(i) == QLatin1Char('0'))
                ++i;
            --i;
            afterPoint = true;
        } else {
            out += c;
        }
    }
    return out;
}

Decimal roundFor(double value, const SectionSpec &layout)
{
    Decimal d = Decimal::of(value);
    // Scientific layouts round to significant digits (at least one), and the others to decimal
    // places.
    if (layout.scientific)
        d.roundTo(std::max(layout.intCount + layout.decCount, 1));
    else
        d.roundDecimals(layout.decCount);
    return d;
}

QString generalFloat(double value, const FormatSettings &fs)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    const Decimal d = Decimal::of(value);
    if (d.isZero())
        return QStringLiteral("0");
    QString out = d.negative ? QStringLiteral("-") : QString();
    const int e10 = d.exp - 1;
    // The exponent form is used from 1e15 up and below 1e-4: 0.0001 prints "0.0001", 0.00001
    // prints "1E-5" and 1e15 prints "1E15". The mantissa uses the decimal separator from the
    // settings.
    if (e10 >= 15 || e10 < -4) {
        out += d.digits.front();
        if (d.digits.size() > 1)
            out += fs.decimalSeparator + d.digits.mid(1);
        out += QLatin1Char('E') + QString::number(e10);
        return out;
    }
    const QString ip = d.integerPart();
    out += ip.isEmpty() ? QStringLiteral("0") : ip;
    const QString fp = d.fractionPart();
    if (!fp.isEmpty())
        out += fs.decimalSeparator + fp;
    return out;
}

} // namespace

QString FormatFloat(const QString &format, double value)
{
    return FormatFloat(format, value, current());
}

QString FormatFloat(const QString &format, double value, const FormatSettings &fs)
{
    // With no format, and for NaN or infinity, the output is the general form.
    if (format.isEmpty() || std::isnan(value) || std::isinf(value))
        return generalFloat(value, fs);
    const QStringList sections = splitSections(format);
    // A missing or empty section falls back to the first one.
    auto section = [&](int i) -> const QString & {
        return i < sections.size() && !sections.at(i).isEmpty() ? sections.at(i) : sections.at(0);
    };
    auto hasSection = [&](int i) { return i < sections.size() && !sections.at(i).isEmpty(); };

    const bool negative = value < 0;
    // Positive values use section 0, negative values section 1 and zero section 2.
    int index = value == 0 ? 2 : (negative ? 1 : 0);
    SectionSpec layout = SectionSpec::scan(section(index));
    Decimal rounded = roundFor(value, layout);
    // Example: -0.004 with "0.00" rounds to nothing, so it prints through the zero section as
    // "0.00" rather than "-0.00".
    if (value != 0 && rounded.isZero()) {
        // A value that rounds to nothing is zero: no minus sign ("-0.00" would be wrong on a payslip),
        // and the zero section when there is one.
        index = 2;
        layout = SectionSpec::scan(section(index));
        rounded = Decimal();
    }
    // A minus is added only when the negative value falls back to another section. A written
    // negative section supplies its own signs: -3.456 with "0.00;(0.00)" gives "(3.46)", and with
    // "0.00" alone gives "-3.46".
    const bool minus = index == 1 && negative && !hasSection(1);
    return renderSection(section(index), layout, rounded, minus, fs);
}

QString FloatToStr(double value)
{
    return generalFloat(value, current());
}

QString FloatToStrF(double value, int digits)
{
    if (std::isnan(value) || std::isinf(value))
        return generalFloat(value, current());
    // Decimals are clamped to 0..18. Example: 2.675 with 2 gives "2.68", and -0.004 with 2 gives
    // "0.00" without a minus, because the sign is shown only for a non-zero result.
    digits = std::clamp(digits, 0, 18);
    Decimal d = Decimal::of(value);
    d.roundDecimals(digits);
    QString out = (!d.isZero() && d.negative) ? QStringLiteral("-") : QString();
    const QString ip = d.integerPart();
    out += ip.isEmpty() ? QStringLiteral("0") : ip;
    if (digits > 0) {
        QString fp = d.fractionPart();
        // Fills up to the requested count: 1.5 with 2 gives "1.50". Beyond 15 significant digits
        // the places are zeros.
        fp += QString(digits - fp.size(), QLatin1Char('0'));
        out += current().decimalSeparator + fp;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Dates and times

namespace {

// The date that goes with a bare time, both when printing a time and when reading text that holds
// only a time.
const QDate kZeroDate(1899, 12, 30);

qsizetype runLength(const QString &s, qsizetype i)
{
    // Case-insensitive, so "MMmm" is one run of 4.
    const QChar c = s.at(i).toLower();
    qsizetype n = 1;
    while (i + n < s.size() && s.at(i + n).toLower() == c)
        ++n;
    return n;
}

QString pad(int value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

// `value` in decimal, zero-padded to `width` digits, appended without a string of its own.
void appendPadded(QString &out, int value, int width)
{
    // Negative values use pad instead of the digit loop below.
    if (value < 0) {
        out += pad(value, width);
        return;
    }
    char16_t text[24];
    int at = 24;
    do {
        text[--at] = char16_t(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    // Digits are written backwards from the end of the 24-slot buffer, then zero-padded up to the
    // width within it.
    while (24 - at < width && at > 0)
        text[--at] = u'0';
    out.append(reinterpret_cast<const QChar *>(text + at), 24 - at);
}

bool startsWithCI(const QString &s, qsizetype i, QLatin1String what)
{
    return QStringView(s).mid(i).startsWith(what, Qt::CaseInsensitive);
}

// Any "am/pm", "a/p" or "ampm" outside quotes makes every hour in the format 12-hour, including
// hours that come before the marker.
bool usesTwelveHourClock(const QString &format)
{
    QChar quote;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (isQuote(c)) {
            quote = c;
            continue;
        }
        if (c != QLatin1Char('a') && c != QLatin1Char('A'))
            continue;
        if (startsWithCI(format, i, QLatin1String("am/pm")) || startsWithCI(format, i, QLatin1String("a/p"))
            || startsWithCI(format, i, QLatin1String("ampm")))
            return true;
    }
    return false;
}

QString nameAt(const QStringList &names, int index)
{
    return index >= 0 && index < names.size() ? names.at(index) : QString();
}

void appendFormat(QString &out, const QString &format, const QDate &date, const QTime &time,
                  const FormatSettings &fs, int depth)
{
    // Limits nesting through the settings' own formats (letters such as ddddd, t or c) to depth 2,
    // so a settings format that refers back to itself ends instead of recursing without limit.
    if (depth > 2)
        return;
    const bool twelveHour = usesTwelveHourClock(format);
    QChar lastToken = QLatin1Char(' ');
    qsizetype i = 0;
    const qsizetype n = format.size();
    while (i < n) {
        const QChar c = format.at(i);
        QChar token = c.toUpper();
        if (token >= QLatin1Char('A') && token <= QLatin1Char('Z')) {
            // When minutesAfterHour accepts this letter given the previous letter, it prints as
            // minutes (the 'N' case). lastToken keeps only letters; separators and quoted text
            // leave it unchanged.
            if (minutesAfterHour(format, i, token, lastToken))
                token = QLatin1Char('N');
            lastToken = token;
        }
        switch (token.unicode()) {
        case 'Y': {
            const qsizetype count = runLength(format, i);
            i += count;
            // One or two letters give a two-digit year and three or more give four digits: for
            // 2024, "yy" gives "24" and "yyy" gives "2024".
            appendPadded(out, count <= 2 ? date.year() % 100 : date.year(), count <= 2 ? 2 : 4);
            break;
        }
        case 'M': {
            const qsizetype count = runLength(format, i);
            i += count;
            const int m = date.month();
            if (count == 1)
                appendPadded(out, m, 1);
            else if (count == 2)
                appendPadded(out, m, 2);
            else if (count == 3)
                out += nameAt(fs.shortMonthNames, m - 1);
            else
                out += nameAt(fs.longMonthNames, m - 1);
            break;
        }
        case 'N': {
            const qsizetype count = runLength(format, i);
            i += count;
            appendPadded(out, time.minute(), count == 1 ? 1 : 2);
            break;
        }
        case 'D': {
            const qsizetype count = runLength(format, i);
            i += count;
            switch (count) {
            case 1: appendPadded(out, date.day(), 1); break;
            case 2: appendPadded(out, date.day(), 2); break;
            // Qt's Sunday is 7, and % 7 turns it into index 0, the start of the name lists.
            case 3: out += nameAt(fs.shortDayNames, date.dayOfWeek() % 7); break;
            case 4: out += nameAt(fs.longDayNames, date.dayOfWeek() % 7); break;
            // Five d's print the short date format and six or more print the long one.
            case 5: appendFormat(out, fs.shortDateFormat.text(), date, time, fs, depth + 1); break;
            default: appendFormat(out, fs.longDateFormat.text(), date, time, fs, depth + 1); break;
            }
            break;
        }
        case 'H': {
            const qsizetype count = runLength(format, i);
            i += count;
            int h = time.hour();
            if (twelveHour) {
                // In 12-hour mode 0 and 12 both print as 12, and 13 prints as 1.
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            appendPadded(out, h, count == 1 ? 1 : 2);
            break;
        }
        case 'S': {
            const qsizetype count = runLength(format, i);
            i += count;
            appendPadded(out, time.second(), count == 1 ? 1 : 2);
            break;
        }
        case 'Z': {
            const qsizetype count = runLength(format, i);
            i += count;
            // One or two z's print unpadded milliseconds; three or more pad to three digits.
            appendPadded(out, time.msec(), count <= 2 ? 1 : 3);
            break;
        }
        case 'T': {
            const qsizetype count = runLength(format, i);
            i += count;
            // A single 't' prints the short time format and 'tt' or more the long one.
            appendFormat(out, (count == 1 ? fs.shortTimeFormat : fs.longTimeFormat).text(), date, time, fs, depth + 1);
            break;
        }
        case 'C': {
            ++i;
            appendFormat(out, fs.shortDateFormat.text(), date, time, fs, depth + 1);
            // The time is printed only when it is not midnight, so a date-only value prints just
            // its date.
            if (time != QTime(0, 0)) {
                out += QLatin1Char(' ');
                appendFormat(out, fs.longTimeFormat.text(), date, time, fs, depth + 1);
            }
            break;
        }
        case 'A': {
            const bool pm = time.hour() >= 12;
            if (startsWithCI(format, i, QLatin1String("am/pm"))) {
                // "am/pm" and "a/p" copy the format's own letters, case included: "AM/PM" at 14:00
                // prints "PM", and "a/p" prints "p". "ampm" prints the strings from the settings.
                out += pm ? format.mid(i + 3, 2) : format.mid(i, 2);
                i += 5;
            } else if (startsWithCI(format, i, QLatin1String("a/p"))) {
                out += pm ? format.at(i + 2) : format.at(i);
                i += 3;
            } else if (startsWithCI(format, i, QLatin1String("ampm"))) {
                out += pm ? fs.timePMString : fs.timeAMString;
                i += 4;
            } else {
                out += c;
                ++i;
            }
            break;
        }
        // '/' and ':' stand for the separators in the settings, not for themselves.
        case '/':
            out += fs.dateSeparator;
            ++i;
            break;
        case ':':
            out += fs.timeSeparator;
            ++i;
            break;
        case '\'':
        case '"': {
            const qsizetype close = format.indexOf(c, i + 1);
            const qsizetype end = close < 0 ? n : close;
            out += format.mid(i + 1, end - i - 1);
            // Prints the text between the quotes without the quotes; an unclosed quote runs to the
            // end of the format.
            i = end + 1;
            break;
        }
        default:
            // Other characters are copied as they are, including letters with no case of their
            // own, such as 'x'.
            out += c;
            ++i;
            break;
        }
    }
}

QString formatParts(const QString &format, const QDate &date, const QTime &time, const FormatSettings &fs)
{
    QString out;
    // An empty format prints as "c", the short date plus the time unless it is midnight.
    appendFormat(out, format.isEmpty() ? QStringLiteral("c") : format, date, time, fs, 0);
    return out;
}

} // namespace

QString FormatDateTime(const DateFormat &format, const QDateTime &value)
{
    return FormatDateTime(format, value, current());
}

QString FormatDateTime(const DateFormat &format, const QDateTime &value, const FormatSettings &fs)
{
    // A missing value prints as nothing, as an empty field does.
    if (!value.isValid())
        return {};
    return formatParts(format.text(), value.date(), value.time(), fs);
}

QString FormatDateTime(const DateFormat &format, const QDate &value)
{
    if (!value.isValid())
        return {};
    // A date alone is formatted at midnight, so a "c" format prints only the date.
    return formatParts(format.text(), value, QTime(0, 0), current());
}

QString DateToStr(const QDate &d)
{
    if (!d.isValid())
        return {};
    return formatParts(current().shortDateFormat.text(), d, QTime(0, 0), current());
}

QString TimeToStr(const QTime &t)
{
    if (!t.isValid())
        return {};
    // Date letters in the long time format would print the zero date.
    return formatParts(current().longTimeFormat.text(), kZeroDate, t, current());
}

QString DateTimeToStr(const QDateTime &dt)
{
    if (!dt.isValid())
        return {};
    return formatParts(QStringLiteral("c"), dt.date(), dt.time(), current());
}

// ---------------------------------------------------------------------------------------------
// Parsing

namespace {

[[noreturn]] void convertError(const char *pattern, const QString &text)
{
    throw ConvertError(QString::fromLatin1(pattern).arg(text));
}

void skipBlanks(const QString &s, qsizetype &pos)
{
    while (pos < s.size() && s.at(pos) == QLatin1Char(' '))
        ++pos;
}

// Reads at most 4 ASCII digits after any leading spaces; a fifth digit fails the whole read, so
// "12345" is not a number here.
bool scanNumber(const QString &s, qsizetype &pos, int &value, int &digits)
{
    skipBlanks(s, pos);
    value = 0;
    digits = 0;
    while (pos < s.size() && s.at(pos).isDigit() && s.at(pos).unicode() < 128) {
        if (digits == 4)
            return false;
        value = value * 10 + (s.at(pos).unicode() - '0');
        ++digits;
        ++pos;
    }
    return digits > 0;
}

bool scanChar(const QString &s, qsizetype &pos, const QString &accepted)
{
    skipBlanks(s, pos);
    if (pos < s.size() && accepted.contains(s.at(pos))) {
        ++pos;
        return true;
    }
    return false;
}

// Adds the format's own separator except '/', which in a format stands for the settings'
// separator. Example: separator '-' with format "dd.mm.yyyy" accepts both '-' and '.'.
QString dateSeparators(const FormatSettings &fs)
{
    // The separator the settings name and any separator written into the format itself, so that
    // what we print reads back.
    QString seps(fs.dateSeparator);
    const QChar inFormat = firstSeparator(fs.shortDateFormat.text(), fs.dateSeparator);
    if (inFormat != QLatin1Char('/') && !seps.contains(inFormat))
        seps += inFormat;
    return seps;
}

bool scanDate(const QString &s, qsizetype &pos, const FormatSettings &fs, QDate &out)
{
    // The field order comes from whichever of d, m or y appears first in the short date format.
    enum Order { DMY, MDY, YMD } order = DMY;
    for (const QChar c : fs.shortDateFormat.text()) {
        const QChar l = c.toLower();
        if (l == QLatin1Char('d')) { order = DMY; break; }
        if (l == QLatin1Char('m')) { order = MDY; break; }
        if (l == QLatin1Char('y')) { order = YMD; break; }
    }
    const QString seps = dateSeparators(fs);
    int n1, n2, n3 = 0, l1, l2, l3 = 0;
    if (!scanNumber(s, pos, n1, l1) || !scanChar(s, pos, seps) || !scanNumber(s, pos, n2, l2))
        return false;
    bool three = false;
    {
        // The third field is optional, and a separator without a number after it fails the read.
        qsizetype save = pos;
        if (scanChar(s, pos, seps)) {
            if (!scanNumber(s, pos, n3, l3))
                return false;
            three = true;
        } else {
            pos = save;
        }
    }
    int y, m, d, yLen;
    if (three) {
        switch (order) {
        case DMY: d = n1; m = n2; y = n3; yLen = l3; break;
        case MDY: m = n1; d = n2; y = n3; yLen = l3; break;
        default: y = n1; m = n2; d = n3; yLen = l1; break;
        }
    } else {
        // With two numbers the current year is used. The first two numbers are then day and month
        // in DMY order, and month and day in both MDY and YMD order.
        y = now().date().year();
        yLen = 4;
        if (order == DMY) { d = n1; m = n2; }
        else { m = n1; d = n2; }
    }
    // A year of one or two digits pivots at 50: 49 becomes 2049 and 50 becomes 1950.
    if (yLen <= 2)
        y += y < 50 ? 2000 : 1900;
    const QDate date(y, m, d);
    // Impossible dates such as 31/02 fail here, not through an exception.
    if (!date.isValid())
        return false;
    out = date;
    return true;
}

bool scanAmPm(const QString &s, qsizetype &pos, const FormatSettings &fs, int &which)
{
    skipBlanks(s, pos);
    const QStringView rest = QStringView(s).mid(pos);
    // "AM" and "PM" are tried before the single letters so that "PM" is not read as "P" plus a
    // leftover "M". Empty settings strings are skipped, and matching ignores case.
    const std::pair<QString, int> candidates[] = {
        {QStringLiteral("AM"), 0}, {QStringLiteral("PM"), 1}, {fs.timeAMString, 0}, {fs.timePMString, 1},
        {QStringLiteral("A"), 0}, {QStringLiteral("P"), 1},
    };
    for (const auto &[text, w] : candidates) {
        if (!text.isEmpty() && rest.startsWith(text, Qt::CaseInsensitive)) {
            pos += text.size();
            which = w;
            return true;
        }
    }
    return false;
}

bool scanTime(const QString &s, qsizetype &pos, const FormatSettings &fs, QTime &out)
{
    // The marker may stand before or after the numbers.
    int ampm = -1;
    {
        int w;
        qsizetype save = pos;
        if (scanAmPm(s, pos, fs, w))
            ampm = w;
        else
            pos = save;
    }
    int h, mi = 0, sec = 0, ms = 0, len;
    if (!scanNumber(s, pos, h, len))
        return false;
    const QString tsep(fs.timeSeparator);
    bool hasMinutes = false;
    if (scanChar(s, pos, tsep)) {
        if (!scanNumber(s, pos, mi, len))
            return false;
        hasMinutes = true;
        if (scanChar(s, pos, tsep)) {
            if (!scanNumber(s, pos, sec, len))
                return false;
            // Milliseconds may follow the decimal separator or '.'. Up to 4 digits are read, and a
            // value over 999 then fails as an invalid time.
            if (scanChar(s, pos, QString(fs.decimalSeparator) + QLatin1Char('.'))) {
                if (!scanNumber(s, pos, ms, len))
                    return false;
            }
        }
    }
    if (ampm < 0) {
        int w;
        qsizetype save = pos;
        if (scanAmPm(s, pos, fs, w))
            ampm = w;
        else
            pos = save;
    }
    // A bare hour is accepted only with a marker: "3 pm" gives 15:00, while "3" fails.
    if (!hasMinutes && ampm < 0)
        return false;
    if (ampm >= 0) {
        // With a marker the hour must be 1..12. 12 AM becomes 0, 12 PM stays 12 and 1 PM becomes
        // 13.
        if (h < 1 || h > 12)
            return false;
        if (ampm == 0 && h == 12)
            h = 0;
        else if (ampm == 1 && h < 12)
            h += 12;
    }
    const QTime t(h, mi, sec, ms);
    if (!t.isValid())
        return false;
    out = t;
    return true;
}

bool atEnd(const QString &s, qsizetype &pos)
{
    // Trailing spaces are allowed; any other leftover text fails the read.
    skipBlanks(s, pos);
    return pos >= s.size();
}

} // namespace

QDate StrToDate(const QString &text) { return StrToDate(text, current()); }

QDate StrToDate(const QString &text, const FormatSettings &fs)
{
    QDate d;
    if (!TryStrToDate(text, d, fs))
        convertError("'%1' is not a valid date", text);
    return d;
}

bool TryStrToDate(const QString &text, QDate &out) { return TryStrToDate(text, out, current()); }

bool TryStrToDate(const QString &text, QDate &out, const FormatSettings &fs)
{
    qsizetype pos = 0;
    QDate d;
    // The whole text must be consumed, and out is left untouched on failure.
    if (!scanDate(text, pos, fs, d) || !atEnd(text, pos))
        return false;
    out = d;
    return true;
}

QDateTime StrToDateTime(const QString &text)
{
    QDateTime dt;
    if (!TryStrToDateTime(text, dt))
        convertError("'%1' is not a valid date and time", text);
    return dt;
}

bool TryStrToDateTime(const QString &text, QDateTime &out)
{
    const FormatSettings &fs = current();
    qsizetype pos = 0;
    QDate d;
    QTime t(0, 0);
    if (scanDate(text, pos, fs, d)) {
        // A date alone is read as midnight, and anything after the date must be a complete time.
        if (!atEnd(text, pos) && (!scanTime(text, pos, fs, t) || !atEnd(text, pos)))
            return false;
    } else {
        // scanDate may have moved pos before failing, so the time is read again from the start and
        // paired with the zero date.
        pos = 0;
        if (!scanTime(text, pos, fs, t) || !atEnd(text, pos))
            return false;
        d = kZeroDate;
    }
    out = QDateTime(d, t);
    return true;
}

QTime StrToTime(const QString &text)
{
    QTime t;
    if (!TryStrToTime(text, t))
        convertError("'%1' is not a valid time", text);
    return t;
}

bool TryStrToTime(const QString &text, QTime &out)
{
    qsizetype pos = 0;
    QTime t;
    if (!scanTime(text, pos, current(), t) || !atEnd(text, pos))
        return false;
    out = t;
    return true;
}

double StrToFloat(const QString &text)
{
    double v = 0;
    if (!TryStrToFloat(text, v))
        convertError("'%1' is not a valid floating point value", text);
    return v;
}

bool TryStrToFloat(const QString &text, double &out)
{
    // Only the decimal separator from the settings is accepted as the point, and thousands
    // separators are rejected. With ',' as the separator, "1,5" reads as 1.5.
    const QChar dec = current().decimalSeparator;
    const QString s = text.trimmed();
    QString plain;
    qsizetype i = 0;
    if (i < s.size() && (s.at(i) == QLatin1Char('+') || s.at(i) == QLatin1Char('-')))
        plain += s.at(i++);
    int mantissaDigits = 0;
    auto digitAt = [&](qsizetype k) { return k < s.size() && s.at(k).unicode() >= '0' && s.at(k).unicode() <= '9'; };
    while (digitAt(i)) {
        plain += s.at(i++);
        ++mantissaDigits;
    }
    if (i < s.size() && s.at(i) == dec) {
        plain += QLatin1Char('.');
        ++i;
        while (digitAt(i)) {
            plain += s.at(i++);
            ++mantissaDigits;
        }
    }
    // Digits after the point count too, so ".5" is accepted; a lone sign or point is not.
    if (mantissaDigits == 0)
        return false;
    if (i < s.size() && (s.at(i) == QLatin1Char('e') || s.at(i) == QLatin1Char('E'))) {
        plain += QLatin1Char('e');
        ++i;
        if (i < s.size() && (s.at(i) == QLatin1Char('+') || s.at(i) == QLatin1Char('-')))
            plain += s.at(i++);
        if (!digitAt(i))
            return false;
        while (digitAt(i))
            plain += s.at(i++);
    }
    if (i != s.size())
        return false;
    bool ok = false;
    const double v = plain.toDouble(&ok);
    // An overflowing exponent such as "1e999" is rejected instead of giving infinity.
    if (!ok || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

int StrToInt(const QString &text)
{
    int v = 0;
    if (!TryStrToInt(text, v))
        convertError("'%1' is not a valid integer value", text);
    return v;
}

bool TryStrToInt(const QString &text, int &out)
{
    qsizetype i = 0;
    // Only leading spaces are skipped; a trailing space fails the digit check below.
    while (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        negative = text.at(i++) == QLatin1Char('-');
    int base = 10;
    // '$' or "0x" after the sign switches to hexadecimal.
    if (i < text.size() && text.at(i) == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text.at(i) == QLatin1Char('0')
               && (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    const QStringView digits = QStringView(text).mid(i);
    if (digits.isEmpty())
        return false;
    // Each character is checked first, so embedded signs, spaces or a second prefix fail rather
    // than being read by toLongLong.
    for (const QChar c : digits) {
        const bool isDec = c.unicode() >= '0' && c.unicode() <= '9';
        const bool isHex = isDec || (c.toLower().unicode() >= 'a' && c.toLower().unicode() <= 'f');
        if (base == 10 ? !isDec : !isHex)
            return false;
    }
    bool ok = false;
    const qlonglong magnitude = digits.toLongLong(&ok, base);
    if (!ok)
        return false;
    // The range is checked after applying the sign, so "-2147483648" fits while "$FFFFFFFF"
    // (4294967295) does not.
    const qlonglong v = negative ? -magnitude : magnitude;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    out = int(v);
    return true;
}

int StrToIntDef(const QString &text, int def)
{
    int v = 0;
    return TryStrToInt(text, v) ? v : def;
}

// ---------------------------------------------------------------------------------------------
// Format letters

QString delphiToQtDateFormat(const QString &delphi)
{
    // The conversion goes through DateFormat.
    return DateFormat(delphi).toQt();
}

DateFormat numericShortDateFormat(const DateFormat &format)
{
    // Runs of letters and the characters between them; a quoted literal or any letter other than
    // d, m and y makes the format one that the date reader cannot follow.
    struct Run {
        QChar letter;
        qsizetype count;
    };
    QList<Run> runs;
    QString between;
    bool readable = true;
    const QString &f = format.text();
    for (qsizetype i = 0; i < f.size();) {
        const QChar c = f.at(i);
        // A quote or digit anywhere marks the format as unreadable, so it is rebuilt.
        if (isQuote(c) || c.isDigit()) {
            readable = false;
            ++i;
            continue;
        }
        if (c.isLetter()) {
            const qsizetype n = runLength(f, i);
            const QChar l = c.toLower();
            if (l == QLatin1Char('d') || l == QLatin1Char('m') || l == QLatin1Char('y'))
                runs.append({l, n});
            else
                readable = false;
            i += n;
            continue;
        }
        // Only characters after the first letter run are collected, trailing ones included, so
        // text after the year stops the format from being simple.
        if (!runs.isEmpty())
            between += c;
        ++i;
    }
    QString order;
    for (const Run &r : std::as_const(runs)) {
        if (!order.contains(r.letter))
            order += r.letter;
    }
    const QChar sep = firstSeparator(f, QLatin1Char('/'));
    // The format is kept as it is only when it has exactly one run each of d, m and y, day and
    // month of at most two letters, a year of two or four, the same non-space separator twice, and
    // no surrounding whitespace.
    if (readable && runs.size() == 3 && order.size() == 3) {
        bool simple = true;
        for (const Run &r : std::as_const(runs))
            simple = simple && (r.letter == QLatin1Char('y') ? (r.count == 2 || r.count == 4) : r.count <= 2);
        // The separators: the same single character twice, and nothing after the year.
        simple = simple && between.size() == 2 && between.at(0) == sep && between.at(1) == sep && !sep.isSpace();
        if (simple && f.trimmed() == f)
            return format;
    }
    // Any other order falls back to day, month, year.
    if (order.size() != 3)
        order = QStringLiteral("dmy");
    // The locale's separator when it is one a date is written with, else the suite's own.
    const QChar outSep = QStringLiteral("/-.").contains(sep) ? sep : QLatin1Char('/');
    QString out;
    for (const QChar l : std::as_const(order)) {
        // A letter with no run gets two letters. A repeated letter takes its first run's count,
        // and a year other than two letters becomes "yyyy".
        qsizetype count = 2;
        for (const Run &r : std::as_const(runs)) {
            if (r.letter == l) {
                count = r.count;
                break;
            }
        }
        if (!out.isEmpty())
            out += outSep;
        if (l == QLatin1Char('y'))
            out += count == 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
        else
            out += QString(count == 1 ? 1 : 2, l);
    }
    return DateFormat(out);
}

} // namespace brisel
