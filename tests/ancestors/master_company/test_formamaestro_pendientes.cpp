// No typed edit is lost on the master form with company: every action that closes or re-opens the
// master query (company change, selection, saved selection, audit-date filter, hyperlink filter, the
// Excel export, the group operations, a tool, closing) asks first, with a record in edit or a new
// record typed, and each answer does what it says.
#include "ancestors/framework/exports/MasterExports.h"
#include "ancestors/master_company/FormaMaestro.h"

#include "components/controls/BNotas.h"
#include "components/controls/BSDBQbe.h"
#include "components/controls/BsCmbCodigo.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SDCOMConnection.h"
#include "components/data/SDataSource.h"
#include "lib/EmbeddedServer.h"
#include "platform/core/Clock.h"
#include "platform/core/Session.h"
#include "support/AncestorServerTest.h"
#include "support/PendingChangesTable.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTest>
#include <QToolButton>

using namespace brisel;
using brisel::server::Engine;

namespace {

const QUuid kGuid{0x5a1e2b3c, 0x4d5e, 0x4f60, 0x81, 0x92, 0xa3, 0xb4, 0xc5, 0xd6, 0xe7, 0xf8};
const QString kUser = QStringLiteral("PENDIENTES");
const QString kPassword = QStringLiteral("clave de pendientes");
const QString kTyped = QStringLiteral("ANA MARIA DEL SOCORRO VILLALBA DE LAS CASAS");

class TPantallaPendientes : public TfrmFormaMaestro {
    Q_OBJECT
public:
    explicit TPantallaPendientes(QWidget *parent = nullptr) : TfrmFormaMaestro(parent), query(new SClientDataSet(this))
    {
        NotasBrisel->setTituloForma(QStringLiteral("Pendientes"));
        query->setObjectName(QStringLiteral("CdsMaestro"));
        query->setRemoteServer(DCOMCnction);
        query->setProviderName(QStringLiteral("DtsPBiEmple"));
        query->setSMainTable(QStringLiteral("BI_EMPLE"));
        query->setCommandText(QStringLiteral("SELECT COD_EMPR, COD_EMPL, NOM_EMPL, ACT_USUA, ACT_HORA, ACT_ESTA FROM BI_EMPLE"));
        dtsFrm->setDataSet(query);
        DBQbe1->setDataset(query);
    }
    SClientDataSet *query;
};

class MasterFormPending : public test::AncestorServerTest {
protected:
    void SetUp() override
    {
        BRISEL_OPEN_ANCESTOR_SERVER(QStringLiteral("pendientes_"));
        createUser(kUser, QStringLiteral("USUARIO DE PENDIENTES"), kPassword, {1, 2});
        run(QStringLiteral("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, ACT_USUA, ACT_HORA, ACT_ESTA) VALUES "
                           "(1, 1, 'ANA', 'ANA', '2024-05-06 08:00:00.000', 'A'), (1, 2, 'DOS', 'ANA', '2024-05-06 09:00:00.000', 'M'), "
                           "(2, 3, 'TRES', 'LUIS', '2024-05-06 10:00:00.000', 'A')"));
        registerServer(kGuid, QStringLiteral("Pendientes.Servidor"),
                       [this]() -> AppServerPtr { return std::make_shared<server::EmbeddedServer>(db); });
        catchEnds();
        setClock([] { return QDateTime(QDate(2024, 5, 6), QTime(11, 0)); });
        gStParUsu = kUser;
        gStParPas = kPassword;
        gStParEmp = QStringLiteral("1CSSSSSSSSS");
        gStParSrv = QStringLiteral("(embedded)");
        gStParHpv.clear();
        gStAliasCnx = QStringLiteral("BRISEL");
        gStProtocolo = QStringLiteral("DCOM");
        gStServerGUID = kGuid.toString();
        gStServerName = QStringLiteral("Pendientes.Servidor");
        gStNombProg = QStringLiteral("GNPEND");
        gSmPosTipUs = 0;
        gBoUsuaAudi = false;
    }

    void TearDown() override
    {
        setClock({});
        gStParHpv.clear();
        closeServer();
    }

    QVariant storedName(int company, int employee)
    {
        QVariant out;
        QSqlDatabase c = db->openConnection();
        {
            QSqlQuery q(c);
            server::runStatement(q, QStringLiteral("SELECT NOM_EMPL FROM BI_EMPLE WHERE COD_EMPR = ? AND COD_EMPL = ?"), {company, employee});
            if (q.next())
                out = q.value(0).isNull() ? QVariant(QString()) : q.value(0);
        }
        server::ServerDatabase::closeConnection(c);
        return out;
    }
};

TEST_P(MasterFormPending, EveryActionAsksBeforeTheDataGoes)
{
    const QString folder = QDir(folders.consultasFolder()).filePath(QStringLiteral("TPantallaPendientes"));
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        QFile f(QDir(folder).filePath(QStringLiteral("Con D.vqd")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[SQL]\nNOM_EMPL=D%\n");
    }
    std::unique_ptr<TPantallaPendientes> form;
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
             gStParHpv = QStringLiteral("AND NOM_EMPL = 'DOS'");
             form->AplicarHipervinculo();
         }},
        {"exportar a Excel", [&] { form->SpBExcelClick(); }},
        {"borrado en grupo por registro", [&] { form->LogRegistro1->trigger(); }},
        {"borrado en grupo general", [&] { form->LogGeneral1->trigger(); }},
        {"actualización en grupo por registro", [&] { form->LogRegistro2->trigger(); }},
        {"actualización en grupo general", [&] { form->LogGeneral2->trigger(); }},
        {"reportes dinámicos", [&] { form->SpdBttnReportesClick(); }},
        {"cerrar la ventana", [&] { form->close(); }},
    };
    for (const auto &action : actions) {
        for (const bool inserting : {false, true}) {
            for (const DialogResult answer : {DialogResult::Yes, DialogResult::No, DialogResult::Cancel}) {
                SCOPED_TRACE(testing::Message() << action.name << (inserting ? ", nuevo registro" : ", registro en edición") << ", respuesta "
                                                << int(answer));
                gStParHpv.clear();
                // each case starts from the seeded rows
                run(QStringLiteral("DELETE FROM BI_EMPLE WHERE COD_EMPL = 900"));
                run(QStringLiteral("UPDATE BI_EMPLE SET NOM_EMPL = 'ANA' WHERE COD_EMPR = 1 AND COD_EMPL = 1"));
                form = std::make_unique<TPantallaPendientes>();
                form->show();
                ASSERT_TRUE(form->sessionStarted());
                form->DBQbe1->Kquery(QString());
                SClientDataSet &q = *form->query;
                ASSERT_EQ(q.recordCount(), 2);
                if (action.prepare)
                    action.prepare();
                const int employee = inserting ? 900 : 1;
                const QVariant before = inserting ? QVariant() : QVariant(QStringLiteral("ANA"));
                if (inserting) {
                    q.append();
                    q.fieldByName(QStringLiteral("COD_EMPR"))->setValue(1);
                    q.fieldByName(QStringLiteral("COD_EMPL"))->setValue(employee);
                } else {
                    ASSERT_TRUE(q.locate(QStringLiteral("COD_EMPL"), 1));
                    q.edit();
                }
                q.fieldByName(QStringLiteral("NOM_EMPL"))->setAsString(kTyped);
                test::pending::Screen screen;
                screen.dataSet = &q;
                screen.stored = [&, employee] { return storedName(1, employee); };
                screen.state = [&] {
                    return QStringLiteral("%1|%2|%3|%4|%5|%6")
                        .arg(workingCompany())
                        .arg(form->cmbEmpresa->codigoActual())
                        .arg(q.commandText())
                        .arg(q.active() ? q.recordCount() : -1)
                        .arg(q.recNo())
                        .arg(form->isVisible());
                };
                test::pending::checkCase(dialogs, screen, action, QStringLiteral("NOM_EMPL"), kTyped, before, answer);
                if (form->query->inEditMode())
                    form->query->cancel();
                form.reset();
            }
        }
    }
}

TEST_P(MasterFormPending, ACompanyChangeThatStopsKeepsTheListOnTheCompanyInForce)
{
    TPantallaPendientes form;
    form.show();
    ASSERT_TRUE(form.sessionStarted());
    form.DBQbe1->Kquery(QString());
    form.query->edit();
    form.query->fieldByName(QStringLiteral("NOM_EMPL"))->setAsString(kTyped);
    // the screen is not on view: the change is refused with the message, nothing is dropped
    form.hide();
    dialogs.shown.clear();
    QTest::keyClick(form.cmbEmpresa, Qt::Key_Down);
    EXPECT_EQ(form.cmbEmpresa->codigoActual(), QStringLiteral("1"));
    EXPECT_EQ(workingCompany(), 1);
    EXPECT_EQ(form.query->state(), DataSetState::Edit);
    EXPECT_EQ(form.query->fieldByName(QStringLiteral("NOM_EMPL"))->asString(), kTyped);
    EXPECT_EQ(form.query->recordCount(), 2);
    // on view again, a change the user goes on with moves the list and the company together
    form.show();
    test::pending::scriptAnswers(dialogs, DialogResult::Yes);
    QTest::keyClick(form.cmbEmpresa, Qt::Key_Down);
    EXPECT_EQ(form.cmbEmpresa->codigoActual(), QString::number(workingCompany()));
    EXPECT_NE(workingCompany(), 1);
    EXPECT_EQ(storedName(1, 1).toString().trimmed(), kTyped);
}

// A detail dataset the screen registered holds the typed record: the company change asks as well, and
// an action that cannot ask refuses with the message and leaves everything as it was.
TEST_P(MasterFormPending, DetailsAndActionsThatCannotAsk)
{
    TPantallaPendientes form;
    SClientDataSet detail(&form);
    detail.setObjectName(QStringLiteral("CdsDetalle"));
    detail.setRemoteServer(form.DCOMCnction);
    detail.setProviderName(QStringLiteral("DtsPBiEmple"));
    detail.setCommandText(QStringLiteral("SELECT COD_EMPR, COD_EMPL, NOM_EMPL FROM BI_EMPLE WHERE COD_EMPR = 2"));
    form.ExportarConDetalle_Agregar(&detail, QStringLiteral("Detalle"));
    form.show();
    ASSERT_TRUE(form.sessionStarted());
    form.DBQbe1->Kquery(QString());
    detail.open();
    detail.edit();
    detail.fieldByName(QStringLiteral("NOM_EMPL"))->setAsString(kTyped);

    test::pending::scriptAnswers(dialogs, DialogResult::Cancel);
    QTest::keyClick(form.cmbEmpresa, Qt::Key_Down);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.first().text, TFrmCliAncestro::pendingChangesQuestion());
    EXPECT_EQ(form.cmbEmpresa->codigoActual(), QStringLiteral("1"));
    EXPECT_EQ(detail.state(), DataSetState::Edit);
    EXPECT_EQ(detail.fieldByName(QStringLiteral("NOM_EMPL"))->asString(), kTyped);

    dialogs.shown.clear();
    try {
        form.ensureNoPendingChanges(TFrmCliAncestro::PendingChanges::Refuse);
        ADD_FAILURE() << "refused nothing";
    } catch (const BriselException &e) {
        EXPECT_EQ(e.message(), BriselException::pendingChangesText());
    }
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_EQ(detail.fieldByName(QStringLiteral("NOM_EMPL"))->asString(), kTyped);

    test::pending::scriptAnswers(dialogs, DialogResult::Yes);
    QTest::keyClick(form.cmbEmpresa, Qt::Key_Down);
    EXPECT_EQ(storedName(2, 3).toString().trimmed(), kTyped);
    EXPECT_EQ(form.cmbEmpresa->codigoActual(), QString::number(workingCompany()));
    EXPECT_NE(workingCompany(), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, MasterFormPending, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const testing::TestParamInfo<Engine> &info) { return info.param == Engine::Sqlite ? "SQLite" : "PostgreSQL"; });

} // namespace

#include "test_formamaestro_pendientes.moc"
