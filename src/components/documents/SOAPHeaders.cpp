/*
 * Supplies the header namespace and turns doubles into header text, with NaN and the infinities
 * spelled NAN, INF and -INF.
 */
#include "components/documents/SOAPHeaders.h"

#include <cmath>

namespace brisel::docsvc {

QString headerNamespace()
{
    return QStringLiteral("Talvenor.MTOM.Documentation");
}

QString floatText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (value == 0)
        return QStringLiteral("0");
    // Fifteen significant digits, trailing zeros dropped; fixed notation while the integral part fits.
    QString s = QString::number(value, 'e', 14);
    const qsizetype e = s.indexOf(u'e');
    const int exponent = s.mid(e + 1).toInt();
    // The exponent chooses the notation: 1e20 prints as 1.00000000000000e+20 with exponent 20, so
    // its mantissa trims to 1 and the result is 1E20.
    if (exponent >= 15 || exponent < -5) {
        QString mantissa = s.left(e);
        if (mantissa.contains(u'.')) {
            while (mantissa.endsWith(u'0'))
                mantissa.chop(1);
            if (mantissa.endsWith(u'.'))
                mantissa.chop(1);
        }
        return mantissa + u'E' + QString::number(exponent);
    }
    // Keeping 14 minus the exponent as decimals leaves 15 significant digits: 1234567890 has
    // exponent 9, prints with 5 decimals, and trims to 1234567890.
    s = QString::number(value, 'f', std::max(0, 14 - exponent));
    if (s.contains(u'.')) {
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.'))
            s.chop(1);
    }
    return s;
}

} // namespace brisel::docsvc

TSOAPHeader::~TSOAPHeader() = default;
ISOAPHeaders::~ISOAPHeaders() = default;
