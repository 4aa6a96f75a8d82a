#pragma once
// The launch values and the session state both master forms share, under the names module programs
// use. The host sets the launch values before it creates its screen; the form sets the session state
// at start, and derived screens and components read it. Each master ancestor library defines them (a
// program links one of the two, never both); the process ancestor has globals of its own and does
// not include this header.
#include "ancestors/framework/session/SessionGlobals.h"
#include "ancestors/framework/master/MaestroBase.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

// ---- more session state (set by the form)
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
