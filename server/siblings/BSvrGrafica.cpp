// Stand-in of the graph library.
#include "StandIn.h"

namespace {
// All four entries share this: each logs its own arguments, then calls it to tell the user that
// charts are not available.
void tellCharts()
{
    standin::tellNotAvailable(QStringLiteral("Cubo / Gráficas"), QStringLiteral("El cubo de datos y las gráficas"));
}
} // namespace

BSV_EXPORT void BSvAttachHost(const BSvHost *host)
{
    standin::attach(host);
}

// Always returns 0. The remote server and the master query are logged only as present or absent
// and are never used.
BSV_EXPORT int32_t FGenerarGrafica(uintptr_t, void *remoteServer, void *masterQuery, const BSvWChar *program, const BSvWChar *user)
{
    standin::log({QStringLiteral("FGenerarGrafica"), remoteServer ? QStringLiteral("servidor") : QStringLiteral("-"),
                  masterQuery ? QStringLiteral("consulta") : QStringLiteral("-"), standin::text(program), standin::text(user)});
    tellCharts();
    return 0;
}

// Nothing is deleted; the program name is only logged.
BSV_EXPORT int32_t FEliminarGraficaDinamica(uintptr_t, void *, const BSvWChar *program)
{
    standin::log({QStringLiteral("FEliminarGraficaDinamica"), standin::text(program)});
    tellCharts();
    return 0;
}

BSV_EXPORT int32_t FEditarGraficaDinamica(uintptr_t, void *, const BSvWChar *program)
{
    standin::log({QStringLiteral("FEditarGraficaDinamica"), standin::text(program)});
    tellCharts();
    return 0;
}

// The chart number is logged in decimal, and no chart is opened.
BSV_EXPORT int32_t FAbrirGraficaDinamica(uintptr_t, void *, int16_t chart, const BSvWChar *program, void *masterQuery)
{
    standin::log({QStringLiteral("FAbrirGraficaDinamica"), QString::number(chart), standin::text(program),
                  masterQuery ? QStringLiteral("consulta") : QStringLiteral("-")});
    tellCharts();
    return 0;
}
