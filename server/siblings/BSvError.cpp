// Stand-in of the error library: shows the error through the program's dialogs (message, with the
// kind of error and the exception's class as details) and records it.
#include "StandIn.h"

namespace {

// Maps a one-letter kind to its Spanish label: R, D, C and G are known, and any other text,
// including the empty text from a null kind, gives General.
QString kindText(const QString &kind)
{
    if (kind == QLatin1String("R"))
        return QStringLiteral("Recursos del sistema");
    if (kind == QLatin1String("D"))
        return QStringLiteral("Base de datos");
    if (kind == QLatin1String("C"))
        return QStringLiteral("Conversión de datos");
    if (kind == QLatin1String("G"))
        return QStringLiteral("Sin descripción");
    return QStringLiteral("General");
}

} // namespace

BSV_EXPORT void BSvAttachHost(const BSvHost *host)
{
    standin::attach(host);
}

// The call is logged first, even when no host is attached. The error is shown only through an
// attached host, and a null or blank exception message is replaced by a stock sentence.
BSV_EXPORT void PGnMostrarError(uintptr_t window, const BSvWChar *title, const BSvWChar *kind, int32_t reserved, const BSvExceptionInfo *exception)
{
    standin::log({QStringLiteral("PGnMostrarError"), standin::text(title), standin::text(kind), QString::number(reserved),
                  exception ? standin::text(exception->className) : QStringLiteral("-"),
                  exception ? standin::text(exception->message) : QStringLiteral("-")});
    const BSvHost *host = standin::host();
    if (!host)
        return;
    const QString kindLetter = kind ? standin::text(kind) : QString();
    QString message = exception ? standin::text(exception->message).trimmed() : QString();
    if (message.isEmpty())
        message = QStringLiteral("Se produjo un error sin descripción.");
    QString details = QStringLiteral("Tipo de error: ") + kindText(kindLetter);
    // The class line is added only when a non-empty class name was given.
    if (exception && exception->className && exception->className[0])
        details += QStringLiteral("\nClase: ") + standin::text(exception->className);
    const QString caption = title ? standin::text(title) : QString();
    // caption, message and details are locals that live until the function returns, so the UTF-16
    // pointers from w stay valid for the whole showError call.
    host->showError(window, standin::w(caption), standin::w(message), standin::w(details));
}
