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
#include "lib/EmbeddedServer.h"
#include "platform/core/Clock.h"
#include "platform/core/FormatSettings.h"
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

const QUuid kGuid{0x5a1e2b3d, 0x4d5e, 0x4f61, 0x81, 0x92, 0xa3, 0xb4, 0xc5, 0xd6, 0xe7, 0xf8};
const QString kUser = QStringLiteral("PENDIENTES");
const QString kPassword = QStringLiteral("clave de pendientes");
const QString kTyped = QStringLiteral("ANA MARIA DEL SOCORRO VILLALBA");

class TPantallaPaisesPendientes : public TfrmMaestroSinEmpresa {
    Q_OBJECT
public:
    explicit TPantallaPaisesPendientes(QWidget *parent = nullptr) : TfrmMaestroSinEmpresa(parent), query(new SClientDataSet(this))
    {
        NotasBrisel->setTituloForma(QStringLiteral("Pendientes"));
        query->setObjectName(QStringLiteral("CdsMaestro"));
        query->setRemoteServer(DCOMCnction);
        query->setProviderName(QStringLiteral("DtsPGnPaise"));
        query->setSMainTable(QStringLiteral("GN_PAISE"));
        query->setCommandText(QStringLiteral("SELECT T.COD_PAIS, T.NOM_PAIS, T.ABR_PAIS, T.ACT_USUA, T.ACT_HORA, T.ACT_ESTA FROM GN_PAISE T"));
        dtsFrm->setDataSet(query);
        DBQbe1->setDataset(query);
    }
    SClientDataSet *query;
};

class NoCompanyFormPending : public test::AncestorServerTest {
protected:
    void SetUp() override
    {
        BRISEL_OPEN_ANCESTOR_SERVER(QStringLiteral("pendientes_"));
        run(QStringLiteral("INSERT INTO GN_MONED (COD_MONE, NOM_MONE, SIM_MONE) VALUES (51, 'PESO', ' $ ')"));
        run(QStringLiteral("INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR, INI_EMPR, PAI_EMPR, COD_MONE) VALUES (5, 'CINCO', 'CINCO', 1, 51)"));
        createUser(kUser, QStringLiteral("USUARIO DE PENDIENTES"), kPassword, {5});
        const QString insert = QStringLiteral("INSERT INTO GN_PAISE (COD_PAIS, NOM_PAIS, ABR_PAIS, ACT_HORA) VALUES (?, ?, ?, ?)");
        run(insert, {11, QStringLiteral("ANA"), QStringLiteral("AN"), QDateTime(QDate(2024, 5, 6), QTime(8, 0))});
        run(insert, {12, QStringLiteral("DOS"), QStringLiteral("DO"), QDateTime(QDate(2024, 5, 6), QTime(9, 0))});
        registerServer(kGuid, QStringLiteral("Pendientes.Servidor"),
                       [this]() -> AppServerPtr { return std::make_shared<server::EmbeddedServer>(db); });
        catchEnds();
        setClock([] { return QDateTime(QDate(2024, 5, 6), QTime(11, 0)); });
        gStParUsu = kUser;
        gStParPas = kPassword;
        gStParEmp = QStringLiteral("5CSSSSSSSSS");
        gStParSrv = QStringLiteral("(embedded)");
        gStParHpv.clear();
        gStAliasCnx = QStringLiteral("BRISEL");
        gStProtocolo = QStringLiteral("DCOM");
        gStServerGUID = kGuid.toString();
        gStServerName = QStringLiteral("Pendientes.Servidor");
        gStNombProg = QStringLiteral("GNPEND");
        gSmPosTipUs = 0;
        gBoUsuaAudi = false;
        gpStPerMod = gpStPerIns = gpStPerBor = gpStPerCon = gpStPerRep = QString();
        setWorkingCompany(0);
    }

    void TearDown() override
    {
        setClock({});
        gStParHpv.clear();
        closeServer();
    }

    QVariant storedName(int country)
    {
        QVariant out;
        QSqlDatabase c = db->openConnection();
        {
            QSqlQuery q(c);
            server::runStatement(q, QStringLiteral("SELECT NOM_PAIS FROM GN_PAISE WHERE COD_PAIS = ?"), {country});
            if (q.next())
                out = q.value(0).isNull() ? QVariant(QString()) : q.value(0);
        }
        server::ServerDatabase::closeConnection(c);
        return out;
    }
};

TEST_P(NoCompanyFormPending, EveryActionAsksBeforeTheDataGoes)
{
    const QString folder = QDir(folders.consultasFolder()).filePath(QStringLiteral("TPantallaPaisesPendientes"));
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        QFile f(QDir(folder).filePath(QStringLiteral("Con D.vqd")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[SQL]\nT.NOM_PAIS=D%\n");
    }
    std::unique_ptr<TPantallaPaisesPendientes> form;
    const std::vector<test::pending::Action> actions{
        {"botón de selección", [&] { form->DBQbe1->Click(); }},
        {"menú QBE", [&] { form->QBE1->trigger(); }},
        {"lista de selecciones guardadas", [&] { form->TBtnFiltroClick(); }},
        {"selección guardada", [&] { form->MyPopupHandler(QStringLiteral("Con D")); }},
        {"filtro de fecha de auditoría", [&] { form->SpFecFiltrClick(); },
         [&] {
             // the derived screen places the date edits
             form->EdtFecIfil = new QLineEdit(DateToStr(QDate(2024, 5, 6)), form.get());
             form->EdtFecFfil = new QLineEdit(DateToStr(QDate(2024, 5, 6)), form.get());
         }},
        {"filtro del hipervínculo",
         [&] {
             gStParHpv = QStringLiteral("AND NOM_PAIS = 'DOS'");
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
                run(QStringLiteral("DELETE FROM GN_PAISE WHERE COD_PAIS = 900"));
                run(QStringLiteral("UPDATE GN_PAISE SET NOM_PAIS = 'ANA' WHERE COD_PAIS = 11"));
                form = std::make_unique<TPantallaPaisesPendientes>();
                form->show();
                ASSERT_TRUE(form->sessionStarted());
                form->DBQbe1->Kquery(QString());
                SClientDataSet &q = *form->query;
                ASSERT_GE(q.recordCount(), 2);
                if (action.prepare)
                    action.prepare();
                const int country = inserting ? 900 : 11;
                const QVariant before = inserting ? QVariant() : QVariant(QStringLiteral("ANA"));
                if (inserting) {
                    q.append();
                    q.fieldByName(QStringLiteral("COD_PAIS"))->setValue(country);
                    q.fieldByName(QStringLiteral("ABR_PAIS"))->setAsString(QStringLiteral("NU"));
                } else {
                    ASSERT_TRUE(q.locate(QStringLiteral("COD_PAIS"), 11));
                    q.edit();
                }
                q.fieldByName(QStringLiteral("NOM_PAIS"))->setAsString(kTyped);
                test::pending::Screen screen;
                screen.dataSet = &q;
                screen.stored = [&, country] { return storedName(country); };
                screen.state = [&] {
                    return QStringLiteral("%1|%2|%3|%4|%5")
                        .arg(workingCompany())
                        .arg(q.commandText())
                        .arg(q.active() ? q.recordCount() : -1)
                        .arg(q.recNo())
                        .arg(form->isVisible());
                };
                test::pending::checkCase(dialogs, screen, action, QStringLiteral("NOM_PAIS"), kTyped, before, answer);
                if (form->query->inEditMode())
                    form->query->cancel();
                form.reset();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, NoCompanyFormPending, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const testing::TestParamInfo<Engine> &info) { return info.param == Engine::Sqlite ? "SQLite" : "PostgreSQL"; });

} // namespace

#include "test_maestrosinempresa_pendientes.moc"
