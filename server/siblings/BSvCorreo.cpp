// Stand-in of the mail library.
#include "StandIn.h"

// Keeps the program's dialog service for this library's later calls. attach drops a host whose
// size is smaller than BSvHost, and tellNotAvailable then shows nothing.
BSV_EXPORT void BSvAttachHost(const BSvHost *host)
{
    standin::attach(host);
}

BSV_EXPORT int32_t FGenerarCorreo(uintptr_t application, void *remoteServer, const BSvWChar *program, const BSvWChar *user,
                                  const BSvWChar *password, const BSvWChar *commandText)
{
    // The password is never written anywhere; only whether one came.
    const bool withPassword = password && password[0] != 0;
    standin::log({QStringLiteral("FGenerarCorreo"), remoteServer ? QStringLiteral("servidor") : QStringLiteral("-"), standin::text(program),
                  standin::text(user), withPassword ? QStringLiteral("clave") : QStringLiteral("sin clave"), standin::text(commandText)});
    // Only the user is told; no mail is sent and the result is always 0.
    standin::tellNotAvailable(QStringLiteral("Correo Electrónico"), QStringLiteral("El envío de correo"));
    return 0;
}
