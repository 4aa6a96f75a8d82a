#pragma once
// The one place a module program sets its launch values. The suite's globals (gStParUsu, gStParSrv,
// gStServerGUID, ...) stay, under their names, and a program may still set them one by one; this
// fills them all at once, with the stand-in server's identities and the protocol "DCOM" as defaults,
// so that a program names only what is its own.
//
//     brisel::session::LaunchValues v;
//     v.user = "DEMO"; v.password = password; v.rights = "1CSSSSSSSSS"; v.program = "BIDEMO";
//     v.server = "servidor:7411";          // empty: the server embedded in the program
//     brisel::session::setLaunchValues(v); // then create the screen and show it
//
// The start refuses a launch without the server identity of its protocol, naming the globals.
#include "platform/appserver/ServerIdentity.h"

#include <QString>
#include <QUuid>

namespace brisel::session {

struct LaunchValues {
    QString user;      ///< gStParUsu
    QString password;  ///< gStParPas (a secret: never logged or shown)
    QString rights;    ///< gStParEmp: company code, user-type letter "C", "D" or "A", nine flags "S"/"N"
    QString program;   ///< gStNombProg: the program's code in the suite's tables
    QString server;    ///< gStParSrv: "host[:port]"; empty: the server embedded in the program
    QString protocol = QStringLiteral("DCOM");                                                        ///< gStProtocolo
    QString serverGuid = server::kServerClassId.toString(QUuid::WithBraces).toUpper();              ///< gStServerGUID
    QString serverName = QString::fromLatin1(server::kServerProgId);                                ///< gStServerName
    QString serverGuidNet = server::kServerClassIdNet.toString(QUuid::WithBraces).toUpper();        ///< gStServerGUIDNet
    QString serverNameNet = QString::fromLatin1(server::kServerProgIdNet);                          ///< gStServerNameNet
    QString publicKeyToken;  ///< gStPublicKeyToken
    QString alias;           ///< gStAliasCnx: connection alias, first log-in input
    QString hyperlinkFilter; ///< gStParHpv: "field = value AND ..." the screen starts filtered by
    QString clientVersion;   ///< gStVersionCliente, shown in the about box
    QString clientDate;      ///< gStFechaCliente: the program's build date, ISO (yyyy-MM-dd)
};

/// Sets every launch global from `v` (an empty server becomes "(embedded)").
void setLaunchValues(const LaunchValues &v);

struct ServerIdentity;
/// Throws brisel::Exception naming the launch globals of the server identity when the protocol in use
/// has none (without it no connection can be made, and "Invalid class string" would say nothing).
/// The start calls it before it connects.
void requireServerIdentity(const ServerIdentity &identity);

} // namespace brisel::session
