// Stand-in of the report-management library.
#include "StandIn.h"

BSV_EXPORT void MostrarPantalla(void)
{
    standin::log({QStringLiteral("MostrarPantalla")});
}
