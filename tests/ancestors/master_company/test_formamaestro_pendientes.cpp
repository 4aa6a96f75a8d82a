// No typed edit is lost on the master form with company: every action that closes or re-opens the
// master query (company change, selection, saved selection, audit-date filter, hyperlink filter, the
// Excel export, the group operations, a tool, closing) asks first, with a record in edit or a new
// record typed, and each answer does what it says. So do the text, XML and Access exports, with the
// value still in the grid's cell editor: it is written first, then asked about.
#include "EmployeeMasterScreen.h"
#include "ancestors/framework/exports/MasterExports.h"
#include "ancestors/master_company/FormaMaestro.h"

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

// Identifier handed to startOnEmployees in SetUp; its value has no meaning in these tests.
const QUuid kGuid{0x5a1e2b3c, 0x4d5e, 0x4f60, 0x81, 0x92, 0xa3, 0xb4, 0xc5, 0xd6, 0xe7, 0xf8};
// Value typed into NOM_EMPL. Each test compares it with the field, or with the stored row after
// trimming, to show whether the typing survived.
const QString kTyped = QStringLiteral("ANA MARIA DEL SOCORRO VILLALBA DE LAS CASAS");

// Screen under test. Its two static helpers are passed as function pointers to runTable and
// checkCompanyChangeThatStops, so those shared routines can open the screen and read its company.
class TPantallaPendientes : public test::pending::EmployeeMasterScreen {
    Q_OBJECT
public:
    explicit TPantallaPendientes(QWidget *parent = nullptr) : EmployeeMasterScreen(parent, QStringLiteral("Pendientes")) {}

    // Kquery with an empty string opens the master query. The tests call it before typing so there
    // is a record to edit.
    static void open(TPantallaPendientes &form) { form.DBQbe1->Kquery(QString()); }
    // Company code the combo shows now. runTable compares it before and after an action.
    static QString companyShown(TPantallaPendientes &form) { return form.cmbEmpresa->codigoActual(); }
};

class MasterFormPending : public test::pending::FormFixture {
protected:
    // Each test starts on its own prefixed server with the employees screen open. gBoUsuaAudi is
    // switched off before any form is built.
    void SetUp() override
    {
        BRISEL_OPEN_ANCESTOR_SERVER(QStringLiteral("pendientes_"));
        startOnEmployees(kGuid);
        gBoUsuaAudi = false;
    }
};

TEST_P(MasterFormPending, EveryActionAsksBeforeTheDataGoes)
{
    // Saved selection "Con D" is written first so that the saved-selection list and
    // MyPopupHandler("Con D") find a selection to apply.
    ASSERT_NO_FATAL_FAILURE(writeSavedSelection(QStringLiteral("TPantallaPendientes"), QStringLiteral("Con D"), "[SQL]\nNOM_EMPL=D%\n"));
    std::unique_ptr<TPantallaPendientes> form;
    // Each entry has a name and a trigger. It may also carry a second trigger, and a true flag,
    // set only on the text, XML and Access exports, whose typed value stays in the grid's cell
    // editor.
    const std::vector<test::pending::Action> actions{
        {"cambio de empresa", [&] { QTest::keyClick(form->cmbEmpresa, Qt::Key_Down); }},
        {"botón de selección", [&] { form->DBQbe1->Click(); }},
        {"menú QBE", [&] { form->QBE1->trigger(); }},
        {"lista de selecciones guardadas", [&] { QTest::mouseClick(form->TBtnFiltro, Qt::LeftButton); }},
        {"selección guardada", [&] { form->MyPopupHandler(QStringLiteral("Con D")); }},
        {"filtro de fecha de auditoría", [&] { QTest::mouseClick(form->SpFecFiltr, Qt::LeftButton); },
         [&] { form->SpFiltroFechaClick(); }},
        {"abrir el filtro de fecha", [&] { QTest::mouseClick(form->SpFiltroFecha, Qt::LeftButton); }},
        {"filtro del hipervínculo",
         [&] {
             // The hyperlink condition is set before AplicarHipervinculo, which applies it to the
             // master query.
             gStParHpv = QStringLiteral("AND NOM_EMPL = 'DOS'");
             form->AplicarHipervinculo();
         }},
        {"exportar a Excel", [&] { form->SpBExcelClick(); }},
        {"exportar a texto, celda en edición", [&] { form->Texto1->trigger(); }, {}, true},
        {"exportar a XML, celda en edición", [&] { form->MnuIExportXML->trigger(); }, {}, true},
        {"exportar a MS Access, celda en edición", [&] { QTest::mouseClick(form->spAccessExport, Qt::LeftButton); }, {}, true},
        {"borrado en grupo por registro", [&] { form->LogRegistro1->trigger(); }},
        {"borrado en grupo general", [&] { form->LogGeneral1->trigger(); }},
        {"actualización en grupo por registro", [&] { form->LogRegistro2->trigger(); }},
        {"actualización en grupo general", [&] { form->LogGeneral2->trigger(); }},
        {"reportes dinámicos", [&] { form->SpdBttnReportesClick(); }},
        {"cerrar la ventana", [&] { form->close(); }},
    };
    // runTable builds the form, types employeeRecord(kTyped) and runs every action. The last
    // lambda gives it DBGFrm, the grid whose cell editor holds the value for the flagged exports.
    runTable(form, actions, employeeRecord(kTyped), &TPantallaPendientes::open, &TPantallaPendientes::companyShown,
             [](TPantallaPendientes &f) { return f.DBGFrm; });
}

TEST_P(MasterFormPending, ACompanyChangeThatStopsKeepsTheListOnTheCompanyInForce)
{
    // Shared check, given the open helper and the typed name, for a company change that stops.
    checkCompanyChangeThatStops<TPantallaPendientes>(&TPantallaPendientes::open, kTyped);
}

// Choosing the company already shown is no change: no question, the typing and the rows stay.
TEST_P(MasterFormPending, TheSameCompanyChosenAgainChangesNothing)
{
    TPantallaPendientes form;
    form.show();
    ASSERT_TRUE(form.sessionStarted());
    TPantallaPendientes::open(form);
    // Row count taken before the reselection, to show afterwards that the query was not reloaded
    // with other rows.
    const int rows = form.query->recordCount();
    ASSERT_GT(rows, 0);
    form.query->edit();
    form.query->fieldByName(QStringLiteral("NOM_EMPL"))->setAsString(kTyped);
    // Only dialogs raised by the reselection below are counted.
    dialogs.shown.clear();
    // Activating the current index chooses the company already shown.
    emit form.cmbEmpresa->activated(form.cmbEmpresa->currentIndex());
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_TRUE(form.query->active());
    EXPECT_EQ(form.query->recordCount(), rows);
    EXPECT_EQ(form.query->state(), DataSetState::Edit);
    EXPECT_EQ(form.query->fieldByName(QStringLiteral("NOM_EMPL"))->asString(), kTyped);
    // Cancel takes the query out of Edit, so destroying the form has no typing to ask about.
    form.query->cancel();
}

// A detail dataset the screen registered holds the typed record: the company change asks as well, and
// an action that cannot ask refuses with the message and leaves everything as it was.
TEST_P(MasterFormPending, DetailsAndActionsThatCannotAsk)
{
    TPantallaPendientes form;
    // The form is the detail's parent.
    SClientDataSet detail(&form);
    detail.setObjectName(QStringLiteral("CdsDetalle"));
    detail.setRemoteServer(form.DCOMCnction);
    detail.setProviderName(QStringLiteral("DtsPBiEmple"));
    detail.setCommandText(QStringLiteral("SELECT COD_EMPR, COD_EMPL, NOM_EMPL FROM BI_EMPLE WHERE COD_EMPR = 2"));
    // Registering the detail makes the form's pending-change check look at it as well as the
    // master query.
    form.ExportarConDetalle_Agregar(&detail, QStringLiteral("Detalle"));
    form.show();
    ASSERT_TRUE(form.sessionStarted());
    form.DBQbe1->Kquery(QString());
    detail.open();
    detail.edit();
    detail.fieldByName(QStringLiteral("NOM_EMPL"))->setAsString(kTyped);

    test::pending::scriptAnswers(dialogs, DialogResult::Cancel);
    QTest::keyClick(form.cmbEmpresa, Qt::Key_Down);
    // One question, not one per dataset. Cancel keeps company "1" and the detail still in Edit
    // with the typed name.
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.first().text, TFrmCliAncestro::pendingChangesQuestion());
    EXPECT_EQ(form.cmbEmpresa->codigoActual(), QStringLiteral("1"));
    EXPECT_EQ(detail.state(), DataSetState::Edit);
    EXPECT_EQ(detail.fieldByName(QStringLiteral("NOM_EMPL"))->asString(), kTyped);

    dialogs.shown.clear();
    try {
        // Refuse shows no dialog and throws pendingChangesText. ADD_FAILURE catches the case where
        // nothing is thrown.
        form.ensureNoPendingChanges(TFrmCliAncestro::PendingChanges::Refuse);
        ADD_FAILURE() << "refused nothing";
    } catch (const BriselException &e) {
        EXPECT_EQ(e.message(), BriselException::pendingChangesText());
    }
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_EQ(detail.fieldByName(QStringLiteral("NOM_EMPL"))->asString(), kTyped);

    // Answering Yes saves the detail record, read back as storedEmployeeName(2, 3), and then lets
    // the company change through, so the combo leaves company 1.
    test::pending::scriptAnswers(dialogs, DialogResult::Yes);
    QTest::keyClick(form.cmbEmpresa, Qt::Key_Down);
    EXPECT_EQ(storedEmployeeName(2, 3).toString().trimmed(), kTyped);
    EXPECT_EQ(form.cmbEmpresa->codigoActual(), QString::number(workingCompany()));
    EXPECT_NE(workingCompany(), 1);
}

// Every test runs once against SQLite and once against PostgreSQL. The suffix names the engine.
INSTANTIATE_TEST_SUITE_P(Engines, MasterFormPending, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const testing::TestParamInfo<Engine> &info) { return info.param == Engine::Sqlite ? "SQLite" : "PostgreSQL"; });

} // namespace

#include "test_formamaestro_pendientes.moc"
