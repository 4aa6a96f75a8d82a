#pragma once
// The master screen with company over the employees test::pending::FormFixture seeds, as the tests
// of its roads open it. Each test derives its own screen from it, with Q_OBJECT: the form names its
// saved selections and its notes after the screen's class.
#include "ancestors/master_company/FormaMaestro.h"
#include "components/controls/BNotas.h"
#include "components/controls/BSDBQbe.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SDCOMConnection.h"
#include "components/data/SDataSource.h"
#include "support/PendingChangesTable.h"

#include <QString>
#include <QWidget>

namespace brisel::test::pending {

class EmployeeMasterScreen : public TfrmFormaMaestro {
public:
    EmployeeMasterScreen(QWidget *parent, const QString &title) : TfrmFormaMaestro(parent), query(employeeQuery(this, DCOMCnction))
    {
        NotasBrisel->setTituloForma(title);
        dtsFrm->setDataSet(query);
        DBQbe1->setDataset(query);
    }
    SClientDataSet *query;
};

} // namespace brisel::test::pending
