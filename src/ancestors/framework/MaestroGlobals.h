#pragma once
// The launch values and the session state both master forms share, under the names module programs
// use. The host sets the launch values before it creates its screen; the form sets the session state
// at start, and derived screens and components read it. Each master ancestor library defines them (a
// program links one of the two, never both); the process ancestor has globals of its own and does
// not include this header.
#include "ancestors/framework/MaestroBase.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

// ---- launch values (set by the host)
extern QString gStParUsu;         ///< user code
extern QString gStParPas;         ///< the user's password (a secret: never logged or shown)
extern QString gStParEmp;         ///< rights string (company code, user-type letter, nine flags); replaced at log-in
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
extern QString gpStPerMod, gpStPerIns, gpStPerBor, gpStPerCon, gpStPerRep;
extern bool gBoUsuaAudi, gBoParametro, gBoHipervinculo, gBoCambioGrilla;
extern QVariant ArrCopia;
extern QString gStSqlOrig;

// ---- exported for module programs; the form itself does not use them
extern QStringList gSlParams;
extern QString gStCampoLlave;
extern quint8 gByParametro;
extern QDateTime gDtFecInic, gDtFecFina;

namespace brisel::master {

/// The globals above as the base form takes them (one set per program).
inline const MasterGlobals &programGlobals()
{
    static const MasterGlobals g{
        gStParUsu, gStParPas, gStParEmp, gStParSrv, gStParHpv, gStAliasCnx, gStProtocolo,
        gStServerGUID, gStServerName, gStServerGUIDNet, gStServerNameNet, gStPublicKeyToken,
        gStNombProg, gStFechaCliente,
        gStCodiUsua, gStPassUsua, gStCodiUsuaSys, gStCodiEmpr, gStTipoUsuario,
        gSmPosTipUs,
        gStDriver, gStNomDB, gStSrvDB, gStDirIP,
        gInSessionID,
        gpStPerMod, gpStPerIns, gpStPerBor, gpStPerCon, gpStPerRep,
        gBoUsuaAudi, gBoParametro, gBoHipervinculo, gBoCambioGrilla,
        ArrCopia,
    };
    return g;
}

} // namespace brisel::master
