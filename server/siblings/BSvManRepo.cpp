// Stand-in of the report-management library.
#include "StandIn.h"

BSV_EXPORT void BSvAttachHost(const BSvHost *host)
{
    standin::attach(host);
}

BSV_EXPORT void MostrarPantalla(void)
{
    standin::log({QStringLiteral("MostrarPantalla")});
    // Only logs the call and tells the user; no report screen is opened.
    standin::tellNotAvailable(QStringLiteral("Generar Reportes"), QStringLiteral("La administración de reportes"));
}
