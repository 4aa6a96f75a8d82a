// The data module's rounding rules of payroll amounts, number and text formatting and value tests.
// Rounding works on the decimal a number stands for (its 15 significant digits, as the formatter
// writes it), so that 1.005 rounds as the 1.005 the user sees and not as the binary value below it.
#include "ancestors/framework/datamodule/DtmGnLibre.h"

#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"
#include "platform/data/DataValues.h"

#include <algorithm>
#include <cmath>

namespace {

// |value| rounded half away from zero at the place 10^power, computed on its 15 significant digits.
double roundMagnitudeAtPower(double magnitude, int power)
{
    // "d.dddddddddddddde±x": the 15 digits and the place of the first one.
    const QString text = QString::number(magnitude, 'e', 14);
    const int e = text.indexOf(u'e');
    const QString digits = text.left(1) + text.mid(2, e - 2);
    const int exponent = text.mid(e + 1).toInt();
    // Example 1.005 at power -2: digits are 100500000000000 and exponent is 0, so keep = 3 and
    // kept = 100; the next digit is 5, so kept becomes 101 and the result is 101e-2, which is
    // 1.01.
    const int keep = exponent - power + 1; // digits at places 10^power and above
    // When the power lies below the last of the 15 digits, nothing is cut, and the 15-digit value
    // is rebuilt as it is.
    if (keep >= digits.size())
        return QString(digits + QStringLiteral("e") + QString::number(exponent - 14)).toDouble();
    // A negative keep means the number is under a tenth of 10^power, as with 0.004 at power -1, so
    // it rounds to zero.
    if (keep < 0)
        return 0.0;
    QString kept = digits.left(keep);
    if (digits.at(keep) >= u'5') {
        // carry through the kept digits
        int i = kept.size() - 1;
        // Nines turn to zeros as the carry moves left. If every kept digit was 9, or keep was 0, a
        // leading 1 is added: 9.995 at power -2 gives 1000e-2, and 0.06 at power -1 gives 1e-1.
        for (; i >= 0 && kept.at(i) == u'9'; --i)
            kept[i] = u'0';
        if (i >= 0)
            kept[i] = QChar(kept.at(i).unicode() + 1);
        else
            kept.prepend(u'1');
    }
    // This happens only when keep is 0 and the first digit is below 5, as with 0.04 at power -1.
    if (kept.isEmpty())
        return 0.0;
    return QString(kept + QStringLiteral("e") + QString::number(power)).toDouble();
}

// Null values, dates, times and byte arrays are not numbers. Text counts when its trimmed form
// parses as a float, and any other type counts when QVariant converts it to double.
bool toNumber(const QVariant &v, double &out)
{
    if (brisel::isNullValue(v))
        return false;
    switch (v.metaType().id()) {
    case QMetaType::QString:
        return brisel::TryStrToFloat(v.toString().trimmed(), out);
    case QMetaType::QDate:
    case QMetaType::QDateTime:
    case QMetaType::QTime:
    case QMetaType::QByteArray:
        return false;
    default: {
        bool ok = false;
        out = v.toDouble(&ok);
        return ok;
    }
    }
}

} // namespace

double TDtmGnLibre::RedondearFloat(double pExNumero, qint16 pSmPotenciaDiez)
{
    // Zero, the infinities and NaN come back unchanged. Any other value is rounded on its
    // magnitude and the sign is put back, so -1.005 at power -2 gives -1.01.
    if (pExNumero == 0 || !std::isfinite(pExNumero))
        return pExNumero;
    const double magnitude = roundMagnitudeAtPower(std::fabs(pExNumero), pSmPotenciaDiez);
    return pExNumero < 0 ? -magnitude : magnitude;
}

double TDtmGnLibre::RedondearValor(double pNumeroARedondear, qint32 pNumeroDeRedondeo, TTipoRedondeo pTipoRedondeo)
{
    if (pNumeroDeRedondeo == 0)
        throw brisel::Exception(QStringLiteral("RedondearValor: el número de redondeo no puede ser cero."));
    // Works on the quotient's magnitude. For 1234 and 100, q is 12.34, which gives 1200 with
    // trNormal, 1300 with trPorArriba and 1200 with trPorAbajo. -1234 gives -1300 with
    // trPorArriba.
    const double q = pNumeroARedondear / pNumeroDeRedondeo;
    double whole = std::trunc(std::fabs(q));
    const double fraction = std::fabs(q) - whole;
    if (fraction <= 0)
        return pNumeroARedondear;
    switch (pTipoRedondeo) {
    case trNormal:
        if (fraction >= 0.5)
            whole += 1;
        break;
    case trPorArriba:
        whole += 1;
        break;
    case trPorAbajo:
        break;
    }
    return double(pNumeroDeRedondeo) * (q < 0 ? -whole : whole);
}

double TDtmGnLibre::RedondearVenez(double pExNumero)
{
    if (!std::isfinite(pExNumero))
        return pExNumero;
    // c is the tenth of a cent, rounded. When c is 5 or more, x goes up to the next cent; for
    // 12.345, t is 12, b is about 34.5, c is 5, so x becomes 12.35. For 12.344, c is 4 and the
    // result stays 12.34.
    double x = std::fabs(pExNumero);
    const double t = std::trunc(x);
    const double b = (x - t) * 100;
    const double c = std::nearbyint((b - std::trunc(b)) * 10); // ties to even, the default rounding mode
    if (c >= 5)
        x = t + (std::trunc(b) + 1) / 100;
    const double y = x * 100;
    const double result = (std::trunc(y) + std::trunc((y - std::trunc(y)) * 2)) / 100;
    return pExNumero < 0 ? -result : result;
}

double TDtmGnLibre::FormatearFloat(const QString &pStFormato, double pExNumero)
{
    // The formatted text, with thousands separators removed, is parsed back under the same
    // settings, so the result keeps only the digits the pattern shows.
    QString text = brisel::FormatFloat(pStFormato, pExNumero);
    text.remove(brisel::formatSettings().thousandSeparator);
    return brisel::StrToFloat(text);
}

QString TDtmGnLibre::FormatFloatDef(const QString &Format, const QVariant &Value, double Default)
{
    double number = 0;
    return brisel::FormatFloat(Format, toNumber(Value, number) ? number : Default);
}

QString TDtmGnLibre::FStFormatearFlotante(double PExValFlot)
{
    QString text = brisel::FloatToStr(PExValFlot);
    // Only the first comma becomes a point.
    const int comma = text.indexOf(u',');
    if (comma >= 0)
        text[comma] = u'.';
    return text;
}

QString TDtmGnLibre::FormatearNumero(double pExNumero, const QString &pStSeparador, qint16 pSmDecimales)
{
    const int decimals = qMax<int>(0, pSmDecimales);
    // Rounded first, so that 2.999 with two decimals carries into the integer part: "3,00".
    const QString fixed = brisel::FloatToStrF(std::fabs(pExNumero), decimals);
    const QChar point = brisel::formatSettings().decimalSeparator;
    // The settings' decimal separator splits the text and pStSeparador joins the two parts again;
    // the fraction is cut or padded with zeros to exactly the number of decimals.
    const int at = fixed.indexOf(point);
    const QString whole = at < 0 ? fixed : fixed.left(at);
    const QString fraction = at < 0 ? QString() : fixed.mid(at + 1);
    QString text = decimals == 0 ? whole : whole + pStSeparador + fraction.leftJustified(decimals, u'0', true);
    // A number that rounds to all zeros gets no minus sign: -0.001 with two decimals and "," gives
    // 0,00.
    const bool zero = std::all_of(text.cbegin(), text.cend(), [&](QChar ch) { return !ch.isDigit() || ch == u'0'; });
    if (pExNumero < 0 && !zero)
        text.prepend(u'-');
    return text;
}

QString TDtmGnLibre::CorregirLongitud(qint16 pSmLongitud, const QString &pStCadena, QChar pChTruncamiento, QChar pChRelleno,
                                      QChar pChJustificacion)
{
    // Short text is filled on the left for 'D' and on the right for 'I'. Long text keeps its first
    // characters for 'D' and its last for 'I'. Any other letter gives an empty string. Example:
    // length 5, "abc", fill '0' and 'D' give 00abc.
    const int length = qMax<int>(0, pSmLongitud);
    if (pStCadena.size() == length)
        return pStCadena;
    if (pStCadena.size() < length) {
        const QString fill(length - pStCadena.size(), pChRelleno);
        if (pChJustificacion == QLatin1Char('D'))
            return fill + pStCadena;
        if (pChJustificacion == QLatin1Char('I'))
            return pStCadena + fill;
        return {};
    }
    if (pChTruncamiento == QLatin1Char('D'))
        return pStCadena.left(length);
    if (pChTruncamiento == QLatin1Char('I'))
        return pStCadena.right(length);
    return {};
}

bool TDtmGnLibre::EsNumero(const QVariant &v)
{
    double ignored = 0;
    return toNumber(v, ignored);
}

bool TDtmGnLibre::EsFecha(const QVariant &v)
{
    if (brisel::isNullValue(v))
        return false;
    switch (v.metaType().id()) {
    case QMetaType::QDate:
    case QMetaType::QDateTime:
    case QMetaType::QTime:
        return true;
    case QMetaType::QString: {
        const QString text = v.toString().trimmed();
        QDateTime dt;
        QDate d;
        QTime t;
        return brisel::TryStrToDateTime(text, dt) || brisel::TryStrToDate(text, d) || brisel::TryStrToTime(text, t);
    }
    default: {
        // A number is a day count, and so a date.
        double ignored = 0;
        return toNumber(v, ignored);
    }
    }
}

TArrayVar TDtmGnLibre::IntersecRangNum(const QVariant &pVrRango1Izq, const QVariant &pVrRango1Der, const QVariant &pVrRango2Izq,
                                       const QVariant &pVrRango2Der)
{
    // The result pairs the larger left end with the smaller right end, as the caller's own
    // QVariants, not the parsed numbers. [1,5] and [5,9] give (5,5). [1,4] and [5,9], or any end
    // that is not a number, give two null values.
    double l1 = 0, r1 = 0, l2 = 0, r2 = 0;
    if (!toNumber(pVrRango1Izq, l1) || !toNumber(pVrRango1Der, r1) || !toNumber(pVrRango2Izq, l2) || !toNumber(pVrRango2Der, r2))
        return {QVariant(), QVariant()};
    const QVariant &lower = l1 >= l2 ? pVrRango1Izq : pVrRango2Izq;
    const QVariant &upper = r1 <= r2 ? pVrRango1Der : pVrRango2Der;
    if (qMax(l1, l2) > qMin(r1, r2))
        return {QVariant(), QVariant()};
    return {lower, upper};
}

TArrayPalabras TDtmGnLibre::SepararPalabras(const QString &pStFrase)
{
    // Splits on spaces only and drops empty pieces, so tabs stay inside words.
    return pStFrase.split(u' ', Qt::SkipEmptyParts);
}
