// The server under faults of its database: connections the database dropped are replaced at the next
// call, the session living on; a database that cannot be reached, a full disk, a read-only database
// and a write lock held from outside are told in Spanish within the statement's limit; a session store
// removed is made again; a stopped or killed server leaves no session or number held.
#include "ServerFixture.h"
#include "lib/EngineFailure.h"
#include "lib/TcpServer.h"
#include "platform/appserver/TcpAppServer.h"
#include "platform/core/Exceptions.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <future>
#include <csignal>
#include <thread>
#include <unistd.h>

using namespace brisel;
using server::EngineFailure;

namespace {

const QString kPassword = QString::fromLatin1(test::kDemoPassword);

int ejecutar(AppServer &srv, const QString &sql, QString *error = nullptr)
{
    QVariantList args{QVariantList{sql}, QVariantList(), QString()};
    const int status = srv.call(QStringLiteral("EjecutarSQL"), args).toInt();
    if (error)
        *error = args.at(2).toString();
    return status;
}

int logIn(AppServer &srv, QString *error = nullptr)
{
    QVariantList args{QVariantList{QStringLiteral("BRISEL"), QStringLiteral("DEMO"), kPassword, QStringLiteral("C"), 1, QStringLiteral("NMPRUEBA"),
                                   QStringLiteral("127.0.0.1"), QStringLiteral("DCOM")},
                      QVariantList(), QString()};
    const int status = srv.call(QStringLiteral("ProgramLogin"), args).toInt();
    if (error)
        *error = args.at(2).toString();
    return status;
}

/// Leer_Consecutivo of document 7 of company 1: the status, and the number in `number`.
int readNumber(AppServer &srv, int *number)
{
    QVariantList args{QVariantList{QStringLiteral("Leer_Consecutivo"), 1, 7, QDate(2026, 3, 14)}, QVariant()};
    const int status = srv.call(QStringLiteral("Generic"), args).toInt();
    const QVariantList out = args.at(1).toList();
    *number = out.size() > 1 ? out.at(1).toInt() : -99;
    return status;
}

/// Document 7 of company 1 numbered by permanent sequence 7, next number 41.
void addNumberedDocument(server::ServerDatabase &db)
{
    QSqlDatabase c = db.openConnection();
    {
        QSqlQuery q(c);
        server::runStatement(q, QStringLiteral("INSERT INTO GN_DOCUM (COD_EMPR, COD_DOCU, CON_LINE, COD_CONS) VALUES (1, 7, 'S', 7)"));
        server::runStatement(q, QStringLiteral("INSERT INTO GN_CONSE (COD_EMPR, COD_CONS, PER_CONS, NUM_CONS) VALUES (1, 7, 'P', 41)"));
    }
    server::ServerDatabase::closeConnection(c);
}

QString unreachable() { return server::engineFailureMessage(EngineFailure::Unreachable); }

/// The demo database in the SQLite file `name` of `dir`, with document 7 numbered.
std::shared_ptr<server::ServerDatabase> numberedSqlite(const QTemporaryDir &dir, const QString &name)
{
    server::ServerDatabase::Options options;
    options.passwordIterations = 1000;
    auto db = server::ServerDatabase::open(dir.filePath(name), options);
    db->createSchema();
    db->seed(QStringLiteral("DEMO"), kPassword);
    addNumberedDocument(*db);
    return db;
}

} // namespace

TEST(EngineFailures, EnginesTextsBecomeTheSystemsMessages)
{
    struct Case {
        const char *code;
        const char *text;
        EngineFailure failure;
    };
    const Case cases[] = {
        {"13", "database or disk is full", EngineFailure::DiskFull},
        {"8", "attempt to write a readonly database", EngineFailure::ReadOnly},
        {"1032", "attempt to write a readonly database", EngineFailure::ReadOnly}, // extended code
        {"10", "disk I/O error", EngineFailure::DiskError},
        {"5", "database is locked", EngineFailure::Busy},
        {"53100", "could not extend file \"base/5/16384\": No space left on device", EngineFailure::DiskFull},
        {"25006", "cannot execute UPDATE in a read-only transaction", EngineFailure::ReadOnly},
        {"53300", "remaining connection slots are reserved for non-replication superuser connections", EngineFailure::NoSlots},
        {"57P01", "terminating connection due to administrator command", EngineFailure::Unreachable},
        {"08006", "server closed the connection unexpectedly", EngineFailure::Unreachable},
        {"", "server closed the connection unexpectedly\n\tThis probably means the server terminated abnormally", EngineFailure::Unreachable},
        {"", "no connection to the server", EngineFailure::Unreachable},
        {"", "connection to server at \"127.0.0.1\", port 1 failed: Connection refused", EngineFailure::Unreachable},
        {"", "FATAL:  sorry, too many clients already", EngineFailure::NoSlots},
        {"", "connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  the database system is starting up", EngineFailure::Unreachable},
        {"", "connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  password authentication failed for user \"x\"", EngineFailure::None},
        // what the user must read as the engine says it
        {"23505", "duplicate key value violates unique constraint", EngineFailure::None},
        {"42601", "syntax error at or near \"SELEC\"", EngineFailure::None},
        {"1", "no such table: NO_EXISTE", EngineFailure::None},
        {"19", "NOT NULL constraint failed: GN_PAISE.NOM_PAIS", EngineFailure::None},
    };
    for (const Case &c : cases) {
        const QString code = QString::fromLatin1(c.code), text = QString::fromLatin1(c.text);
        EXPECT_EQ(server::classifyEngineFailure(code, text), c.failure) << c.code << " " << c.text;
        const QString shown = server::clientEngineMessage(code, text);
        if (c.failure == EngineFailure::None)
            EXPECT_EQ(shown, text);
        else
            EXPECT_FALSE(shown.contains(text)) << "the engine's text reached the client: " << c.text;
    }
}

TEST(EngineFailures, ADatabaseThatIsDownIsToldAsUnreachable)
{
    QTcpServer probe; // a loopback port on which nothing answers
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    try {
        server::ServerDatabase::open(QStringLiteral("postgres:host=127.0.0.1 port=%1 user=postgres connect_timeout=3").arg(port));
        FAIL() << "opened a database on a closed port";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), unreachable());
    }
}

// A fixture whose PostgreSQL client role is its own, so that a test can shut it out or make it
// read-only without touching the other tests of the cluster.
class FaultsTest : public ::testing::TestWithParam<server::Engine> {
protected:
    void SetUp() override
    {
        options.passwordIterations = 1000;
        QString spec = dir.filePath(QStringLiteral("faltas.db"));
        if (GetParam() == server::Engine::Postgres) {
            if (qEnvironmentVariableIsEmpty("BRISEL_PG_CONNINFO"))
                GTEST_SKIP() << "BRISEL_PG_CONNINFO is not set";
            spec = QStringLiteral("postgres:") + qEnvironmentVariable("BRISEL_PG_CONNINFO");
            const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(12);
            options.pgSchema = QStringLiteral("t_") + tag;
            options.pgClientRole = QStringLiteral("t_cli_") + tag;
        }
        db = server::ServerDatabase::open(spec, options);
        db->createSchema();
        db->seed(QStringLiteral("DEMO"), kPassword);
    }
    void TearDown() override
    {
        if (!db)
            return;
        db->dropSchema();
        if (!options.pgClientRole.startsWith(QLatin1String("t_cli_")))
            return;
        // the role's rights on the database sit in a row the whole cluster shares
        db->inClusterTurn([&] {
            admin([&](QSqlQuery &q) {
                server::runStatement(q, QStringLiteral("DROP OWNED BY %1").arg(options.pgClientRole));
                server::runStatement(q, QStringLiteral("DROP ROLE %1").arg(options.pgClientRole));
            });
        });
    }
    bool postgres() const { return GetParam() == server::Engine::Postgres; }
    void admin(const std::function<void(QSqlQuery &)> &work)
    {
        QSqlDatabase c = db->openConnection();
        {
            QSqlQuery q(c);
            work(q);
        }
        server::ServerDatabase::closeConnection(c);
    }
    /// Drops every database connection of this test's servers, as a restart of the database does.
    void dropServerConnections(server::EmbeddedServer &srv)
    {
        if (!postgres()) {
            srv.connection().close(); // the engine has no server to restart: the server's own handle goes
            return;
        }
        admin([&](QSqlQuery &q) {
            const QString others = QStringLiteral("FROM pg_stat_activity WHERE application_name = ? AND pid <> pg_backend_pid()");
            const QVariantList name{QStringLiteral("brisel-") + options.pgSchema};
            server::runStatement(q, QStringLiteral("SELECT pg_terminate_backend(pid) ") + others, name);
            // until the ended backends are gone (and their last words on their sockets), however loaded the machine
            for (QDeadlineTimer gone(20000); !gone.hasExpired(); QThread::msleep(50)) {
                server::runStatement(q, QStringLiteral("SELECT COUNT(*) ") + others, name);
                if (q.next() && q.value(0).toInt() == 0)
                    break;
            }
        });
    }
    std::shared_ptr<server::EmbeddedServer> loggedIn()
    {
        auto srv = std::make_shared<server::EmbeddedServer>(db);
        QString error;
        EXPECT_EQ(logIn(*srv, &error), 0) << error.toStdString();
        return srv;
    }

    /// One value of the database read afresh, as the next user would read it.
    QVariant storedValue(const QString &sql, const QVariantList &values = {})
    {
        QVariant v;
        admin([&](QSqlQuery &q) {
            server::runStatement(q, sql, values);
            if (q.next())
                v = q.value(0);
        });
        return v;
    }
    /// Another process's hold on what a change of company 2 needs: the whole database's write lock on
    /// SQLite (a backup, a maintenance shell), the row's lock on PostgreSQL. Let go by letGo().
    void holdCompanyTwo()
    {
        outside = postgres() ? db->openConnection() : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fuera"));
        if (!postgres()) {
            outside.setDatabaseName(dir.filePath(QStringLiteral("faltas.db")));
            ASSERT_TRUE(outside.open());
        }
        QSqlQuery q(outside);
        ASSERT_TRUE(q.exec(postgres() ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE")));
        if (postgres())
            ASSERT_TRUE(q.exec(QStringLiteral("SELECT NOM_EMPR FROM GN_EMPRE WHERE COD_EMPR = 2 FOR UPDATE")));
    }
    void letGo()
    {
        if (!outside.isValid())
            return;
        QSqlQuery(outside).exec(QStringLiteral("ROLLBACK"));
        if (postgres()) {
            server::ServerDatabase::closeConnection(outside);
        } else {
            outside.close();
            outside = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("fuera"));
        }
    }
    /// The company-2 name change a screen saves: one row of the packet it fetched.
    static Delta renameCompanyTwo(AppServer &client, const QString &name, QString *select)
    {
        *select = QStringLiteral("SELECT COD_EMPR, NOM_EMPR FROM GN_EMPRE WHERE COD_EMPR = 2");
        const Packet p = client.fetch(QStringLiteral("DtsPTemporal"), *select, {});
        Delta delta;
        delta.fields = p.fields;
        RowChange c;
        c.kind = UpdateKind::Modify;
        c.original = p.rows.value(0);
        c.current = {c.original.value(0), name};
        delta.changes.append(c);
        // the change's audit row goes with it
        const Packet log = client.fetch(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT LOG_TIPO, LOG_USUA, LOG_TABL, LOG_REGI FROM GN_LOGBO WHERE 1 = 0"), {});
        CarriedRows audit;
        audit.changeIndex = 0;
        audit.provider = QStringLiteral("DtsPTemporal");
        audit.commandText = QStringLiteral("SELECT * FROM GN_LOGBO WHERE 1 = 0");
        audit.fields = log.fields;
        RowChange row;
        row.kind = UpdateKind::Insert;
        row.current = {QStringLiteral("E"), QStringLiteral("DEMO"), QStringLiteral("GN_EMPRE"), QStringLiteral("Nombre: Actual = ") + name};
        audit.changes.append(row);
        delta.carried.append(audit);
        return delta;
    }
    int auditRows(const QString &name)
    {
        return storedValue(QStringLiteral("SELECT COUNT(*) FROM GN_LOGBO WHERE LOG_REGI LIKE '%") + name + QStringLiteral("'")).toInt();
    }

    QTemporaryDir dir;
    server::ServerDatabase::Options options;
    std::shared_ptr<server::ServerDatabase> db;
    QSqlDatabase outside;
};
BRISEL_BOTH_ENGINES(FaultsTest);

// The server over TCP as the program reaches it, with the program's reply wait set for the test.
struct OverTcp {
    explicit OverTcp(std::shared_ptr<server::ServerDatabase> db, int replyWaitMs) : oldWait(TcpAppServer::timeoutMs())
    {
        server::registerEmbeddedServer(std::move(db));
        TcpAppServer::setTimeoutMs(replyWaitMs);
        listener = std::make_unique<server::TcpServerThread>();
    }
    ~OverTcp()
    {
        listener.reset();
        server::unregisterEmbeddedServer();
        TcpAppServer::setTimeoutMs(oldWait);
    }
    AppServerPtr connect() const
    {
        return AppServerRegistry::connect(QStringLiteral("127.0.0.1:%1").arg(listener->port()), server::kServerClassId);
    }
    int oldWait;
    std::unique_ptr<server::TcpServerThread> listener;
};

// A save queued behind a lock another process holds longer than the program waits: the program hears
// "busy" within its wait, its connection stays usable, and the change is not made then or later.
TEST_P(FaultsTest, AChangeBehindAnOutsideLockIsToldBusyWithinTheProgramsWaitAndNeverSavedLater)
{
    constexpr int kWait = 4000;
    OverTcp tcp(db, kWait);
    AppServerPtr client = tcp.connect();
    ASSERT_EQ(logIn(*client), 0);
    QString select;
    const Delta delta = renameCompanyTwo(*client, QStringLiteral("FANTASMA"), &select);
    const QVariant before = storedValue(QStringLiteral("SELECT NOM_EMPR FROM GN_EMPRE WHERE COD_EMPR = 2"));
    holdCompanyTwo();
    const auto released = qScopeGuard([&] { letGo(); });
    QElapsedTimer waited;
    waited.start();
    try {
        const ApplyResult r = client->apply(QStringLiteral("DtsPTemporal"), select, delta, -1);
        ADD_FAILURE() << "saved behind the lock, " << r.errors.size() << " errors";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message().toStdString(), server::engineFailureMessage(EngineFailure::Busy).toStdString());
    }
    EXPECT_LT(waited.elapsed(), kWait);
    // the program's connection and session go on
    QString error;
    EXPECT_EQ(ejecutar(*client, QStringLiteral("SELECT 1"), &error), 0) << error.toStdString();
    letGo();
    EXPECT_EQ(storedValue(QStringLiteral("SELECT NOM_EMPR FROM GN_EMPRE WHERE COD_EMPR = 2")), before);
    EXPECT_EQ(auditRows(QStringLiteral("FANTASMA")), 0);
    // and once the lock is gone the same save goes through, with its audit row
    const ApplyResult r = client->apply(QStringLiteral("DtsPTemporal"), select, delta, -1);
    EXPECT_TRUE(r.errors.isEmpty());
    EXPECT_EQ(storedValue(QStringLiteral("SELECT NOM_EMPR FROM GN_EMPRE WHERE COD_EMPR = 2")).toString().trimmed(), QStringLiteral("FANTASMA"));
    EXPECT_EQ(auditRows(QStringLiteral("FANTASMA")), 1);
}

// A program that gave up on its answer (a wait shorter than the one it announced) and closed its
// connection: the server, once the lock is gone, does not commit the change nobody waits for.
TEST_P(FaultsTest, AChangeWhoseProgramLeftIsRolledBackNotSaved)
{
    OverTcp tcp(db, 30000);
    AppServerPtr client = tcp.connect();
    ASSERT_EQ(logIn(*client), 0);
    QString select;
    const Delta delta = renameCompanyTwo(*client, QStringLiteral("HUERFANO"), &select);
    const QVariant before = storedValue(QStringLiteral("SELECT NOM_EMPR FROM GN_EMPRE WHERE COD_EMPR = 2"));
    holdCompanyTwo();
    const auto released = qScopeGuard([&] { letGo(); });
    TcpAppServer::setTimeoutMs(800);
    EXPECT_THROW(client->apply(QStringLiteral("DtsPTemporal"), select, delta, -1), Exception);
    client.reset();
    QThread::msleep(1000); // the server still waits for the lock, well inside its limits
    letGo();
    for (QDeadlineTimer ended(30000); tcp.listener->connectionCount() > 0 && !ended.hasExpired();)
        QThread::msleep(50);
    ASSERT_EQ(tcp.listener->connectionCount(), 0);
    EXPECT_EQ(storedValue(QStringLiteral("SELECT NOM_EMPR FROM GN_EMPRE WHERE COD_EMPR = 2")), before);
    EXPECT_EQ(auditRows(QStringLiteral("HUERFANO")), 0);
}

// A client that leaves after the database dropped its connections (a restart) closes its session
// and gives up its number at once: the next user is issued it without waiting for a lease.
TEST_P(FaultsTest, ALeavingClientWhoseConnectionsWereDroppedGivesUpItsNumberAtOnce)
{
    addNumberedDocument(*db);
    auto leaving = loggedIn();
    int number = 0;
    ASSERT_EQ(readNumber(*leaving, &number), 0);
    ASSERT_EQ(number, 41);
    const int id = leaving->session().id;
    dropServerConnections(*leaving);
    leaving.reset();
    QSqlDatabase c = db->openConnectionWithSessions();
    {
        QSqlQuery q(c);
        server::runStatement(q, QStringLiteral("SELECT COUNT(*) FROM GN_SESIO WHERE ID_SESI = ? AND FEC_FINA IS NULL"), {id});
        EXPECT_TRUE(q.next() && q.value(0).toInt() == 0) << "the session stays open";
        server::runStatement(q, QStringLiteral("SELECT COUNT(*) FROM GN_RESCO WHERE ID_SESI = ?"), {id});
        EXPECT_TRUE(q.next() && q.value(0).toInt() == 0) << "its number stays held";
    }
    server::ServerDatabase::closeConnection(c);
    auto next = loggedIn();
    EXPECT_EQ(readNumber(*next, &number), 0);
    EXPECT_EQ(number, 41);
}

// A full disk met by the second row of a save sent as every screen sends it (maxErrors -1): the first
// row is not kept either, and the message says nothing was saved. PostgreSQL's own refusal is
// raised where the second row is written (a tablespace on a full disk answers the same way).
TEST_P(FaultsTest, AFullDiskInsideATwoRowSaveStoresNothing)
{
    if (!postgres())
        GTEST_SKIP() << "SQLite on a full file system: FaultsSqlite.AFullDiskInsideATwoRowSaveStoresNothing";
    admin([&](QSqlQuery &q) {
        server::runStatement(q, QStringLiteral("CREATE FUNCTION %1.disco_lleno() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                                               "IF NEW.COD_EMPL = 902 THEN RAISE EXCEPTION 'could not extend file \"base/1/2\": No space left on device' "
                                               "USING ERRCODE = 'disk_full'; END IF; RETURN NEW; END $$")
                                    .arg(options.pgSchema));
        server::runStatement(q, QStringLiteral("CREATE TRIGGER disco_lleno BEFORE INSERT ON %1.BI_EMPLE FOR EACH ROW EXECUTE FUNCTION %1.disco_lleno()")
                                    .arg(options.pgSchema));
    });
    auto srv = loggedIn();
    const QString select = QStringLiteral("SELECT COD_EMPR, COD_EMPL, NOM_EMPL FROM BI_EMPLE");
    Delta delta;
    delta.fields = srv->fetch(QStringLiteral("DtsPTemporal"), select + QStringLiteral(" WHERE COD_EMPR = -1"), {}).fields;
    for (int code : {901, 902}) {
        RowChange c;
        c.kind = UpdateKind::Insert;
        c.current = {QVariant::fromValue(qint16(1)), code, QStringLiteral("EMPLEADO %1").arg(code)};
        delta.changes.append(c);
    }
    try {
        srv->apply(QStringLiteral("DtsPTemporal"), select, delta, -1);
        ADD_FAILURE() << "the save was answered as done";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message().toStdString(), server::engineFailureMessage(EngineFailure::DiskFull).toStdString());
    }
    EXPECT_EQ(storedValue(QStringLiteral("SELECT COUNT(*) FROM BI_EMPLE WHERE COD_EMPL IN (901, 902)")).toInt(), 0);
    // a row conflict stays the row's own: the other row is saved
    admin([&](QSqlQuery &q) {
        server::runStatement(q, QStringLiteral("DROP TRIGGER disco_lleno ON %1.BI_EMPLE").arg(options.pgSchema));
        server::runStatement(q, QStringLiteral("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL) VALUES (1, 901, 'YA ESTABA')"));
    });
    const ApplyResult r = srv->apply(QStringLiteral("DtsPTemporal"), select, delta, -1);
    EXPECT_EQ(r.errors.size(), 1);
    EXPECT_EQ(storedValue(QStringLiteral("SELECT COUNT(*) FROM BI_EMPLE WHERE COD_EMPL = 902")).toInt(), 1);
}

TEST_P(FaultsTest, DroppedConnectionsAreReplacedAndTheSessionLivesOn)
{
    auto working = loggedIn();
    auto again = loggedIn();
    const int id = working->session().id;
    ASSERT_EQ(ejecutar(*working, QStringLiteral("UPDATE GN_EMPRE SET NOM_EMPR = 'ANTES' WHERE COD_EMPR = 2")), 0);

    dropServerConnections(*working);
    dropServerConnections(*again);
    QString error;
    EXPECT_EQ(ejecutar(*working, QStringLiteral("UPDATE GN_EMPRE SET NOM_EMPR = 'DESPUES' WHERE COD_EMPR = 2"), &error), 0) << error.toStdString();
    EXPECT_EQ(working->session().id, id);
    const Packet p = working->fetch(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT NOM_EMPR FROM GN_EMPRE WHERE COD_EMPR = 2"), {});
    ASSERT_EQ(p.rows.size(), 1);
    EXPECT_EQ(p.rows.at(0).at(0).toString().trimmed(), QStringLiteral("DESPUES"));
    // a log-in again on a connection whose database went away
    EXPECT_EQ(logIn(*again, &error), 0) << error.toStdString();
    EXPECT_EQ(ejecutar(*again, QStringLiteral("SELECT 1")), 0);
}

TEST_P(FaultsTest, WhileTheDatabaseCannotBeReachedCallsSaySoAndTheSessionComesBack)
{
    if (!postgres())
        GTEST_SKIP() << "an embedded database is never out of reach";
    auto srv = loggedIn();
    const int id = srv->session().id;
    admin([&](QSqlQuery &q) { server::runStatement(q, QStringLiteral("ALTER ROLE %1 NOLOGIN").arg(options.pgClientRole)); });
    dropServerConnections(*srv);
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            ejecutar(*srv, QStringLiteral("SELECT 1"));
            FAIL() << "a call went through without its database";
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), unreachable());
        }
    }
    admin([&](QSqlQuery &q) { server::runStatement(q, QStringLiteral("ALTER ROLE %1 LOGIN").arg(options.pgClientRole)); });
    QString error;
    EXPECT_EQ(ejecutar(*srv, QStringLiteral("UPDATE GN_EMPRE SET NOM_EMPR = 'DE NUEVO' WHERE COD_EMPR = 2"), &error), 0) << error.toStdString();
    EXPECT_EQ(srv->session().id, id);
}

TEST_P(FaultsTest, ASessionClosedMeanwhileNeedsANewLogIn)
{
    auto srv = loggedIn();
    const int id = srv->session().id;
    QSqlDatabase c = db->openConnectionWithSessions();
    {
        QSqlQuery q(c);
        server::runStatement(q, QStringLiteral("UPDATE GN_SESIO SET FEC_FINA = FEC_INIC WHERE ID_SESI = ?"), {id});
    }
    server::ServerDatabase::closeConnection(c);
    dropServerConnections(*srv);
    EXPECT_THROW(ejecutar(*srv, QStringLiteral("SELECT 1")), Exception);
    EXPECT_FALSE(srv->hasSession());
    EXPECT_EQ(logIn(*srv), 0);
    EXPECT_EQ(ejecutar(*srv, QStringLiteral("SELECT 1")), 0);
}

TEST_P(FaultsTest, AStartClosesOnlyTheSessionsNoServerHolds)
{
    if (!postgres())
        GTEST_SKIP() << "on SQLite a server's sessions end with its process: see the server program's own test";
    addNumberedDocument(*db);
    auto gone = loggedIn();
    auto alive = loggedIn();
    int number = 0;
    ASSERT_EQ(readNumber(*gone, &number), 0);
    ASSERT_EQ(number, 41);
    const int goneId = gone->session().id;
    dropServerConnections(*gone); // its database sessions end as a killed server's do
    dropServerConnections(*alive);
    ASSERT_EQ(ejecutar(*alive, QStringLiteral("SELECT 1")), 0); // back, and holding its session again

    auto starting = server::ServerDatabase::open(QStringLiteral("postgres:") + qEnvironmentVariable("BRISEL_PG_CONNINFO"), options);
    EXPECT_EQ(starting->releaseAbandonedSessions(), 1);
    QSqlDatabase c = db->openConnection();
    {
        QSqlQuery q(c);
        server::runStatement(q, QStringLiteral("SELECT ID_SESI FROM GN_SESIO WHERE FEC_FINA IS NULL ORDER BY ID_SESI"));
        QList<int> open;
        while (q.next())
            open.append(q.value(0).toInt());
        EXPECT_EQ(open, QList<int>{alive->session().id});
        server::runStatement(q, QStringLiteral("SELECT COUNT(*) FROM GN_RESCO WHERE ID_SESI = ?"), {goneId});
        EXPECT_TRUE(q.next() && q.value(0).toInt() == 0);
    }
    server::ServerDatabase::closeConnection(c);
    auto next = loggedIn();
    EXPECT_EQ(readNumber(*next, &number), 0); // at once, not "busy"
    EXPECT_EQ(number, 41);
}

TEST_P(FaultsTest, ReadOnlyDatabaseIsToldInSpanish)
{
    const QString readOnly = server::engineFailureMessage(EngineFailure::ReadOnly);
    if (postgres()) {
        auto srv = loggedIn();
        admin([&](QSqlQuery &q) { server::runStatement(q, QStringLiteral("ALTER ROLE %1 SET default_transaction_read_only = on").arg(options.pgClientRole)); });
        dropServerConnections(*srv); // a setting of the role holds from its next connection on
        QString error;
        EXPECT_EQ(ejecutar(*srv, QStringLiteral("UPDATE GN_EMPRE SET NOM_EMPR = 'X' WHERE COD_EMPR = 2"), &error), 1);
        EXPECT_EQ(error, readOnly);
        return;
    }
    // The same file opened read-only (a reader keeps its write-ahead files there, as a running server does).
    QSqlDatabase keeper = db->openConnection();
    QSqlQuery(keeper).exec(QStringLiteral("SELECT COUNT(*) FROM GN_EMPRE"));
    auto readOnlyDb = server::ServerDatabase::open(QStringLiteral("file:%1?mode=ro").arg(dir.filePath(QStringLiteral("faltas.db"))), options);
    auto srv = std::make_shared<server::EmbeddedServer>(readOnlyDb);
    try {
        QString error;
        const int status = logIn(*srv, &error);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(error, readOnly);
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), readOnly);
    }
    srv.reset();
    readOnlyDb.reset();
    server::ServerDatabase::closeConnection(keeper);
}

TEST(FaultsSqlite, DiskFullIsToldInSpanish)
{
    QTemporaryDir dir;
    auto db = numberedSqlite(dir, QStringLiteral("lleno.db"));
    auto srv = std::make_shared<server::EmbeddedServer>(db);
    ASSERT_EQ(logIn(*srv), 0);
    // The server's own connection may not grow the file: the reservations' pages are filled up to
    // the last byte, so the number's reservation, which sorts first, needs a page there is no room for.
    QSqlQuery q(srv->connection());
    ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA page_count")) && q.next());
    const int pages = q.value(0).toInt();
    ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages)));
    ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA synchronous = OFF")));
    int filler = 8;
    while (filler < 32000 && q.exec(QStringLiteral("INSERT INTO GN_RESCO VALUES (1, %1, 0, 0, 1, 999999, 0)").arg(filler)))
        ++filler;
    ASSERT_LT(filler, 32000) << "the file grew past its page limit";
    q.finish();
    QVariantList args{QVariantList{QStringLiteral("Leer_Consecutivo"), 1, 7, QDate(2026, 3, 14)}, QVariant()};
    const int status = srv->call(QStringLiteral("Generic"), args).toInt();
    const QString error = args.at(1).toList().value(0).toString();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(error, server::engineFailureMessage(EngineFailure::DiskFull));
}

TEST(FaultsSqlite, OutsideWriteLockRefusesEachWriterWithinItsLimit)
{
    QTemporaryDir dir;
    server::ServerDatabase::Options options;
    options.passwordIterations = 1000;
    options.limits.statementTimeoutMs = 2000;
    const QString file = dir.filePath(QStringLiteral("bloqueo.db"));
    auto db = server::ServerDatabase::open(file, options);
    db->createSchema();
    db->seed(QStringLiteral("DEMO"), kPassword);

    // a maintenance shell holding the write lock
    QSqlDatabase outside = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fuera"));
    outside.setDatabaseName(file);
    ASSERT_TRUE(outside.open());
    {
        QSqlQuery q(outside);
        ASSERT_TRUE(q.exec(QStringLiteral("BEGIN IMMEDIATE")));
    }
    constexpr int kWriters = 3;
    std::vector<std::future<std::pair<int, qint64>>> writers;
    std::vector<QString> errors(kWriters);
    for (int i = 0; i < kWriters; ++i) {
        writers.push_back(std::async(std::launch::async, [&, i] {
            server::EmbeddedServer srv(db);
            if (logIn(srv) != 0)
                return std::pair<int, qint64>{-1, 0};
            QElapsedTimer t;
            t.start();
            const int status = ejecutar(srv, QStringLiteral("UPDATE GN_EMPRE SET NOM_EMPR = 'X%1' WHERE COD_EMPR = 2").arg(i), &errors[size_t(i)]);
            return std::pair<int, qint64>{status, t.elapsed()};
        }));
    }
    for (int i = 0; i < kWriters; ++i) {
        const auto [status, ms] = writers[size_t(i)].get();
        EXPECT_EQ(status, 1) << "writer " << i;
        EXPECT_EQ(errors[size_t(i)], server::engineFailureMessage(EngineFailure::Busy)) << "writer " << i;
        EXPECT_LT(ms, options.limits.statementTimeoutMs + 1000) << "writer " << i;
    }
    QSqlQuery(outside).exec(QStringLiteral("ROLLBACK"));
    outside.close();
    outside = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("fuera"));
    server::EmbeddedServer srv(db);
    ASSERT_EQ(logIn(srv), 0);
    EXPECT_EQ(ejecutar(srv, QStringLiteral("UPDATE GN_EMPRE SET NOM_EMPR = 'LIBRE' WHERE COD_EMPR = 2")), 0);
}

// The database on a file system that fills up inside a two-row save (sent with maxErrors -1, as every
// screen sends it): nothing of the save stays and the message says so. Needs a small file system of
// its own (a tmpfs, mounted by the test where it may mount one).
TEST(FaultsSqlite, AFullDiskInsideATwoRowSaveStoresNothing)
{
    QTemporaryDir dir;
    const QString mount = dir.filePath(QStringLiteral("disco"));
    QDir().mkpath(mount);
    if (::geteuid() != 0 || QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("size=16m"),
                                                                          QStringLiteral("tmpfs"), mount}) != 0)
        GTEST_SKIP() << "no small file system can be mounted here";
    const auto unmounted = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), mount}); });
    {
        server::ServerDatabase::Options options;
        options.passwordIterations = 1000;
        auto db = server::ServerDatabase::open(mount + QStringLiteral("/lleno.db"), options);
        db->createSchema();
        db->seed(QStringLiteral("DEMO"), kPassword);
        auto srv = std::make_shared<server::EmbeddedServer>(db);
        ASSERT_EQ(logIn(*srv), 0);
        const QString select = QStringLiteral("SELECT COD_EMPR, COD_EMPL, NOM_EMPL, FOT_EMPL FROM BI_EMPLE");
        Delta delta;
        delta.fields = srv->fetch(QStringLiteral("DtsPTemporal"), select + QStringLiteral(" WHERE COD_EMPR = -1"), {}).fields;
        // a small row first, then a photograph larger than the room left
        for (int code : {901, 902}) {
            RowChange c;
            c.kind = UpdateKind::Insert;
            c.current = {QVariant::fromValue(qint16(1)), code, QStringLiteral("EMPLEADO %1").arg(code),
                         code == 902 ? QVariant(QByteArray(4 * 1024 * 1024, 'f')) : QVariant()};
            delta.changes.append(c);
        }
        // the rest of the disk taken, but for room enough for the first row
        QFile filler(mount + QStringLiteral("/relleno"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(64 * 1024, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        ASSERT_TRUE(filler.resize(qMax<qint64>(0, filler.size() - 512 * 1024)));
        try {
            srv->apply(QStringLiteral("DtsPTemporal"), select, delta, -1);
            ADD_FAILURE() << "the save was answered as done";
        } catch (const Exception &e) {
            EXPECT_EQ(e.message().toStdString(), server::engineFailureMessage(EngineFailure::DiskFull).toStdString());
        }
        QFile::remove(mount + QStringLiteral("/relleno"));
        QSqlQuery q(srv->connection());
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM BI_EMPLE WHERE COD_EMPL IN (901, 902)")) && q.next());
        EXPECT_EQ(q.value(0).toInt(), 0);
        q.finish();
        // with room again, the same save goes through
        EXPECT_TRUE(srv->apply(QStringLiteral("DtsPTemporal"), select, delta, -1).errors.isEmpty());
    }
}

TEST(FaultsSqlite, SessionStoreRemovedIsMadeAgain)
{
    QTemporaryDir dir;
    auto db = numberedSqlite(dir, QStringLiteral("brisel.db"));
    auto before = std::make_shared<server::EmbeddedServer>(db);
    ASSERT_EQ(logIn(*before), 0);
    int number = 0;
    ASSERT_EQ(readNumber(*before, &number), 0);
    const int heldBy = before->session().id;

    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(dir.filePath(QStringLiteral("brisel-sesiones.db")) + suffix);
    auto after = std::make_shared<server::EmbeddedServer>(db);
    QString error;
    ASSERT_EQ(logIn(*after, &error), 0) << error.toStdString();
    EXPECT_GT(after->session().id, heldBy); // never the number of a session whose reservation may remain
    EXPECT_EQ(ejecutar(*after, QStringLiteral("SELECT 1")), 0);
    // the session whose row went with the old store logs in again
    EXPECT_THROW(ejecutar(*before, QStringLiteral("SELECT 1")), Exception);
    EXPECT_EQ(logIn(*before, &error), 0) << error.toStdString();
    EXPECT_EQ(ejecutar(*before, QStringLiteral("SELECT 1")), 0);
}

// The same on a real full disk: the employees' table in a tablespace on a small file system of its
// own, filled up but for room for the first row. Needs a cluster on this machine and the right to mount.
TEST_P(FaultsTest, AFullTablespaceInsideATwoRowSaveStoresNothing)
{
    if (!postgres())
        GTEST_SKIP() << "PostgreSQL only";
    const QString mount = dir.filePath(QStringLiteral("espacio"));
    QDir().mkpath(mount);
    // the cluster's own user goes through the test's folder to the tablespace
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    if (::geteuid() != 0 || QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("size=8m"),
                                                                          QStringLiteral("tmpfs"), mount}) != 0)
        GTEST_SKIP() << "no small file system can be mounted here";
    const auto unmounted = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), mount}); });
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("postgres:postgres"), mount});
    const QString space = options.pgSchema + QStringLiteral("_lleno");
    try {
        admin([&](QSqlQuery &q) {
            server::runStatement(q, QStringLiteral("CREATE TABLESPACE %1 LOCATION '%2'").arg(space, mount));
            server::runStatement(q, QStringLiteral("ALTER TABLE BI_EMPLE SET TABLESPACE %1").arg(space));
        });
    } catch (const Exception &e) {
        GTEST_SKIP() << "the cluster cannot use the file system: " << e.message().toStdString();
    }
    const auto dropped = qScopeGuard([&] {
        try {
            admin([&](QSqlQuery &q) {
                server::runStatement(q, QStringLiteral("ALTER TABLE BI_EMPLE SET TABLESPACE pg_default"));
                server::runStatement(q, QStringLiteral("DROP TABLESPACE %1").arg(space));
            });
        } catch (const Exception &e) {
            ADD_FAILURE() << e.message().toStdString();
        }
    });
    auto srv = loggedIn();
    const QString select = QStringLiteral("SELECT COD_EMPR, COD_EMPL, NOM_EMPL, FOT_EMPL FROM BI_EMPLE");
    Delta delta;
    delta.fields = srv->fetch(QStringLiteral("DtsPTemporal"), select + QStringLiteral(" WHERE COD_EMPR = -1"), {}).fields;
    QByteArray photo(2 * 1024 * 1024, Qt::Uninitialized); // bytes that do not compress
    for (qsizetype i = 0; i < photo.size(); ++i)
        photo[i] = char(QRandomGenerator::global()->generate());
    for (int code : {901, 902}) {
        RowChange c;
        c.kind = UpdateKind::Insert;
        c.current = {QVariant::fromValue(qint16(1)), code, QStringLiteral("EMPLEADO %1").arg(code), code == 902 ? QVariant(photo) : QVariant()};
        delta.changes.append(c);
    }
    QFile filler(mount + QStringLiteral("/relleno"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(64 * 1024, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();
    ASSERT_TRUE(filler.resize(qMax<qint64>(0, filler.size() - 256 * 1024)));
    try {
        srv->apply(QStringLiteral("DtsPTemporal"), select, delta, -1);
        ADD_FAILURE() << "the save was answered as done";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message().toStdString(), server::engineFailureMessage(EngineFailure::DiskFull).toStdString());
    }
    QFile::remove(mount + QStringLiteral("/relleno"));
    EXPECT_EQ(storedValue(QStringLiteral("SELECT COUNT(*) FROM BI_EMPLE WHERE COD_EMPL IN (901, 902)")).toInt(), 0);
}

// Servers starting together on two databases of one cluster, with one client role: what belongs to
// the whole cluster (the role, its password and settings) is put back by one at a time.
TEST(FaultsPostgres, ServersStartingTogetherOnTwoDatabasesOfOneClusterAllStart)
{
    if (qEnvironmentVariableIsEmpty("BRISEL_PG_CONNINFO"))
        GTEST_SKIP() << "BRISEL_PG_CONNINFO is not set";
    const QString conninfo = qEnvironmentVariable("BRISEL_PG_CONNINFO");
    const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(12);
    server::ServerDatabase::Options options;
    options.passwordIterations = 1000;
    options.pgSchema = QStringLiteral("t_") + tag;
    options.pgClientRole = QStringLiteral("t_cli_") + tag;
    const QStringList databases{QStringLiteral("t_a_") + tag, QStringLiteral("t_b_") + tag};
    auto cluster = server::ServerDatabase::open(QStringLiteral("postgres:") + conninfo, options);
    const auto onCluster = [&](const QString &sql) {
        QSqlDatabase c = cluster->openConnection();
        {
            QSqlQuery q(c);
            server::runStatement(q, sql);
        }
        server::ServerDatabase::closeConnection(c);
    };
    // conninfo with the database named last wins over the one it names
    const auto spec = [&](const QString &database) { return QStringLiteral("postgres:%1 dbname=%2").arg(conninfo, database); };
    const auto cleanUp = qScopeGuard([&] {
        try {
            cluster->inClusterTurn([&] {
                for (const QString &d : databases)
                    onCluster(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(d));
                onCluster(QStringLiteral("DROP ROLE IF EXISTS %1").arg(options.pgClientRole));
            });
        } catch (const Exception &e) {
            ADD_FAILURE() << e.message().toStdString();
        }
    });
    for (const QString &d : databases) {
        onCluster(QStringLiteral("CREATE DATABASE %1").arg(d));
        server::ServerDatabase::open(spec(d), options)->createSchema();
    }
    constexpr int kStarts = 40;
    int failures = 0;
    QStringList said;
    for (int round = 0; round < kStarts; ++round) {
        std::vector<std::future<QString>> starts;
        for (const QString &d : databases) {
            starts.push_back(std::async(std::launch::async, [&, d] {
                try {
                    server::ServerDatabase::open(spec(d), options)->ensureClientAccess();
                    return QString();
                } catch (const Exception &e) {
                    return e.message();
                }
            }));
        }
        for (auto &start : starts) {
            const QString error = start.get();
            if (!error.isEmpty()) {
                ++failures;
                said.append(error);
            }
        }
    }
    EXPECT_EQ(failures, 0) << said.join(QLatin1Char('\n')).toStdString();
}

#ifdef BRISEL_APPSERVER_PROGRAM
// The server program stopped as a service manager stops it, and killed: after either, its sessions
// are closed and the number a client held is issued at once by the next server.
TEST(FaultsProgram, StoppedOrKilledServerLeavesNoNumberHeld)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("programa.db"));
    qputenv("BRISEL_DEMO_PASSWORD", kPassword.toUtf8());
    {
        server::ServerDatabase::Options options;
        auto db = server::ServerDatabase::open(file, options);
        db->createSchema();
        addNumberedDocument(*db);
    }
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const QString port = QString::number(probe.serverPort());
    probe.close();
    const auto start = [&](QProcess &p) {
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(BRISEL_APPSERVER_PROGRAM), {QStringLiteral("-d"), file, QStringLiteral("-p"), port, QStringLiteral("--seed")});
        QByteArray said;
        while (!said.contains("escuchando") && p.waitForReadyRead(20000))
            said += p.readAll();
        return said.contains("escuchando");
    };
    const QString address = QStringLiteral("127.0.0.1:") + port;
    const auto holdNumber = [&](AppServerPtr &client) {
        client = AppServerRegistry::connect(address, server::kServerClassId);
        int number = 0;
        EXPECT_EQ(logIn(*client), 0);
        EXPECT_EQ(readNumber(*client, &number), 0);
        return number;
    };

    QProcess first;
    ASSERT_TRUE(start(first));
    AppServerPtr holder;
    EXPECT_EQ(holdNumber(holder), 41);
    first.terminate(); // SIGTERM
    ASSERT_TRUE(first.waitForFinished(20000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    holder.reset();

    QProcess second;
    ASSERT_TRUE(start(second));
    AppServerPtr reader;
    EXPECT_EQ(holdNumber(reader), 41); // at once: the stopped server gave it up
    second.kill(); // SIGKILL: nothing closed
    ASSERT_TRUE(second.waitForFinished(20000));
    reader.reset();

    QProcess third;
    ASSERT_TRUE(start(third));
    AppServerPtr next;
    EXPECT_EQ(holdNumber(next), 41); // at once: the start closed the killed server's session
    next.reset();
    third.terminate();
    EXPECT_TRUE(third.waitForFinished(20000));

    auto db = server::ServerDatabase::open(file);
    QSqlDatabase c = db->openConnectionWithSessions();
    {
        QSqlQuery q(c);
        server::runStatement(q, QStringLiteral("SELECT COUNT(*) FROM GN_SESIO WHERE FEC_FINA IS NULL"));
        EXPECT_TRUE(q.next() && q.value(0).toInt() == 0);
        server::runStatement(q, QStringLiteral("SELECT COUNT(*) FROM GN_RESCO"));
        EXPECT_TRUE(q.next() && q.value(0).toInt() == 0);
    }
    server::ServerDatabase::closeConnection(c);
}

// SIGTERM while an apply runs: the apply is whole or absent afterwards, never half.
TEST(FaultsProgram, StopDuringAnApplyLeavesItWholeOrAbsent)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("aplicar.db"));
    qputenv("BRISEL_DEMO_PASSWORD", kPassword.toUtf8());
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const QString port = QString::number(probe.serverPort());
    probe.close();
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(BRISEL_APPSERVER_PROGRAM), {QStringLiteral("-d"), file, QStringLiteral("-p"), port, QStringLiteral("--seed")});
    QByteArray said;
    while (!said.contains("escuchando") && p.waitForReadyRead(20000))
        said += p.readAll();
    ASSERT_TRUE(said.contains("escuchando")) << said.toStdString();

    AppServerPtr client = AppServerRegistry::connect(QStringLiteral("127.0.0.1:") + port, server::kServerClassId);
    ASSERT_EQ(logIn(*client), 0);
    const QString select = QStringLiteral("SELECT COD_PAIS, NOM_PAIS, ABR_PAIS FROM GN_PAISE");
    Delta delta;
    delta.fields = client->fetch(QStringLiteral("DtsPTemporal"), select + QStringLiteral(" WHERE COD_PAIS = 1"), {}).fields;
    constexpr int kRows = 20000;
    for (int i = 0; i < kRows; ++i) {
        RowChange c;
        c.kind = UpdateKind::Insert;
        c.current = {QVariant::fromValue(qint16(100 + i)), QStringLiteral("PAIS %1").arg(i), QStringLiteral("P")};
        delta.changes.append(c);
    }
    auto applied = std::async(std::launch::async, [&] {
        try {
            return client->apply(QStringLiteral("DtsPTemporal"), select, delta, 0).errors.isEmpty();
        } catch (const Exception &) {
            return false;
        }
    });
    QThread::msleep(150);
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    applied.get();
    client.reset();

    auto db = server::ServerDatabase::open(file);
    QSqlDatabase c = db->openConnection();
    {
        QSqlQuery q(c);
        server::runStatement(q, QStringLiteral("SELECT COUNT(*) FROM GN_PAISE WHERE COD_PAIS >= 100"));
        ASSERT_TRUE(q.next());
        const int stored = q.value(0).toInt();
        EXPECT_TRUE(stored == 0 || stored == kRows) << stored << " rows of one apply";
    }
    server::ServerDatabase::closeConnection(c);
}

namespace {

/// The server program on the SQLite file `file` and a free loopback port; false when it did not start.
bool startProgram(QProcess &p, const QString &file, QString *address)
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return false;
    const QString port = QString::number(probe.serverPort());
    probe.close();
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(BRISEL_APPSERVER_PROGRAM), {QStringLiteral("-d"), file, QStringLiteral("-p"), port, QStringLiteral("--seed")});
    QByteArray said;
    while (!said.contains("escuchando") && p.waitForReadyRead(20000))
        said += p.readAll();
    *address = QStringLiteral("127.0.0.1:") + port;
    return said.contains("escuchando");
}

} // namespace

// A stop (SIGTERM) while a 25,000-row save runs: the save the stop lets finish is answered before the
// connection closes, so what the user is told is what happened: answered and whole, or never taken
// and absent. Ten stops.
TEST(FaultsProgram, AStopAnswersTheSaveItLetsFinish)
{
    qputenv("BRISEL_DEMO_PASSWORD", kPassword.toUtf8());
    constexpr int kRuns = 10;
    constexpr int kRows = 25000;
    int answered = 0;
    for (int run = 0; run < kRuns; ++run) {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("parada.db"));
        QProcess p;
        QString address;
        ASSERT_TRUE(startProgram(p, file, &address)) << "run " << run;
        AppServerPtr client = AppServerRegistry::connect(address, server::kServerClassId);
        ASSERT_EQ(logIn(*client), 0);
        const QString select = QStringLiteral("SELECT COD_PAIS, NOM_PAIS, ABR_PAIS FROM GN_PAISE");
        Delta delta;
        delta.fields = client->fetch(QStringLiteral("DtsPTemporal"), select + QStringLiteral(" WHERE COD_PAIS = 1"), {}).fields;
        for (int i = 0; i < kRows; ++i) {
            RowChange c;
            c.kind = UpdateKind::Insert;
            c.current = {QVariant::fromValue(qint16(100 + i)), QStringLiteral("PAIS %1").arg(i), QStringLiteral("P")};
            delta.changes.append(c);
        }
        auto saved = std::async(std::launch::async, [&]() -> std::pair<bool, QString> {
            try {
                const ApplyResult r = client->apply(QStringLiteral("DtsPTemporal"), select, delta, 0);
                return {r.errors.isEmpty(), QString()};
            } catch (const Exception &e) {
                return {false, e.message()};
            }
        });
        QThread::msleep(100 + 20 * run);
        p.terminate();
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0);
        const auto [ok, message] = saved.get();
        client.reset();
        auto db = server::ServerDatabase::open(file);
        QSqlDatabase c = db->openConnection();
        int stored = -1;
        {
            QSqlQuery q(c);
            server::runStatement(q, QStringLiteral("SELECT COUNT(*) FROM GN_PAISE WHERE COD_PAIS >= 100"));
            if (q.next())
                stored = q.value(0).toInt();
        }
        server::ServerDatabase::closeConnection(c);
        if (ok) {
            ++answered;
            EXPECT_EQ(stored, kRows) << "run " << run << ": answered as saved";
        } else {
            EXPECT_EQ(stored, 0) << "run " << run << ": told " << message.toStdString();
        }
    }
    std::printf("stops during a save: %d of %d saves answered and whole, the rest never taken\n", answered, kRuns);
}

// A stop while a 60,000-row read streams to the program (the stop is sent once the first rows have
// arrived): the read ends with its last frame, every row there, ten stops out of ten.
TEST(FaultsProgram, AStopSendsAReadsLastFrame)
{
    qputenv("BRISEL_DEMO_PASSWORD", kPassword.toUtf8());
    constexpr int kRuns = 10;
    constexpr int kRows = 60000;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("lectura.db"));
    {
        // Seeded first, as the program's --seed leaves a database that holds data as it is; the rows
        // read are numbered apart from the demo's employees.
        auto db = server::ServerDatabase::open(file);
        db->createSchema();
        db->seed(QStringLiteral("DEMO"), kPassword);
        QSqlDatabase c = db->openConnection();
        {
            QSqlQuery q(c);
            server::runStatement(q, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                                   "INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL) SELECT 1, 100000 + i, 'EMPLEADO ' || i FROM n")
                                        .arg(kRows));
        }
        server::ServerDatabase::closeConnection(c);
    }
    for (int run = 0; run < kRuns; ++run) {
        QProcess p;
        QString address;
        ASSERT_TRUE(startProgram(p, file, &address)) << "run " << run;
        AppServerPtr client = AppServerRegistry::connect(address, server::kServerClassId);
        ASSERT_EQ(logIn(*client), 0);
        qint64 rows = 0;
        bool stopped = false;
        const RowSink sink = [&](QVariantList &&) {
            ++rows;
            if (!stopped) {
                stopped = true;
                ::kill(pid_t(p.processId()), SIGTERM);
            }
        };
        try {
            const Packet packet = client->fetchRows(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT COD_EMPL, NOM_EMPL FROM BI_EMPLE WHERE COD_EMPL > 100000"), {}, sink);
            rows += packet.rows.size();
        } catch (const Exception &e) {
            ADD_FAILURE() << "run " << run << ": " << e.message().toStdString() << " after " << rows << " rows";
        }
        EXPECT_TRUE(stopped) << "run " << run;
        EXPECT_EQ(rows, kRows) << "run " << run;
        client.reset();
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0);
    }
}
#endif
