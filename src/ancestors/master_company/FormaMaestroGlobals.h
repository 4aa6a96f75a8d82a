#pragma once
// The launch values and the session state of a module program built on the master form with company:
// the master forms' shared globals (MaestroGlobals.h, with their meanings) and this form's own. Here
// gStCodiEmpr follows the company chosen in the list and gStCodiEmprOrg keeps the launch company.
#include "ancestors/framework/master/MaestroGlobals.h"
#include "platform/data/DataSetEvent.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <array>

class TBNotas;
class TfrmFormaMaestro;

extern QString gStName;
extern QStringList gSlTalFlag;
extern TfrmFormaMaestro *frmFormaMaestro;

using TgArArregloEmp = std::array<QString, 400>;
struct TAfterScrollNotas {
    brisel::DataSet *FDataset = nullptr;
    brisel::DataSetEvent FEvent;
    TBNotas *FNotas = nullptr;
};
using TgArScrollNotas = QList<TAfterScrollNotas>;
