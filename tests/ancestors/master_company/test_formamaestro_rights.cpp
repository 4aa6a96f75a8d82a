// The master form's rights, editing guards and company change: the rights string worked out per user
// type; a derived screen on the stand-in server under several rights strings (navigators, selection,
// report controls, group menus, detail navigators); the guards with the audit trail behind them; the
// record count of a large master query on both engines; and a round of company changes.
#include "ancestors/master_company/FormaMaestro.h"

#include "components/controls/BNavegador.h"
#include "components/controls/BNotas.h"
#include "components/controls/BSDBQbe.h"
#include "components/controls/BriselDBgrid.h"
#include "components/controls/BsCmbCodigo.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SDCOMConnection.h"
#include "components/data/SDataSource.h"
#include "lib/EmbeddedServer.h"
#include "lib/ServerDatabase.h"
#include "platform/appserver/AppServer.h"
#include "platform/core/ApplicationEnd.h"
#include "platform/core/ApplicationException.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/Session.h"
#include "platform/data/Field.h"
#include "support/AncestorServerTest.h"
#include "support/Support.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSqlQuery>
#include <QTest>
#include <QToolButton>
#include <QUuid>
#include <gtest/gtest.h>
#include <optional>

using namespace brisel;
using brisel::server::Engine;
using brisel::server::ServerDatabase;

namespace {

// Class id that SetUp registers the server factory under. gStServerGUID carries its string form,
// so the form's connection reaches RightsServer.
const QUuid kGuid{0x7a1e0c3d, 0x55b2, 0x4f0e, 0x8c, 0x21, 0x19, 0x42, 0x6d, 0x0b, 0x7e, 0x11};
// The log-in user, kept in gStParUsu by SetUp. createUser gives this user companies 0, 5 and 7.
const QString kUser = QStringLiteral("DERECHOS");
const QString kPassword = QStringLiteral("clave de derechos");
// The program code put in gStNombProg. CompanyChanges stores it as ' gnDERE ', and the flag list
// expects FLAG1, so the start matches it after trimming and upper-casing.
const QString kProgram = QStringLiteral("GNDERE");

// ---- the rights string on its own -------------------------------------------------------------------

TEST(MasterFormRightsString, WorkedOutPerUserType)
{
    // Each row pairs the launch parameter, which only fixes where the user-type letter sits, with
    // the rights string the server sends, which is read at that position. "five" and "groups" are
    // the applied flags.
    const struct {
        const char *name, *launch, *server;
        bool valid, auditor;
        const char *five;   ///< modify, insert, delete, query, reports as applied ("-" empty)
        const char *groups; ///< flags 6..9 as worked out ("-" empty)
    } cases[] = {
        {"C all allowed", "1CSSSSSSSSS", "1CSSSSSSSSS", true, false, "SSSSS", "SSSS"},
        {"C query refused", "1CSSSSSSSSS", "1CSSSNSSNSN", true, false, "NSSNN", "SNSN"},
        {"A", "1ASSSSSSSSS", "1ASSSSSSSSS", true, true, "NNNSS", "NNNN"},
        {"C short", "1CSSSSSSSSS", "1CSSSS", false, false, "", ""},
        {"D short", "1DNNNNNSS", "1DNNNNNSS", true, false, "SSSSS", "SS--"},
        {"unknown letter", "1CSSSSSSSSS", "1XSSSSSSSSS", true, false, "NNNNN", "NNNN"},
        {"A before C", "7ASSCSSSSSSS", "7ASSCSSSSSSS", false, false, "", ""},
        {"letter beyond the copy", "12CSSSSSSSSS", "1", false, false, "", ""},
        {"extra characters", "1CSSSSSSSSS", "1CNNNNNNNNNSSSS", true, false, "NNNNN", "NNNN"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The position comes from the launch string, not from the server's. In "unknown letter"
        // the launch has C at index 1 but the server string has X there, so every flag comes out
        // N.
        const int position = session::locateUserType(QString::fromLatin1(c.launch)).position;
        // workOut judges the length and the type letter. "C short" has only four flags after C and
        // is invalid. "D short" is valid with seven, leaving flags 8 and 9 empty ("SS--").
        // Characters past the ninth flag are ignored.
        const rights::WorkedRights w = rights::workOut(QString::fromLatin1(c.server), position);
        EXPECT_EQ(w.valid, c.valid);
        // For an invalid result the flags and the auditor mark are not checked.
        if (!c.valid)
            continue;
        EXPECT_EQ(w.auditor, c.auditor);
        // applied turns the raw flags into the ones the form uses. In "C query refused" the raw
        // modify S, insert S, delete S, query N and reports S give "NSSNN": a refused query also
        // takes modify and reports. Type A gives "NNNSS" whatever its raw flags.
        const rights::Flags f = rights::applied(w.flags);
        QString five, groups;
        // Indices 0..4 are the five rights and 5..8 the group flags. An empty entry is written
        // "-", so a flag the string never reached is told apart from N.
        for (int i = 0; i < 5; ++i)
            five += f[i].isEmpty() ? QStringLiteral("-") : f[i];
        for (int i = 5; i < 9; ++i)
            groups += f[i].isEmpty() ? QStringLiteral("-") : f[i];
        EXPECT_EQ(five, QString::fromLatin1(c.five));
        EXPECT_EQ(groups, QString::fromLatin1(c.groups));
    }
}

// ---- the screen on the stand-in server ----------------------------------------------------------------

// The stand-in server with the rights string of the log-in's answer replaced when the test says so.
class RightsServer : public AppServer {
public:
    // With rights left empty, the log-in answer stays exactly as the embedded server built it. A
    // value replaces item 11 of that answer.
    RightsServer(std::shared_ptr<server::EmbeddedServer> inner, const std::optional<QString> &rights)
        : m_inner(std::move(inner)), m_rights(rights)
    {
    }
    // Data calls go straight to the embedded server; only the log-in answer is touched.
    Packet fetch(const QString &p, const QString &c, const Params &params) override { return m_inner->fetch(p, c, params); }
    ApplyResult apply(const QString &p, const QString &c, const Delta &d, int m) override { return m_inner->apply(p, c, d, m); }
    qint64 execute(const QString &p, const QString &c, const Params &params) override { return m_inner->execute(p, c, params); }
    QVariant call(const QString &method, QVariantList &args) override
    {
        // The embedded server answers first, so the replacement below overrides the rights it
        // worked out from the database. The status is returned unchanged.
        QVariant status = m_inner->call(method, args);
        if (method == QLatin1String("ProgramLogin") && m_rights) {
            // The log-in answer comes back in args[1] as a list. It is copied, changed at index 11
            // and written back, which needs the list to hold at least twelve items.
            QVariantList result = args.value(1).toList();
            result[11] = *m_rights;
            args[1] = result;
        }
        return status;
    }

private:
    // The same object the fixture's weak_ptr `embedded` points at, so a test can read the server's
    // session while the form holds this wrapper.
    std::shared_ptr<server::EmbeddedServer> m_inner;
    std::optional<QString> m_rights;
};

// A navigator of a screen's own kind (no meta-object of its own).
class NavegadorPropio : public TBNavegador {
public:
    using TBNavegador::TBNavegador;
};

// A derived screen with a master query and two extra datasets on the same provider. `detail` is
// shown through a plain TBNavegador and `own` through NavegadorPropio, so RightsOnTheScreen can
// check which navigator kind the form applies rights and auditing to. Every member is created with
// this form, or its content area, as parent.
class TPantallaDerechos : public TfrmFormaMaestro {
    Q_OBJECT
public:
    explicit TPantallaDerechos(QWidget *parent = nullptr)
        : TfrmFormaMaestro(parent), query(new SClientDataSet(this)), detail(new SClientDataSet(this)), own(new SClientDataSet(this)),
          detailSource(new SDataSource(this)), ownSource(new SDataSource(this)), detailNav(new TBNavegador(contentArea())),
          ownNav(new NavegadorPropio(contentArea()))
    {
        // This title is the caption of the delete question checked in
        // GuardsRefuseBeforeTheAuditTrail.
        NotasBrisel->setTituloForma(QStringLiteral("Derechos"));
        query->setObjectName(QStringLiteral("CdsMaestro"));
        query->setRemoteServer(DCOMCnction);
        query->setProviderName(QStringLiteral("DtsPBiEmple"));
        query->setSMainTable(QStringLiteral("BI_EMPLE"));
        // Reads every employee row. With SetUp's rows, company 5 holds two of them, the count the
        // tests expect after an empty selection.
        query->setCommandText(QStringLiteral("SELECT COD_EMPR, COD_EMPL, NOM_EMPL FROM BI_EMPLE"));
        dtsFrm->setDataSet(query);
        DBQbe1->setDataset(query);
        // Both extra datasets get the master query's provider, main table and statement, so they
        // open against the same table.
        for (SClientDataSet *d : {detail, own}) {
            d->setRemoteServer(DCOMCnction);
            d->setProviderName(QStringLiteral("DtsPBiEmple"));
            d->setSMainTable(QStringLiteral("BI_EMPLE"));
            d->setCommandText(QStringLiteral("SELECT COD_EMPR, COD_EMPL, NOM_EMPL FROM BI_EMPLE"));
        }
        detailSource->setDataSet(detail);
        ownSource->setDataSet(own);
        detailNav->setDataSource(detailSource);
        ownNav->setDataSource(ownSource);
    }
    using TfrmFormaMaestro::DBGFrmKeyDown;

    // Public so the tests can open, edit and inspect them directly.
    SClientDataSet *query, *detail, *own;
    SDataSource *detailSource, *ownSource;
    TBNavegador *detailNav, *ownNav;
};

// Builds a navigator button set from a brace list, so the case tables can spell the sets inline.
TButtonSet buttons(std::initializer_list<TNavigateBtn> b) { return TButtonSet(b); }

class MasterFormRightsTest : public test::AncestorServerTest {
protected:
    // The launch values are globals shared by every test. SetUp resets all of them, so no test
    // inherits another's rights, position or company.
    void SetUp() override
    {
        BRISEL_OPEN_ANCESTOR_SERVER(QStringLiteral("derechos_"));
        // Company 0 (every company) comes with the seed; 5 and 7 are the user's own, with their currencies.
        run(QStringLiteral("INSERT INTO GN_MONED (COD_MONE, NOM_MONE, SIM_MONE) VALUES (51, 'PESO', ' $ '), (52, 'EURO', '€')"));
        // Company 5's name holds a comma and double quotes, and CompanyChanges expects the company
        // list to show it unchanged.
        run(QStringLiteral("INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR, INI_EMPR, PAI_EMPR, COD_MONE) VALUES "
                           "(5, ?, 'CINCO', 1, 51), (7, ?, 'SIETE', 1, 52)"),
            {QStringLiteral("CINCO Y CÍA, \"LA 5\""), QStringLiteral("SIETE, S.A.")});
        // The user's companies are 0, 5 and 7. LaunchCompanyNotHersTakesTheLogInsCompanyAndRights
        // takes away 5 and 7 and adds 12.
        createUser(kUser, QStringLiteral("USUARIO DE DERECHOS"), kPassword, {0, 5, 7});
        // Two employees in company 5 and one in 7, so an empty selection in company 5 finds 2
        // rows.
        run(QStringLiteral("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL) VALUES (5, 1, 'UNO'), (5, 2, 'DOS'), (7, 3, 'TRES')"));

        // The factory reads serverRights when the server is created, so a test sets serverRights
        // before starting its form. Each run also points `embedded` at the new inner server.
        registerServer(kGuid, QStringLiteral("Derechos.Servidor"), [this]() -> AppServerPtr {
            auto inner = std::make_shared<server::EmbeddedServer>(db);
            embedded = inner;
            return std::make_shared<RightsServer>(inner, serverRights);
        });
        catchEnds();

        gStParUsu = kUser;
        gStParPas = kPassword;
        // Launch parameter: company 5, then the type letter C and nine S flags.
        gStParEmp = QStringLiteral("5CSSSSSSSSS");
        gStParSrv = QStringLiteral("(embedded)");
        gStParHpv.clear();
        gStAliasCnx = QStringLiteral("BRISEL");
        gStProtocolo = QStringLiteral("DCOM");
        gStServerGUID = kGuid.toString();
        gStServerName = QStringLiteral("Derechos.Servidor");
        gStNombProg = kProgram;
        // Position of the user-type letter, reset so the start works it out again from gStParEmp.
        gSmPosTipUs = 0;
        gBoUsuaAudi = false;
        // Empty rights, so a refused start can be seen to apply none.
        gpStPerMod = gpStPerIns = gpStPerBor = gpStPerCon = gpStPerRep = QString();
    }

    void TearDown() override
    {
        closeServer();
    }

    // Returns the first column of the first row as an int, or -1 when the statement yields no row.
    // The query lives in its own block so it is destroyed before its connection is closed.
    int count(const QString &sql)
    {
        QSqlDatabase c = db->openConnectionWithSessions();
        int n = -1;
        {
            QSqlQuery q(c);
            server::runStatement(q, sql);
            if (q.next())
                n = q.value(0).toInt();
        }
        ServerDatabase::closeConnection(c);
        return n;
    }

    // Runs the start: empty when it went through, else the message it stopped with.
    QString startOf(TfrmFormaMaestro &form)
    {
        // Abort is caught before Exception, so a silent stop reads "(abort)" rather than a
        // message.
        try {
            form.FormCreate();
            return {};
        } catch (const Abort &) {
            return QStringLiteral("(abort)");
        } catch (const Exception &e) {
            return e.message();
        }
    }

    // Selects a company in the list as the user does.
    static void choose(TPantallaDerechos &form, const QString &code)
    {
        // setCurrentIndex does not emit activated; Qt sends that signal only on user interaction.
        // The explicit emit reproduces the user's choice.
        form.cmbEmpresa->setCurrentIndex(form.cmbEmpresa->indexOfCodigo(code));
        emit form.cmbEmpresa->activated(form.cmbEmpresa->currentIndex());
    }

    // Rights put in place of the log-in answer's item 11; empty keeps the server's own.
    std::optional<QString> serverRights;
    // Weak, so the test never keeps the server alive; lock() yields null once nothing else holds
    // it.
    std::weak_ptr<server::EmbeddedServer> embedded;
};

class MasterFormRights : public MasterFormRightsTest {};

// A new form starts for each rights string, and every control the rights touch is compared with
// the table. In "5CSSSNSSNSN", query N hides the moves, Edit and Refresh and disables selection
// and reports. Its flags 6..9, "SNSN", show only LogRegistro1 and LogRegistro2.
TEST_P(MasterFormRights, RightsOnTheScreen)
{
    // The four moves; type A keeps only these on the master navigator.
    const TButtonSet moves = buttons({nbFirst, nbPrior, nbNext, nbLast});
    // All ten buttons. In these cases the master navigator never shows Refresh, while the detail
    // one does.
    const TButtonSet tenButtons = buttons({nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh});
    const struct {
        const char *rights;
        TButtonSet master, detail;
        bool selection, reports, readOnly, auditor;
        bool groupDelete[2], groupUpdate[2];
    } cases[] = {
        {"5CSSSSSSSSS", buttons({nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel}), tenButtons, true, true, false,
         false, {true, true}, {true, true}},
        {"5CSSSNSSNSN", buttons({nbInsert, nbDelete, nbPost, nbCancel}), buttons({nbInsert, nbDelete, nbPost, nbCancel, nbRefresh}), false,
         false, false, false, {true, false}, {true, false}},
        {"5ASSSSSSSSS", moves, moves | buttons({nbRefresh}), true, true, true, true, {false, false}, {false, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rights);
        // The server answer and the launch parameter carry the same string, so the type letter is
        // found where the server's string has it.
        serverRights = QString::fromLatin1(c.rights);
        gStParEmp = QString::fromLatin1(c.rights);
        TPantallaDerechos form;
        ASSERT_EQ(startOf(form), QString());
        EXPECT_EQ(form.BNvgdrFrm->VisibleButtons(), c.master);
        // BtnNavigator holds the same button set as an int.
        EXPECT_EQ(form.BtnNavigator, c.master.toInt());
        EXPECT_EQ(form.DBQbe1->isEnabled(), c.selection);
        for (QWidget *w : std::initializer_list<QWidget *>{form.spbReporte, form.spbPreview, form.SpdBttnGraph, form.SpdBttnReportes,
                                                           form.SpBAyuda, form.SpExportaExcel, form.spAccessExport})
            EXPECT_EQ(w->isEnabled(), c.reports) << w->objectName().toStdString();
        EXPECT_EQ(form.Imprimir1->isEnabled(), c.reports);
        EXPECT_EQ(form.Imprimir3->isEnabled(), c.reports);
        // Type A is the one case where the master query is read-only, matching its auditor mark.
        EXPECT_EQ(form.query->readOnly(), c.readOnly);
        EXPECT_EQ(gBoUsuaAudi, c.auditor);
        // A group menu stays visible while either of its two log entries is.
        EXPECT_EQ(form.BorradoenGrupo1->menuAction()->isVisible(), c.groupDelete[0] || c.groupDelete[1]);
        EXPECT_EQ(form.LogRegistro1->isVisible(), c.groupDelete[0]);
        EXPECT_EQ(form.LogGeneral1->isVisible(), c.groupDelete[1]);
        EXPECT_EQ(form.ActualizacionenGrupo1->menuAction()->isVisible(), c.groupUpdate[0] || c.groupUpdate[1]);
        EXPECT_EQ(form.LogRegistro2->isVisible(), c.groupUpdate[0]);
        EXPECT_EQ(form.LogGeneral2->isVisible(), c.groupUpdate[1]);
        // the suite's own detail navigator follows the rights and its dataset is audited; a screen's own
        // kind of navigator is left alone
        EXPECT_EQ(form.detailNav->VisibleButtons(), c.detail);
        EXPECT_EQ(form.detail->readOnly(), c.readOnly);
        EXPECT_TRUE(form.gDtsLogsDeta()->Contains(form.detail));
        // NavegadorPropio keeps all ten buttons whatever the rights, and its dataset stays out of
        // the audit list.
        EXPECT_EQ(form.ownNav->VisibleButtons(), tenButtons);
        EXPECT_FALSE(form.gDtsLogsDeta()->Contains(form.own));
        // The audit list records the log-in user.
        EXPECT_EQ(form.gDtsLogsDeta()->CodUsua(), kUser);
    }
}

// "5CSSSS" carries four flags after C, fewer than a type C string needs. The start shows the
// access message, asks once for the application's end and aborts.
TEST_P(MasterFormRights, ShortRightsRefuseTheStart)
{
    serverRights = QStringLiteral("5CSSSS");
    TPantallaDerechos form;
    EXPECT_EQ(startOf(form), QStringLiteral("(abort)"));
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("El usuario no tiene permiso para acceder al programa")});
    EXPECT_EQ(endRequests.size(), 1);
    EXPECT_FALSE(form.sessionStarted());
    // nothing applied, the guards refuse while no right was given, and the session is over
    EXPECT_EQ(form.BNvgdrFrm->VisibleButtons().count(), 9);
    EXPECT_EQ(gpStPerMod, QString());
    EXPECT_EQ(form.cmbEmpresa->count(), 0);
    EXPECT_TRUE(form.startRefused());
    EXPECT_TRUE(form.query->readOnly());
    // After the refusal, a later open of the master query fails too.
    EXPECT_THROW(form.query->open(), Exception);
    // No session row stays open after the refusal.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM GN_SESIO WHERE FEC_FINA IS NULL")), 0);
}

// Each road that inserts in company 5 is run again under company 0. There it must leave the query
// browsing, show no message and write nothing.
TEST_P(MasterFormRights, CompanyZeroCreatesNoRecord)
{
    TPantallaDerechos form;
    form.show();
    ASSERT_TRUE(form.sessionStarted());
    // An empty condition selects all of company 5's rows: two.
    form.DBQbe1->Kquery(QString());
    ASSERT_EQ(form.query->recordCount(), 2);
    // Copies the current record, so the paste road has something to paste.
    form.SpeedButton2Click(); // a record copied in company 5, to paste under "every company"
    const struct {
        const char *road;
        std::function<void()> act;
    } roads[] = {
        {"grid Insert key", [&] { QTest::keyClick(form.DBGFrm, Qt::Key_Insert); }},
        {"grid Down at the end", [&] { QTest::keyClick(form.DBGFrm, Qt::Key_Down); }},
        {"navigator Insert", [&] { form.BNvgdrFrm->Buttons(nbInsert)->click(); }},
        {"paste", [&] { form.SpeedButton4Click(); }},
        {"the screen's own insert", [&] { form.query->insert(); }},
    };
    for (const auto &r : roads) {
        SCOPED_TRACE(r.road);
        // the road creates a record in a real company ...
        choose(form, QStringLiteral("5"));
        form.DBQbe1->Kquery(QString());
        // The cursor goes to the last row, where Down would append a record.
        form.DBGFrm->setCurrentIndex(form.DBGFrm->model()->index(form.query->recordCount() - 1, 0));
        runGuarded(r.act);
        EXPECT_EQ(form.query->state(), DataSetState::Insert);
        // Cancel, so the next step starts browsing again.
        form.query->cancel();
        // ... and none under "every company", where Insert is hidden
        choose(form, QStringLiteral("0"));
        // Company 0 is the "every company" entry of the combo.
        ASSERT_EQ(workingCompany(), 0);
        // Cleared, so any message the road shows is caught below.
        dialogs.shown.clear();
        runGuarded(r.act);
        EXPECT_EQ(form.query->state(), DataSetState::Browse);
        EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join(QLatin1Char('\n')).toStdString();
        // The database has nothing under company 0 either.
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM BI_EMPLE WHERE COD_EMPR = 0")), 0);
    }
}

// None of the launch companies 9, 99 or 123 belong to the user, whatever their digit count. Each
// start takes company 12 from the log-in, along with the rights the database grants there.
TEST_P(MasterFormRights, LaunchCompanyNotHersTakesTheLogInsCompanyAndRights)
{
    // Her companies are 0 and 12; the server grants modify and delete, not insert nor the general group delete.
    run(QStringLiteral("INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR, INI_EMPR, PAI_EMPR, COD_MONE) VALUES (12, 'DOCE', 'DOCE', 1, 51)"));
    // Leaves the user only companies 0 and 12.
    run(QStringLiteral("DELETE FROM GN_UEMPR WHERE COD_USUA = ? AND COD_EMPR IN (5, 7)"), {kUser});
    run(QStringLiteral("INSERT INTO GN_UEMPR (COD_USUA, COD_EMPR) VALUES (?, 12)"), {kUser});
    // PER_ADIC N and PER_BOGE N show up below as insert N in "SNSSS" and a hidden LogGeneral1.
    run(QStringLiteral("UPDATE GN_PERMI SET PER_ADIC = 'N', PER_BOGE = 'N' WHERE COD_USUA = ?"), {kUser});
    for (const char *launch : {"9CSSSSSSSSS", "99CSSSSSSSSS", "123CSSSSSSSSS"}) {
        SCOPED_TRACE(launch);
        gStParEmp = QString::fromLatin1(launch);
        dialogs.shown.clear();
        TPantallaDerechos form;
        ASSERT_EQ(startOf(form), QString());
        EXPECT_TRUE(form.sessionStarted());
        EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(gStCodiEmpr, QStringLiteral("12"));
        EXPECT_EQ(workingCompany(), 12);
        EXPECT_EQ(form.cmbEmpresa->codigoActual(), QStringLiteral("12"));
        EXPECT_EQ(form.DBQbe1->FCodEmpr(), QStringLiteral("12"));
        // The server's own session moved to 12 as well.
        auto server = embedded.lock();
        ASSERT_TRUE(server);
        EXPECT_EQ(server->session().company, 12);
        // Modify, insert, delete, query and reports, read from the globals the start filled.
        EXPECT_EQ(QStringList({gpStPerMod, gpStPerIns, gpStPerBor, gpStPerCon, gpStPerRep}).join(QString()), QStringLiteral("SNSSS"));
        EXPECT_FALSE(form.BNvgdrFrm->VisibleButtons().contains(nbInsert));
        EXPECT_TRUE(form.BNvgdrFrm->VisibleButtons().contains(nbEdit));
        EXPECT_TRUE(form.LogRegistro1->isVisible());
        EXPECT_FALSE(form.LogGeneral1->isVisible());
    }
}

TEST_P(MasterFormRights, GuardsRefuseBeforeTheAuditTrail)
{
    // The audit row count before any block; each block compares with it.
    const int before = count(QStringLiteral("SELECT COUNT(*) FROM GN_LOGBO"));
    {
        // modify "N": the edit is refused silently and nothing is audited
        serverRights = QStringLiteral("5CNSSSSSSSS");
        TPantallaDerechos form;
        ASSERT_EQ(startOf(form), QString());
        form.DBQbe1->Kquery(QString());
        ASSERT_EQ(form.query->recordCount(), 2);
        // With modify N, Abort stops the edit before the dataset leaves Browse.
        EXPECT_THROW(form.query->edit(), Abort);
        EXPECT_EQ(form.query->state(), DataSetState::Browse);
        EXPECT_TRUE(dialogs.shown.isEmpty());
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM GN_LOGBO")), before);
    }
    {
        // delete allowed: one question; No keeps the row and writes nothing, Yes deletes it and is audited
        serverRights = QStringLiteral("5CSSSSSSSSS");
        TPantallaDerechos form;
        ASSERT_EQ(startOf(form), QString());
        form.DBQbe1->Kquery(QString());
        // Two answers are queued: the first click takes No, the second Yes.
        dialogs.answers = {DialogResult::No, DialogResult::Yes};
        // Answering No ends in Abort, so the delete never reaches the dataset.
        EXPECT_THROW(form.BNvgdrFrm->BtnClick(nbDelete), Abort);
        ASSERT_EQ(dialogs.shown.size(), 1);
        EXPECT_EQ(dialogs.shown.first().text, QStringLiteral("Eliminar Registro ?"));
        EXPECT_EQ(dialogs.shown.first().caption, QStringLiteral("Derechos"));
        // A yes/no question with the question icon.
        EXPECT_EQ(dialogs.shown.first().flags, unsigned(MB_YESNO | MB_ICONQUESTION));
        EXPECT_EQ(form.query->recordCount(), 2);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM GN_LOGBO")), before);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM BI_EMPLE WHERE COD_EMPR = 5")), 2);

        // This click takes Yes. The row goes on the server and one audit row is written.
        form.BNvgdrFrm->BtnClick(nbDelete);
        EXPECT_EQ(dialogs.shown.size(), 2);
        EXPECT_EQ(form.query->recordCount(), 1);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM BI_EMPLE WHERE COD_EMPR = 5")), 1);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM GN_LOGBO")), before + 1);
    }
    {
        // delete "N": refused without a question
        serverRights = QStringLiteral("5CSSNSSSSSS");
        // Cleared, so the check below sees only this block's dialogs.
        dialogs.shown.clear();
        TPantallaDerechos form;
        ASSERT_EQ(startOf(form), QString());
        form.DBQbe1->Kquery(QString());
        // A direct deleteRecord meets the same guard as the navigator.
        EXPECT_THROW(form.query->deleteRecord(), Abort);
        EXPECT_TRUE(dialogs.shown.isEmpty());
        // One row is left, because the block before deleted the other employee of company 5 in the
        // database.
        EXPECT_EQ(form.query->recordCount(), 1);
    }
}

TEST_P(MasterFormRights, WithoutInsertTheGridAppendsNothing)
{
    // "5CSNSSSSSSS" has S, N, S for modify, insert and delete, so insert is refused.
    serverRights = QStringLiteral("5CSNSSSSSSS");
    TPantallaDerechos form;
    ASSERT_EQ(startOf(form), QString());
    form.DBQbe1->Kquery(QString());
    ASSERT_EQ(form.query->recordCount(), 2);
    QAbstractItemModel *model = form.DBGFrm->model();
    // Down inside the records still moves; on the last one it is taken
    form.query->first();
    // From the first row, Down still moves to the second record.
    form.DBGFrm->setCurrentIndex(model->index(0, 0));
    QTest::keyClick(form.DBGFrm, Qt::Key_Down);
    EXPECT_EQ(form.query->recNo(), 2);
    // The last column of the last row, where Down or Tab would otherwise add a record.
    form.DBGFrm->setCurrentIndex(model->index(1, model->columnCount() - 1));
    QTest::keyClick(form.DBGFrm, Qt::Key_Down);
    QTest::keyClick(form.DBGFrm, Qt::Key_Tab);
    EXPECT_EQ(form.query->state(), DataSetState::Browse);
    EXPECT_EQ(form.query->recordCount(), 2);
    EXPECT_EQ(form.query->recNo(), 2);
    // A direct insert is refused with Abort as well.
    EXPECT_THROW(form.query->insert(), Abort);
    EXPECT_EQ(form.query->state(), DataSetState::Browse);
}

// With tag 1 set on the field, both the key that opens the editor and the next one typed in it
// come out in upper case.
TEST_P(MasterFormRights, TypedCharactersOfAnUpperCaseField)
{
    TPantallaDerechos form;
    ASSERT_EQ(startOf(form), QString());
    form.DBQbe1->Kquery(QString());
    form.query->fieldByName(QStringLiteral("NOM_EMPL"))->setTag(1);
    QAbstractItemModel *model = form.DBGFrm->model();
    int column = -1;
    // Finds the grid column of NOM_EMPL, whatever order the grid shows fields in.
    for (int c = 0; c < model->columnCount(); ++c)
        if (form.DBGFrm->fieldAt(c)->fieldName() == QLatin1String("NOM_EMPL"))
            column = c;
    ASSERT_GE(column, 0);
    form.DBGFrm->setCurrentIndex(model->index(0, column));
    // The first key opens the editor with that character already in it.
    QTest::keyClick(form.DBGFrm, 'a');
    auto *editor = form.DBGFrm->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, 'b');
    EXPECT_EQ(editor->text(), QStringLiteral("AB"));
}

// Codes 101..60100 in company 5 match 'emp' and lie above 99. Rows 90 and 91 fail both the exact
// name and P_DESDE, and 92 is in company 7, so the exact count is 60000.
TEST_P(MasterFormRights, CountOfALargeResultComesFromTheServer)
{
    // 60,000 rows named in lower case and a few in upper case: a count of the upper-cased statement
    // would find only the few.
    run(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000) "
                       "INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL) SELECT 5, 100 + i, 'emp' FROM n"));
    run(QStringLiteral("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL) VALUES (5, 90, 'EMP'), (5, 91, 'EMP'), (7, 92, 'emp')"));
    TPantallaDerechos form;
    ASSERT_EQ(startOf(form), QString());
    // 50000 is fewer than 60000, so the panel's 60000 cannot come from the records of the first
    // packet.
    EXPECT_EQ(form.query->packetRecords(), 50000); // set at the company change's opening
    form.query->setCommandText(QStringLiteral("SELECT COD_EMPR, COD_EMPL, NOM_EMPL FROM BI_EMPLE WHERE NOM_EMPL = 'emp' "
                                              "AND COD_EMPR = :P_COD_EMPR AND COD_EMPL > :P_DESDE ORDER BY COD_EMPL"));
    // Added as a 16-bit value, matching its SmallInt type.
    form.query->params().add(QStringLiteral("P_COD_EMPR"), FieldType::SmallInt, QVariant::fromValue(qint16(5)));
    form.query->params().add(QStringLiteral("P_DESDE"), FieldType::Integer, 99);
    form.query->open();
    EXPECT_EQ(form.Panel4->text(), QStringLiteral("60000"));
    EXPECT_EQ(form.gInCantRegistros, 60000);
    // The counting leaves CdsTemporal without a statement and closed.
    EXPECT_EQ(form.CdsTemporal->commandText(), QString());
    EXPECT_FALSE(form.CdsTemporal->active());
    // the count follows the records added and removed since, and a closed query shows none
    form.query->append();
    form.query->fieldByName(QStringLiteral("COD_EMPR"))->setValue(5);
    form.query->fieldByName(QStringLiteral("COD_EMPL"))->setValue(99999);
    form.query->fieldByName(QStringLiteral("NOM_EMPL"))->setAsString(QStringLiteral("emp"));
    form.query->post();
    // Posting a record adds one to the shown count; deleting it takes it away again.
    EXPECT_EQ(form.Panel4->text(), QStringLiteral("60001"));
    form.query->deleteRecord();
    EXPECT_EQ(form.Panel4->text(), QStringLiteral("60000"));
    form.query->close();
    EXPECT_EQ(form.Panel4->text(), QStringLiteral("0"));
    EXPECT_EQ(form.gInCantRegistros, 60000); // the custom export's count stays the opening's
    // an empty result: no Edit, no auto-edit
    form.query->close();
    // Above every employee code, so the reopened query is empty.
    form.query->params().paramByName(QStringLiteral("P_DESDE")).value = 1000000;
    form.query->open();
    EXPECT_EQ(form.Panel4->text(), QStringLiteral("0"));
    EXPECT_FALSE(form.dtsFrm->autoEdit());
    EXPECT_FALSE(form.BNvgdrFrm->Buttons(nbEdit)->isEnabled());
}

TEST_P(MasterFormRights, CompanyChanges)
{
    // Program code and flag are stored padded and in lower case. Only "FLAG1" is expected, so the
    // start matches GNDERE after trimming and upper-casing and skips OTRO's row.
    run(QStringLiteral("INSERT INTO GN_DTALF (COD_PROG, COD_VARI) VALUES (' gnDERE ', ' flag1 '), ('OTRO', 'FLAG2')"));
    TPantallaDerechos form;
    ASSERT_EQ(startOf(form), QString());
    // The combo holds the user's companies in order: 0, 5, 7.
    EXPECT_EQ(form.cmbEmpresa->Codigos(), (QStringList{QStringLiteral("0"), QStringLiteral("5"), QStringLiteral("7")}));
    EXPECT_EQ(form.cmbEmpresa->Items().at(form.cmbEmpresa->indexOfCodigo(QStringLiteral("5"))), QStringLiteral("CINCO Y CÍA, \"LA 5\""));
    EXPECT_EQ(form.cmbEmpresa->Items().at(form.cmbEmpresa->indexOfCodigo(QStringLiteral("7"))), QStringLiteral("SIETE, S.A."));
    EXPECT_EQ(gSlTalFlag, QStringList{QStringLiteral("FLAG1")});
    // The flags item is found among the form's runtime components by name. It is enabled because
    // the program has a flag, and triggering it opens a modal TDlgTalflags.
    QAction *talflags = qobject_cast<QAction *>(form.gRntmComps()->ItemByName(QStringLiteral("MnuIGnTalfl")));
    ASSERT_NE(talflags, nullptr);
    EXPECT_TRUE(talflags->isEnabled());
    talflags->trigger();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.first().kind, QStringLiteral("modal"));
    EXPECT_TRUE(dialogs.shown.first().dialogClass.startsWith(QStringLiteral("TDlgTalflags")));

    // Panel4 and pnlEmpresa take one of these two colours, so they must differ for the check to
    // mean anything.
    const QColor face = QApplication::palette().color(QPalette::Button);
    const QColor tip = QApplication::palette().color(QPalette::ToolTipBase);
    ASSERT_NE(face, tip);
    const struct {
        const char *code;
        bool insert;
        int navTag;
        qint16 company;
        const char *codiEmpr;
        QColor panels;
        const char *currency;
    } steps[] = {
        {"0", false, 1, 0, "5", face, ""},
        {"7", true, 0, 7, "7", tip, "€"},
        {"0", false, 1, 0, "7", tip, ""},
        {"0", false, 1, 0, "7", tip, ""},
        {"5", true, 0, 5, "5", face, "$"},
    };
    // Steps run in order on one form. Choosing 0 hides Insert, sets the navigator's Tag to 1 and
    // empties the currency. It keeps gStCodiEmpr and the panel colour of the last real company:
    // "5" with the button face after the start, "7" with the tooltip colour after company 7.
    // Choosing 0 twice changes nothing more. Company 5's stored ' $ ' comes out as "$".
    for (const auto &s : steps) {
        SCOPED_TRACE(s.code);
        choose(form, QString::fromLatin1(s.code));
        EXPECT_EQ(form.BNvgdrFrm->VisibleButtons().contains(nbInsert), s.insert);
        EXPECT_EQ(form.BNvgdrFrm->property("Tag").toInt(), s.navTag);
        EXPECT_EQ(workingCompany(), s.company);
        EXPECT_EQ(gStCodiEmpr, QString::fromLatin1(s.codiEmpr));
        EXPECT_EQ(form.DBQbe1->FCodEmpr(), QString::fromLatin1(s.code));
        EXPECT_EQ(form.Panel4->palette().color(QPalette::Window), s.panels);
        EXPECT_EQ(form.pnlEmpresa->palette().color(QPalette::Window), s.panels);
        EXPECT_EQ(formatSettings().currencyString, QString::fromUtf8(s.currency));
        // After each change, the screen's statement equals gStSqlOrig and carries a 1=0 condition,
        // so the query holds no rows.
        EXPECT_EQ(gStSqlOrig, form.query->commandText());
        EXPECT_TRUE(form.query->commandText().contains(QStringLiteral("1=0")));
        // The company row in CdsGnEmpre follows the chosen code.
        EXPECT_EQ(form.CdsGnEmpre->fieldByName(QStringLiteral("COD_EMPR"))->asInteger(), s.company);
        auto server = embedded.lock();
        ASSERT_TRUE(server);
        EXPECT_EQ(server->session().company, s.company);
        EXPECT_EQ(form.query->recordCount(), 0);
    }
}

TEST_P(MasterFormRights, StartCompanyFlagsAndHyperlink)
{
    // a start company the user lacks: the one the log-in chose; a program without flags disables the item
    gStParEmp = QStringLiteral("9CSSSSSSSSS");
    {
        TPantallaDerechos form;
        ASSERT_EQ(startOf(form), QString());
        // Index 1 of 0, 5, 7 is company 5, the one the log-in chose.
        EXPECT_EQ(form.cmbEmpresa->currentIndex(), 1);
        EXPECT_EQ(form.DBQbe1->FCodEmpr(), QStringLiteral("5"));
        // No GN_DTALF row in this test, so the flag list is empty.
        EXPECT_TRUE(gSlTalFlag.isEmpty());
        QAction *talflags = qobject_cast<QAction *>(form.gRntmComps()->ItemByName(QStringLiteral("MnuIGnTalfl")));
        ASSERT_NE(talflags, nullptr);
        EXPECT_FALSE(talflags->isEnabled());
        // Calling the handler directly still opens nothing and reads nothing.
        form.MnuIGnTalflClick();
        EXPECT_TRUE(dialogs.shown.isEmpty());
        EXPECT_FALSE(form.CdsTemporal->active());
    }
    // a hyperlink filter leaves the master query alone at the company change
    gStParEmp = QStringLiteral("5CSSSSSSSSS");
    gStParHpv = QStringLiteral("AND COD_EMPL = 1");
    TPantallaDerechos form;
    // The filter's field is declared on the query before the start.
    form.query->addField(QStringLiteral("COD_EMPL"), FieldType::Float);
    ASSERT_EQ(startOf(form), QString());
    // the selection applies the link's filter after it; the company change added no empty condition
    EXPECT_FALSE(form.query->commandText().contains(QStringLiteral("1=0")));
    // Cleared here because this fixture's TearDown leaves the global as it is.
    gStParHpv.clear();
}

// Every test of the suite runs once on SQLite and once on PostgreSQL; the lambda names each
// instance after its engine.
INSTANTIATE_TEST_SUITE_P(Engines, MasterFormRights, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const ::testing::TestParamInfo<Engine> &info) {
                             return info.param == Engine::Sqlite ? std::string("SQLite") : std::string("PostgreSQL");
                         });

} // namespace

#include "test_formamaestro_rights.moc"
