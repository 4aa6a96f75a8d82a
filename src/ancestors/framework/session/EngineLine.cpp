/*
 * Builds the engine, database, server and protocol line shown in the screens' menu bar, using the
 * log-in result and the connection settings.
 */
#include "ancestors/framework/session/EngineLine.h"

namespace brisel::session {

namespace {
// The log-in item that names the engine in use.
constexpr int kEngineInUse = 16;
} // namespace

QString engineLine(const LoginResult &login, const QString &engine, const QString &database, const QString &server,
                   const QString &protocol)
{
    const QString inUse = login.text(kEngineInUse).trimmed();
    // Item 16 replaces `engine` only when it is nonblank and `engine` matches the log-in's own
    // engine; otherwise `engine` is shown as given.
    QString line = QStringLiteral("    Motor :") + (!inUse.isEmpty() && engine == login.engine() ? inUse : engine);
    // For "ORA" the Base slot stays empty and the database name fills the Servidor slot.
    if (engine == QLatin1String("ORA"))
        line += QStringLiteral("  Base :") + QStringLiteral("  Servidor : ") + database;
    else
        line += QStringLiteral("  Base :") + database + QStringLiteral("  Servidor : ") + server;
    return line + QStringLiteral("     Protocolo: ") + protocol;
}

} // namespace brisel::session
