/*
 * Turns the text of a failed server start into a Spanish hint naming the setting to change, by
 * looking for known phrases of PostgreSQL's error messages in a fixed order; the first phrase
 * found picks the hint.
 */
#include "lib/StartHints.h"

namespace brisel::server {

QString startFailureHint(const QString &message)
{
    // The tests are case-sensitive substring matches, so the message must keep the engine's own
    // wording.
    if (message.contains(QLatin1String("no password supplied")))
        return QStringLiteral("PostgreSQL pide la contraseña del rol del servidor y no la encontró: póngala en ~/.pgpass del usuario "
                              "del sistema que ejecuta el servidor (una línea equipo:puerto:base:rol:contraseña, permisos 0600).");
    if (message.contains(QLatin1String("password authentication failed")))
        return QStringLiteral("La contraseña del rol del servidor no es la que PostgreSQL tiene: corrija su línea en ~/.pgpass del "
                              "usuario del sistema que ejecuta el servidor.");
    if (message.contains(QLatin1String("permission denied for function pg_advisory")))
        return QStringLiteral("El rol del servidor no fue preparado para arrancar: ejecute una vez, como superusuario de PostgreSQL, "
                              "brisel-appserver -d \"postgres:dbname=<base> user=postgres\" --setup --owner <rol del servidor>.");
    // Either wording of a full cluster gets the same hint.
    if (message.contains(QLatin1String("too many clients already")) || message.contains(QLatin1String("remaining connection slots")))
        return QStringLiteral("El clúster no admite más conexiones: suba max_connections de PostgreSQL (dos por cliente del servidor "
                              "más unas pocas) o arranque el servidor con un --max-connections menor.");
    // No known phrase: an empty hint, leaving the message alone.
    return {};
}

} // namespace brisel::server
