// No typed edit is lost on the process form: the company change, the selection, the text and XML
// exports and closing ask first, with a record of the process's dataset in edit or a new record
// typed, and each answer does what it says.
#include "ancestors/process/FormaProcesos.h"

#include "components/controls/BNotas.h"
#include "components/controls/BSDBQbe.h"
#include "components/controls/BsCmbCodigo.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SDCOMConnection.h"
#include "components/data/SDataSource.h"
#include "platform/core/Session.h"
#include "support/AncestorServerTest.h"
#include "support/PendingChangesTable.h"

#include <QLineEdit>
#include <QTest>
#include <QToolButton>

using namespace brisel;
using brisel::server::Engine;

namespace {

// Passed to startOnEmployees in SetUp, the only place it is used.
const QUuid kGuid{0x5a1e2b3e, 0x4d5e, 0x4f62, 0x81, 0x92, 0xa3, 0xb4, 0xc5, 0xd6, 0xe7, 0xf8};
// A long name typed as the pending edit; runTable receives it wrapped by employeeRecord, and
// checkCompanyChangeThatStops receives it as it is.
const QString kTyped = QStringLiteral("ANA MARIA DEL SOCORRO VILLALBA DE LAS CASAS");

// The process form built over the employee query, so the fixture's pending-edit checks run against
// a concrete process form.
class TPantallaProcesoPendientes : public TFrmFormaProcesos {
    Q_OBJECT
public:
    explicit TPantallaProcesoPendientes(QWidget *parent = nullptr)
        : TFrmFormaProcesos(parent), query(test::pending::employeeQuery(this, DCOMCnction))
    {
        NotasBrisel->setTituloForma(QStringLiteral("Pendientes"));
        // The data source and the selection control are both pointed at the same dataset, so the
        // edit the table types is in the dataset that each action must guard.
        DtsFrm->setDataSet(query);
        BSDBQbe1->setDataset(query);
    }
    SClientDataSet *query;

    // Static so it can be handed over as a plain function pointer; runTable and
    // checkCompanyChangeThatStops both call it to load the list.
    static void open(TPantallaProcesoPendientes &form) { form.BSDBQbe1->Kquery(QString()); }
    // Reads the company code the combo shows, which lets runTable see whether a company change
    // went through or was held back.
    static QString companyShown(TPantallaProcesoPendientes &form) { return form.cmbEmpresa->codigoActual(); }
};

class ProcessFormPending : public test::pending::FormFixture {
protected:
    void SetUp() override
    {
        // Done first, before the server is opened and before any form of this class is built.
        TFrmFormaProcesos::setSingleInstanceGuard(false);
        BRISEL_OPEN_ANCESTOR_SERVER(QStringLiteral("pendientes_"));
        startOnEmployees(kGuid);
        // Set after startOnEmployees, so nothing that call does can turn it back on for these
        // tests.
        gBoUsuaAudi = false;
    }
};

TEST_P(ProcessFormPending, EveryActionAsksBeforeTheDataGoes)
{
    std::unique_ptr<TPantallaProcesoPendientes> form;
    // The lambdas capture form by reference, so each one acts on whichever form runTable holds at
    // the moment it fires, not on the empty pointer seen here.
    const std::vector<test::pending::Action> actions{
        {"cambio de empresa", [&] { QTest::keyClick(form->cmbEmpresa, Qt::Key_Down); }},
        {"botón de selección", [&] { form->BSDBQbe1->Click(); }},
        {"botón Cancelar", [&] { form->BitBtnCancelaClick(); }},
        {"exportar a texto", [&] { form->Texto1->trigger(); }},
        {"exportar a XML", [&] { form->XML1->trigger(); }},
        {"cerrar la ventana", [&] { form->close(); }},
    };
    runTable(form, actions, employeeRecord(kTyped), &TPantallaProcesoPendientes::open, &TPantallaProcesoPendientes::companyShown);
}

TEST_P(ProcessFormPending, ACompanyChangeThatStopsKeepsTheListOnTheCompanyInForce)
{
    checkCompanyChangeThatStops<TPantallaProcesoPendientes>(&TPantallaProcesoPendientes::open, kTyped);
}

// Every test runs once per engine, and the lambda turns the parameter into the suffix of the test
// name.
INSTANTIATE_TEST_SUITE_P(Engines, ProcessFormPending, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const testing::TestParamInfo<Engine> &info) { return info.param == Engine::Sqlite ? "SQLite" : "PostgreSQL"; });

} // namespace

#include "test_formaprocesos_pendientes.moc"
