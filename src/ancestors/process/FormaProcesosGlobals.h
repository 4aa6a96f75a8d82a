#pragma once
// The launch values and the session state of a module program built on the process form. The host
// sets the launch values before it shows its screen; the form sets the session state at start and the
// derived screen reads it. One program runs one session, so these are the program's globals, under the
// names module programs use (a program links one ancestor, so these do not meet the master forms').
#include "ancestors/framework/session/SessionGlobals.h"
#include <QList>
#include <QString>
#include <QStringList>
#include <array>

#include "platform/data/DataSetEvent.h"

class TFrmFormaProcesos;

// ---- more session state (set by the form)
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
