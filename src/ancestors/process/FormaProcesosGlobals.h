#pragma once
// The launch values and the session state of a module program built on the process form. The host
// sets the launch values before it shows its screen; the form sets the session state at start and the
// derived screen reads it. One program runs one session, so these are the program's globals, under the
// names module programs use (a program links one ancestor, so these do not meet the master forms').
#include <QList>
#include <QString>
#include <QStringList>
#include <array>

#include "platform/data/DataSetEvent.h"

class TFrmFormaProcesos;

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
/// The first five rights flags, one character each; only the insert right is acted on.
extern QString gStParPerMod, gStParPerIns, gStParPerBor, gStParPerCon, gStParPerRep;
extern bool gBoUsuaAudi, gBoParametro, gBoHipervinculo;
extern QStringList gSlTalFlag;
extern TFrmFormaProcesos *FrmFormaProcesos;

// ---- declared for module programs; the form itself does not use them
extern QStringList gArStTalFlag;
extern bool lBoClick;
extern QStringList gSlParams;
extern quint8 gByParametro;
using TgArArregloEmp = std::array<QString, 400>;
