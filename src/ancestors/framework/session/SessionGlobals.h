#pragma once
// The launch values and the connection part of the session state every ancestor's program has, under
// the names module programs use. The host sets the launch values before it creates its screen; the
// form sets the session state at start. Each ancestor library defines them, and a program links one
// ancestor, so one definition meets these declarations. Each ancestor's own globals header adds the
// rest (rights flags, lists) and includes this one.
#include <QString>
#include <QtGlobal>

// ---- launch values (set by the host)
extern QString gStParUsu;         ///< user code
extern QString gStParPas;         ///< the user's password (a secret: never logged or shown)
extern QString gStParEmp;         ///< rights string (company code, user-type letter, flags); replaced at log-in by the server's copy
extern QString gStParSrv;         ///< application-server computer ("host[:port]"; empty or "(embedded)": in-process)
extern QString gStParHpv;         ///< hyperlink filter ("AND field = value ...")
extern QString gStAliasCnx;       ///< connection alias
extern QString gStProtocolo;      ///< "DCOM" or another protocol
extern QString gStServerGUID, gStServerName;
extern QString gStServerGUIDNet, gStServerNameNet, gStPublicKeyToken;
extern QString gStNombProg;       ///< program code
extern QString gStVersionCliente, gStFechaCliente;
extern quintptr gHandleTareas;    ///< the suite's task window (a native window id)

// ---- session state (set by the form)
extern QString gStCodiUsua, gStPassUsua, gStCodiUsuaSys;
extern QString gStCodiEmpr, gStCodiEmprOrg, gStTipoUsuario;
extern qint16 gSmPosTipUs;
extern QString gStDriver, gStNomDB, gStSrvDB, gStDirIP;
extern qint32 gInSessionID;
