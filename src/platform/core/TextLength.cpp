#include "platform/core/TextLength.h"

QString CorregirLongitud(qint16 pSmLongitud, const QString &pStTexto, QChar pChTruncamiento, QChar pChRelleno, QChar pChJustificacion)
{
    const qsizetype wanted = qMax<qsizetype>(0, pSmLongitud);
    const qsizetype length = pStTexto.size();
    if (length == wanted)
        return pStTexto;
    if (length < wanted) {
        const QString fill(wanted - length, pChRelleno);
        if (pChJustificacion == QLatin1Char('D'))
            return fill + pStTexto;
        if (pChJustificacion == QLatin1Char('I'))
            return pStTexto + fill;
        return {};
    }
    if (pChTruncamiento == QLatin1Char('D'))
        return pStTexto.left(wanted);
    if (pChTruncamiento == QLatin1Char('I'))
        return pStTexto.right(wanted);
    return {};
}
