#pragma once
// The launch values and the session state of a module program built on the master form with company.
// The host sets the launch values before it creates its screen; the form sets the session state at
// start and derived screens and components read it. One program runs one session, so these are the
// program's globals, under the names module programs use.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>

#include "platform/data/DataSetEvent.h"

class TBNotas;
class TfrmFormaMaestro;

// ---- launch values (set by the host)
extern QString gStParUsu;         ///< user code
extern QString gStParPas;         ///< the user's password (a secret: never logged or shown)
extern QString gStParEmp;         ///< rights string; replaced at log-in by the server's copy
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
extern QString gStName, gStSqlOrig;
extern QStringList gSlTalFlag;
extern TfrmFormaMaestro *frmFormaMaestro;

// ---- exported for module programs; the form itself does not use them
extern QStringList gSlParams;
extern QString gStCampoLlave;
extern quint8 gByParametro;
extern QDateTime gDtFecInic, gDtFecFina;
using TgArArregloEmp = std::array<QString, 400>;
struct TAfterScrollNotas {
    brisel::DataSet *FDataset = nullptr;
    brisel::DataSetEvent FEvent;
    TBNotas *FNotas = nullptr;
};
using TgArScrollNotas = QList<TAfterScrollNotas>;
