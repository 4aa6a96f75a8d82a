// The master form without company against the stand-in server, with a derived screen on GN_PAISE:
// the access rule and the launch company, the start (working company, company row, no company change
// on the server, the empty screen), the engine panel, the hyperlink filter, the group delete
// statement and its run, the audit-date filter, the saved selections, the count of a large result,
// the paste, the shortcuts, and that the package stands without the master form with company.
#include "ancestors/master_nocompany/MaestroSinEmpresa.h"

#include "ancestors/framework/group/GroupOperations.h"
#include "ancestors/framework/exports/MasterExports.h"
#include "ancestors/framework/master/MasterTools.h"
#include "components/controls/BNavegador.h"
#include "components/controls/BNotas.h"
#include "components/controls/BQBELogic.h"
#include "components/controls/BSDBQbe.h"
#include "components/controls/BriselDBgrid.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SDCOMConnection.h"
#include "components/data/SDataSource.h"
#include "lib/EmbeddedServer.h"
#include "ancestors/framework/group/FrmGnUpdate.h"
#include "lib/ServerDatabase.h"
#include "platform/appserver/AppServer.h"
#include "platform/core/ApplicationEnd.h"
#include "platform/core/Component.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/Session.h"
#include "platform/data/Field.h"
#include "platform/soap/testing/TranslationStandIn.h"
#include "support/AncestorServerTest.h"
#include "support/StartRefusalCheck.h"
#include "support/ToolStripCheck.h"
#include "support/Support.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QUuid>
#include <gtest/gtest.h>
#include <optional>

// Texts in the failure messages of this file.
void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

using namespace brisel;
using brisel::server::Engine;
using brisel::server::ServerDatabase;

namespace {

// Class id that SetUp registers ScriptedServer's factory under; gStServerGUID holds its string
// form.
const QUuid kGuid{0x3c6f1d20, 0x7e4a, 0x4b19, 0x91, 0x5d, 0x2a, 0x08, 0x6e, 0x47, 0x13, 0x42};
// createUser gives this user companies 5 and 7 only, not 0.
const QString kUser = QStringLiteral("PAISES");
const QString kPassword = QStringLiteral("clave de paises");
// Program code. Its second and third letters, NP, are the module the help lookup in
// ShortcutsTaskWindowAndExports names.
const QString kProgram = QStringLiteral("GNPAIS");
// The designed statement, aliased T. Tests append conditions to it and expect the form's filters
// to use the alias.
const QString kBase = QStringLiteral("SELECT T.COD_PAIS, T.NOM_PAIS, T.ABR_PAIS, T.ACT_USUA, T.ACT_HORA, T.ACT_ESTA FROM GN_PAISE T");

// The stand-in server with the log-in's answer changed where a test says so, and every method named.
class ScriptedServer : public AppServer {
public:
    // items maps an index of the log-in answer to the value put there, and is copied at
    // construction. calls is held by reference, so the fixture's list must outlive the server, and
    // it receives every call.
    ScriptedServer(std::shared_ptr<server::EmbeddedServer> inner, const QMap<int, QVariant> &items, QStringList &calls)
        : m_inner(std::move(inner)), m_items(items), m_calls(calls)
    {
    }
    Packet fetch(const QString &p, const QString &c, const Params &params) override
    {
        // Each data call is logged as "kind|provider" before it is forwarded.
        m_calls << QStringLiteral("fetch|") + p;
        return m_inner->fetch(p, c, params);
    }
    ApplyResult apply(const QString &p, const QString &c, const Delta &d, int m) override
    {
        m_calls << QStringLiteral("apply|") + p;
        return m_inner->apply(p, c, d, m);
    }
    qint64 execute(const QString &p, const QString &c, const Params &params) override
    {
        m_calls << QStringLiteral("execute|") + p;
        return m_inner->execute(p, c, params);
    }
    QVariant call(const QString &method, QVariantList &args) override
    {
        // The name is logged before the embedded server runs, so a refused log-in still shows
        // ProgramLogin in calls.
        m_calls << method;
        QVariant status = m_inner->call(method, args);
        // Only the log-in answer changes, and only when items is not empty; each key must be an
        // index already in the answer's list. The tests use 11 for the rights string, 0 for the
        // engine name, and 3 and 4 for a blocking message and mark.
        if (method == QLatin1String("ProgramLogin") && !m_items.isEmpty()) {
            QVariantList result = args.value(1).toList();
            for (auto it = m_items.cbegin(); it != m_items.cend(); ++it)
                result[it.key()] = it.value();
            args[1] = result;
        }
        return status;
    }

private:
    std::shared_ptr<server::EmbeddedServer> m_inner;
    QMap<int, QVariant> m_items;
    QStringList &m_calls;
};

// A screen derived from the form, as a module program writes one.
class TPantallaPaises : public TfrmMaestroSinEmpresa {
    Q_OBJECT
public:
    // With bound false, the selection button has no dataset, and the start refuses before logging
    // in.
    explicit TPantallaPaises(bool bound = true, QWidget *parent = nullptr) : TfrmMaestroSinEmpresa(parent), query(new SClientDataSet(this))
    {
        NotasBrisel->setTituloForma(QStringLiteral("Países"));
        query->setObjectName(QStringLiteral("CdsPaises"));
        query->setRemoteServer(DCOMCnction);
        query->setProviderName(QStringLiteral("DtsPGnPaise"));
        query->setSMainTable(QStringLiteral("GN_PAISE"));
        query->setCommandText(kBase);
        dtsFrm->setDataSet(query);
        if (bound)
            DBQbe1->setDataset(query);
    }
    using TfrmMaestroSinEmpresa::masterQuery;
    SClientDataSet *query;
};

// Walks the dataset from first to eof, collecting COD_PAIS as text, and leaves the cursor at eof.
QStringList codesOf(DataSet &ds)
{
    QStringList out;
    for (ds.first(); !ds.eof(); ds.next())
        out << ds.fieldByName(QStringLiteral("COD_PAIS"))->asString();
    return out;
}

class NoCompanyTest : public test::AncestorServerTest {
protected:
    void SetUp() override
    {
        BRISEL_OPEN_ANCESTOR_SERVER(QStringLiteral("nrmse_"));
        // Company 5 uses the currency stored as ' $ ', which the Excel export later reads as "$".
        run(QStringLiteral("INSERT INTO GN_MONED (COD_MONE, NOM_MONE, SIM_MONE) VALUES (51, 'PESO', ' $ '), (52, 'EURO', '€')"));
        run(QStringLiteral("INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR, INI_EMPR, PAI_EMPR, COD_MONE) VALUES "
                           "(5, 'CINCO', 'CINCO', 1, 51), (7, 'SIETE', 'SIETE', 1, 52)"));
        createUser(kUser, QStringLiteral("USUARIO DE PAISES"), kPassword, {5, 7});
        // stamped as the server stamps them, through a bound value
        const QString insert = QStringLiteral("INSERT INTO GN_PAISE (COD_PAIS, NOM_PAIS, ABR_PAIS, ACT_HORA) VALUES (?, ?, ?, ?)");
        // Country 11 is stamped at 8:00 and 12 at 23:59 of day 10, and 13 at midnight of day 11. A
        // one-day filter on day 10 must take 11 and 12 and leave 13. Two more countries, codes 1
        // and 2, are already in the table.
        run(insert, {11, QStringLiteral("San Andres"), QStringLiteral("sa"), QDateTime(QDate(2024, 3, 10), QTime(8, 0))});
        run(insert, {12, QStringLiteral("PERU"), QStringLiteral("PE"), QDateTime(QDate(2024, 3, 10), QTime(23, 59))});
        run(insert, {13, QStringLiteral("CHILE"), QStringLiteral("CL"), QDateTime(QDate(2024, 3, 11), QTime(0, 0))});

        // The factory copies loginItems when the server is created, so a test sets them before the
        // start. calls is shared by reference and collects every call.
        registerServer(kGuid, QStringLiteral("Paises.Servidor"), [this]() -> AppServerPtr {
            auto inner = std::make_shared<server::EmbeddedServer>(db);
            embedded = inner;
            return std::make_shared<ScriptedServer>(inner, loginItems, calls);
        });
        catchEnds();

        gStParUsu = kUser;
        gStParPas = kPassword;
        gStParEmp = QStringLiteral("5CSSSSSSSSS");
        gStParSrv = QStringLiteral("(embedded)");
        gStParHpv.clear();
        gStAliasCnx = QStringLiteral("BRISEL");
        gStProtocolo = QStringLiteral("DCOM");
        gStServerGUID = kGuid.toString();
        gStServerName = QStringLiteral("Paises.Servidor");
        gStNombProg = kProgram;
        gSmPosTipUs = 0;
        gBoUsuaAudi = false;
        gpStPerMod = gpStPerIns = gpStPerBor = gpStPerCon = gpStPerRep = QString();
        // Working company 0 before each test, so StartKeepsTheLaunchCompanyAndOpensEmpty can see
        // the start set it to 5.
        setWorkingCompany(0);
    }

    void TearDown() override
    {
        // The hyperlink tests set this global; it is cleared so it does not reach the next test.
        gStParHpv.clear();
        closeServer();
    }

    // Every row's first column as text. The query sits in its own block, so it is gone before its
    // connection closes.
    QStringList column(const QString &sql)
    {
        QStringList out;
        QSqlDatabase c = db->openConnectionWithSessions();
        {
            QSqlQuery q(c);
            server::runStatement(q, sql);
            while (q.next())
                out << q.value(0).toString();
        }
        ServerDatabase::closeConnection(c);
        return out;
    }

    // Runs the start: empty when it went through, else the message it stopped with.
    static QString startOf(TfrmMaestroSinEmpresa &form)
    {
        try {
            form.FormCreate();
            return {};
        } catch (const Abort &) {
            return QStringLiteral("(abort)");
        } catch (const Exception &e) {
            return e.message();
        }
    }

    // Empty when the action ends without an Exception, else that exception's message.
    static QString messageOf(const std::function<void()> &action)
    {
        try {
            action();
        } catch (const Exception &e) {
            return e.message();
        }
        return {};
    }

    // A day of the test month written in the application's short date format, the text the form's
    // date fields parse.
    QString day(int d) const { return QDate(2024, 3, d).toString(formatSettings().shortDateFormat.toQt()); }

    std::weak_ptr<server::EmbeddedServer> embedded;
    // Log-in answer items to replace, keyed by index; empty leaves the answer alone.
    QMap<int, QVariant> loginItems;
    // Every server call of the current form, in order.
    QStringList calls;
};

class MaestroSinEmpresa : public NoCompanyTest {};

// Each launch and rights pair runs through a full start. "C with nine flags" sends "5CSSSSSNSNS",
// whose flags 6 and 7 are N and S, so LogGeneral1 shows. "D short" and "A" are valid with fewer
// flags, unlike "C short". Unlike the master form with company, a launch company the user lacks
// stops the start.
TEST_P(MaestroSinEmpresa, AccessRuleAndLaunchCompany)
{
    const QString noAccess = QStringLiteral("El usuario no tiene permiso para acceder al programa");
    const QString noCompany = QStringLiteral("El Usuario \"PAISES\" no tiene permisos para la(s) empresa(s) del sistema.");
    const struct {
        const char *name, *user, *launch, *server; ///< server: the log-in's rights string ("" as sent)
        const char *stop;                          ///< the start's exception text, "(abort)" or ""
        const char *shown;                         ///< the message shown, or ""
        const char *five;                          ///< modify, insert, delete, query, reports ("-" empty)
        bool groupDelete, auditor;
    } cases[] = {
        {"C with nine flags", "PAISES", "5CSSSSSSSSS", "5CSSSSSNSNS", "", "", "SSSSS", true, false},
        {"C short", "PAISES", "5CSSSSSSSSS", "5CSSSS", "(abort)", "noAccess", "-----", false, false},
        {"D short", "PAISES", "5DSS", "5DSS", "", "", "SSSSS", false, false},
        {"A", "PAISES", "5A", "5A", "", "", "NNNSS", false, true},
        {"no user", "", "5CSSSSSSSSS", "", "Error al iniciar sesión: ", "", "-----", false, false},
        {"no letter", "PAISES", "5XSSSSSSSSS", "", "Tipo de Usuario Invalido", "", "-----", false, false},
        {"company not the user's", "PAISES", "9CSSSSSSSSS", "9CSSSSSSSSS", "(abort)", "noCompany", "-----", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        gStParUsu = QString::fromLatin1(c.user);
        gStParEmp = QString::fromLatin1(c.launch);
        loginItems.clear();
        // An empty server field leaves item 11 as the embedded server built it.
        if (*c.server)
            loginItems.insert(11, QString::fromLatin1(c.server));
        // Rights globals cleared, so a refused case can be seen to fill none ("-----").
        gpStPerMod = gpStPerIns = gpStPerBor = gpStPerCon = gpStPerRep = QString();
        endRequests.clear();
        dialogs.shown.clear();
        calls.clear();
        TPantallaPaises form;
        const QString stop = QString::fromUtf8(c.stop);
        const QString stopped = startOf(form);
        // the stand-in refuses a log-in without a user before the form's own check
        EXPECT_TRUE(stop.endsWith(QLatin1String(": ")) ? stopped.startsWith(stop) : stopped == stop) << stopped.toStdString();
        EXPECT_EQ(form.sessionStarted(), !*c.stop);
        // Only a start that ended in "(abort)" asks for the application's end; a start that throws
        // a message asks for none.
        EXPECT_EQ(endRequests.isEmpty(), stop.isEmpty() || !stop.startsWith(QLatin1Char('(')));
        const QString shown = QString::fromLatin1(c.shown);
        if (shown == QLatin1String("noAccess")) {
            EXPECT_TRUE(dialogs.texts().contains(noAccess)) << dialogs.texts().join(QLatin1Char('|')).toStdString();
        } else if (shown == QLatin1String("noCompany")) {
            EXPECT_TRUE(dialogs.texts().contains(noCompany)) << dialogs.texts().join(QLatin1Char('|')).toStdString();
        }
        // The user-type letter is checked before any log-in call reaches the server.
        if (QString::fromLatin1(c.stop) == QLatin1String("Tipo de Usuario Invalido")) {
            EXPECT_FALSE(calls.contains(QStringLiteral("ProgramLogin")));
        }
        QString five;
        // Builds the five rights in order, with "-" for an empty one.
        for (const QString *r : {&gpStPerMod, &gpStPerIns, &gpStPerBor, &gpStPerCon, &gpStPerRep})
            five += r->isEmpty() ? QStringLiteral("-") : *r;
        EXPECT_EQ(five, QString::fromLatin1(c.five));
        // The group-delete entry and the auditor mark are checked on started forms only.
        if (!*c.stop) {
            EXPECT_EQ(form.LogGeneral1->isVisible(), c.groupDelete);
            EXPECT_EQ(gBoUsuaAudi, c.auditor);
        }
        // a refused start never reads the company row nor opens the screen
        if (*c.stop) {
            EXPECT_FALSE(form.CdsGnEmpre->active());
            EXPECT_FALSE(form.query->active());
        }
    }
}

// Each way of refusing the start leaves only help and about usable. Trying the other controls must
// call nothing on the server and show nothing.
TEST_P(MaestroSinEmpresa, RefusedStartLeavesOnlyHelpAndClosing)
{
    const struct {
        const char *name;
        std::function<void()> set;
        bool bound;
    } cases[] = {
        {"no user-type letter", [] { gStParEmp = QStringLiteral("5XSSSSSSSSS"); }, true},
        {"selection button without a query", [] {}, false},
        {"status 2 without a token", [this] { db->options().launchTokenPrograms = {kProgram}; }, true},
        {"blocked", [this] { loginItems = {{3, QStringLiteral("Cerrado por mantenimiento")}, {4, true}}; }, true},
        {"company not the user's", [] { gStParEmp = QStringLiteral("9CSSSSSSSSS"); }, true},
        {"rights string too short", [this] { loginItems = {{11, QStringLiteral("5CSSSS")}}; }, true},
    };
    // Country count before any case, compared again after each form is gone.
    const QStringList countries = column(QStringLiteral("SELECT COUNT(*) FROM GN_PAISE"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the same launch, log-in answer and token setting, then changes
        // one thing.
        gStParEmp = QStringLiteral("5CSSSSSSSSS");
        loginItems.clear();
        db->options().launchTokenPrograms.clear();
        c.set();
        {
            TPantallaPaises form(c.bound);
            // Showing the form runs its start.
            form.show();
            ASSERT_TRUE(form.sessionStartTried());
            EXPECT_TRUE(form.startRefused());
            EXPECT_FALSE(form.sessionStarted());
            EXPECT_EQ(test::usableControls(&form), "?, AcercadeBrisel1, Ayuda1");
            calls.clear();
            dialogs.shown.clear();
            // Help and About are the two controls left out; every other one is tried.
            test::tryEveryControl(&form, {form.Ayuda1, form.AcercadeBrisel1});
            EXPECT_EQ(calls, QStringList());
            EXPECT_EQ(dialogs.texts(), QStringList());
            // A refused form can still be closed.
            EXPECT_TRUE(form.close());
        }
        // After the form is destroyed, no session row is open and the countries are unchanged.
        EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM GN_SESIO WHERE FEC_FINA IS NULL")), QStringList{QStringLiteral("0")});
        EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM GN_PAISE")), countries);
    }
}

TEST_P(MaestroSinEmpresa, StartKeepsTheLaunchCompanyAndOpensEmpty)
{
    {
        TPantallaPaises form;
        ASSERT_EQ(startOf(form), QString());
        EXPECT_EQ(workingCompany(), 5);
        EXPECT_EQ(gStCodiEmpr, QStringLiteral("5"));
        ASSERT_TRUE(form.CdsGnEmpre->active());
        EXPECT_EQ(form.CdsGnEmpre->fieldByName(QStringLiteral("COD_EMPR"))->asInteger(), 5);
        // The start sends no AsignaEmpresa, while the session below still ends up in company 5.
        EXPECT_FALSE(calls.contains(QStringLiteral("AsignaEmpresa")));
        EXPECT_EQ(gStSqlOrig.trimmed(), kBase);
        EXPECT_TRUE(form.query->active());
        EXPECT_EQ(form.query->recordCount(), 0);
        // The base has no WHERE, so the empty condition is appended as "WHERE 1=0" and the screen
        // opens with no rows.
        EXPECT_TRUE(form.query->commandText().contains(QStringLiteral("WHERE 1=0"))) << form.query->commandText().toStdString();
        EXPECT_EQ(form.Panel4->text(), QStringLiteral("0"));
        EXPECT_EQ(form.pnlPrograma->text(), kProgram);
        EXPECT_TRUE(form.pnlEmpresa->text().isEmpty());
        // the stand-in says "PG": only "POSTGRESQL" is coloured on this form
        EXPECT_FALSE(form.pnlMotor->property("Color").value<QColor>().isValid());
        // the engine field stays "PG"; the line names the engine the data really lives in
        EXPECT_TRUE(form.InfoBde->text().startsWith(GetParam() == Engine::Sqlite ? QStringLiteral("    Motor :SQLite  Base :")
                                                                                 : QStringLiteral("    Motor :PostgreSQL  Base :")))
            << form.InfoBde->text().toStdString();
        EXPECT_FALSE(form.DBQbe1->PermiteFiltro());
        EXPECT_EQ(form.DBGFrm->ColorFoco(), 12615680);
        EXPECT_NE(form.PpMGrilla->parent(), form.DBGFrm);
        // The hint at index 9 is Refresh.
        EXPECT_EQ(form.DBNFrm->Hints().value(9), QStringLiteral("Refrescar"));
        // once per instance
        form.FormCreate();
        EXPECT_EQ(calls.count(QStringLiteral("ProgramLogin")), 1);
        auto server = embedded.lock();
        ASSERT_TRUE(server);
        EXPECT_EQ(server->session().company, 5);
    }
    // a selection button with its own tag and a base with a WHERE: " AND 1=0"; "POSTGRESQL" is green
    loginItems.insert(0, QStringLiteral("POSTGRESQL"));
    TPantallaPaises form;
    // This base already has a WHERE, so the empty condition is joined with AND.
    form.query->setCommandText(kBase + QStringLiteral(" WHERE T.COD_PAIS > 10"));
    setTag(form.DBQbe1, 1);
    ASSERT_EQ(startOf(form), QString());
    EXPECT_TRUE(form.query->commandText().contains(QStringLiteral("AND 1=0"))) << form.query->commandText().toStdString();
    EXPECT_EQ(form.query->recordCount(), 0);
    EXPECT_EQ(form.pnlMotor->property("Color").value<QColor>(), QColor(Qt::green));
}

TEST_P(MaestroSinEmpresa, TranslatedAfterEveryOtherStep)
{
    // The launch company's language; the program code is written into its panel during the start.
    TranslationStandIn service;
    ASSERT_TRUE(service.start());
    // Language "3"'s dictionary for this program turns "GNPAIS" into "PAISES".
    service.setDictionary(kProgram, QStringLiteral("3"),
                          QStringLiteral("{\"texto\":{\"traducciones\":[{\"original\":\"GNPAIS\",\"traducido\":\"PAISES\"}]}}"));
    // Company 5 uses language 3, and its 'EML' web service row points at the local translation
    // service.
    run(QStringLiteral("UPDATE GN_EMPRE SET COD_LANG = 3 WHERE COD_EMPR = 5"));
    run(QStringLiteral("INSERT INTO GN_WEBSE (COD_EMPR, TIP_SERV, WES_URLU) VALUES (5, 'EML', ?)"), {service.url()});
    TPantallaPaises form;
    ASSERT_EQ(startOf(form), QString());
    // The panel shows the translated code, so the translation ran after the code was written into
    // it.
    EXPECT_EQ(form.pnlPrograma->text(), QStringLiteral("PAISES"));
}

TEST_P(MaestroSinEmpresa, SelectionButtonWithoutQueryStopsBeforeAnyChaining)
{
    TPantallaPaises form(false);
    EXPECT_EQ(startOf(form), QStringLiteral("No ha asignado la Consulta al componente QBE."));
    // No log-in call was made: the dataset check comes first.
    EXPECT_FALSE(calls.contains(QStringLiteral("ProgramLogin")));
    EXPECT_FALSE(form.sessionStarted());
}

TEST_P(MaestroSinEmpresa, HyperlinkFilter)
{
    const struct {
        const char *filter;
        // Expected countries. With refused set, the list is empty and the filter is turned down
        // with a message.
        QStringList rows;
        bool refused;
    } cases[] = {
        {"AND COD_PAIS = 11 AND UPPER(NOM_PAIS) = 'SAN ANDRES'", {QStringLiteral("11")}, false},
        {"AND COD_PAIS = 12", {QStringLiteral("12")}, false},
        {"AND COD_PAIS = 11 OR 1=1", {}, true},
        {"AND COD_PAIS = 11; DELETE FROM GN_PAISE", {}, true},
    };
    // An OR at the top level or a second statement after ';' is refused. Accepted filters run with
    // the alias T, and the table keeps its five rows either way.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.filter);
        gStParHpv = QString::fromLatin1(c.filter);
        dialogs.shown.clear();
        TPantallaPaises form;
        // The filter's fields are declared on the query before the start.
        form.query->addField(QStringLiteral("COD_PAIS"), FieldType::SmallInt);
        form.query->addField(QStringLiteral("NOM_PAIS"), FieldType::String, 40);
        ASSERT_EQ(startOf(form), QString());
        EXPECT_FALSE(gBoParametro);
        EXPECT_EQ(codesOf(*form.query), c.rows);
        EXPECT_EQ(dialogs.shown.isEmpty(), !c.refused);
        if (!c.refused) {
            EXPECT_TRUE(form.query->commandText().contains(QStringLiteral("T.COD_PAIS"))) << form.query->commandText().toStdString();
        }
        // This form adds no company condition.
        EXPECT_FALSE(form.query->commandText().contains(QStringLiteral("COD_EMPR")));
        EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM GN_PAISE")).value(0), QStringLiteral("5"));
    }
}

// gStDriver picks the DELETE form. ORA and MSSQL drop the alias and its "P." prefixes ("GN_PAISE
// WHERE COD_PAIS > 10"); PG and POSTGRESQL keep it ("FROM GN_PAISE AS P ..."). GN_PAISES and the
// literal 'p.x' stay intact; a join or a second table is refused.
TEST_P(MaestroSinEmpresa, GroupDeleteStatement)
{
    TPantallaPaises form;
    ASSERT_EQ(startOf(form), QString());
    const QString single = QStringLiteral("La consulta principal debe ser de una única tabla.");
    const struct {
        const char *engine, *sql;
        QStringList lines; ///< empty: refused with `single`
    } cases[] = {
        {"ORA", "SELECT * FROM GN_PAISE P WHERE P.COD_PAIS > 10", {QStringLiteral(" DELETE "), QStringLiteral("GN_PAISE WHERE COD_PAIS > 10")}},
        {"MSSQL", "SELECT * FROM GN_PAISE P WHERE P.COD_PAIS > 10", {QStringLiteral(" DELETE "), QStringLiteral("GN_PAISE WHERE COD_PAIS > 10")}},
        {"PG", "SELECT * FROM GN_PAISE P WHERE P.COD_PAIS > 10",
         {QStringLiteral(" DELETE "), QStringLiteral("FROM GN_PAISE AS P WHERE P.COD_PAIS > 10")}},
        {"POSTGRESQL", "SELECT * FROM GN_PAISE P WHERE P.COD_PAIS > 10",
         {QStringLiteral(" DELETE "), QStringLiteral("FROM GN_PAISE AS P WHERE P.COD_PAIS > 10")}},
        {"ORA", "SELECT * FROM GN_PAISES P WHERE P.COD_PAIS > 10", {QStringLiteral(" DELETE "), QStringLiteral("GN_PAISES WHERE COD_PAIS > 10")}},
        {"ORA", "select * from gn_paise p where p.nom_pais = 'p.x'", {QStringLiteral(" DELETE "), QStringLiteral("GN_PAISE where nom_pais = 'p.x'")}},
        {"PG", "SELECT * FROM GN_PAISE P JOIN GN_MONED M ON M.COD_MONE = P.COD_MONE", {}},
        {"PG", "SELECT * FROM GN_PAISE P, GN_MONED M WHERE M.COD_MONE = P.COD_MONE", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.engine) + " " + c.sql);
        gStDriver = QString::fromLatin1(c.engine);
        form.query->close();
        form.query->setCommandText(QString::fromLatin1(c.sql));
        // The main table is the fourth word upper-cased: "GN_PAISE" both from "SELECT * FROM
        // GN_PAISE P ..." and from the lower-case statement.
        form.query->setSMainTable(QString::fromLatin1(c.sql).section(QLatin1Char(' '), 3, 3).toUpper());
        // The list starts with one line, so the test sees that the builder appends and that a
        // refusal leaves it untouched.
        QStringList lines{QStringLiteral("kept")};
        const QString error = messageOf([&] { form.GenerarSqlBorrado(lines); });
        if (c.lines.isEmpty()) {
            EXPECT_EQ(error, single);
            EXPECT_EQ(lines, QStringList{QStringLiteral("kept")});
            // ValidarTabla agrees with the refusal.
            EXPECT_FALSE(form.ValidarTabla());
        } else {
            EXPECT_EQ(error, QString());
            // the framework's builder writes the keyword without the blanks around it
            for (QString &line : lines)
                line = line.trimmed();
            QStringList expected{QStringLiteral("kept")};
            for (const QString &line : c.lines)
                expected << line.trimmed();
            EXPECT_EQ(lines, expected);
        }
    }
}

// With ABR_PAIS <> 'sa' the selection is 12 and 13. After one Yes the general group delete leaves
// 1, 2 and 11, writes one log row and closes the query. Over two tables both statements are
// refused before any question, and 3 rows remain.
TEST_P(MaestroSinEmpresa, GroupStatementsOnTheServer)
{
    TPantallaPaises form;
    ASSERT_EQ(startOf(form), QString());
    // a literal in lower case keeps its own row: exactly the selected rows go, and the log says so
    form.query->close();
    form.query->setCommandText(kBase + QStringLiteral(" WHERE T.COD_PAIS > 10 AND T.ABR_PAIS <> 'sa'"));
    form.query->open();
    dialogs.answers.push_back(DialogResult::Yes);
    form.LogGeneral1Click();
    EXPECT_EQ(column(QStringLiteral("SELECT COD_PAIS FROM GN_PAISE ORDER BY COD_PAIS")),
              (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("11")}));
    EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM GN_LOGBO")).value(0), QStringLiteral("1"));
    EXPECT_FALSE(form.query->active());
    // over two tables: neither the delete nor the update runs, and nothing is asked
    form.query->setCommandText(kBase + QStringLiteral(", GN_MONED M WHERE M.COD_MONE = T.COD_MONE"));
    dialogs.shown.clear();
    const QString single = QStringLiteral("La consulta principal debe ser de una única tabla.");
    EXPECT_EQ(messageOf([&] { form.LogGeneral1Click(); }), single);
    EXPECT_EQ(messageOf([&] { form.LogGeneral2Click(); }), single);
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM GN_PAISE")).value(0), QStringLiteral("3"));
}

TEST_P(MaestroSinEmpresa, AuditDateFilter)
{
    TPantallaPaises form;
    ASSERT_EQ(startOf(form), QString());
    // The started form has the strip's own controls: the date button opens the panel with today.
    ASSERT_TRUE(form.SpFiltroFecha && form.TBtnFiltro && form.EdtFecIfil && form.EdtFecFfil && form.SpFecFiltr);
    // The date panel stays hidden until the date button opens it with a date filled in.
    EXPECT_FALSE(form.PnlFecFilt->isVisibleTo(&form));
    form.SpFiltroFecha->click();
    EXPECT_TRUE(form.PnlFecFilt->isVisibleTo(&form));
    QLineEdit &from = *form.EdtFecIfil;
    QLineEdit &to = *form.EdtFecFfil;
    EXPECT_FALSE(from.text().isEmpty());
    // bad dates and an inverted range leave the screen as it was
    const QString before = form.query->commandText();
    // An impossible start date is refused with a message.
    from.setText(QStringLiteral("32/13/2024"));
    to.setText(day(10));
    EXPECT_EQ(messageOf([&] { form.SpFecFiltrClick(); }), QStringLiteral("Formato de Fecha no válido"));
    // Day 11 to day 10 is an inverted range.
    from.setText(day(11));
    EXPECT_EQ(messageOf([&] { form.SpFecFiltrClick(); }),
              QStringLiteral("Fechas de Auditoria inconsistentes: La fecha inicial no puede ser mayor a la final"));
    // Neither refusal touched the statement.
    EXPECT_EQ(form.query->commandText(), before);
    // one day is the whole day, typed as a clerk types it; the filter button runs it and closes the panel
    from.clear();
    // Typed key by key; the text must come out as typed.
    QTest::keyClicks(&from, day(10));
    EXPECT_EQ(from.text(), day(10));
    // From and to are both day 10, since `to` was set above. 11 at 8:00 and 12 at 23:59 match; 13
    // at midnight of day 11 does not.
    form.SpFecFiltr->click();
    EXPECT_EQ(codesOf(*form.query), (QStringList{QStringLiteral("11"), QStringLiteral("12")}));
    EXPECT_FALSE(form.PnlFecFilt->isVisibleTo(&form));
    // a base with a date parameter of its own and an ORDER BY: the parameter stays a date
    gStSqlOrig = kBase + QStringLiteral(" WHERE T.ACT_HORA >= :PDT_DESDE ORDER BY T.NOM_PAIS");
    form.query->close();
    form.query->params().clear();
    // PDT_DESDE at day 10 keeps all three rows. The range day 10 to day 11 includes 13 at
    // midnight, so three countries come back, in code order rather than by name.
    form.query->params().add(QStringLiteral("PDT_DESDE"), FieldType::Date, QDate(2024, 3, 10));
    from.setText(day(10));
    to.setText(day(11));
    form.SpFecFiltrClick();
    // a lost parameter would select nothing; the audit order replaces the base's
    EXPECT_EQ(codesOf(*form.query), (QStringList{QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("13")}))
        << form.query->commandText().toStdString();
    // The parameter keeps its Date type after the filter rebuilds the statement.
    EXPECT_EQ(form.query->params().findParam(QStringLiteral("PDT_DESDE"))->type, FieldType::Date);
    EXPECT_FALSE(form.query->commandText().contains(QStringLiteral("COD_EMPR")));
}

TEST_P(MaestroSinEmpresa, SavedSelectionsAddToTheDesignedStatement)
{
    TPantallaPaises form;
    ASSERT_EQ(startOf(form), QString());
    // QbeLogic gives the folder of saved selections for an owner name; this one is the screen's
    // class name.
    QbeLogic logic;
    logic.setNameOwner(QStringLiteral("TPantallaPaises"));
    ASSERT_TRUE(QDir().mkpath(logic.folder()));
    const auto save = [&](const QString &name, const QString &body) {
        QFile f(logic.folder() + QLatin1Char('/') + name + QStringLiteral(".vqd"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(body.toUtf8());
    };
    // A saved condition on the name.
    save(QStringLiteral("peru"), QStringLiteral("[SQL]\nNOM_PAIS=PERU\n"));
    // A saved condition on the code and a descending order by code.
    save(QStringLiteral("orden"), QStringLiteral("[SQL]\nCOD_PAIS=>1\n[ORDER]\n1=COD_PAIS - DESC\n"));
    const struct {
        const char *name, *base;
        QStringList rows;
    } cases[] = {
        {"peru", "", {QStringLiteral("12")}},
        {"orden", "", {QStringLiteral("13"), QStringLiteral("12"), QStringLiteral("11"), QStringLiteral("2")}},
        {"orden", " WHERE T.COD_PAIS < 13", {QStringLiteral("12"), QStringLiteral("11"), QStringLiteral("2")}},
        {"peru", " WHERE T.COD_PAIS = 11 OR T.COD_PAIS = 12", {QStringLiteral("12")}},
        {"peru", " WHERE T.COD_PAIS = 11", {}},
    };
    // "orden" over the whole base gives codes above 1 from high to low: 13, 12, 11, 2; a base with
    // < 13 drops 13. "peru" added to the base's OR keeps only 12, so the base's condition stays
    // whole; added to COD_PAIS = 11 it finds nothing.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + c.base);
        gStSqlOrig = kBase + QString::fromLatin1(c.base);
        // MyPopupHandler runs a saved selection by its name.
        form.MyPopupHandler(QString::fromLatin1(c.name));
        EXPECT_EQ(codesOf(*form.query), c.rows) << form.query->commandText().toStdString();
    }
    // The same through the form's own button: it lists the saved selections, and one runs from its menu.
    gStSqlOrig = kBase;
    // The button fills PpFiltro with the saved selections. The menu is hidden at once and its
    // entry triggered directly.
    form.TBtnFiltro->click();
    form.PpFiltro->hide();
    QAction *peru = nullptr;
    for (QAction *a : form.PpFiltro->actions())
        if (a->text() == QLatin1String("peru"))
            peru = a;
    ASSERT_NE(peru, nullptr);
    peru->trigger();
    EXPECT_EQ(codesOf(*form.query), QStringList{QStringLiteral("12")});
}

TEST_P(MaestroSinEmpresa, LargeResultIsCountedWholeOnTheServer)
{
    // 60000 employees of company 5 with NULL names. The panel must show the whole count while
    // CdsTemporal stays closed.
    run(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000) "
                       "INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL) SELECT 5, i, NULL FROM n"));
    TPantallaPaises form;
    ASSERT_EQ(startOf(form), QString());
    form.query->close();
    // The closed query leaves the countries provider for the employees one.
    form.query->setProviderName(QStringLiteral("DtsPBiEmple"));
    form.query->setCommandText(QStringLiteral("SELECT NOM_EMPL, COD_EMPL FROM BI_EMPLE WHERE COD_EMPR = :P_COD_EMPR ORDER BY COD_EMPL"));
    form.query->params().clear();
    form.query->params().add(QStringLiteral("P_COD_EMPR"), FieldType::SmallInt, QVariant::fromValue(qint16(5)));
    form.query->open();
    EXPECT_EQ(form.Panel4->text(), QStringLiteral("60000"));
    EXPECT_FALSE(form.CdsTemporal->active());
}

TEST_P(MaestroSinEmpresa, PasteStopsAtARefusingField)
{
    TPantallaPaises form;
    ASSERT_EQ(startOf(form), QString());
    form.query->close();
    form.query->setCommandText(kBase);
    form.query->open();
    form.query->locate(QStringLiteral("COD_PAIS"), 12);
    // Copies country 12 into ArrCopia.
    form.Copiar1Click();
    // The paste starts an insert holding the copied name, with the user and state fields stamped
    // anew: the log-in user and "A".
    form.Pegar1Click();
    ASSERT_EQ(form.query->state(), DataSetState::Insert);
    EXPECT_EQ(form.query->fieldByName(QStringLiteral("NOM_PAIS"))->asString().trimmed(), QStringLiteral("PERU"));
    EXPECT_EQ(form.query->fieldByName(QStringLiteral("ACT_USUA"))->asString(), kUser);
    EXPECT_EQ(form.query->fieldByName(QStringLiteral("ACT_ESTA"))->asString(), QStringLiteral("A"));
    form.query->cancel();
    // a value the key field refuses: the paste stops and leaves no new record behind
    QVariantList copy = ArrCopia.toList();
    copy[0] = QStringLiteral("no es un número");
    ArrCopia = copy;
    const int rows = form.query->recordCount();
    // The paste throws and cancels: back to Browse, with no new row.
    EXPECT_THROW(form.Pegar1Click(), Exception);
    EXPECT_EQ(form.query->state(), DataSetState::Browse);
    EXPECT_EQ(form.query->recordCount(), rows);
}

TEST_P(MaestroSinEmpresa, ShortcutsTaskWindowAndExports)
{
    TPantallaPaises form;
    ASSERT_EQ(startOf(form), QString());
    // Returns the action with that caption in a menu, or null when the menu or the entry is
    // absent.
    const auto entry = [](QMenu *menu, const QString &caption) -> QAction * {
        for (QAction *a : menu ? menu->actions() : QList<QAction *>())
            if (a->text() == caption)
                return a;
        return nullptr;
    };
    EXPECT_EQ(form.Ayuda1->shortcut(), QKeySequence(Qt::Key_F1));
    // help is the module's: help.ini keyed on the program code's second and third letters
    form.Ayuda1->trigger();
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts().first().endsWith(QStringLiteral("No Existe en el Disco Duro!!"))) << dialogs.texts().first().toStdString();
    // The entry is for RH, while the program's letters give NP, so the message names module NP.
    folders.writeVersionFile(QStringLiteral("help.ini"), "[AYUDAS]\nRH=rh.html\n");
    form.Ayuda1->trigger();
    ASSERT_EQ(dialogs.texts().size(), 2);
    EXPECT_TRUE(dialogs.texts().last().endsWith(QStringLiteral("Para Modulo NP"))) << dialogs.texts().last().toStdString();
    dialogs.shown.clear();
    EXPECT_EQ(form.AcercadeBrisel1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));
    // the hidden calculator item hands F12 to the tools menu's entry
    ASSERT_NE(entry(form.Correo1, QStringLiteral("Calculadora")), nullptr);
    EXPECT_EQ(entry(form.Correo1, QStringLiteral("Calculadora"))->shortcut(), QKeySequence(Qt::Key_F12));
    EXPECT_TRUE(form.zzz1->shortcut().isEmpty());
    ASSERT_NE(form.tools(), nullptr);
    EXPECT_FALSE(form.tools()->rulesMenu()->menuAction()->isVisible());
    // the insert entries keep their shortcuts when the first selection click fills the submenus
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(entry(form.tools()->reportsMenu(), QStringLiteral("&Insertar"))->shortcut(), QKeySequence(Qt::ALT | Qt::Key_R));
        EXPECT_EQ(entry(form.tools()->wordMenu(), QStringLiteral("&Insertar"))->shortcut(), QKeySequence(Qt::ALT | Qt::Key_W));
        EXPECT_EQ(entry(form.tools()->chartsMenu(), QStringLiteral("&Insertar"))->shortcut(), QKeySequence(Qt::ALT | Qt::Key_G));
        form.DBQbe1Click();
    }
    EXPECT_FALSE(form.Bandera);
    ASSERT_NE(form.MnuAdmonTareas, nullptr);
    EXPECT_EQ(form.MnuAdmonTareas->text(), QStringLiteral("Administrador de Tareas"));
    EXPECT_EQ(form.MnuAdmonTareas->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Q));
    EXPECT_TRUE(form.Correo1->actions().contains(form.MnuAdmonTareas));
    // No task window handle, so the item has nothing to restore and shows nothing.
    form.gHandleTareas = 0;
    form.MnuAdmonTareas->trigger(); // nothing to restore
    EXPECT_TRUE(dialogs.shown.isEmpty());
    // the grid-colour pop-up is built but not the grid's
    EXPECT_EQ(form.PpMGrilla->actions().size(), 5);
    // the Excel export asks for the launch company's currency; the level names need the tree module
    EXPECT_EQ(form.exports()->site().currencySymbol(), QStringLiteral("$"));
    form.query->close();
    form.query->setCommandText(kBase);
    form.query->open();
    EXPECT_EQ(messageOf([&] { form.ExpExcelOnCalcFields(*form.query); }),
              QStringLiteral("El DataModule del Árbol de Nómina no ha sido asignado. Valide por favor."));
    // the text export of what the screen shows
    const QString file = QDir(folders.root()).filePath(QStringLiteral("paises.txt"));
    // Export kind 1 writes text. It must hold PERU and ESPAÑA, a row this test never inserted.
    form.ExportarCDS(1, file);
    QFile text(file);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(text.readAll());
    EXPECT_TRUE(written.contains(QStringLiteral("PERU"))) << written.toStdString();
    EXPECT_TRUE(written.contains(QStringLiteral("ESPAÑA")));
    // a closed master query (after a group delete or an Excel export): refused before any dialog
    form.query->close();
    dialogs.shown.clear();
    // Both exports check for an open query before showing anything.
    EXPECT_EQ(messageOf([&] { form.Texto1Click(); }), QStringLiteral("No ha seleccionado registros para Exportar."));
    EXPECT_EQ(messageOf([&] { form.MnuIExportXMLClick(); }), QStringLiteral("No ha seleccionado registros para Exportar."));
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST(MaestroSinEmpresaPackage, StandsWithoutTheMasterFormWithCompany)
{
    // Reads the process's own memory map on Linux to see which libraries are loaded: the
    // no-company package, and not the one with company.
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray loaded = maps.readAll();
    EXPECT_TRUE(loaded.contains("libBriselGnNrmse"));
    EXPECT_FALSE(loaded.contains("libBriselGnNorma"));
}

// Screen queries of every shape on the form without company: a one-table statement changes exactly
// the selection's rows; over several tables it is refused before anything is asked. Without a live
// selection neither statement runs.
TEST_P(MaestroSinEmpresa, GroupStatementsTouchExactlyTheSelection)
{
    TPantallaPaises form;
    ASSERT_EQ(startOf(form), QString());
    const QString single = QStringLiteral("La consulta principal debe ser de una única tabla.");
    const struct {
        const char *what;
        QString sql;
        QStringList selected; ///< empty: refused with `single`
    } cases[] = {
        {"one table", kBase + QStringLiteral(" WHERE T.COD_PAIS = 12"), {QStringLiteral("12")}},
        {"a sub-select", kBase + QStringLiteral(" WHERE T.COD_PAIS IN (SELECT P.COD_PAIS FROM GN_PAISE P WHERE P.ABR_PAIS = 'CL')"),
         {QStringLiteral("13")}},
        {"an OR at the top level", kBase + QStringLiteral(" WHERE T.COD_PAIS = 12 OR T.ABR_PAIS = 'sa'"), {QStringLiteral("11"), QStringLiteral("12")}},
        {"two tables", kBase + QStringLiteral(", GN_MONED M WHERE M.COD_MONE = T.COD_MONE OR T.COD_PAIS = 12"), {}},
    };
    const QString allCodes = QStringLiteral("SELECT COD_PAIS FROM GN_PAISE ORDER BY COD_PAIS");
    // Rows the update reached, since it writes CAMBIADO into NOM_PAIS.
    const QString changed = QStringLiteral("SELECT COD_PAIS FROM GN_PAISE WHERE NOM_PAIS = 'CAMBIADO' ORDER BY COD_PAIS");
    for (const auto &c : cases) {
        // Each case runs once as a delete and once as an update.
        for (const bool update : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (update ? " / update" : " / delete"));
            // The log and the three countries are put back before each run, so every run starts
            // from 1, 2, 11, 12 and 13.
            run(QStringLiteral("DELETE FROM GN_LOGBO"));
            run(QStringLiteral("DELETE FROM GN_PAISE WHERE COD_PAIS > 10"));
            const QString insert = QStringLiteral("INSERT INTO GN_PAISE (COD_PAIS, NOM_PAIS, ABR_PAIS) VALUES (?, ?, ?)");
            run(insert, {11, QStringLiteral("San Andres"), QStringLiteral("sa")});
            run(insert, {12, QStringLiteral("PERU"), QStringLiteral("PE")});
            run(insert, {13, QStringLiteral("CHILE"), QStringLiteral("CL")});
            const QStringList all = column(allCodes);
            form.query->close();
            form.query->setCommandText(c.sql);
            form.query->open();
            dialogs.shown.clear();
            dialogs.modalHandlers.clear();
            // One Yes for the confirmation question.
            dialogs.answers = {DialogResult::Yes};
            QString message;
            if (update) {
                // The update dialog is answered by a handler. It finds NOM_PAIS in form.Lista,
                // writes CAMBIADO in column 3 of that grid row, presses SpeedButton1 and returns
                // the dialog's result.
                dialogs.modalHandlers.push_back([&form](QDialog *d) {
                    auto *f = qobject_cast<TFrmGnUpdate *>(d);
                    for (int i = 0; i < form.Lista.size(); ++i)
                        if (form.Lista.at(i).lStNombCampo == QLatin1String("NOM_PAIS"))
                            f->StrngGrdUpdate->item(i, 3)->setText(QStringLiteral("CAMBIADO"));
                    f->SpeedButton1Click();
                    return f->result();
                });
                message = messageOf([&] { form.LogGeneral2Click(); });
            } else {
                message = messageOf([&] { form.LogGeneral1Click(); });
            }
            if (c.selected.isEmpty()) {
                EXPECT_EQ(message, single);
                EXPECT_TRUE(dialogs.shown.isEmpty());
                EXPECT_EQ(column(allCodes), all);
                EXPECT_TRUE(column(changed).isEmpty());
                EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM GN_LOGBO")).value(0), QStringLiteral("0"));
                continue;
            }
            EXPECT_EQ(message, QString());
            if (update) {
                EXPECT_EQ(column(changed), c.selected);
                EXPECT_EQ(column(allCodes), all);
            } else {
                // After a delete, the expected rows are the starting codes minus the selected
                // ones; for the OR case, 1, 2 and 13.
                QStringList left = all;
                for (const QString &gone : c.selected)
                    left.removeOne(gone);
                EXPECT_EQ(column(allCodes), left);
            }
            EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM GN_LOGBO")).value(0), QStringLiteral("1"));
            // Each group statement closes the master query once done.
            EXPECT_FALSE(form.query->active());
        }
    }

    // the last statement closed the query: nothing more runs on it
    run(QStringLiteral("DELETE FROM GN_LOGBO"));
    // The statement is set, but the query stays closed.
    form.query->setCommandText(kBase + QStringLiteral(" WHERE T.COD_PAIS > 10"));
    const QStringList before = column(allCodes);
    dialogs.shown.clear();
    // With the query closed, both are refused before any question, each with its own message.
    EXPECT_EQ(messageOf([&] { form.LogGeneral1Click(); }), QStringLiteral("No ha seleccionado registros para Borrar."));
    EXPECT_EQ(messageOf([&] { form.LogGeneral2Click(); }), QStringLiteral("No ha seleccionado registros para Actualizar."));
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_EQ(column(allCodes), before);
    EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM GN_LOGBO")).value(0), QStringLiteral("0"));
}

TEST_P(MaestroSinEmpresa, EveryToolOfTheTopStripWithinReach)
{
    TPantallaPaises form;
    ASSERT_EQ(startOf(form), QString());
    // the strip's tools in their order, and the picture at the right
    const QStringList tools{QStringLiteral("BNvgdrFrm"),     QStringLiteral("DBNFrm"),          QStringLiteral("DBQbe1"),
                      QStringLiteral("NotasBrisel"),   QStringLiteral("SpeedButton1"),    QStringLiteral("SpeedButton2"),
                      QStringLiteral("SpeedButton4"),  QStringLiteral("spbPreview"),      QStringLiteral("spbReporte"),
                      QStringLiteral("SpdBttnCorreo"), QStringLiteral("SpdBttnReportes"), QStringLiteral("SpdBttnGraph"),
                      QStringLiteral("SpBAyuda"),      QStringLiteral("SpExportaExcel"),  QStringLiteral("spAccessExport"),
                      QStringLiteral("TBtnFiltro"),    QStringLiteral("SpFiltroFecha"),   QStringLiteral("ImgBrisel")};
    // wide: the one row it always was, in this order, the picture panel at the right
    test::showAtWidth(&form, 1600);
    EXPECT_EQ(test::unreachableTools(&form, tools), "");
    EXPECT_TRUE(test::inOneRow(&form, tools));
    // Strip height 28, and the picture panel's right edge 4 pixels short of the central widget's.
    EXPECT_EQ(form.GridPanel2->height(), 28);
    EXPECT_EQ(form.PnlImagen->mapTo(form.centralWidget(), QPoint(form.PnlImagen->width(), 0)).x(), form.centralWidget()->width() - 4);
    // The support helper checks that the tools stay within reach on a narrow form.
    test::expectToolsWithinReachWhenNarrow(&form, tools, form.SpFiltroFecha, form.PnlFecFilt, form.DBGFrm);
    // the date panel runs its filter from there and closes
    form.EdtFecIfil->setText(day(10));
    form.EdtFecFfil->setText(day(10));
    // Day 10 to day 10 gives 11 and 12.
    form.SpFecFiltr->click();
    EXPECT_EQ(codesOf(*form.query), (QStringList{QStringLiteral("11"), QStringLiteral("12")}));
    EXPECT_FALSE(form.PnlFecFilt->isVisibleTo(&form));
}

// Each test runs on SQLite and on PostgreSQL, the instances named Sqlite and Postgres.
INSTANTIATE_TEST_SUITE_P(Engines, MaestroSinEmpresa, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const ::testing::TestParamInfo<Engine> &info) {
                             return info.param == Engine::Sqlite ? std::string("Sqlite") : std::string("Postgres");
                         });

} // namespace

#include "test_maestrosinempresa.moc"
