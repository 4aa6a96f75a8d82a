/*
 * Fills the suite's launch globals from one LaunchValues bundle. Before a connection, it checks
 * that the protocol in use has a server identity to connect with. When one is lacking, missing()
 * raises brisel::Exception with a text that names the globals to set.
 */
#include "ancestors/framework/session/LaunchValues.h"

#include "ancestors/framework/session/SessionGlobals.h"
#include "ancestors/framework/session/SessionStart.h"
#include "platform/core/Exceptions.h"

namespace brisel::session {

void setLaunchValues(const LaunchValues &v)
{
    gStParUsu = v.user;
    gStParPas = v.password;
    gStParEmp = v.rights;
    gStNombProg = v.program;
    // Only the server is trimmed and defaulted: "  host:7411 " becomes "host:7411", and an empty
    // or blank value becomes "(embedded)". Every other field is stored as given.
    gStParSrv = v.server.trimmed().isEmpty() ? QStringLiteral("(embedded)") : v.server.trimmed();
    gStProtocolo = v.protocol;
    gStServerGUID = v.serverGuid;
    gStServerName = v.serverName;
    gStServerGUIDNet = v.serverGuidNet;
    gStServerNameNet = v.serverNameNet;
    gStPublicKeyToken = v.publicKeyToken;
    gStAliasCnx = v.alias;
    gStParHpv = v.hyperlinkFilter;
    gStVersionCliente = v.clientVersion;
    gStFechaCliente = v.clientDate;
}

namespace {

[[noreturn]] void missing(const char *names, const char *what)
{
    throw Exception(QStringLiteral("Falta el valor de arranque %1 (%2): el programa debe fijarlo antes de mostrar la forma "
                                   "(brisel::session::setLaunchValues).")
                        .arg(QLatin1String(names), QString::fromUtf8(what)));
}

} // namespace

void requireServerIdentity(const ServerIdentity &identity)
{
    // DCOM needs the class id or the program id; a value of blanks counts as absent.
    if (identity.protocol == QLatin1String(kProtocolDcom)) {
        if (identity.guid.trimmed().isEmpty() && identity.name.trimmed().isEmpty())
            missing("gStServerGUID o gStServerName", "la identidad del servidor de aplicaciones con el protocolo DCOM");
    } else if (identity.guidNet.trimmed().isEmpty() && identity.nameNet.trimmed().isEmpty()) {
        // Any other protocol, the empty one included, needs a net identity. With an empty protocol
        // the message also suggests "DCOM".
        missing("gStServerGUIDNet o gStServerNameNet",
                identity.protocol.isEmpty() ? "la identidad del servidor con otro protocolo; gStProtocolo está vacío, use \"DCOM\""
                                       : "la identidad del servidor con otro protocolo");
    }
}

} // namespace brisel::session
