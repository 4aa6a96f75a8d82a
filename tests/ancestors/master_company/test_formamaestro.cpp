// The master form's session start against the stand-in server, with a script in front of it that
// changes what the log-in answers: protocol and identity, status and error text with the launch
// hand-off, the result's optional items, the engine caption, the user-type letter, the user check,
// users without companies; then the start on both engines (companies, notes, one session per
// instance, the session's end at close) and the exceptions of a button handler.
#include "ancestors/framework/session/LaunchValues.h"
#include "ancestors/master_company/FormaMaestro.h"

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
#include "platform/core/ProductFolders.h"
#include "platform/core/RegistryStore.h"
#include "platform/core/Session.h"
#include "platform/data/Field.h"
#include "support/AncestorServerTest.h"
#include "support/StartRefusalCheck.h"
#include "support/Support.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QSqlQuery>
#include <QToolButton>
#include <QUuid>
#include <gtest/gtest.h>
#include <optional>

using namespace brisel;
using brisel::server::Engine;
using brisel::server::ServerDatabase;

namespace {

// The DCOM identity of the server. The other protocols use kGuidNet. SetUp registers both under
// one factory, so a test learns which identity the connection took only by reading serverGUID
// back.
const QUuid kGuid{0x5d0c1a77, 0x2b3e, 0x4c51, 0x9a, 0x10, 0x6e, 0x33, 0x21, 0x7f, 0x44, 0x01};
const QUuid kGuidNet{0x5d0c1a77, 0x2b3e, 0x4c51, 0x9a, 0x10, 0x6e, 0x33, 0x21, 0x7f, 0x44, 0x02};
// SetUp creates this user with this password and companies 1, 2 and 3, which are the companies the
// combo later lists.
const QString kUser = QStringLiteral("PRUEBA");
const QString kPassword = QStringLiteral("clave de prueba");
const QString kProgram = QStringLiteral("GNPRUE");

// What the script changes in the log-in's answer.
struct LoginScript {
    // When set, replaces the status ProgramLogin returns. The server's own answer is still fetched
    // unless synthetic is on.
    std::optional<int> status;
    // When set, overwrites the log-in's error text in args[2]. An empty string set here still
    // replaces what the server wrote.
    std::optional<QString> error;
    // Keyed by index into the log-in result array, overwriting that entry and growing the array
    // when it is too short. For example, key 16 on a 16-entry array resizes it to 17.
    QMap<int, QVariant> items;
    // The cut runs after items are written. Bound -1 leaves an empty array, and bound 13 drops any
    // items written at 14 or 15.
    int upperBound = -2; ///< -2: as the server sends it; else the array is cut to this bound
    bool synthetic = false; ///< answer without asking the server (no session behind it)
    // Makes ActualizarSalidas throw, so a test can close a form whose server no longer answers.
    bool closeFails = false;
};

// Every ScriptedServer the factory builds appends to the one Record by reference, so tests clear
// calls before the part they check.
struct Record {
    QStringList calls;
};

// The stand-in server with the script in front of its log-in and a record of every method called.
class ScriptedServer : public AppServer {
public:
    // The script is copied when the server is built, so a test must change the fixture's script
    // before the form builds its connection. The record is held by reference and must outlive the
    // server.
    ScriptedServer(AppServerPtr inner, const LoginScript &script, Record &record) : m_inner(std::move(inner)), m_script(script), m_record(record) {}
    // Provider calls are logged as "kind|provider" and forwarded unchanged. Tests compare the
    // record with an empty list to prove that no control reached the server.
    Packet fetch(const QString &p, const QString &c, const Params &params) override
    {
        m_record.calls << QStringLiteral("fetch|") + p;
        return m_inner->fetch(p, c, params);
    }
    ApplyResult apply(const QString &p, const QString &c, const Delta &d, int m) override
    {
        m_record.calls << QStringLiteral("apply|") + p;
        return m_inner->apply(p, c, d, m);
    }
    qint64 execute(const QString &p, const QString &c, const Params &params) override
    {
        m_record.calls << QStringLiteral("execute|") + p;
        return m_inner->execute(p, c, params);
    }
    // Logs the method name. For Set_Appserver it also appends each argument, so a DCOM-free start
    // shows up as "Set_Appserver|HTTP|(embedded)".
    QVariant call(const QString &method, QVariantList &args) override
    {
        QStringList line{method};
        if (method == QLatin1String("Set_Appserver"))
            for (const QVariant &a : args)
                line << a.toString();
        m_record.calls << line.join(QLatin1Char('|'));
        // Throws before the inner server is reached, so the close still counts as a call and no
        // session end is written.
        if (method == QLatin1String("ActualizarSalidas") && m_script.closeFails)
            throw Exception(QStringLiteral("El servidor de aplicaciones no responde."));
        // Only ProgramLogin is rewritten. Every other method goes to the embedded server as asked.
        if (method != QLatin1String("ProgramLogin"))
            return m_inner->call(method, args);
        QVariant status;
        // Answers without the inner server, so no session row exists. The result has 16 entries,
        // with engine "PG" at item 0 and false at item 6, plus an empty error and status 0.
        if (m_script.synthetic) {
            QVariantList result(16);
            result[0] = QStringLiteral("PG");
            result[6] = false;
            args[1] = result;
            args[2] = QString();
            status = 0;
        } else {
            status = m_inner->call(method, args);
        }
        // The answer the server wrote into args[1] is read back after the call, so the script
        // edits the real result.
        QVariantList result = args.value(1).toList();
        for (auto it = m_script.items.cbegin(); it != m_script.items.cend(); ++it) {
            if (result.size() <= it.key())
                result.resize(it.key() + 1);
            result[it.key()] = it.value();
        }
        if (m_script.upperBound >= -1)
            result.resize(m_script.upperBound + 1);
        args[1] = result;
        // Only replaces the error text when the script holds one. Otherwise the server's own text
        // passes through.
        if (m_script.error)
            args[2] = *m_script.error;
        // A scripted status wins over the one the server returned.
        return m_script.status ? QVariant(*m_script.status) : status;
    }

private:
    AppServerPtr m_inner;
    LoginScript m_script;
    Record &m_record;
};

// A screen derived from the master form, as a module program writes one.
class TPantallaPrueba : public TfrmFormaMaestro {
    Q_OBJECT
public:
    // Builds a derived screen the way a module program would. The query is parented to the form,
    // runs through DCOMCnction on provider DtsPBiEmple, and is bound to dtsFrm and DBQbe1, so the
    // master's grid and search act on it.
    explicit TPantallaPrueba(QWidget *parent = nullptr) : TfrmFormaMaestro(parent), query(new SClientDataSet(this)), action(new QToolButton(contentArea()))
    {
        NotasBrisel->setTituloForma(QStringLiteral("Pantalla de prueba"));
        query->setObjectName(QStringLiteral("CdsPrueba"));
        query->setRemoteServer(DCOMCnction);
        query->setProviderName(QStringLiteral("DtsPBiEmple"));
        query->setSMainTable(QStringLiteral("BI_EMPLE"));
        query->setCommandText(QStringLiteral("SELECT COD_EMPR, COD_EMPL, NOM_EMPL FROM BI_EMPLE"));
        // Counts opens from the derived side, so a test can see this handler still runs once the
        // master hooks its own after-open.
        query->afterOpen().set([this](DataSet &) { ++derivedAfterOpen; }, this);
        dtsFrm->setDataSet(query);
        DBQbe1->setDataset(query);
        action->setObjectName(QStringLiteral("BtnAccion"));
        // guardedSlot routes anything onAction throws to the error library. The handler-exception
        // test drives that by swapping onAction and clicking.
        connect(action, &QToolButton::clicked, this, guardedSlot([this] { onAction(); }));
    }
    ~TPantallaPrueba() override
    {
        if (pO.isOwnedBy(this))
            pO.clear();
    }
    // Give tests read access to the user-type letter and the log-in status the start stored.
    QString userTypeOf() const { return gStTipoUsuario; }
    int status() const { return loginStatus(); }

    SClientDataSet *query;
    QToolButton *action;
    std::function<void()> onAction;
    // Raised by the derived after-open handler on every open of query.
    int derivedAfterOpen = 0;
};

// The lib folder beside the test binary, passed to setLibraryFolder so the error library and the
// parameters library are loaded from there. cleanPath folds the "..".
QString siblingsFolder()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib"));
}

class MasterFormTest : public test::AncestorServerTest {
protected:
    void SetUp() override
    {
        BRISEL_OPEN_ANCESTOR_SERVER(QStringLiteral("norma_"));
        // Companies 1, 2 and 3 are the ones the start lists in cmbEmpresa, by code.
        createUser(kUser, QStringLiteral("USUARIO DE PRUEBA"), kPassword, {1, 2, 3});
        // The quotes and comma check that the combo shows company 2's name exactly as stored.
        run(QStringLiteral("UPDATE GN_EMPRE SET NOM_EMPR = ? WHERE COD_EMPR = 2"), {QStringLiteral("PRUEBAS, \"LA 2\" LTDA.")});
        // Two employees in company 1 and one in company 2. A search with no criterion returns 2
        // rows under rights "1C…" and 1 row under "2C…".
        run(QStringLiteral("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL) VALUES (1, 1, 'UNO'), (1, 2, 'DOS'), (2, 3, 'TRES')"));

        // A fresh ScriptedServer wraps a new EmbeddedServer on db at each construction, copying
        // whatever the script holds at that moment.
        const auto factory = [this]() -> AppServerPtr {
            return std::make_shared<ScriptedServer>(std::make_shared<server::EmbeddedServer>(db), script, record);
        };
        // The same factory sits behind both identities, so every protocol path reaches the
        // scripted log-in.
        registerServer(kGuid, QStringLiteral("Prueba.Servidor"), factory);
        registerServer(kGuidNet, QStringLiteral("Prueba.ServidorNet"), factory);
        catchEnds();
        // Launch globals are process-wide, so each test starts from this known set.
        SetUpLaunchValues();
    }

    // Resets every launch global the start reads. The refusal test calls it per case so one case's
    // changes do not carry into the next.
    void SetUpLaunchValues()
    {
        gStParUsu = kUser;
        gStParPas = kPassword;
        // Company "1" with user type "C" at position 2, the same shape as "4ASSSSSSSSS" in the
        // rights test.
        gStParEmp = QStringLiteral("1CSSSSSSSSS");
        // Sent as the second Set_Appserver argument on non-DCOM protocols, and kept as the
        // computer name under DCOM.
        gStParSrv = QStringLiteral("(embedded)");
        gStParHpv.clear();
        gStAliasCnx = QStringLiteral("BRISEL");
        gStProtocolo = QStringLiteral("DCOM");
        gStServerGUID = kGuid.toString();
        gStServerName = QStringLiteral("Prueba.Servidor");
        gStServerGUIDNet = kGuidNet.toString();
        gStServerNameNet = QStringLiteral("Prueba.ServidorNet");
        // Reaches the connection only on non-DCOM protocols. Under DCOM the token stays empty.
        gStPublicKeyToken = QStringLiteral("b77a5c561934e089");
        gStNombProg = kProgram;
        gSmPosTipUs = 0;
        gBoUsuaAudi = false;
    }

    void TearDown() override
    {
        closeServer();
    }

    // Runs the start and gives back the message it stopped with (empty when it went through).
    QString startOf(TfrmFormaMaestro &form)
    {
        // FormCreate runs the start without showing the form. Abort, and any Exception with an
        // empty message, both map to "(abort)", so tests compare one string whatever way the start
        // stopped.
        try {
            form.FormCreate();
            return {};
        } catch (const Abort &) {
            return QStringLiteral("(abort)");
        } catch (const Exception &e) {
            return e.message().isEmpty() ? QStringLiteral("(abort)") : e.message();
        }
    }

    // ProgramLogin lines carry no arguments, so an exact match counts every log-in attempt.
    int logins() const { return int(record.calls.count(QStringLiteral("ProgramLogin"))); }

    // Reads a single number on its own session-enabled connection. It returns -1 when the
    // statement yields no row.
    int count(const QString &sql)
    {
        QSqlDatabase c = db->openConnectionWithSessions();
        int n = -1;
        {
            // The inner scope destroys the query before closeConnection, since Qt warns when a
            // connection is removed while a query still uses it.
            QSqlQuery q(c);
            server::runStatement(q, sql);
            if (q.next())
                n = q.value(0).toInt();
        }
        ServerDatabase::closeConnection(c);
        return n;
    }

    // Read by the factory each time a server is built, and reset by tests between cases.
    LoginScript script;
    Record record;
};

// The engine-parameterised suite. The two instantiations at the end run every TEST_P on SQLite and
// PostgreSQL.
class MasterForm : public MasterFormTest {};

// DCOM takes kGuid and the server name as computer name without Set_Appserver. An empty protocol
// or HTTP calls Set_Appserver with protocol and server and takes kGuidNet and the public key
// token.
TEST_P(MasterForm, ProtocolChoosesTheIdentity)
{
    const struct {
        const char *protocol;
        bool setAppserver;
    } cases[] = {{"DCOM", false}, {"", true}, {"HTTP", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.protocol);
        // Cleared per case so the Set_Appserver check sees only this case's start.
        record.calls.clear();
        gStProtocolo = QString::fromLatin1(c.protocol);
        TPantallaPrueba form;
        ASSERT_EQ(startOf(form), QString());
        EXPECT_EQ(record.calls.contains(QStringLiteral("Set_Appserver|%1|(embedded)").arg(gStProtocolo)), c.setAppserver);
        EXPECT_EQ(QUuid::fromString(form.DCOMCnction->serverGUID()), c.setAppserver ? kGuidNet : kGuid);
        EXPECT_EQ(form.DCOMCnction->computerName(), c.setAppserver ? QString() : gStParSrv);
        EXPECT_EQ(form.DCOMCnction->PublicKeyToken(), c.setAppserver ? gStPublicKeyToken : QString());
        EXPECT_TRUE(form.sessionStarted());
    }
}

// Statuses 1 and 3 stop with the error text appended to "Error al iniciar sesión: ". Status 0
// passes even with a blank or space-only text. Status 2 passes only when a launch token exists in
// the registry, the library file, or both, and otherwise stops with the hand-off text, whatever
// error text came with it.
TEST_P(MasterForm, StatusErrorAndTheLaunchHandOff)
{
    enum Token { None, Registry, Library, Both };
    const struct {
        int status;
        const char *error;
        Token token;
        QString stop;
    } cases[] = {
        {1, "x", None, QStringLiteral("Error al iniciar sesión: x")},
        {0, "", None, {}},
        {0, "   ", None, {}},
        {3, "boom", None, QStringLiteral("Error al iniciar sesión: boom")},
        {2, "", None, session::handOffMissingText()},
        {2, "", Registry, {}},
        {2, "", Library, {}},
        {2, "", Both, {}},
        {2, "aviso", None, session::handOffMissingText()},
    };
    // The parameters library of the suite keeps its token in the user's runtime folder.
    QTemporaryDir runtime;
    // Saved and pointed at a temporary folder, so the token file never touches the real runtime
    // folder. The old value is restored after the loop.
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    setLibraryFolder(siblingsFolder());
    // The file the parameters library keeps its token in, under the redirected runtime folder.
    const QString tokenFile = runtime.filePath(QStringLiteral("brisel/launch-token"));
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.status << " '" << c.error << "' token " << c.token);
        script.status = c.status;
        script.error = QString::fromLatin1(c.error);
        // Writes the registry token that the check below expects the start to consume.
        if (c.token == Registry || c.token == Both)
            RegistryStore::currentUser().writeString(QStringLiteral("RuZudOdudAdi"), QStringLiteral("CusVerK"), QStringLiteral("tok-1"));
        if (c.token == Library || c.token == Both) {
            QDir().mkpath(QFileInfo(tokenFile).absolutePath());
            QFile f(tokenFile);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("tok-2");
        }
        TPantallaPrueba form;
        EXPECT_EQ(startOf(form), c.stop);
        EXPECT_EQ(form.sessionStarted(), c.stop.isEmpty());
        // Statuses 1 and 3 stop before the hand-off, so only the other cases are expected to empty
        // both sources. In the Both case, for example, the file and the registry value are gone
        // together.
        if (c.status != 1 && c.status != 3) {
            // both sources are consumed whatever the other held
            EXPECT_FALSE(QFile::exists(tokenFile));
            EXPECT_EQ(RegistryStore::currentUser().readString(QStringLiteral("RuZudOdudAdi"), QStringLiteral("CusVerK")).value_or(QString()),
                      QString());
        }
        // Removed here too so a stopped case cannot leave a token for the next.
        QFile::remove(tokenFile);
    }
    if (oldRuntime.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", oldRuntime);
}

// Items 14 (thread count) and 15 (trace flag) are optional. Bound 13 drops both, so threads fall
// back to 1 and trace is off. Bound 14 keeps 7 threads but no trace. Bound 15 keeps both, and a
// count of 0 also falls back to 1.
TEST_P(MasterForm, OptionalItemsOfTheResult)
{
    const struct {
        int upperBound;
        QVariant threads;
        QVariant trace;
        qint16 expectThreads;
        bool expectTrace;
    } cases[] = {
        {13, 7, true, 1, false},
        {14, 7, true, 7, false},
        {15, 7, true, 7, true},
        {15, 0, false, 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "upper bound " << c.upperBound << " threads " << c.threads.toInt());
        script.upperBound = c.upperBound;
        // The count is sent as qint16, the type gSmCantHilos is compared with.
        script.items = {{14, QVariant::fromValue(qint16(c.threads.toInt()))}, {15, c.trace}};
        TPantallaPrueba form;
        ASSERT_EQ(startOf(form), QString());
        EXPECT_EQ(form.gSmCantHilos, c.expectThreads);
        EXPECT_EQ(form.TrazaActiva(), c.expectTrace);
    }
}

// Item 0 is the engine, 1 the database, 2 the server, 15 the trace flag and 16 the engine in use.
// ORA shows an empty base and puts NOMINA after "Servidor :", in red. PG is green, or (255,255,6)
// with trace on. A non-empty item 16 only renames the caption's engine.
TEST_P(MasterForm, EngineCaptionAndColour)
{
    const struct {
        const char *engine;
        bool trace;
        const char *inUse; ///< the engine the server says it really runs on (item 16)
        QString caption;
        QColor colour;
    } cases[] = {
        {"ORA", false, "", QStringLiteral("    Motor :ORA  Base :  Servidor : NOMINA     Protocolo: DCOM"), Qt::red},
        {"PG", false, "", QStringLiteral("    Motor :PG  Base :NOMINA  Servidor : srv-datos     Protocolo: DCOM"), Qt::green},
        {"PG", true, "", QStringLiteral("    Motor :PG  Base :NOMINA  Servidor : srv-datos     Protocolo: DCOM"), QColor(255, 255, 6)},
        // a server on SQLite answers "PG" for the SQL it speaks: the line names SQLite, the rest stays "PG"
        {"PG", false, "SQLite", QStringLiteral("    Motor :SQLite  Base :NOMINA  Servidor : srv-datos     Protocolo: DCOM"), Qt::green},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.engine << (c.trace ? " trace" : "") << " " << c.inUse);
        script.items = {{0, QString::fromLatin1(c.engine)}, {1, QStringLiteral("NOMINA")}, {2, QStringLiteral("srv-datos")}, {15, c.trace},
                        {16, QString::fromLatin1(c.inUse)}};
        TPantallaPrueba form;
        ASSERT_EQ(startOf(form), QString());
        EXPECT_EQ(form.InfoBde->text(), c.caption);
        EXPECT_EQ(form.pnlMotor->property("Color").value<QColor>(), c.colour);
        // gStDriver always keeps item 0, even when item 16 renames the caption.
        EXPECT_EQ(gStDriver, QString::fromLatin1(c.engine));
    }
}

// The letter found sets the company (everything before it) and its 1-based position. With
// "12CSSSSSSSSS", company "12" and "C" at 3. An A followed later by D or C is kept in the company,
// as "1A" and "7ASS" show. A lone A is taken, giving company "4" at position 2.
TEST(MasterFormRights, UserTypeLetter)
{
    const struct {
        const char *rights;
        const char *company;
        const char *type;
        int position;
    } cases[] = {
        {"12CSSSSSSSSS", "12", "C", 3},
        {"1ADSSSSSSSSS", "1A", "D", 3},  // an A before a D is not taken
        {"7ASSCSSSSSSS", "7ASS", "C", 5}, // nor before a C
        {"4ASSSSSSSSS", "4", "A", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rights);
        const session::UserTypeInRights u = session::locateUserType(QString::fromLatin1(c.rights));
        EXPECT_EQ(u.company, QString::fromLatin1(c.company));
        EXPECT_EQ(u.type, QString::fromLatin1(c.type));
        EXPECT_EQ(u.position, c.position);
    }
    // Rights with no C, D or A throw instead of returning an empty type.
    EXPECT_THROW(session::locateUserType(QStringLiteral("99SSSSSSSSS")), Exception);
}

// The rights are checked before any log-in, so a bad rights string never reaches ProgramLogin.
TEST_P(MasterForm, RightsWithoutALetterStopBeforeTheLogIn)
{
    gStParEmp = QStringLiteral("99SSSSSSSSS");
    TPantallaPrueba form;
    EXPECT_EQ(startOf(form), QStringLiteral("Tipo de Usuario Invalido"));
    EXPECT_EQ(logins(), 0);
}

// A synthetic log-in checks the user. An empty user shows a messageDlg, and item 4 set with item
// 3's text shows that text in a messageBox. Both abort with one dialog, one end request and no
// session.
TEST_P(MasterForm, UserCheckEndsTheApplication)
{
    const struct {
        const char *name;
        bool emptyUser;
        QString kind, text;
    } cases[] = {
        {"no user", true, QStringLiteral("messageDlg"), QStringLiteral("Brisel\nNo Existe Usuario de Conexión a Brisel!!")},
        {"blocked", false, QStringLiteral("messageBox"), QStringLiteral("Brisel\nAcceso bloqueado por mantenimiento")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Reset, so the blocked items of one case cannot leak into the other.
        script = {};
        script.synthetic = true;
        if (!c.emptyUser)
            script.items = {{3, QStringLiteral("Acceso bloqueado por mantenimiento")}, {4, true}};
        gStParUsu = c.emptyUser ? QString() : kUser;
        dialogs.shown.clear();
        endRequests.clear();
        TPantallaPrueba form;
        EXPECT_EQ(startOf(form), QStringLiteral("(abort)"));
        ASSERT_EQ(dialogs.shown.size(), 1);
        EXPECT_EQ(dialogs.shown.first().kind, c.kind);
        EXPECT_EQ(dialogs.shown.first().text, c.text);
        EXPECT_EQ(endRequests.size(), 1);
        EXPECT_FALSE(form.sessionStarted());
    }
}

// With item 6 false, the start still returns normally. It names the user in a dialog, leaves the
// company combo empty and the query closed, and asks for no application end.
TEST_P(MasterForm, UserWithoutCompaniesKeepsTheFormOpen)
{
    script.items = {{6, false}};
    TPantallaPrueba form;
    ASSERT_EQ(startOf(form), QString());
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.first().text,
              QStringLiteral("El Usuario \"PRUEBA\" no tiene permisos para la(s) empresa(s) del sistema."));
    EXPECT_EQ(form.cmbEmpresa->count(), 0);
    EXPECT_FALSE(form.query->active());
    EXPECT_TRUE(endRequests.isEmpty());
}

// Each case makes the start refuse in a different way. After show, only help and about stay
// usable, no other control reaches the server or shows a dialog, the form closes, and no open
// session row or employee change remains.
TEST_P(MasterForm, RefusedStartLeavesOnlyHelpAndClosing)
{
    // A user the suite knows but who has no company at all.
    createUser(QStringLiteral("SIN EMPRESAS"), QStringLiteral("USUARIO SIN EMPRESAS"), kPassword, {});
    const QString blocked = QStringLiteral("Acceso bloqueado por mantenimiento");
    const struct {
        const char *name;
        std::function<void(LoginScript &)> set;
    } cases[] = {
        {"no user-type letter", [](LoginScript &) { gStParEmp = QStringLiteral("99SSSSSSSSS"); }},
        {"server unreachable", [](LoginScript &) { gStServerGUID = QUuid::createUuid().toString(); gStServerName.clear(); }},
        {"wrong password", [](LoginScript &) { gStParPas = QStringLiteral("otra clave"); }},
        {"status 3 with a text", [](LoginScript &s) { s.status = 3; s.error = QStringLiteral("boom"); }},
        {"status 2 without a token", [](LoginScript &s) { s.status = 2; }},
        {"no user", [](LoginScript &s) { gStParUsu.clear(); s.synthetic = true; }},
        {"blocked", [&](LoginScript &s) { s.items = {{3, blocked}, {4, true}}; }},
        {"rights string too short", [](LoginScript &s) { s.items = {{11, QStringLiteral("1CSSSS")}}; }},
        {"no companies in the answer", [](LoginScript &s) { s.items = {{6, false}}; }},
        {"user without companies", [](LoginScript &) { gStParUsu = QStringLiteral("SIN EMPRESAS"); }},
    };
    // Baseline taken once. Every case must leave the employee table at this count.
    const int employees = count(QStringLiteral("SELECT COUNT(*) FROM BI_EMPLE"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Cases change both globals and the script, so both are reset before each one.
        SetUpLaunchValues();
        script = {};
        c.set(script);
        record.calls.clear();
        {
            TPantallaPrueba form;
            form.show(); // the start runs as the screen first shows
            // The start ran even though it refused, which tells a refused start apart from one
            // never tried.
            ASSERT_TRUE(form.sessionStartTried());
            EXPECT_TRUE(form.startRefused());
            EXPECT_FALSE(form.sessionStarted());
            EXPECT_EQ(test::usableControls(&form), "?, AcercadeBrisel1, Ayuda1");

            // Cleared so that only what the controls themselves do is checked.
            record.calls.clear();
            dialogs.shown.clear();
            test::tryEveryControl(&form, {form.Ayuda1, form.AcercadeBrisel1});
            EXPECT_EQ(record.calls, QStringList()) << "reached the server";
            EXPECT_EQ(dialogs.texts(), QStringList());
            EXPECT_FALSE(form.query->active());
            EXPECT_TRUE(form.close());
        }
        // Checked after the form's scope ends, so the close is what must leave no session open.
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM GN_SESIO WHERE FEC_FINA IS NULL")), 0);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM BI_EMPLE")), employees);
    }
}

// With every identity cleared, the message names the globals the protocol needs: DCOM needs the
// GUID or name pair, SOCKET the Net pair, and an empty protocol names gStProtocolo itself. No
// log-in is attempted.
TEST_P(MasterForm, LaunchValuesSetInOnePlaceAndAMissingIdentityNamed)
{
    // Each protocol's identity left out: the start names the globals a module program must set.
    const struct {
        const char *protocol;
        const char *named;
    } cases[] = {{"DCOM", "gStServerGUID o gStServerName"}, {"SOCKET", "gStServerGUIDNet o gStServerNameNet"}, {"", "gStProtocolo"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.protocol);
        SetUpLaunchValues();
        gStProtocolo = QString::fromLatin1(c.protocol);
        gStServerGUID.clear();
        gStServerName.clear();
        gStServerGUIDNet.clear();
        gStServerNameNet.clear();
        TPantallaPrueba form;
        const QString message = startOf(form);
        EXPECT_TRUE(message.contains(QLatin1String(c.named))) << message.toStdString();
        // The message must name the missing globals rather than pass on the low-level class lookup
        // text.
        EXPECT_FALSE(message.contains(QLatin1String("Invalid class string"))) << message.toStdString();
        EXPECT_EQ(logins(), 0);
    }

    // The one call fills every launch global.
    session::LaunchValues v;
    v.user = QStringLiteral("ANA");
    v.password = QStringLiteral("clave");
    v.rights = QStringLiteral("2CSSSSSSSSS");
    v.program = QStringLiteral("NMLIQUI");
    v.alias = QStringLiteral("BRISEL");
    v.hyperlinkFilter = QStringLiteral("COD_EMPL = 7");
    v.clientVersion = QStringLiteral("2.1");
    v.clientDate = QStringLiteral("2026-01-31");
    session::setLaunchValues(v);
    EXPECT_EQ(QStringList({gStParUsu, gStParPas, gStParEmp, gStNombProg, gStParSrv, gStProtocolo, gStAliasCnx, gStParHpv,
                           gStVersionCliente, gStFechaCliente}),
              QStringList({"ANA", "clave", "2CSSSSSSSSS", "NMLIQUI", "(embedded)", "DCOM", "BRISEL", "COD_EMPL = 7", "2.1", "2026-01-31"}));
    EXPECT_EQ(QUuid::fromString(gStServerGUID), server::kServerClassId);
    EXPECT_EQ(gStServerName, QLatin1String(server::kServerProgId));
    EXPECT_EQ(QUuid::fromString(gStServerGUIDNet), server::kServerClassIdNet);
    EXPECT_EQ(gStServerNameNet, QLatin1String(server::kServerProgIdNet));
    // Surrounding spaces are trimmed from the server before it is stored.
    v.server = QStringLiteral(" servidor:7411 ");
    session::setLaunchValues(v);
    EXPECT_EQ(gStParSrv, QLatin1String("servidor:7411"));
}

// Rights "2C…" choose company 2. Hiding and showing again does not log in twice. The query opens
// empty until a search with no criterion returns company 2's single employee, and Panel4 shows
// that count. The notes, component name and title come from the class, so TPantallaPrueba becomes
// "PantallaPrueba".
TEST_P(MasterForm, StartOnShowOncePerInstanceAndCloseEndsTheSession)
{
    gStParEmp = QStringLiteral("2CSSSSSSSSS");
    {
        TPantallaPrueba form;
        form.show();
        ASSERT_TRUE(form.sessionStarted()) << dialogs.texts().join(QLatin1Char('\n')).toStdString();
        form.hide();
        form.show();
        EXPECT_EQ(logins(), 1);
        EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join(QLatin1Char('\n')).toStdString();

        // the companies as the server named them, the rights string's company chosen
        EXPECT_EQ(form.cmbEmpresa->Codigos(), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
        EXPECT_EQ(form.cmbEmpresa->currentText(), QStringLiteral("PRUEBAS, \"LA 2\" LTDA."));
        EXPECT_EQ(workingCompany(), 2);
        EXPECT_EQ(gStCodiEmpr, QStringLiteral("2"));
        EXPECT_EQ(gStCodiEmprOrg, QStringLiteral("2"));
        EXPECT_EQ(form.userTypeOf(), QStringLiteral("C"));
        EXPECT_TRUE(form.CdsGnEmpre->active());
        EXPECT_EQ(form.CdsGnEmpre->fieldByName(QStringLiteral("COD_EMPR"))->asInteger(), 2);
        EXPECT_EQ(form.CdsGnEmpre->fields().size(), 6);
        // the master query waits for a selection; the derived form's own handler still runs
        EXPECT_TRUE(form.query->active());
        EXPECT_EQ(form.query->recordCount(), 0);
        EXPECT_GE(form.derivedAfterOpen, 1);
        form.DBQbe1->Kquery(QString());
        EXPECT_EQ(form.query->recordCount(), 1);
        EXPECT_EQ(form.Panel4->text(), QStringLiteral("1"));
        // the notes button and the audit trail know the session
        EXPECT_EQ(form.NotasBrisel->Servidor(), form.DCOMCnction);
        EXPECT_EQ(form.NotasBrisel->Usuario(), kUser);
        EXPECT_EQ(form.NotasBrisel->Forma(), QStringLiteral("PantallaPrueba"));
        EXPECT_EQ(form.componentName(), QStringLiteral("PantallaPrueba"));
        EXPECT_EQ(applicationTitle(), QStringLiteral("Pantalla de prueba"));
        EXPECT_GT(gInSessionID, 0);
        // the grid's pop-up menu: the colour items, then the columns by title; choosing one goes to it
        QStringList items;
        // Separators are listed as "-" so the menu's layout can be compared as text.
        for (QAction *a : form.PpMGrilla->actions())
            items << (a->isSeparator() ? QStringLiteral("-") : a->text());
        EXPECT_EQ(items, (QStringList{QStringLiteral("Color Foco"), QStringLiteral("Desactivar Colores"), QStringLiteral("Colores Default"),
                                      QStringLiteral("Color Fila A"), QStringLiteral("Color Fila B"), QStringLiteral("-"),
                                      QStringLiteral("COD_EMPL"), QStringLiteral("COD_EMPR"), QStringLiteral("NOM_EMPL")}));
        // Action 8 is NOM_EMPL: five colour items, the separator at 5, then COD_EMPL, COD_EMPR and
        // NOM_EMPL at 6 to 8. It moves the grid to column 2, NOM_EMPL's place in the SELECT.
        form.PpMGrilla->actions().at(8)->trigger();
        EXPECT_EQ(form.DBGFrm->currentIndex().column(), 2);
        EXPECT_TRUE(form.close());
    }
    // The close ends the session through exactly one ActualizarSalidas.
    EXPECT_EQ(record.calls.count(QStringLiteral("ActualizarSalidas")), 1);

    // a server that is gone by the close changes nothing
    script.closeFails = true;
    dialogs.shown.clear();
    TPantallaPrueba form;
    form.show();
    ASSERT_TRUE(form.sessionStarted());
    EXPECT_TRUE(form.close());
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

// The error library logs to the file named by BRISEL_SIBLING_LOG. The line gives the function, the
// screen title, kind X, 0, the class and the message. It shows one dialog captioned with the
// title, whose text starts with the message and a blank line.
TEST_P(MasterForm, WrongPasswordReachesTheErrorLibrary)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("siblings.log"));
    qputenv("BRISEL_SIBLING_LOG", log.toLocal8Bit());
    setLibraryFolder(siblingsFolder());
    gStParPas = QStringLiteral("otra");
    TPantallaPrueba form;
    form.show();
    EXPECT_FALSE(form.sessionStarted());
    EXPECT_TRUE(form.sessionStartTried());
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()).trimmed(),
              QStringLiteral("PGnMostrarError|Pantalla de prueba|X|0|Exception|Error al iniciar sesión: Usuario o clave no válidos."));
    // the library shows it in the program's dialogs, once, with the screen's title
    ASSERT_EQ(dialogs.shown.size(), 1) << dialogs.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(dialogs.shown.first().caption, QStringLiteral("Pantalla de prueba"));
    EXPECT_TRUE(dialogs.shown.first().text.startsWith(QStringLiteral("Error al iniciar sesión: Usuario o clave no válidos.\n\n")))
        << dialogs.shown.first().text.toStdString();
    // Unset so later tests do not write to a removed folder.
    qunsetenv("BRISEL_SIBLING_LOG");
}

// DatabaseError maps to kind D, ConvertError to C and any other Exception to X. An abort is
// silent: no log line and no dialog.
TEST_P(MasterForm, HandlerExceptionsReachTheErrorLibrary)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("siblings.log"));
    qputenv("BRISEL_SIBLING_LOG", log.toLocal8Bit());
    setLibraryFolder(siblingsFolder());
    TPantallaPrueba form;
    ASSERT_EQ(startOf(form), QString());
    const struct {
        std::function<void()> raise;
        QString line;
    } cases[] = {
        {[] { throw DatabaseError(QStringLiteral("sin tabla")); }, QStringLiteral("|D|0|EDatabaseError|sin tabla")},
        {[] { throw ConvertError(QStringLiteral("no es fecha")); }, QStringLiteral("|C|0|EConvertError|no es fecha")},
        {[] { throw Exception(QStringLiteral("otra cosa")); }, QStringLiteral("|X|0|Exception|otra cosa")},
        {[] { brisel::abort(); }, QString()},
    };
    for (const auto &c : cases) {
        // Removed per case. When no file appears, the read gives an empty string, which is what
        // the abort case expects.
        QFile::remove(log);
        dialogs.shown.clear();
        form.onAction = c.raise;
        form.action->click();
        QFile f(log);
        const QString written = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
        if (c.line.isEmpty()) {
            EXPECT_EQ(written, QString());
            EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join(QLatin1Char('\n')).toStdString();
        } else {
            EXPECT_EQ(written, QStringLiteral("PGnMostrarError|Pantalla de prueba") + c.line);
            // shown once: the message, then its kind and class as details
            ASSERT_EQ(dialogs.shown.size(), 1) << dialogs.texts().join(QLatin1Char('\n')).toStdString();
            // Sections of "|D|0|EDatabaseError|sin tabla" are "", "D", "0", "EDatabaseError" and
            // "sin tabla". So the text must start "sin tabla\n\nTipo de error: " and end with
            // "EDatabaseError".
            EXPECT_TRUE(dialogs.shown.first().text.startsWith(c.line.section(QLatin1Char('|'), 4) + QStringLiteral("\n\nTipo de error: ")))
                << dialogs.shown.first().text.toStdString();
            EXPECT_TRUE(dialogs.shown.first().text.endsWith(c.line.section(QLatin1Char('|'), 3, 3))) << dialogs.shown.first().text.toStdString();
        }
    }
    qunsetenv("BRISEL_SIBLING_LOG");
}

// The derived beforeEdit handler is set before the start runs. Starting twice must neither log in
// again nor hook the master's handler twice, so one edit fires the derived handler once.
TEST_P(MasterForm, GuardsChainOnceAlsoWhenTheStartIsCalledAgain)
{
    TPantallaPrueba form;
    int derivedBeforeEdit = 0;
    form.query->beforeEdit().set([&](DataSet &) { ++derivedBeforeEdit; }, &derivedBeforeEdit);
    ASSERT_EQ(startOf(form), QString());
    // a host that calls the start again gets no second session and no second chain
    RegistryStore::currentUser().writeString(QStringLiteral("RuZudOdudAdi"), QStringLiteral("CusVerK"), QStringLiteral("otra vez"));
    ASSERT_EQ(startOf(form), QString());
    form.show();
    EXPECT_EQ(logins(), 1);
    form.DBQbe1->Kquery(QString());
    // Rights "1C…" select company 1, which has two employees.
    ASSERT_EQ(form.query->recordCount(), 2);
    form.query->edit();
    form.query->fieldByName(QStringLiteral("NOM_EMPL"))->setAsString(QStringLiteral("CAMBIADO"));
    form.query->post();
    EXPECT_EQ(derivedBeforeEdit, 1);
}

// Runs without the engine suite, in temporary product folders. A comma inside a function's
// arguments still counts as one table. A comma-joined FROM or a JOIN does not.
TEST(MasterFormTools, OneTableAndTheProgramKey)
{
    test::TempProductFolder folders;
    TPantallaPrueba form;
    const struct {
        const char *sql;
        bool oneTable;
    } cases[] = {
        {"SELECT COD_EMPL FROM BI_EMPLE WHERE COD_EMPR = 1", true},
        {"SELECT A.COD_EMPL FROM BI_EMPLE A, NM_CONTR B WHERE A.COD_EMPL = B.COD_EMPL", false},
        {"SELECT A.COD_EMPL FROM BI_EMPLE A JOIN NM_CONTR B ON A.COD_EMPL = B.COD_EMPL", false},
        {"SELECT COALESCE(NOM_EMPL, APE_EMPL) FROM BI_EMPLE", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        form.query->setCommandText(QString::fromLatin1(c.sql));
        EXPECT_EQ(form.ValidarTabla(), c.oneTable);
    }
    // The program key is written to the user's registry as VINCULOS under SOFTWARE\BRISEL.
    form.CrearRegistroPrograma(QStringLiteral("NMNOMIN"));
    EXPECT_EQ(RegistryStore::currentUser().readString(QStringLiteral("SOFTWARE\\BRISEL"), QStringLiteral("VINCULOS")).value_or(QString()),
              QStringLiteral("NMNOMIN"));
}

// The name generator gives each engine a readable suffix in the test names.
INSTANTIATE_TEST_SUITE_P(Engines, MasterForm, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const ::testing::TestParamInfo<Engine> &info) {
                             return info.param == Engine::Sqlite ? std::string("SQLite") : std::string("PostgreSQL");
                         });

} // namespace

#include "test_formamaestro.moc"
