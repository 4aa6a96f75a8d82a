// Stand-in of the note-printing library.
#include "StandIn.h"

// Records every argument in the call log and does nothing more; no dialog is shown, and the remote
// server is logged only as present or absent.
BSV_EXPORT void PImprimirNota(uintptr_t, void *remoteServer, const BSvWChar *user, const BSvWChar *formName, const BSvWChar *fieldName,
                              const BSvWChar *fieldValue, const BSvWChar *aliasName, const BSvWChar *commandText)
{
    standin::log({QStringLiteral("PImprimirNota"), remoteServer ? QStringLiteral("servidor") : QStringLiteral("-"), standin::text(user),
                  standin::text(formName), standin::text(fieldName), standin::text(fieldValue), standin::text(aliasName), standin::text(commandText)});
}
