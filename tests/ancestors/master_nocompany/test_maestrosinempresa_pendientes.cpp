// No typed edit is lost on the master form without company: every action that closes or re-opens the
// master query (selection, saved selection, audit-date filter, hyperlink filter, the Excel export, the
// group operations, a tool, closing) asks first, with a record in edit or a new record typed, and each
// answer does what it says.
#include "ancestors/master_nocompany/MaestroSinEmpresa.h"

#include "components/controls/BNotas.h"
#include "components/controls/BSDBQbe.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SDCOMConnection.h"
#include "components/data/SDataSource.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/Session.h"
#include "support/AncestorServerTest.h"
#include "support/PendingChangesTable.h"

#include <QLineEdit>
#include <QTest>
#include <QToolButton>

using namespace brisel;
using brisel::server::Engine;

namespace {

// Builds one country screen on the no-company master and hands it to the shared pending-changes
// runner on both engines. The fixture seeds a currency, company 5, a pending user and countries 11
// and 12, then starts the server. countryRecord tells the runner which key to edit, which key to
// insert, which field to type into, and how to read back what reached GN_PAISE. Its reseed
// statements put the rows back between actions. The test supplies the action table, a reset that
// empties the selection, and the grid the typing goes through.
const QUuid kGuid{0x5a1e2b3d, 0x4d5e, 0x4f61, 0x81, 0x92, 0xa3, 0xb4, 0xc5, 0xd6, 0xe7, 0xf8};
// Typed into NOM_PAIS; it matches neither seeded name (ANA, DOS), so the stored value read back
// shows whether the typed edit reached the table.
const QString kTyped = QStringLiteral("ANA MARIA DEL SOCORRO VILLALBA");

// Points the form's data source and its selection component at the one GN_PAISE query built by the
// pending helper, so the grid, the selection and every ancestor action work on the same dataset.
class TPantallaPaisesPendientes : public TfrmMaestroSinEmpresa {
    Q_OBJECT
public:
    explicit TPantallaPaisesPendientes(QWidget *parent = nullptr)
        : TfrmMaestroSinEmpresa(parent),
          query(test::pending::masterQuery(
              this, DCOMCnction, QStringLiteral("DtsPGnPaise"), QStringLiteral("GN_PAISE"),
              QStringLiteral("SELECT T.COD_PAIS, T.NOM_PAIS, T.ABR_PAIS, T.ACT_USUA, T.ACT_HORA, T.ACT_ESTA FROM GN_PAISE T")))
    {
        NotasBrisel->setTituloForma(QStringLiteral("Pendientes"));
        // Bound in the constructor, so the data source already holds the query when the runner
        // first opens it.
        dtsFrm->setDataSet(query);
        DBQbe1->setDataset(query);
    }
    SClientDataSet *query;
};

class NoCompanyFormPending : public test::pending::FormFixture {
protected:
    void SetUp() override
    {
        // Opens the ancestor server with the given table prefix; the seeding below runs against
        // it.
        BRISEL_OPEN_ANCESTOR_SERVER(QStringLiteral("pendientes_"));
        run(QStringLiteral("INSERT INTO GN_MONED (COD_MONE, NOM_MONE, SIM_MONE) VALUES (51, 'PESO', ' $ ')"));
        run(QStringLiteral("INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR, INI_EMPR, PAI_EMPR, COD_MONE) VALUES (5, 'CINCO', 'CINCO', 1, 51)"));
        createPendingUser({5});
        // Each country gets an ACT_HORA on 2024-05-06, the day the audit-date filter action later
        // selects.
        const QString insert = QStringLiteral("INSERT INTO GN_PAISE (COD_PAIS, NOM_PAIS, ABR_PAIS, ACT_HORA) VALUES (?, ?, ?, ?)");
        run(insert, {11, QStringLiteral("ANA"), QStringLiteral("AN"), QDateTime(QDate(2024, 5, 6), QTime(8, 0))});
        run(insert, {12, QStringLiteral("DOS"), QStringLiteral("DO"), QDateTime(QDate(2024, 5, 6), QTime(9, 0))});
        // The rights string begins with the code of company 5 seeded above.
        startPendingServer(kGuid, QStringLiteral("5CSSSSSSSSS"));
        // Clears the auditor flag and the per-action permission globals so values left by another
        // test do not change what the form allows.
        gBoUsuaAudi = false;
        gpStPerMod = gpStPerIns = gpStPerBor = gpStPerCon = gpStPerRep = QString();
        // Resets the working company to 0 for the form without company.
        setWorkingCompany(0);
    }

    /// The country name typed over country 11, or into the new country 900; the seed's own
    /// countries stay in the list.
    test::pending::Record countryRecord()
    {
        test::pending::Record r;
        // Removes a leftover new country 900 and restores country 11's seeded name, so each action
        // starts from the same two rows whichever answer the one before took.
        r.reseed = {QStringLiteral("DELETE FROM GN_PAISE WHERE COD_PAIS = 900"),
                    QStringLiteral("UPDATE GN_PAISE SET NOM_PAIS = 'ANA' WHERE COD_PAIS = 11")};
        r.listed = 2;
        // Two is a lower bound on the listed rows, not an exact count.
        r.listedAtLeast = true;
        r.keyField = QStringLiteral("COD_PAIS");
        r.editedKey = 11;
        r.seeded = QStringLiteral("ANA");
        r.newKey = 900;
        // Fills the key and the abbreviation of the new row; NOM_PAIS is left for the typed value.
        r.fillNew = [](DataSet &q, int key) {
            q.fieldByName(QStringLiteral("COD_PAIS"))->setValue(key);
            q.fieldByName(QStringLiteral("ABR_PAIS"))->setAsString(QStringLiteral("NU"));
        };
        r.field = QStringLiteral("NOM_PAIS");
        r.typed = kTyped;
        // Reads NOM_PAIS straight from the table by key, so the check sees what the server stored,
        // not what the grid shows.
        r.stored = [this](int key) { return storedValue(QStringLiteral("SELECT NOM_PAIS FROM GN_PAISE WHERE COD_PAIS = ?"), {key}); };
        return r;
    }
};

TEST_P(NoCompanyFormPending, EveryActionAsksBeforeTheDataGoes)
{
    // The saved selection "Con D" filters NOM_PAIS on D%; the "selección guardada" action applies
    // it by that name through MyPopupHandler.
    ASSERT_NO_FATAL_FAILURE(
        writeSavedSelection(QStringLiteral("TPantallaPaisesPendientes"), QStringLiteral("Con D"), "[SQL]\nT.NOM_PAIS=D%\n"));
    std::unique_ptr<TPantallaPaisesPendientes> form;
    // Each entry names an action and the call that fires it. The audit-date entry also carries a
    // setup step that creates the date edits. The three exports marked true run with a cell still
    // in edit.
    const std::vector<test::pending::Action> actions{
        {"botón de selección", [&] { form->DBQbe1->Click(); }},
        {"menú QBE", [&] { form->QBE1->trigger(); }},
        {"lista de selecciones guardadas", [&] { form->TBtnFiltroClick(); }},
        {"selección guardada", [&] { form->MyPopupHandler(QStringLiteral("Con D")); }},
        {"filtro de fecha de auditoría", [&] { form->SpFecFiltrClick(); },
         [&] {
             // the derived screen places the date edits
             form->EdtFecIfil = new QLineEdit(DateToStr(QDate(2024, 5, 6)), form.get());
             // Both edits hold 2024-05-06, the day of the seeded ACT_HORA values.
             form->EdtFecFfil = new QLineEdit(DateToStr(QDate(2024, 5, 6)), form.get());
         }},
        {"filtro del hipervínculo",
         [&] {
             // The global hyperlink filter must be set before AplicarHipervinculo, which reads it.
             gStParHpv = QStringLiteral("AND NOM_PAIS = 'DOS'");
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
    // Kquery with an empty condition opens the unfiltered selection, giving the runner a filled
    // grid to type into; the last lambda hands it the form's grid.
    runTable(form, actions, countryRecord(), [](TPantallaPaisesPendientes &f) { f.DBQbe1->Kquery(QString()); }, {},
             [](TPantallaPaisesPendientes &f) { return f.DBGFrm; });
}

// One run per engine, named SQLite and PostgreSQL in the test output.
INSTANTIATE_TEST_SUITE_P(Engines, NoCompanyFormPending, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const testing::TestParamInfo<Engine> &info) { return info.param == Engine::Sqlite ? "SQLite" : "PostgreSQL"; });

} // namespace

#include "test_maestrosinempresa_pendientes.moc"
