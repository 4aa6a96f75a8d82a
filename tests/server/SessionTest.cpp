// Log-in and sessions of the stand-in server.
#include "ServerFixture.h"

#include "platform/core/Exceptions.h"

#include <QFile>
#include <QScopeGuard>
#include <QHostAddress>
#include <QTcpServer>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <functional>

using namespace brisel;
using namespace brisel::test;

class SessionTest : public ServerTest {};
BRISEL_BOTH_ENGINES(SessionTest);

TEST_P(SessionTest, EveryCallButSetAppserverAndLoginIsRefusedWithoutSession)
{
    auto srv = newServer();
    struct Case {
        const char *what;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"fetch", [&] { srv->fetch(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT * FROM GN_EMPRE"), {}); }},
        {"apply", [&] { srv->apply(QStringLiteral("DtsGnEmpre"), {}, Delta{}, -1); }},
        {"execute", [&] { srv->execute(QStringLiteral("DtsPTemporal"), QStringLiteral("DELETE FROM GN_EMPRE"), {}); }},
        {"EjecutarSQL", [&] { QVariantList a{QVariantList{QStringLiteral("DELETE FROM GN_EMPRE")}, QVariantList(), QString()}; srv->call(QStringLiteral("EjecutarSQL"), a); }},
        {"BuscarFechaServidor", [&] { QVariantList a; srv->call(QStringLiteral("BuscarFechaServidor"), a); }},
        {"Generic", [&] { QVariantList a{QVariantList{QStringLiteral("Echo")}, QVariantList()}; srv->call(QStringLiteral("Generic"), a); }},
        {"AsignaEmpresa", [&] { QVariantList a{QVariantList{1}}; srv->call(QStringLiteral("AsignaEmpresa"), a); }},
    };
    for (const Case &c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.what << " ran without a session";
        } catch (const Exception &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("sesión"))) << c.what << ": " << e.message().toStdString();
        }
    }
    // Nothing was deleted by the refused calls.
    auto other = loggedIn();
    EXPECT_EQ(other->fetch(QStringLiteral("DtsGnEmpre"), {}, {}).rows.size(), 4);

    QVariantList a{QStringLiteral("SOCKET"), QStringLiteral("srv01")};
    EXPECT_NO_THROW(srv->call(QStringLiteral("Set_Appserver"), a));
    EXPECT_EQ(srv->protocol(), QStringLiteral("SOCKET"));
    EXPECT_EQ(srv->computer(), QStringLiteral("srv01"));
}

TEST_P(SessionTest, LoginFillsTheResultLayout)
{
    auto srv = newServer();
    QVariantList r;
    QString error;
    ASSERT_EQ(login(*srv, QStringLiteral("demo"), QString::fromLatin1(kDemoPassword), &r, &error, 2), 0) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    ASSERT_EQ(r.size(), 17);
    EXPECT_EQ(r.at(0).toString(), QStringLiteral("PG"));
    // the engine line names the engine really in use where "PG" is not it
    EXPECT_EQ(r.at(16).toString(), GetParam() == server::Engine::Sqlite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL"));
    EXPECT_FALSE(r.at(1).toString().isEmpty());
    EXPECT_FALSE(r.at(4).toBool());
    EXPECT_TRUE(r.at(6).toBool());
    EXPECT_EQ(r.at(7).toString(), QStringLiteral("0,1,2,3"));
    // Names with blanks are quoted as comma text.
    EXPECT_EQ(r.at(8).toString(), QStringLiteral("\"TODAS LAS EMPRESAS\",\"BRISEL DEMOSTRACIÓN S.A.\",\"COMPAÑÍA DE PRUEBAS LTDA.\",\"SERVICIOS IBÉRICOS S.L.\""));
    EXPECT_EQ(r.at(11).toString(), QStringLiteral("2CSSSSSSSSS"));
    EXPECT_EQ(r.at(12).metaType().id(), QMetaType::Int);
    EXPECT_GT(r.at(12).toInt(), 0);
    EXPECT_EQ(r.at(13).toString(), QStringLiteral("dd/mm/yyyy"));
    EXPECT_EQ(r.at(14).metaType().id(), QMetaType::Short);
    EXPECT_EQ(r.at(15).metaType().id(), QMetaType::Bool);

    ASSERT_TRUE(srv->hasSession());
    EXPECT_EQ(srv->session().user, QStringLiteral("DEMO"));
    EXPECT_EQ(srv->session().company, 2);
    EXPECT_EQ(srv->session().dateFormat, QStringLiteral("dd/mm/yyyy"));

    // A second connection gets a session of its own.
    auto other = newServer();
    ASSERT_EQ(login(*other, QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword), &r), 0);
    EXPECT_NE(r.at(12).toInt(), srv->session().id);
}

TEST_P(SessionTest, RefusedLoginsOpenNoSession)
{
    server::UserDef blocked;
    blocked.code = QStringLiteral("BLOQ");
    blocked.password = QStringLiteral("x1");
    blocked.state = QStringLiteral("I");
    blocked.blockedMessage = QStringLiteral("Usuario retirado");
    blocked.companies = {1};
    db->createUser(blocked);

    struct Case {
        const char *user;
        const char *password;
        int status;
        bool blockedFlag;
        const char *text; // error text (status 1) or item 3 (blocked)
    };
    const Case cases[] = {
        {"DEMO", "otra", 1, false, "Usuario o clave no válidos."},
        {"NADIE", "clave-de-prueba", 1, false, "Usuario o clave no válidos."},
        {"", "", 1, false, "Usuario o clave no válidos."},
        {"BLOQ", "x1", 0, true, "Usuario retirado"},
    };
    for (const Case &c : cases) {
        auto srv = newServer();
        QVariantList r;
        QString error;
        EXPECT_EQ(login(*srv, QString::fromUtf8(c.user), QString::fromUtf8(c.password), &r, &error), c.status) << c.user;
        if (c.blockedFlag) {
            ASSERT_GE(r.size(), 5);
            EXPECT_TRUE(r.at(4).toBool());
            EXPECT_EQ(r.at(3).toString(), QString::fromUtf8(c.text));
        } else {
            EXPECT_EQ(error, QString::fromUtf8(c.text));
        }
        EXPECT_FALSE(srv->hasSession()) << c.user;
    }
}

TEST_P(SessionTest, RightsCompanyAndLaunchToken)
{
    server::UserDef u;
    u.code = QStringLiteral("ANA");
    u.password = QStringLiteral("ana-1");
    u.type = QStringLiteral("D");
    u.companies = {0, 3};
    u.rights.insert(QStringLiteral("*"), QStringLiteral("NNNSNNNNN"));
    u.rights.insert(QStringLiteral("NMPRUEBA"), QStringLiteral("SNSSNNNNS"));
    db->createUser(u);

    auto srv = newServer();
    QVariantList r;
    // Company 1 is not hers: the first of her real companies is used, not company 0.
    ASSERT_EQ(login(*srv, QStringLiteral("ANA"), QStringLiteral("ana-1"), &r, nullptr, 1, QStringLiteral("nmprueba")), 0);
    EXPECT_EQ(r.at(11).toString(), QStringLiteral("3DSNSSNNNNS"));
    EXPECT_EQ(r.at(7).toString(), QStringLiteral("0,3"));
    ASSERT_EQ(login(*srv, QStringLiteral("ANA"), QStringLiteral("ana-1"), &r, nullptr, 3, QStringLiteral("OTRO")), 0);
    EXPECT_EQ(r.at(11).toString(), QStringLiteral("3DNNNSNNNNN"));

    QVariantList a{QVariantList{1}};
    EXPECT_THROW(srv->call(QStringLiteral("AsignaEmpresa"), a), Exception);
    a = {QVariantList{3}};
    EXPECT_NO_THROW(srv->call(QStringLiteral("AsignaEmpresa"), a));

    db->options().requireLaunchToken = true;
    EXPECT_EQ(login(*newServer(), QStringLiteral("ANA"), QStringLiteral("ana-1")), 2);
}

TEST_P(SessionTest, PasswordsAreStoredHashedOutOfTheClientsReach)
{
    auto srv = loggedIn();
    const Packet users = srv->fetch(QStringLiteral("DtsPGnUsuar"), {}, {});
    for (const QVariantList &row : users.rows) {
        for (const QVariant &v : row)
            EXPECT_NE(v.toString(), QString::fromLatin1(kDemoPassword));
    }
    const char *probes[] = {"SELECT * FROM GN_CLAVE", "SELECT * FROM gn_usuar u JOIN \"gn_clave\" c ON c.cod_usua = u.cod_usua",
                            "SELECT * FROM GN_SESIO"};
    for (const char *sql : probes)
        EXPECT_THROW(srv->fetch(QStringLiteral("DtsPTemporal"), QString::fromLatin1(sql), {}), DatabaseError) << sql;
    QVariantList a{QVariantList{QStringLiteral("DELETE FROM GN_CLAVE")}, QVariantList(), QString()};
    EXPECT_EQ(srv->call(QStringLiteral("EjecutarSQL"), a).toInt(), 1);
}

TEST_P(SessionTest, ServerDateAndExit)
{
    auto srv = loggedIn();
    QVariantList none;
    const QVariant now = srv->call(QStringLiteral("BuscarFechaServidor"), none);
    EXPECT_EQ(now.metaType().id(), QMetaType::QDateTime);
    EXPECT_LE(qAbs(now.toDateTime().secsTo(QDateTime::currentDateTime())), 5);
    QVariantList a{QStringLiteral("NMPRUEBA")};
    EXPECT_NO_THROW(srv->call(QStringLiteral("ActualizarSalidas"), a));
    // the program has left: its connection serves nothing more until it logs in again
    EXPECT_FALSE(srv->hasSession());
    EXPECT_THROW(srv->call(QStringLiteral("BuscarFechaServidor"), none), Exception);
    EXPECT_EQ(login(*srv, QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword)), 0);
    QVariantList unknown;
    EXPECT_THROW(srv->call(QStringLiteral("NoExiste"), unknown), Exception);
}

// SQLite keeps the session rows in a store beside the database file. A database an older build made
// with the rows inside it: the set-up moves them to the store and the numbers go on from the highest.
TEST_P(SessionTest, SessionRowsOfAnOlderDatabaseMoveToTheirStore)
{
    if (GetParam() != server::Engine::Sqlite)
        GTEST_SKIP() << "the session store of SQLite";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("antigua.db"));
    auto old = server::ServerDatabase::open(path, db->options());
    old->createSchema();
    old->seed(QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword));
    const auto run = [](QSqlDatabase c, const QString &sql) {
        int n = -1;
        {
            QSqlQuery q(c);
            server::runStatement(q, sql);
            if (q.next())
                n = q.value(0).toInt();
        }
        server::ServerDatabase::closeConnection(c);
        return n;
    };
    // As the older build left it: the rows in the database, no store beside it.
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(dir.filePath(QStringLiteral("antigua-sesiones.db") + QLatin1String(suffix)));
    run(old->openConnection(), server::tableDdl(*server::findTable(QStringLiteral("GN_SESIO")), server::Engine::Sqlite));
    run(old->openConnection(), QStringLiteral("INSERT INTO GN_SESIO (ID_SESI, COD_USUA, FEC_INIC, FEC_FINA) VALUES "
                                              "(7, 'DEMO', '2024-01-02 03:04:05', '2024-01-02 04:00:00'), (41, 'DEMO', '2024-01-03 08:00:00', NULL)"));

    old->createSchema();
    EXPECT_EQ(run(old->openConnection(), QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'GN_SESIO'")), 0);
    EXPECT_EQ(run(old->openConnectionWithSessions(), QStringLiteral("SELECT COUNT(*) FROM GN_SESIO WHERE ID_SESI IN (7, 41)")), 2);
    old->createSchema(); // again: nothing moves twice
    server::EmbeddedServer srv(old);
    QVariantList result;
    ASSERT_EQ(login(srv, QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword), &result), 0);
    EXPECT_EQ(result.value(12).toInt(), 42);
    EXPECT_EQ(run(old->openConnectionWithSessions(), QStringLiteral("SELECT COUNT(*) FROM GN_SESIO")), 3);
}

namespace {

// One statement of the server's own (as the database's owner), and the first column of its first row.
QVariant asServer(server::ServerDatabase &db, const QString &sql, const QVariantList &values = {})
{
    QSqlDatabase c = db.openConnectionWithSessions();
    QVariant first;
    {
        QSqlQuery q(c);
        server::runStatement(q, sql, values);
        if (q.isSelect() && q.next())
            first = q.value(0);
    }
    server::ServerDatabase::closeConnection(c);
    return first;
}

} // namespace

// The password is checked before the session's connections open: a wrong one leaves none open, and
// where the session's connection could not open (PostgreSQL: a client role the cluster turns away) a
// peer without the password reads only the log-in's own message, nothing of where the database is.
TEST_P(SessionTest, AWrongPasswordOpensNoConnectionAndLearnsNothingOfTheDatabase)
{
    auto srv = newServer();
    QString error;
    EXPECT_EQ(login(*srv, QStringLiteral("DEMO"), QStringLiteral("otra"), nullptr, &error), 1);
    EXPECT_EQ(error, QStringLiteral("Usuario o clave no válidos."));
    EXPECT_FALSE(srv->connection().isValid());

    if (GetParam() != server::Engine::Postgres)
        return;
    db->options().pgClientRole = QStringLiteral("t_sin_rol_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    for (const char *user : {"DEMO", "NADIE"}) {
        auto guesser = newServer();
        guesser->setPeerAddress(QStringLiteral("192.0.2.10"));
        EXPECT_EQ(login(*guesser, QString::fromLatin1(user), QStringLiteral("otra"), nullptr, &error), 1) << user;
        EXPECT_EQ(error, QStringLiteral("Usuario o clave no válidos.")) << user;
        EXPECT_FALSE(guesser->connection().isValid()) << user;
    }
    // the owner of the password is told (she may call whoever runs the server)
    auto owner = newServer();
    try {
        error.clear();
        if (login(*owner, QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword), nullptr, &error) == 0)
            ADD_FAILURE() << "logged in without a client role";
    } catch (const Exception &e) {
        error = e.message();
    }
    EXPECT_TRUE(error.contains(db->options().pgClientRole)) << error.toStdString();
    EXPECT_FALSE(owner->hasSession());
}

// Users of the network share the connections: one user holds at most her share of sessions, and is
// told so; another user logs in meanwhile, and a session that ends gives its place back. In-process
// callers are the program itself and are not counted.
TEST_P(SessionTest, AUserAtHerShareOfSessionsIsRefusedWhileAnotherLogsIn)
{
    db->options().limits.maxConnectionsPerUser = 2;
    server::UserDef ana;
    ana.code = QStringLiteral("ANA");
    ana.password = QStringLiteral("ana-1");
    ana.companies = {1};
    db->createUser(ana);
    const auto fromNetwork = [&] {
        auto srv = newServer();
        srv->setPeerAddress(QStringLiteral("192.0.2.20"));
        return srv;
    };
    std::vector<std::shared_ptr<server::EmbeddedServer>> held;
    for (int i = 0; i < 2; ++i) {
        held.push_back(fromNetwork());
        ASSERT_EQ(login(*held.back(), QStringLiteral("demo"), QString::fromLatin1(kDemoPassword)), 0) << i;
    }
    auto third = fromNetwork();
    QString error;
    EXPECT_EQ(login(*third, QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword), nullptr, &error), 1);
    EXPECT_EQ(error, QStringLiteral("El usuario DEMO tiene abiertas ya 2 conexiones, el máximo por usuario que admite el servidor de "
                                    "aplicaciones; cierre alguna e intente de nuevo."));
    EXPECT_FALSE(third->hasSession());
    EXPECT_EQ(login(*fromNetwork(), QStringLiteral("ANA"), QStringLiteral("ana-1")), 0);
    EXPECT_EQ(login(*newServer(), QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword)), 0); // in-process

    // A session given up, by a failed log-in, by the program's exit or with its connection, frees its place.
    EXPECT_EQ(login(*held.at(0), QStringLiteral("DEMO"), QStringLiteral("otra")), 1);
    EXPECT_EQ(login(*third, QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword)), 0);
    QVariantList exit{QStringLiteral("NMPRUEBA")};
    third->call(QStringLiteral("ActualizarSalidas"), exit);
    EXPECT_EQ(login(*held.at(0), QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword)), 0);
    held.clear();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(login(*fromNetwork(), QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword)), 0) << i;
}

// A start with --seed leaves a demo user that is there as it is: her password, its salt and her
// mailbox password stay.
TEST_P(SessionTest, TheSeedLeavesAnExistingDemoUserAsItIs)
{
    asServer(*db, QStringLiteral("UPDATE GN_USUAR SET PAS_MBOX = ? WHERE COD_USUA = ?"), {QStringLiteral("buzón-secreto"), QStringLiteral("DEMO")});
    const QString salt = asServer(*db, QStringLiteral("SELECT SAL_CLAV FROM GN_CLAVE WHERE COD_USUA = ?"), {QStringLiteral("DEMO")}).toString();
    ASSERT_FALSE(salt.isEmpty());
    db->seed(QStringLiteral("demo"), QStringLiteral("otra-clave"));
    EXPECT_EQ(asServer(*db, QStringLiteral("SELECT SAL_CLAV FROM GN_CLAVE WHERE COD_USUA = ?"), {QStringLiteral("DEMO")}).toString(), salt);
    EXPECT_EQ(asServer(*db, QStringLiteral("SELECT PAS_MBOX FROM GN_USUAR WHERE COD_USUA = ?"), {QStringLiteral("DEMO")}).toString(),
              QStringLiteral("buzón-secreto"));
    EXPECT_EQ(asServer(*db, QStringLiteral("SELECT COUNT(*) FROM GN_USUAR")).toInt(), 1);
    EXPECT_EQ(login(*newServer(), QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword)), 0);
    EXPECT_EQ(login(*newServer(), QStringLiteral("DEMO"), QStringLiteral("otra-clave")), 1);
}

// A seeded database keeps what its users made of it: a company and a country they deleted stay
// deleted, and a seed with the demo's employees adds none to it.
TEST_P(SessionTest, ASeedLeavesASeededDatabaseAsItsUsersLeftIt)
{
    asServer(*db, QStringLiteral("DELETE FROM GN_EMPRE WHERE COD_EMPR = 2"));
    asServer(*db, QStringLiteral("DELETE FROM GN_DIVIP WHERE COD_PAIS = 2"));
    asServer(*db, QStringLiteral("DELETE FROM GN_PAISE WHERE COD_PAIS = 2"));
    asServer(*db, QStringLiteral("UPDATE GN_EMPRE SET NOM_EMPR = 'NOMBRE NUEVO' WHERE COD_EMPR = 1"));
    EXPECT_FALSE(db->seed(QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword), server::ServerDatabase::SeedRows::WithEmployees));
    EXPECT_EQ(asServer(*db, QStringLiteral("SELECT COUNT(*) FROM GN_EMPRE WHERE COD_EMPR = 2")).toInt(), 0);
    EXPECT_EQ(asServer(*db, QStringLiteral("SELECT COUNT(*) FROM GN_PAISE WHERE COD_PAIS = 2")).toInt(), 0);
    EXPECT_EQ(asServer(*db, QStringLiteral("SELECT COUNT(*) FROM GN_DIVIP WHERE COD_PAIS = 2")).toInt(), 0);
    EXPECT_EQ(asServer(*db, QStringLiteral("SELECT NOM_EMPR FROM GN_EMPRE WHERE COD_EMPR = 1")).toString().trimmed(), QStringLiteral("NOMBRE NUEVO"));
    EXPECT_EQ(asServer(*db, QStringLiteral("SELECT COUNT(*) FROM BI_EMPLE")).toInt(), 0);

    // Every row gone (a company list emptied by its users): still seeded, still empty.
    for (const char *table : {"GN_EMPRE", "GN_PAISE", "GN_DIVIP"})
        asServer(*db, QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
    EXPECT_FALSE(db->seed());
    EXPECT_EQ(asServer(*db, QStringLiteral("SELECT COUNT(*) FROM GN_EMPRE")).toInt(), 0);
    EXPECT_EQ(asServer(*db, QStringLiteral("SELECT COUNT(*) FROM GN_PAISE")).toInt(), 0);
}

#ifdef BRISEL_APPSERVER_PROGRAM
// brisel-appserver --seed on both engines: the first start fills the empty database with the demo's
// companies, user and employees (the same 300 as the embedded demo's); a later start with --seed, after
// users deleted a company and a country, leaves them deleted and adds nothing.
TEST_P(SessionTest, TheProgramSeedsAnEmptyDatabaseOnceWithTheDemoEmployees)
{
    QTemporaryDir dir;
    QString location = dir.filePath(QStringLiteral("sembrada.db"));
    QString created;
    if (GetParam() == server::Engine::Postgres) {
        // The program works on a database's own public schema: a database of its own, dropped afterwards.
        created = QStringLiteral("t_semilla_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        asServer(*db, QStringLiteral("CREATE DATABASE %1").arg(created));
        location = QStringLiteral("postgres:") + qEnvironmentVariable("BRISEL_PG_CONNINFO") + QStringLiteral(" dbname=") + created;
    }
    const auto dropCreated = qScopeGuard([&] {
        if (!created.isEmpty())
            asServer(*db, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(created));
    });
    const auto start = [&] {
        QTcpServer probe;
        EXPECT_TRUE(probe.listen(QHostAddress::LocalHost));
        const QString port = QString::number(probe.serverPort());
        probe.close();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BRISEL_DEMO_PASSWORD"), QString::fromLatin1(kDemoPassword));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(BRISEL_APPSERVER_PROGRAM), {QStringLiteral("-d"), location, QStringLiteral("-p"), port, QStringLiteral("--seed")});
        QByteArray said;
        while (!said.contains("escuchando") && p.waitForReadyRead(60000))
            said += p.readAll();
        p.terminate();
        if (!p.waitForFinished(30000))
            p.kill();
        said += p.readAll();
        EXPECT_TRUE(said.contains("escuchando")) << said.toStdString();
        return QString::fromUtf8(said);
    };
    server::ServerDatabase::Options options = db->options();
    options.pgSchema.clear(); // the program's: the database's public schema
    const auto count = [&](const QString &sql) {
        auto mine = server::ServerDatabase::open(location, options);
        const int n = asServer(*mine, sql).toInt();
        mine.reset();
        return n;
    };

    EXPECT_TRUE(start().contains(QStringLiteral("cargados")));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM BI_EMPLE")), 300);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM BI_EMPLE WHERE COD_EMPR = 1")), 240);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM NM_CONTR")), 300);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM GN_EMPRE")), 5);
    {
        auto mine = server::ServerDatabase::open(location, options);
        asServer(*mine, QStringLiteral("DELETE FROM GN_EMPRE WHERE COD_EMPR = 3"));
        asServer(*mine, QStringLiteral("DELETE FROM GN_PAISE WHERE COD_PAIS = 2"));
        asServer(*mine, QStringLiteral("DELETE FROM BI_EMPLE WHERE COD_EMPR = 2"));
        asServer(*mine, QStringLiteral("UPDATE GN_USUAR SET PAS_MBOX = 'buzón' WHERE COD_USUA = 'DEMO'"));
    }
    const QString second = start();
    EXPECT_TRUE(second.contains(QStringLiteral("no añade"))) << second.toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM GN_EMPRE WHERE COD_EMPR = 3")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM GN_PAISE WHERE COD_PAIS = 2")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM GN_PAISE")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM BI_EMPLE")), 255);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM GN_USUAR WHERE PAS_MBOX = 'buzón'")), 1);
}
#endif

// PostgreSQL: a start whose clients could not log in stops there, naming the role and the setting
// that gives its password; a set-up naming an owner that does not exist says so.
TEST_P(SessionTest, TheStartRefusesAClientRoleThatCannotLogInAndAMissingOwner)
{
    if (GetParam() != server::Engine::Postgres)
        GTEST_SKIP() << "roles of PostgreSQL";
    const QString role = QStringLiteral("t_cliente_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    db->options().pgClientRole = role;
    const auto cleanUp = qScopeGuard([&] {
        db->inClusterTurn([&] {
            asServer(*db, QStringLiteral("DROP OWNED BY %1").arg(role));
            asServer(*db, QStringLiteral("DROP ROLE IF EXISTS %1").arg(role));
        });
    });
    db->ensureClientAccess();
    EXPECT_NO_THROW(db->checkClientLogin());
    asServer(*db, QStringLiteral("ALTER ROLE %1 NOLOGIN").arg(role));
    try {
        db->checkClientLogin();
        ADD_FAILURE() << "a client role that cannot log in passed";
    } catch (const DatabaseError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("\"%1\"").arg(role))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("BRISEL_PG_CLIENT_PASSWORD"))) << e.message().toStdString();
    }

    const QString missing = QStringLiteral("t_no_existe_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    try {
        db->setupClientIsolation(missing);
        ADD_FAILURE() << "a missing owner passed";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("El rol \"%1\" que da --owner no existe en PostgreSQL: créelo primero (createuser %1) o escriba "
                                              "el nombre del rol dueño del servidor.")
                                   .arg(missing));
    }
}
