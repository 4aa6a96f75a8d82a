// Stand-in of the error library: records the error it is asked to show.
#include "StandIn.h"

BSV_EXPORT void PGnMostrarError(uintptr_t window, const BSvWChar *title, const BSvWChar *kind, int32_t reserved, const BSvExceptionInfo *exception)
{
    standin::log({QStringLiteral("PGnMostrarError"), standin::text(title), standin::text(kind), QString::number(reserved),
                  exception ? standin::text(exception->className) : QStringLiteral("-"),
                  exception ? standin::text(exception->message) : QStringLiteral("-")});
}
