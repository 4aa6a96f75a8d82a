// One client cannot stall or exhaust the others: statement time limit, frame caps before log-in,
// partial frames, the connection cap, and the size of what a statement may build. Judged by the order
// in which things happen, not by a clock.
#include "ListeningServerTest.h"
#include "RoundTrip.h"

#include "lib/ClientConnection.h"
#include "lib/ConnectionShares.h"
#include "lib/ServerDatabase.h"
#include "lib/TcpServer.h"
#include "platform/appserver/TcpAppServer.h"
#include "platform/appserver/WireCodec.h"
#include "platform/core/Exceptions.h"

#include <QCborArray>
#include <QCborMap>
#include <QFile>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QtEndian>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>

using namespace brisel;
using namespace brisel::test;

namespace {

qint64 residentBytes()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

qint64 peakResidentBytes()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

// The first reply frame on `socket`, or an empty map when the peer closed without one.
QCborMap readReply(QTcpSocket &socket, int ms = 5000)
{
    QByteArray buffer;
    QCborMap reply;
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        buffer.append(socket.readAll());
        if (wire::takeFrame(buffer, reply))
            return reply;
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
            break;
        socket.waitForReadyRead(50);
    }
    return {};
}

const char *kEndless = "WITH RECURSIVE R(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM R) SELECT COUNT(*) AS C FROM R";

class LimitsTest : public ListeningServerTest {
protected:
    std::unique_ptr<server::TcpServerThread> startListener() override
    {
        db->options().limits.statementTimeoutMs = 2000;
        db->options().limits.partialFrameTimeoutMs = 300;
        db->options().limits.maxConnections = 4;
        db->options().limits.maxValueBytes = 1024 * 1024;
        return std::make_unique<server::TcpServerThread>(QHostAddress::LocalHost, 0, db->options().limits);
    }
    /// Listens anew with `limits` in place of the database's.
    bool listenWith(const server::ServerLimits &limits)
    {
        listener.reset();
        listener = std::make_unique<server::TcpServerThread>(QHostAddress::LocalHost, 0, limits);
        return listener->isListening();
    }
    /// Adds to `silent` a connection that says nothing, from `from` when it is given (loopback answers
    /// on all of 127/8).
    void connectSilent(std::vector<std::unique_ptr<QTcpSocket>> &silent, const QHostAddress &from = QHostAddress())
    {
        auto s = std::make_unique<QTcpSocket>();
        if (!from.isNull()) {
            ASSERT_TRUE(s->bind(from)) << s->errorString().toStdString();
        }
        s->connectToHost(QHostAddress::LocalHost, listener->port());
        ASSERT_TRUE(s->waitForConnected(5000));
        silent.push_back(std::move(s));
    }
    /// A raw connection logged in as `user`, for requests the test writes and reads itself.
    std::unique_ptr<QTcpSocket> rawSession(const QString &user, const QString &password)
    {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QHostAddress::LocalHost, listener->port());
        EXPECT_TRUE(s->waitForConnected(5000));
        s->write(wire::frame(QCborMap{{QStringLiteral("op"), QStringLiteral("hello")}, {QStringLiteral("classId"), QCborValue(server::kServerClassId)}}));
        EXPECT_TRUE(readReply(*s).value(QStringLiteral("ok")).toBool());
        s->write(wire::frame(QCborMap{{QStringLiteral("op"), QStringLiteral("call")}, {QStringLiteral("method"), QStringLiteral("ProgramLogin")},
                                      {QStringLiteral("args"), wire::encodeValues({loginInputs(user, password), QVariantList(), QString()})}}));
        EXPECT_TRUE(readReply(*s).value(QStringLiteral("ok")).toBool());
        return s;
    }
    /// The second user logs in over TCP and reads the companies as they were. A log-in an attack held
    /// fails or waits out the log-in's 3 s lock wait; 2.5 s leaves a loaded machine its slack.
    void otherLogsInAndReads(const QString &when)
    {
        QElapsedTimer t;
        t.start();
        AppServerPtr other = AppServerRegistry::connect(address(), server::kServerClassId);
        QString error;
        EXPECT_EQ(login(*other, QStringLiteral("OTRA"), QStringLiteral("otra-clave"), nullptr, &error), 0) << when.toStdString() << ": " << error.toStdString();
        EXPECT_LT(t.elapsed(), 2500) << when.toStdString();
        const Packet p = other->fetch(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT COD_EMPR, NOM_EMPR FROM GN_EMPRE ORDER BY COD_EMPR"), {});
        EXPECT_EQ(p.rows.size(), companies.size()) << when.toStdString();
        for (qsizetype i = 0; i < p.rows.size() && i < companies.size(); ++i)
            EXPECT_EQ(p.rows.at(i).at(1).toString(), companies.at(i)) << when.toStdString();
    }
    QStringList companies; ///< the names as they were before an attack
    void rememberCompanies()
    {
        companies.clear();
        auto srv = loggedIn();
        for (const QVariantList &row : srv->fetch(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT COD_EMPR, NOM_EMPR FROM GN_EMPRE ORDER BY COD_EMPR"), {}).rows)
            companies.append(row.at(1).toString());
    }
    AppServerPtr client()
    {
        AppServerPtr srv = AppServerRegistry::connect(address(), server::kServerClassId);
        QString error;
        EXPECT_EQ(login(*srv, QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword), nullptr, &error), 0) << error.toStdString();
        return srv;
    }
};
BRISEL_BOTH_ENGINES(LimitsTest);

TEST_P(LimitsTest, AnEndlessQueryAndAHugeFrameHoldNoOneElse)
{
    // A: an endless recursive query.
    std::atomic<bool> aRunning{false};
    std::atomic<bool> aDone{false};
    QString aMessage;
    std::thread a([&] {
        try {
            AppServerPtr srv = AppServerRegistry::connect(address(), server::kServerClassId);
            QString error;
            if (login(*srv, QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword), nullptr, &error) != 0) {
                aMessage = error;
            } else {
                aRunning = true;
                srv->fetch(QStringLiteral("DtsPTemporal"), QString::fromLatin1(kEndless), {});
                aMessage = QStringLiteral("ended without error");
            }
        } catch (const Exception &e) {
            aMessage = e.message();
        }
        aDone = true;
    });
    while (!aRunning && !aDone)
        QThread::msleep(10);
    QThread::msleep(200); // let the query reach the engine

    // B: 20 MB announced before log-in, then sent as tiny integers.
    const qint64 before = residentBytes();
    {
        QTcpSocket b;
        b.connectToHost(QHostAddress::LocalHost, listener->port());
        ASSERT_TRUE(b.waitForConnected(5000));
        const quint32 size = 20 * 1024 * 1024;
        QByteArray header(4, Qt::Uninitialized);
        qToBigEndian<quint32>(size, header.data());
        b.write(header);
        const QByteArray chunk(1024 * 1024, '\x01');
        for (int i = 0; i < 20 && b.state() == QAbstractSocket::ConnectedState; ++i) {
            b.write(chunk);
            b.waitForBytesWritten(200);
        }
        const QCborMap reply = readReply(b);
        EXPECT_FALSE(reply.value(QStringLiteral("ok")).toBool());
        EXPECT_TRUE(reply.value(QStringLiteral("message")).toString().contains(QStringLiteral("antes de iniciar sesión")))
            << reply.value(QStringLiteral("message")).toString().toStdString();
    }
    EXPECT_LT(residentBytes() - before, 10 * 1024 * 1024);

    // C: answered while A's query still runs.
    {
        AppServerPtr c = client();
        QVariantList none;
        EXPECT_EQ(c->call(QStringLiteral("BuscarFechaServidor"), none).metaType().id(), QMetaType::QDateTime);
        EXPECT_FALSE(aDone.load()) << "the endless query ended before another client was served: " << aMessage.toStdString();
    }

    a.join();
    EXPECT_TRUE(aMessage.contains(QStringLiteral("tiempo máximo"))) << aMessage.toStdString();

    // A's connection serves again after its statement was stopped.
    AppServerPtr again = client();
    EXPECT_EQ(again->fetch(QStringLiteral("DtsGnEmpre"), {}, {}).rows.size(), 4);
}

TEST_P(LimitsTest, HalfSentFramesAndSurplusConnectionsAreClosedWithAMessage)
{
    QTcpSocket half;
    half.connectToHost(QHostAddress::LocalHost, listener->port());
    ASSERT_TRUE(half.waitForConnected(5000));
    half.write(QByteArray("\x00\x00\x00\x10\xa1", 5));
    const QCborMap reply = readReply(half);
    EXPECT_TRUE(reply.value(QStringLiteral("message")).toString().contains(QStringLiteral("no llegó completa")))
        << reply.value(QStringLiteral("message")).toString().toStdString();
    half.waitForDisconnected(2000);
    EXPECT_NE(half.state(), QAbstractSocket::ConnectedState);
    // The closed connection's thread ends a moment after its peer sees it close.
    for (QDeadlineTimer gone(5000); listener->connectionCount() > 0 && !gone.hasExpired();)
        QThread::msleep(5);
    EXPECT_EQ(listener->connectionCount(), 0);

    // Four connections are served; the fifth is told why it is not.
    QList<AppServerPtr> open;
    for (int i = 0; i < 4; ++i)
        open.append(AppServerRegistry::connect(address(), server::kServerClassId));
    try {
        AppServerRegistry::connect(address(), server::kServerClassId);
        ADD_FAILURE() << "a connection over the cap was served";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("máximo de 4 conexiones"))) << e.message().toStdString();
    }
    open.clear();
}

TEST_P(LimitsTest, AClientThatDoesNotReadIsPausedNotDropped)
{
    listener.reset();
    db->options().limits.unsentReplyBytes = 64 * 1024;
    listener = std::make_unique<server::TcpServerThread>(QHostAddress::LocalHost, 0, db->options().limits);
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, listener->port());
    ASSERT_TRUE(s.waitForConnected(5000));
    const auto send = [&s](const QCborMap &m) {
        s.write(wire::frame(m));
        s.waitForBytesWritten(1000);
    };
    send(QCborMap{{QStringLiteral("op"), QStringLiteral("hello")}, {QStringLiteral("classId"), QCborValue(server::kServerClassId)}});
    ASSERT_TRUE(readReply(s).value(QStringLiteral("ok")).toBool());
    send(QCborMap{{QStringLiteral("op"), QStringLiteral("call")}, {QStringLiteral("method"), QStringLiteral("ProgramLogin")},
                  {QStringLiteral("args"), wire::encodeValues({loginInputs(QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword)), QVariantList(), QString()})}});
    ASSERT_TRUE(readReply(s).value(QStringLiteral("ok")).toBool());

    // Many requests whose replies together far exceed the cap, none read yet.
    constexpr int kRequests = 150;
    const QCborMap fetch{{QStringLiteral("op"), QStringLiteral("fetch")}, {QStringLiteral("provider"), QStringLiteral("DtsPTemporal")},
                         {QStringLiteral("command"), QStringLiteral("SELECT E.*, U.* FROM GN_EMPRE E, GN_UEMPR U")},
                         {QStringLiteral("params"), QCborArray()}};
    for (int i = 0; i < kRequests; ++i)
        s.write(wire::frame(fetch));
    s.waitForBytesWritten(1000);
    QThread::msleep(300);

    // Others are served meanwhile.
    AppServerPtr other = client();
    QVariantList none;
    EXPECT_EQ(other->call(QStringLiteral("BuscarFechaServidor"), none).metaType().id(), QMetaType::QDateTime);

    // Once the client reads, every reply arrives.
    int replies = 0;
    QByteArray buffer;
    QDeadlineTimer deadline(20000);
    while (replies < kRequests && !deadline.hasExpired()) {
        if (!s.waitForReadyRead(200) && s.state() != QAbstractSocket::ConnectedState)
            break;
        buffer.append(s.readAll());
        QCborMap m;
        while (wire::takeFrame(buffer, m)) {
            EXPECT_TRUE(m.value(QStringLiteral("ok")).toBool());
            ++replies;
        }
    }
    EXPECT_EQ(replies, kRequests);
}

TEST_P(LimitsTest, StatementsCannotBuildHugeValues)
{
    auto srv = loggedIn();
    QList<const char *> statements{"SELECT LPAD('x', 100000000) AS A", "SELECT RPAD('x', 2000000000, 'ab') AS A"};
    // Many arguments each under the cap: the result is refused from their sizes, before it is built.
    QString concat = QStringLiteral("WITH T(X) AS (SELECT HEX(ZEROBLOB(400000))) SELECT CONCAT(X");
    for (int i = 0; i < 199; ++i)
        concat += QStringLiteral(", X");
    const QByteArray concatSql = (concat + QStringLiteral(") AS A FROM T")).toUtf8();
    if (GetParam() == server::Engine::Sqlite)
        statements += {"SELECT ZEROBLOB(100000000) AS A", "SELECT REPLACE(HEX(ZEROBLOB(600000)), '0', 'xyz') AS A", concatSql.constData()};
    else
        statements += {"SELECT REPEAT('ab', 100000000) AS A", "SELECT pg_catalog.LPAD('x', 100000000) AS A",
                       "SELECT \"pg_catalog\".rpad('x', 100000000, 'y') AS A", "SELECT pg_catalog.repeat('x', 100000000) AS A",
                       "SELECT format('%100000000s', 'x') AS A", "SELECT string_agg(NOM_EMPR, ',') AS A FROM GN_EMPRE",
                       "WITH RECURSIVE T(S, N) AS (SELECT 'x'::text, 0 UNION ALL SELECT S || S, N + 1 FROM T WHERE N < 30) SELECT max(length(S)) AS A FROM T",
                       "SELECT REPLACE(LPAD('x', 1000, 'x'), 'x', LPAD('y', 100000, 'y')) AS A"};
    QFile peak(QStringLiteral("/proc/self/clear_refs"));
    if (peak.open(QIODevice::WriteOnly)) // peak resident size starts again from here
        peak.write("5");
    peak.close();
    const qint64 before = residentBytes();
    for (const char *sql : statements) {
        try {
            srv->fetch(QStringLiteral("DtsPTemporal"), QString::fromLatin1(sql), {});
            ADD_FAILURE() << sql;
        } catch (const DatabaseError &e) {
            EXPECT_FALSE(e.message().isEmpty()) << sql;
        }
    }
    EXPECT_LT(peakResidentBytes() - before, 64 * 1024 * 1024);
    EXPECT_EQ(srv->fetch(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT LPAD('7', 5, '0') AS A"), {}).rows.at(0).at(0).toString(),
              QStringLiteral("00007"));
}

// Searching a long text for a long needle that almost matches everywhere: linear functions answer within
// the time limit, where a plain scan would cost the product of the lengths inside one instruction.
TEST_P(LimitsTest, SearchesInLongTextsAnswerWithinTheTimeLimit)
{
    if (GetParam() != server::Engine::Sqlite)
        GTEST_SKIP() << "the engine's own functions on SQLite";
    auto srv = loggedIn();
    const QString texts = QStringLiteral("WITH T(H, N) AS (SELECT REPLACE(HEX(ZEROBLOB(250000)), '0', 'a'), REPLACE(HEX(ZEROBLOB(100000)), '0', 'a') || 'b') ");
    struct Case {
        const char *expression;
        const char *expected;
    };
    for (const Case &c : {Case{"INSTR(H, N)", "0"}, Case{"STRPOS(H, N)", "0"}, Case{"LENGTH(REPLACE(H, N, 'x'))", "500000"},
                          Case{"LENGTH(TRIM(H, N))", "0"}, Case{"INSTR('añob', 'ob')", "3"}, Case{"REPLACE('a-b-c', '-', '+')", "a+b+c"},
                          Case{"LTRIM('xxaxx', 'x')", "axx"}, Case{"RTRIM('xxaxx', 'x')", "xxa"}, Case{"INSTR(X'0102', X'02')", "2"}}) {
        const QString sql = texts + QStringLiteral("SELECT %1 AS A FROM T").arg(QString::fromUtf8(c.expression));
        try {
            const Packet p = srv->fetch(QStringLiteral("DtsPTemporal"), sql, {});
            EXPECT_EQ(p.rows.value(0).value(0).toString(), QString::fromLatin1(c.expected)) << c.expression;
        } catch (const Exception &e) {
            ADD_FAILURE() << c.expression << ": " << e.message().toStdString();
        }
    }
}

// Functions that take a format or a long list from the client bound it before they work: each spelling
// is refused (or ends) within the time limit and a grace, and right afterwards another user logs in at
// once and reads her data as it was.
TEST_P(LimitsTest, FormatsAndArgumentListsAreBoundedBeforeTheFunctionWorks)
{
    if (GetParam() != server::Engine::Sqlite)
        GTEST_SKIP() << "the server's own functions on SQLite";
    const auto rows = [](AppServer &srv) { return srv.fetch(QStringLiteral("DtsGnEmpre"), {}, {}).rows; };
    const QList<QVariantList> before = rows(*client());
    // Texts just under this test's 1 MB value cap, so that only the bound under test can stop them.
    QString concat = QStringLiteral("WITH T(X) AS (SELECT printf('%.*c', 800000, 'x')) SELECT CONCAT(X");
    for (int i = 1; i < 40; ++i)
        concat += QStringLiteral(", X");
    concat += QStringLiteral(") AS A FROM T");
    struct Case {
        QString sql;
        bool viaEjecutar;
        const char *message; ///< what the refusal says, in part
    };
    const Case cases[] = {
        {QStringLiteral("SELECT TO_CHAR('2024-01-01', printf('%.*c', 900000, 'Y')) AS F"), false, "más de 256 caracteres"},
        {QStringLiteral("SELECT to_date('2024-01-01', printf('%.*c', 900000, 'D')) AS F"), false, "más de 256 caracteres"},
        {QStringLiteral("SELECT TO_TIMESTAMP('2024', printf('%.*c', 257, 'Y')) AS F"), false, "más de 256 caracteres"},
        {QStringLiteral("SELECT to_date(printf('%.*c', 900000, '1'), 'YYYYMMDD') AS F"), false, "invalid value"},
        {QStringLiteral("UPDATE GN_EMPRE SET NOM_EMPR = TO_CHAR('2024-01-01', printf('%.*c', 900000, 'Y')) WHERE COD_EMPR = 1"), true,
         "más de 256 caracteres"},
        {concat, false, "too many arguments"},
        {QStringLiteral("UPDATE GN_EMPRE SET INI_EMPR = 'A' || char(0) || printf('%.*c', 5000, 'B') WHERE COD_EMPR = 1"), true, "carácter nulo"},
        {QStringLiteral("INSERT INTO GN_EMPRE (COD_EMPR, INI_EMPR) VALUES (77, 'A' || char(0) || 'B')"), true, "carácter nulo"},
    };
    AppServerPtr attacker = client();
    const qint64 bound = db->options().limits.statementTimeoutMs + 3000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql.left(120).toStdString());
        QElapsedTimer t;
        t.start();
        QString message;
        if (c.viaEjecutar) {
            QVariantList args{QVariantList{c.sql}, QVariantList(), QString()};
            EXPECT_EQ(attacker->call(QStringLiteral("EjecutarSQL"), args).toInt(), 1);
            message = args.at(2).toString();
        } else {
            try {
                attacker->fetch(QStringLiteral("DtsPTemporal"), c.sql, {});
                ADD_FAILURE() << "answered";
            } catch (const DatabaseError &e) {
                message = e.message();
            }
        }
        EXPECT_LT(t.elapsed(), bound);
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.message))) << message.toStdString();
        // A generous bound on a loaded machine; a log-in that waited on the attack would take seconds.
        t.restart();
        AppServerPtr other = client();
        EXPECT_LT(t.elapsed(), 2000);
        EXPECT_EQ(rows(*other), before);
    }
    // What the suite writes still works: a short format, one at the cap, a few arguments.
    const Packet p = attacker->fetch(QStringLiteral("DtsPTemporal"),
                                     QStringLiteral("SELECT TO_CHAR('2024-03-05 14:07:00', 'DD/MM/YYYY HH24:MI') AS F, "
                                                    "length(TO_CHAR('2024-03-05', printf('%.*c', 256, '-'))) AS G, "
                                                    "TO_DATE('05/03/2024', 'DD/MM/YYYY') AS D, CONCAT('a', 'b', 'c', 'd', 'e', 'f', 'g', 'h') AS C"),
                                     {});
    ASSERT_EQ(p.rows.size(), 1);
    EXPECT_EQ(p.rows.at(0).at(0).toString(), QStringLiteral("05/03/2024 14:07"));
    EXPECT_EQ(p.rows.at(0).at(1).toInt(), 256);
    EXPECT_EQ(p.rows.at(0).at(2).toString(), QStringLiteral("2024-03-05"));
    EXPECT_EQ(p.rows.at(0).at(3).toString(), QStringLiteral("abcdefgh"));
}

// A long SELECT sent to be executed runs in a read transaction: another client logs in and writes
// while it runs.
TEST_P(LimitsTest, AnExecutedSelectHoldsNoWriter)
{
    std::atomic<bool> aRunning{false};
    std::atomic<bool> aDone{false};
    QString aMessage;
    std::thread a([&] {
        try {
            AppServerPtr srv = AppServerRegistry::connect(address(), server::kServerClassId);
            if (login(*srv, QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword)) == 0) {
                aRunning = true;
                QVariantList args{QVariantList{QString::fromLatin1(kEndless)}, QVariantList(), QString()};
                srv->call(QStringLiteral("EjecutarSQL"), args);
                aMessage = args.at(2).toString();
            }
        } catch (const Exception &e) {
            aMessage = e.message();
        }
        aDone = true;
    });
    while (!aRunning && !aDone)
        QThread::msleep(10);
    QThread::msleep(200);
    {
        AppServerPtr b = client();
        b->execute(QStringLiteral("DtsPTemporal"), QStringLiteral("UPDATE GN_EMPRE SET NOM_EMPR = NOM_EMPR WHERE COD_EMPR = 1"), {});
        EXPECT_FALSE(aDone.load()) << "the log-in and the write waited for the executed SELECT: " << aMessage.toStdString();
    }
    a.join();
    EXPECT_TRUE(aMessage.contains(QStringLiteral("tiempo máximo"))) << aMessage.toStdString();
}

// A client's long write holds no one's log-in: another client logs in, changes company and leaves
// while the write runs (where the engine's write lock is the whole file, the session rows have a store
// of their own), and both sessions' rows are right afterwards. SQLite on a database file, as a server
// runs: in shared memory the engine runs one statement at a time over the whole cache.
TEST_P(LimitsTest, ALogInWaitsForNoOtherClientsWrite)
{
    const bool sqlite = GetParam() == server::Engine::Sqlite;
    QTemporaryDir dir;
    std::shared_ptr<server::ServerDatabase> target = db;
    if (sqlite) {
        target = server::ServerDatabase::open(dir.filePath(QStringLiteral("escritura.db")), db->options());
        target->createSchema();
        target->seed(QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword));
    }
    const QString password = QString::fromLatin1(kDemoPassword);
    {
        // Generous: the other client's log-in must not need any of it, and the write runs it out.
        target->options().limits.statementTimeoutMs = 4000;
        std::atomic<bool> aWriting{false};
        std::atomic<bool> aDone{false};
        int aSession = 0;
        QString aMessage;
        std::thread a([&] {
            try {
                server::EmbeddedServer srv(target);
                if (login(srv, QStringLiteral("DEMO"), password) == 0) {
                    aSession = srv.session().id;
                    aWriting = true;
                    QVariantList args{QVariantList{QStringLiteral("UPDATE GN_PAISE SET NOM_PAIS = NOM_PAIS WHERE COD_PAIS > (%1)").arg(QLatin1String(kEndless))},
                                      QVariantList(), QString()};
                    srv.call(QStringLiteral("EjecutarSQL"), args);
                    aMessage = args.at(2).toString();
                }
            } catch (const Exception &e) {
                aMessage = e.message();
            }
            aDone = true;
        });
        while (!aWriting && !aDone)
            QThread::msleep(10);
        QThread::msleep(200);
        int bSession = 0;
        {
            server::EmbeddedServer b(target);
            QString error;
            EXPECT_EQ(login(b, QStringLiteral("DEMO"), password, nullptr, &error), 0) << error.toStdString();
            bSession = b.hasSession() ? b.session().id : 0;
            QVariantList company{QVariantList{2}};
            EXPECT_NO_THROW(b.call(QStringLiteral("AsignaEmpresa"), company));
            QVariantList leave{QStringLiteral("NMPRUEBA")};
            EXPECT_NO_THROW(b.call(QStringLiteral("ActualizarSalidas"), leave));
            if (sqlite) {
                // The write was under way all along: the database file is still locked for writing.
                QSqlDatabase probe = target->openConnection();
                {
                    QSqlQuery q(probe);
                    EXPECT_TRUE(q.exec(QStringLiteral("PRAGMA busy_timeout = 0")));
                    EXPECT_FALSE(q.exec(QStringLiteral("BEGIN IMMEDIATE"))) << "the other client's write was not running";
                    q.exec(QStringLiteral("ROLLBACK"));
                }
                server::ServerDatabase::closeConnection(probe);
            }
            EXPECT_FALSE(aDone.load()) << "the log-in waited for the other client's write: " << aMessage.toStdString();
        }
        a.join();
        EXPECT_TRUE(aMessage.contains(QStringLiteral("tiempo máximo"))) << aMessage.toStdString();

        ASSERT_NE(aSession, 0);
        ASSERT_NE(bSession, 0);
        EXPECT_NE(aSession, bSession);
        QSqlDatabase c = target->openConnectionWithSessions();
        {
            QSqlQuery q(c);
            server::runStatement(q, QStringLiteral("SELECT ID_SESI, COD_USUA, COD_EMPR, FEC_FINA FROM GN_SESIO WHERE ID_SESI IN (?, ?) ORDER BY ID_SESI"),
                                 {aSession, bSession});
            for (const auto &[id, company] : {std::pair{qMin(aSession, bSession), aSession < bSession ? 1 : 2},
                                              std::pair{qMax(aSession, bSession), aSession < bSession ? 2 : 1}}) {
                ASSERT_TRUE(q.next());
                EXPECT_EQ(q.value(0).toInt(), id);
                EXPECT_EQ(q.value(1).toString().trimmed(), QStringLiteral("DEMO"));
                EXPECT_EQ(q.value(2).toInt(), company);
                EXPECT_FALSE(q.value(3).isNull()) << "session " << id << " has no end";
            }
        }
        server::ServerDatabase::closeConnection(c);
    }
}

TEST_P(LimitsTest, AStaleDeleteIsAReconcileErrorAndKeepsTheNewerEdit)
{
    auto first = loggedIn();
    auto second = loggedIn();
    const QString sql = QStringLiteral("SELECT * FROM GN_PAISE WHERE COD_PAIS = 2");
    const Packet stale = first->fetch(QStringLiteral("DtsPTemporal"), sql, {});
    ASSERT_EQ(stale.rows.size(), 1);
    const int name = stale.indexOf(QStringLiteral("NOM_PAIS"));

    // The other user edits the row after the first one read it.
    const Packet fresh = second->fetch(QStringLiteral("DtsPTemporal"), sql, {});
    RowChange edit;
    edit.kind = UpdateKind::Modify;
    edit.original = fresh.rows.first();
    edit.current = edit.original;
    edit.current[name] = QStringLiteral("ESPAÑA (EDITADO)");
    edit.changed = QBitArray(fresh.fields.size());
    edit.changed.setBit(name);
    ASSERT_TRUE(second->apply(QStringLiteral("DtsPTemporal"), sql, Delta{fresh.fields, {edit}}, 0).errors.isEmpty());

    RowChange del;
    del.kind = UpdateKind::Delete;
    del.original = stale.rows.first();
    const ApplyResult r = first->apply(QStringLiteral("DtsPTemporal"), sql, Delta{stale.fields, {del}}, 0);
    ASSERT_EQ(r.errors.size(), 1);
    EXPECT_EQ(r.errors.first().errorCode, server::ApplyRecordChanged);
    const Packet now = first->fetch(QStringLiteral("DtsPTemporal"), sql, {});
    ASSERT_EQ(now.rows.size(), 1);
    EXPECT_EQ(now.rows.first().at(name).toString().trimmed(), QStringLiteral("ESPAÑA (EDITADO)"));

    // From a fresh copy the delete goes through.
    del.original = now.rows.first();
    EXPECT_TRUE(first->apply(QStringLiteral("DtsPTemporal"), sql, Delta{now.fields, {del}}, 0).errors.isEmpty());
    EXPECT_TRUE(first->fetch(QStringLiteral("DtsPTemporal"), sql, {}).rows.isEmpty());
}

TEST_P(LimitsTest, LoginCostsTheSameForUnknownUsersAndAFailedReloginEndsTheSession)
{
    auto srv = loggedIn();
    ASSERT_TRUE(srv->hasSession());
    QString error;
    EXPECT_EQ(login(*srv, QStringLiteral("DEMO"), QStringLiteral("otra"), nullptr, &error), 1);
    EXPECT_FALSE(srv->hasSession());
    QVariantList none;
    EXPECT_THROW(srv->call(QStringLiteral("BuscarFechaServidor"), none), Exception);
    EXPECT_EQ(login(*srv, QStringLiteral("NADIE"), QStringLiteral("x"), nullptr, &error), 1);
    EXPECT_EQ(error, QStringLiteral("Usuario o clave no válidos."));

}

// On PostgreSQL a connection that has not logged in holds no database session: hellos cannot use up
// the cluster's connections.
TEST_P(LimitsTest, AHelloOpensNoDatabaseSession)
{
    if (GetParam() != server::Engine::Postgres)
        GTEST_SKIP() << "database sessions of PostgreSQL";
    const auto backends = [&] {
        QSqlDatabase c = db->openConnection();
        int n = -1;
        {
            QSqlQuery q(c);
            // Only this server's sessions: other tests run on the same cluster at the same time.
            server::runStatement(q, QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE application_name = ? AND pid <> pg_backend_pid()"),
                                 {QStringLiteral("brisel-") + db->options().pgSchema});
            if (q.next())
                n = q.value(0).toInt();
        }
        server::ServerDatabase::closeConnection(c);
        return n;
    };
    const int before = backends();
    std::vector<std::unique_ptr<QTcpSocket>> hellos;
    for (int i = 0; i < 3; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QHostAddress::LocalHost, listener->port());
        ASSERT_TRUE(s->waitForConnected(5000));
        s->write(wire::frame(QCborMap{{QStringLiteral("op"), QStringLiteral("hello")}, {QStringLiteral("classId"), QCborValue(server::kServerClassId)}}));
        ASSERT_TRUE(readReply(*s).value(QStringLiteral("ok")).toBool());
        hellos.push_back(std::move(s));
    }
    EXPECT_EQ(backends(), before);
    // a log-in opens its sessions
    AppServerPtr user = client();
    EXPECT_GT(backends(), before);
}

// A fetch far beyond the packet cap is refused as its rows come, on both engines: neither the engine's
// client library nor the server holds the whole result first (nor runs into the time limit doing so).
TEST_P(LimitsTest, AFetchPastThePacketCapIsRefusedAsItsRowsCome)
{
    db->options().limits.maxPacketBytes = 1024 * 1024;
    auto srv = loggedIn();
    const QString sql = GetParam() == server::Engine::Postgres
        ? QStringLiteral("SELECT generate_series(1, 100000000) AS N, 'un texto de relleno' AS T")
        : QStringLiteral("WITH RECURSIVE R(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM R WHERE N < 100000000) SELECT N, 'un texto de relleno' AS T FROM R");
    QFile peak(QStringLiteral("/proc/self/clear_refs"));
    if (peak.open(QIODevice::WriteOnly))
        peak.write("5");
    peak.close();
    const qint64 before = residentBytes();
    try {
        srv->fetch(QStringLiteral("DtsPTemporal"), sql, {});
        ADD_FAILURE() << "a fetch past the cap was answered";
    } catch (const DatabaseError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("más datos de los que el servidor envía"))) << e.message().toStdString();
    }
    EXPECT_LT(peakResidentBytes() - before, 64 * 1024 * 1024);
    db->options().limits.maxPacketBytes = server::ServerLimits().maxPacketBytes;
    // the connection serves on
    EXPECT_EQ(srv->fetch(QStringLiteral("DtsGnEmpre"), {}, {}).rows.size(), 4);
}

// A result whose column is an expression streams over TCP as a table's column does: the server holds
// one part of it at a time, whatever the column's kind (its type settles on the first rows).
TEST_P(LimitsTest, AComputedColumnStreamsOverTcp)
{
    // Room for a long result: only memory is judged here.
    db->options().limits.maxPacketBytes = 1024LL * 1024 * 1024;
    db->options().limits.statementTimeoutMs = 120 * 1000;
    const bool postgres = GetParam() == server::Engine::Postgres;
    constexpr int kRows = 2000000;
    const QString sql = postgres ? QStringLiteral("SELECT (N * 2)::text AS D FROM generate_series(1, %1) N").arg(kRows)
                                 : QStringLiteral("WITH RECURSIVE R(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM R WHERE N < %1) SELECT N * 2 AS D FROM R").arg(kRows);
    // Replies waiting for this client are held back at a few megabytes, so a client slower than the
    // server for a moment does not count as the server's growth.
    server::ServerLimits limits = db->options().limits;
    limits.unsentReplyBytes = 4 * 1024 * 1024;
    listener = std::make_unique<server::TcpServerThread>(QHostAddress::LocalHost, 0, limits);
    AppServerPtr srv = client();
    QFile peak(QStringLiteral("/proc/self/clear_refs"));
    if (peak.open(QIODevice::WriteOnly))
        peak.write("5");
    peak.close();
    const qint64 before = residentBytes();
    qint64 count = 0;
    QVariant first, last;
    // The client keeps nothing: what grows is the server's.
    const Packet p = srv->fetchRows(QStringLiteral("DtsPTemporal"), sql, {}, [&](QVariantList &&row) {
        if (++count == 1)
            first = row.value(0);
        last = row.value(0);
    });
    const qint64 grown = peakResidentBytes() - before;
    EXPECT_EQ(count, kRows);
    EXPECT_EQ(first.toLongLong(), 2);
    EXPECT_EQ(last.toLongLong(), 2LL * kRows);
    ASSERT_EQ(p.fields.size(), 1);
    EXPECT_EQ(p.fields.at(0).type, postgres ? FieldType::String : FieldType::LargeInt);
    EXPECT_LT(grown, 64 * 1024 * 1024);
}

// A computed column's type comes from its values: mixed kinds within the first rows make one type that
// loses nothing; a kind that would not fit once the rows stream is refused, never cut. The packet cap
// counts what each row costs in memory, not a fixed few bytes a value.
TEST_P(LimitsTest, AComputedColumnKeepsEveryValue)
{
    if (GetParam() != server::Engine::Sqlite)
        GTEST_SKIP() << "PostgreSQL types every column itself";
    auto srv = loggedIn();
    const QString rowsOf = QStringLiteral("WITH RECURSIVE R(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM R WHERE N < 6000) ");
    const auto fetchAll = [&](const QString &select, bool streamed) {
        if (!streamed)
            return srv->fetch(QStringLiteral("DtsPTemporal"), rowsOf + select, {});
        QList<QVariantList> got;
        Packet p = srv->fetchRows(QStringLiteral("DtsPTemporal"), rowsOf + select, {}, [&](QVariantList &&row) { got.append(row); });
        p.rows = got;
        return p;
    };
    for (bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "whole");
        Packet p = fetchAll(QStringLiteral("SELECT CASE WHEN N = 3 THEN 'tres' WHEN N = 4 THEN 4.5 ELSE N END AS V FROM R"), streamed);
        ASSERT_EQ(p.rows.size(), 6000);
        EXPECT_EQ(p.fields.at(0).type, FieldType::String);
        EXPECT_EQ(p.rows.at(2).at(0).toString(), QStringLiteral("tres"));
        EXPECT_EQ(p.rows.at(3).at(0).toString(), QStringLiteral("4.5"));
        EXPECT_EQ(p.rows.at(5999).at(0).toString(), QStringLiteral("6000"));
        p = fetchAll(QStringLiteral("SELECT CASE WHEN N = 2 THEN 0.5 ELSE N END AS V FROM R"), streamed);
        EXPECT_EQ(p.fields.at(0).type, FieldType::Float);
        EXPECT_EQ(p.rows.at(1).at(0).toDouble(), 0.5);
    }
    // Past the first rows: a whole number a double would round makes the column text, each value
    // keeping its digits; bytes among texts have no type that holds both, and the column and row are named.
    Packet p = fetchAll(QStringLiteral("SELECT CASE WHEN N = 5000 THEN 9007199254740993 WHEN N = 10 THEN 0.5 ELSE N END AS V FROM R"), true);
    EXPECT_EQ(p.fields.at(0).type, FieldType::String);
    EXPECT_EQ(p.rows.at(4999).at(0).toString(), QStringLiteral("9007199254740993"));
    EXPECT_EQ(p.rows.at(9).at(0).toDouble(), 0.5);
    EXPECT_GE(p.fields.at(0).size, 20);
    try {
        fetchAll(QStringLiteral("SELECT CASE WHEN N = 5000 THEN x'00ff' ELSE 'texto' END AS V FROM R"), true);
        ADD_FAILURE() << "bytes were carried as text";
    } catch (const DatabaseError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("La columna V")) && e.message().contains(QStringLiteral("fila 5000")))
            << e.message().toStdString();
    }
    // 30,000 one-number rows: a few hundred kilobytes at 16 bytes a value, over 2 MB as held.
    db->options().limits.maxPacketBytes = 1024 * 1024;
    EXPECT_THROW(srv->fetch(QStringLiteral("DtsPTemporal"),
                            QStringLiteral("WITH RECURSIVE R(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM R WHERE N < 30000) SELECT N AS V FROM R"), {}),
                 DatabaseError);
    db->options().limits.maxPacketBytes = server::ServerLimits().maxPacketBytes;
}

// Computed columns over more rows than settle their type, on both engines, in process and over TCP:
// every row arrives with its exact value when a later value needs a wider type than the first rows
// told (SQLite keeps a whole amount of a NUMERIC(15,2) column as an integer), and the width sent with a
// text field holds its longest value.
TEST_P(LimitsTest, ComputedColumnsPastTheFirstRowsKeepEveryValue)
{
    constexpr int kRows = 5000;
    const QString longText = QStringLiteral("UN NOMBRE MUCHO MAS LARGO QUE TODOS LOS DEMAS, AL FINAL");
    adminExec(*db, QStringLiteral("CREATE TABLE T_MONTOS (ID INTEGER NOT NULL PRIMARY KEY, VALOR NUMERIC(15,2), NOMBRE VARCHAR(60))"));
    adminExec(*db, QStringLiteral("WITH RECURSIVE R(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM R WHERE N < %1) "
                                  "INSERT INTO T_MONTOS (ID, VALOR, NOMBRE) SELECT N, CASE WHEN N <= 10 THEN NULL WHEN N = 4800 THEN 1234.56 "
                                  "ELSE N * 100 END, CASE WHEN N = 4900 THEN '%2' ELSE 'N' END FROM R")
                                  .arg(kRows)
                                  .arg(longText));
    // What row `id` holds: its amount (null for the first ten), its name.
    const auto amount = [](int id) { return id <= 10 ? std::optional<double>() : id == 4800 ? 1234.56 : double(id) * 100; };
    const auto name = [&](int id) { return id == 4900 ? longText : QStringLiteral("N"); };
    struct Case {
        const char *what;
        const char *select;
        std::function<QVariant(int)> expected;
    };
    const Case cases[] = {
        {"whole amounts, cents late", "SELECT ID, VALOR * 12 AS ANUAL FROM T_MONTOS ORDER BY ID",
         [&](int id) { const auto a = amount(id); return a ? QVariant(*a * 12) : QVariant(); }},
        {"nulls, then amounts", "SELECT ID, COALESCE(VALOR, 0) AS V FROM T_MONTOS ORDER BY ID",
         [&](int id) { return QVariant(amount(id).value_or(0)); }},
        {"nulls past the first rows, then amounts", "SELECT ID, CASE WHEN ID > 4500 THEN VALOR END AS TARDE FROM T_MONTOS ORDER BY ID",
         [&](int id) { return id > 4500 ? QVariant(*amount(id)) : QVariant(); }},
        {"short texts, then a long one", "SELECT ID, UPPER(NOMBRE) || '' AS T FROM T_MONTOS ORDER BY ID", [&](int id) { return QVariant(name(id)); }},
        {"whole counts", "SELECT ID, LENGTH(NOMBRE) + ID AS C FROM T_MONTOS ORDER BY ID",
         [&](int id) { return QVariant(qlonglong(name(id).size() + id)); }},
    };
    auto inProcess = loggedIn();
    AppServerPtr tcp = client();
    for (const Case &c : cases) {
        for (const bool overTcp : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (overTcp ? ", TCP" : ", in process"));
            QList<QVariantList> rows;
            Packet p = (overTcp ? *tcp : static_cast<AppServer &>(*inProcess))
                           .fetchRows(QStringLiteral("DtsPTemporal"), QString::fromLatin1(c.select), {},
                                      [&](QVariantList &&row) { rows.append(std::move(row)); });
            rows.append(p.rows);
            ASSERT_EQ(rows.size(), kRows);
            ASSERT_EQ(p.fields.size(), 2);
            const FieldMeta &f = p.fields.at(1);
            int wrong = 0;
            for (int i = 0; i < kRows && wrong < 3; ++i) {
                const QVariant want = c.expected(i + 1);
                const QVariant got = rows.at(i).at(1);
                bool same = false;
                if (!want.isValid())
                    same = !got.isValid() || got.isNull();
                else if (want.metaType().id() == QMetaType::QString)
                    same = got.toString() == want.toString();
                else if (want.metaType().id() == QMetaType::Double)
                    same = qAbs(got.toDouble() - want.toDouble()) <= 1e-9 * qMax(1.0, qAbs(want.toDouble()));
                else
                    same = got.toLongLong() == want.toLongLong() && got.toDouble() == want.toDouble();
                if (!same) {
                    ++wrong;
                    ADD_FAILURE() << "row " << i + 1 << ": " << got.toString().toStdString() << " for " << want.toString().toStdString();
                }
            }
            if (c.expected(4900).metaType().id() == QMetaType::QString) {
                EXPECT_TRUE(isStringType(f.type)) << fieldTypeName(f.type).toStdString();
                EXPECT_GE(f.size, longText.size());
            } else if (c.expected(4800).metaType().id() == QMetaType::Double) {
                EXPECT_TRUE(isFloatType(f.type)) << fieldTypeName(f.type).toStdString();
            } else {
                EXPECT_TRUE(isIntegerType(f.type)) << fieldTypeName(f.type).toStdString();
            }
        }
    }
}

// Clients that ask for large answers and never read them: past the server's budget for replies not
// yet taken, a further one is replaced by a message, and other clients are served.
TEST_P(LimitsTest, RepliesNobodyReadsHaveABudget)
{
    // The answers stream as their rows are read, so the statement's clock runs while they are written:
    // a loaded machine must not turn the budget's refusal into the time limit's.
    db->options().limits.statementTimeoutMs = 60 * 1000;
    server::ServerLimits limits = db->options().limits;
    limits.maxConnections = 8;
    // Each answer (about 30 MB) fits the budget alone, four of them do not, whatever part of each the
    // loopback's buffers take (a few MB a connection).
    limits.unsentReplyBytesTotal = 48 * 1024 * 1024;
    ASSERT_TRUE(listenWith(limits));
    const QCborMap fetch{{QStringLiteral("op"), QStringLiteral("fetch")}, {QStringLiteral("provider"), QStringLiteral("DtsPTemporal")},
                         {QStringLiteral("command"), QStringLiteral("WITH RECURSIVE R(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM R WHERE N < 550000) "
                                                                    "SELECT N, 'un texto de relleno para que la respuesta pese' AS T FROM R")},
                         {QStringLiteral("params"), QCborArray()}};
    std::vector<std::unique_ptr<QTcpSocket>> hogs;
    for (int i = 0; i < 4; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QHostAddress::LocalHost, listener->port());
        ASSERT_TRUE(s->waitForConnected(5000));
        s->write(wire::frame(QCborMap{{QStringLiteral("op"), QStringLiteral("hello")}, {QStringLiteral("classId"), QCborValue(server::kServerClassId)}}));
        ASSERT_TRUE(readReply(*s).value(QStringLiteral("ok")).toBool());
        s->write(wire::frame(QCborMap{{QStringLiteral("op"), QStringLiteral("call")}, {QStringLiteral("method"), QStringLiteral("ProgramLogin")},
                                      {QStringLiteral("args"), wire::encodeValues({loginInputs(QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword)),
                                                                                    QVariantList(), QString()})}}));
        ASSERT_TRUE(readReply(*s).value(QStringLiteral("ok")).toBool());
        s->write(wire::frame(fetch));
        s->waitForBytesWritten(1000);
        // Its answer has begun (its first part is here, left unread) and the rest is built and waits:
        // each hog's answer is under way before the next asks, however loaded the machine.
        s->waitForReadyRead(20000);
        // The first answer is whole (held by the server, unread) before the others start, so that the
        // budget refuses the later ones, not the first, however slowly a loaded machine builds it.
        QThread::msleep(i == 0 ? 6000 : 1500);
        hogs.push_back(std::move(s));
    }
    AppServerPtr other = client();
    QVariantList none;
    EXPECT_EQ(other->call(QStringLiteral("BuscarFechaServidor"), none).metaType().id(), QMetaType::QDateTime);

    // the reply after the parts of rows sent ahead of it
    const auto finalReply = [](QTcpSocket &socket) {
        QByteArray buffer;
        QCborMap m;
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            buffer.append(socket.readAll());
            while (wire::takeFrame(buffer, m)) {
                if (!m.contains(QStringLiteral("part")))
                    return m;
            }
            if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
                break;
            socket.waitForReadyRead(50);
        }
        return QCborMap();
    };
    int refused = 0, answered = 0;
    for (auto &s : hogs) {
        const QCborMap reply = finalReply(*s);
        if (reply.value(QStringLiteral("ok")).toBool())
            ++answered;
        else if (reply.value(QStringLiteral("message")).toString().contains(QStringLiteral("sin entregar")))
            ++refused;
    }
    EXPECT_GE(answered, 1);
    EXPECT_GE(refused, 1);
    EXPECT_EQ(answered + refused, 4);
}

// Failures are counted per network address, fresh names or not, and answered ever later; a right
// password is never held back, from that address or any other; past the server's budget every failure
// waits. (In-process callers carry no address and are not counted.)
TEST_P(LimitsTest, LoginFailuresSlowTheirAddressNeverARightPassword)
{
    server::ServerLimits &limits = db->options().limits;
    limits.loginFailuresAllowed = 2;
    // A hold far longer than a log-in takes on a loaded machine, so that held and not held stay apart.
    limits.loginDelayStepMs = 2000;
    limits.loginDelayMaxMs = 2000;
    limits.loginFailureBudgetPerMinute = 0;
    const auto timed = [](const std::function<void()> &work) {
        QElapsedTimer t;
        t.start();
        work();
        return t.elapsed();
    };
    constexpr qint64 kHeld = 2000, kNotHeld = 1500;
    const QString attacker = QStringLiteral("203.0.113.%1").arg(QRandomGenerator::global()->bounded(1, 250));
    auto guesser = newServer();
    guesser->setPeerAddress(attacker);
    for (int i = 0; i < 2; ++i)
        EXPECT_LT(timed([&] { login(*guesser, QStringLiteral("NUEVO%1").arg(i), QStringLiteral("x")); }), kNotHeld) << i;
    EXPECT_GE(timed([&] { login(*guesser, QStringLiteral("OTRO_NUEVO"), QStringLiteral("x")); }), kHeld);
    EXPECT_GE(timed([&] { login(*guesser, QStringLiteral("DEMO"), QStringLiteral("x")); }), kHeld);

    // the owner of the name logs in at once, from the same address and from her own
    auto owner = newServer();
    owner->setPeerAddress(attacker);
    EXPECT_LT(timed([&] { EXPECT_EQ(login(*owner, QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword)), 0); }), kNotHeld);
    auto elsewhere = newServer();
    elsewhere->setPeerAddress(QStringLiteral("198.51.100.9"));
    EXPECT_LT(timed([&] { login(*elsewhere, QStringLiteral("DEMO"), QStringLiteral("x")); }), kNotHeld); // its own first failure

    // many addresses at once: past the budget each failure waits, a right password still does not
    limits.loginFailureBudgetPerMinute = 3;
    auto fresh = newServer();
    fresh->setPeerAddress(QStringLiteral("192.0.2.77"));
    EXPECT_GE(timed([&] { login(*fresh, QStringLiteral("DEMO"), QStringLiteral("x")); }), kHeld);
    EXPECT_LT(timed([&] { EXPECT_EQ(login(*fresh, QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword)), 0); }), kNotHeld);
    limits.loginFailureBudgetPerMinute = 300;
}

// Connections without a session are shared per source address: one address holding its share of
// silent sockets gets no more (the refusal names the limit and the address), and a user from another
// address logs in. Her sessions over TCP count in her share of connections.
TEST_P(LimitsTest, OneAddressHoldingItsShareKeepsNoOtherAddressOut)
{
    server::ServerLimits limits = db->options().limits;
    limits.maxConnections = 12;
    limits.maxUnauthenticated = 6;
    limits.maxUnauthenticatedPerAddress = 3;
    ASSERT_TRUE(listenWith(limits));

    // the attacker opens as many as the whole pool from 127.0.0.2
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < limits.maxUnauthenticated; ++i)
        ASSERT_NO_FATAL_FAILURE(connectSilent(silent, QHostAddress(QStringLiteral("127.0.0.2"))));
    for (int i = 0; i < limits.maxUnauthenticated; ++i) {
        const bool refused = i >= limits.maxUnauthenticatedPerAddress;
        const QCborMap reply = readReply(*silent.at(size_t(i)), refused ? 5000 : 200);
        EXPECT_EQ(reply.value(QStringLiteral("message")).toString(),
                  refused ? QStringLiteral("El servidor de aplicaciones atiende ya el máximo de 3 conexiones sin sesión iniciada desde la "
                                           "dirección 127.0.0.2; intente más tarde.")
                          : QString())
            << i;
    }
    db->options().limits.maxConnectionsPerUser = 1;
    AppServerPtr user = client(); // from 127.0.0.1
    QVariantList none;
    EXPECT_EQ(user->call(QStringLiteral("BuscarFechaServidor"), none).metaType().id(), QMetaType::QDateTime);
    AppServerPtr again = AppServerRegistry::connect(address(), server::kServerClassId);
    QString error;
    EXPECT_EQ(login(*again, QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword), nullptr, &error), 1);
    EXPECT_TRUE(error.contains(QStringLiteral("el máximo por usuario"))) << error.toStdString();
}

// A connection that does not log in is closed after a short time, and those without a session have a
// cap of their own below the total: silent sockets cannot keep a real user out.
TEST_P(LimitsTest, ConnectionsWithoutASessionAreFewAndShortLived)
{
    server::ServerLimits limits = db->options().limits;
    limits.maxConnections = 6;
    limits.maxUnauthenticated = 2;
    limits.loginTimeoutMs = 700;
    ASSERT_TRUE(listenWith(limits));

    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < 2; ++i)
        ASSERT_NO_FATAL_FAILURE(connectSilent(silent));
    QThread::msleep(100);
    // a third one without a session is refused with a message...
    {
        QTcpSocket third;
        third.connectToHost(QHostAddress::LocalHost, listener->port());
        ASSERT_TRUE(third.waitForConnected(5000));
        const QCborMap reply = readReply(third);
        EXPECT_TRUE(reply.value(QStringLiteral("message")).toString().contains(QStringLiteral("sin sesión")))
            << reply.value(QStringLiteral("message")).toString().toStdString();
    }
    // ...and the silent ones are closed with theirs once their time to log in is over
    for (auto &s : silent) {
        const QCborMap reply = readReply(*s, 5000);
        EXPECT_TRUE(reply.value(QStringLiteral("message")).toString().contains(QStringLiteral("No se inició sesión")))
            << reply.value(QStringLiteral("message")).toString().toStdString();
    }
    QThread::msleep(300);
    // a real user gets in, and stays past that time once logged in
    AppServerPtr user = client();
    QThread::msleep(900);
    QVariantList none;
    EXPECT_EQ(user->call(QStringLiteral("BuscarFechaServidor"), none).metaType().id(), QMetaType::QDateTime);
}

// The engine's heap on SQLite has a share per client connection and a reserve the log-ins always find:
// long aggregates side by side fail for the client that asks for them, with the system's message, and
// another user logs in at once and reads her data as it was.
TEST_P(LimitsTest, EngineMemoryHasAShareAConnectionAndAReserveForLogIns)
{
    if (GetParam() != server::Engine::Sqlite)
        GTEST_SKIP() << "the engine's heap of SQLite";
    ASSERT_TRUE(server::sqliteMemorySharesActive());
    createOther();
    rememberCompanies();
    server::ServerLimits &limits = db->options().limits;
    limits.maxValueBytes = 16 * 1024 * 1024;
    limits.statementTimeoutMs = 60 * 1000;
    // eleven aggregates of about 4 MB each
    QString sql = QStringLiteral("WITH RECURSIVE R(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM R WHERE N < 300000) SELECT ");
    for (int i = 0; i < 11; ++i)
        sql += QStringLiteral("%1group_concat(printf('%014d', N + %2), '') AS C%2").arg(i ? QStringLiteral(", ") : QString()).arg(i);
    sql += QStringLiteral(" FROM R");
    struct Case {
        qint64 share;
        qint64 clientsTogether;
        const char *message;
    };
    for (const Case &c : {Case{24LL << 20, 400LL << 20, "concede a una conexión (24 MB)"}, Case{400LL << 20, 24LL << 20, "no tiene memoria libre"}}) {
        limits.sqliteConnectionHeapBytes = c.share;
        limits.sqliteServerReserveBytes = limits.sqliteHeapBytes - c.clientsTogether;
        AppServerPtr attacker = client();
        try {
            attacker->fetch(QStringLiteral("DtsPTemporal"), sql, {});
            ADD_FAILURE() << c.message;
        } catch (const DatabaseError &e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message))) << e.message().toStdString();
        }
        otherLogsInAndReads(QString::fromUtf8(c.message));
        // the attacker's own connection goes on with ordinary work
        EXPECT_EQ(attacker->fetch(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT LPAD('7', 5, '0') AS A"), {}).rows.value(0).value(0).toString(),
                  QStringLiteral("00007"));
    }
}

// A user whose programs ask for large answers and never read them loses further answers of her own;
// another user's large answer still comes whole.
TEST_P(LimitsTest, UnreadRepliesCostOnlyTheirUsersShare)
{
    db->options().limits.statementTimeoutMs = 60 * 1000;
    createOther();
    server::ServerLimits limits = db->options().limits;
    limits.maxConnections = 16;
    limits.unsentReplyBytesTotal = 256 * 1024 * 1024;
    limits.unsentReplyBytesPerUser = 6 * 1024 * 1024;
    ASSERT_TRUE(listenWith(limits));
    const QString big = QStringLiteral("WITH RECURSIVE R(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM R WHERE N < 200000) "
                                       "SELECT N, 'un texto de relleno para que la respuesta pese' AS T FROM R");
    const QCborMap fetch{{QStringLiteral("op"), QStringLiteral("fetch")}, {QStringLiteral("provider"), QStringLiteral("DtsPTemporal")},
                         {QStringLiteral("command"), big}, {QStringLiteral("params"), QCborArray()}};
    std::vector<std::unique_ptr<QTcpSocket>> hogs;
    for (int i = 0; i < 4; ++i) {
        hogs.push_back(rawSession(QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword)));
        hogs.back()->write(wire::frame(fetch));
        hogs.back()->waitForBytesWritten(1000);
    }
    QThread::msleep(500);
    AppServerPtr other = AppServerRegistry::connect(address(), server::kServerClassId);
    ASSERT_EQ(login(*other, QStringLiteral("OTRA"), QStringLiteral("otra-clave")), 0);
    EXPECT_EQ(other->fetch(QStringLiteral("DtsPTemporal"), big, {}).rows.size(), 200000);

    int refused = 0;
    for (auto &s : hogs) {
        QByteArray buffer;
        QCborMap m;
        QDeadlineTimer deadline(30000);
        bool last = false;
        while (!last && !deadline.hasExpired()) {
            buffer.append(s->readAll());
            while (!last && wire::takeFrame(buffer, m))
                last = !m.contains(QStringLiteral("part"));
            if (!last && !s->waitForReadyRead(50) && s->state() != QAbstractSocket::ConnectedState)
                break;
        }
        if (m.value(QStringLiteral("message")).toString().contains(QStringLiteral("respuestas sin recibir")))
            ++refused;
    }
    EXPECT_GE(refused, 1);
}

// One user's many connections each sending a large request: past the user's share a request is read
// past and answered with a message, the connection stays in step, and the request holding the share
// is served.
TEST_P(LimitsTest, RequestsBeingReadHaveAShareAUser)
{
    server::ServerLimits limits = db->options().limits;
    limits.requestBytesPerUser = 2 * 1024 * 1024;
    limits.partialFrameTimeoutMs = 10 * 1000;
    ASSERT_TRUE(listenWith(limits));
    const auto request = [](qsizetype padding) {
        return wire::frame(QCborMap{{QStringLiteral("op"), QStringLiteral("call")}, {QStringLiteral("method"), QStringLiteral("BuscarFechaServidor")},
                                    {QStringLiteral("args"), QCborArray()}, {QStringLiteral("relleno"), QString(padding, QLatin1Char('x'))}});
    };
    const QByteArray large = request(1500 * 1024);
    auto holder = rawSession(QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword));
    auto second = rawSession(QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword));
    holder->write(large.left(large.size() / 2)); // begun: its size counts from the length prefix on
    holder->waitForBytesWritten(1000);
    QThread::msleep(300);
    second->write(large);
    const QCborMap refusal = readReply(*second, 10000);
    EXPECT_TRUE(refusal.value(QStringLiteral("message")).toString().contains(QStringLiteral("solicitudes a la vez")))
        << refusal.value(QStringLiteral("message")).toString().toStdString();
    holder->write(large.mid(large.size() / 2));
    EXPECT_TRUE(readReply(*holder, 10000).value(QStringLiteral("ok")).toBool());
    second->write(request(10));
    EXPECT_TRUE(readReply(*second, 10000).value(QStringLiteral("ok")).toBool());
    second->write(large); // the share is free again
    EXPECT_TRUE(readReply(*second, 10000).value(QStringLiteral("ok")).toBool());
}

// An office behind one address starts fifty programs at once while four other addresses hold their
// whole share of silent sockets: every log-in succeeds. A silent socket is closed soon, with a message.
TEST_P(LimitsTest, AnOfficeBehindOneAddressLogsInWhileFourAddressesHoldTheirShare)
{
    if (GetParam() != server::Engine::Sqlite)
        GTEST_SKIP() << "the slots are the listener's, before any engine; fifty sessions would pass the test cluster's connections";
    server::ServerLimits limits = db->options().limits;
    limits.maxConnections = server::ServerLimits().maxConnections;
    limits.firstFrameTimeoutMs = 120 * 1000; // the attackers hold their sockets all through
    limits.loginTimeoutMs = 120 * 1000;
    ASSERT_TRUE(listenWith(limits));
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int a = 2; a <= 5; ++a) {
        for (int i = 0; i < limits.maxUnauthenticatedPerAddress; ++i)
            ASSERT_NO_FATAL_FAILURE(connectSilent(silent, QHostAddress(QStringLiteral("127.0.0.%1").arg(a))));
    }
    // fifty people, each her own user
    for (int i = 1; i <= 50; ++i) {
        server::UserDef person;
        person.code = QStringLiteral("OFI%1").arg(i);
        person.name = person.code;
        person.password = QStringLiteral("clave-%1").arg(i);
        person.companies = {1};
        db->createUser(person);
    }
    std::atomic<int> ok{0};
    std::vector<QString> errors(50);
    std::vector<std::thread> office;
    for (int i = 0; i < 50; ++i) {
        office.emplace_back([&, i] {
            try {
                AppServerPtr srv = AppServerRegistry::connect(address(), server::kServerClassId);
                QString error;
                if (login(*srv, QStringLiteral("OFI%1").arg(i + 1), QStringLiteral("clave-%1").arg(i + 1), nullptr, &error) == 0)
                    ++ok;
                else
                    errors[size_t(i)] = error;
            } catch (const Exception &e) {
                errors[size_t(i)] = e.message();
            }
        });
    }
    for (std::thread &t : office)
        t.join();
    EXPECT_EQ(ok.load(), 50) << [&] {
        for (const QString &e : errors)
            if (!e.isEmpty())
                return e.toStdString();
        return std::string();
    }();
    // the attackers' share holds: one more from their address is refused
    {
        std::vector<std::unique_ptr<QTcpSocket>> one;
        ASSERT_NO_FATAL_FAILURE(connectSilent(one, QHostAddress(QStringLiteral("127.0.0.2"))));
        EXPECT_TRUE(readReply(*one.front()).value(QStringLiteral("message")).toString().contains(QStringLiteral("desde la dirección 127.0.0.2")));
    }

    limits.firstFrameTimeoutMs = 300;
    ASSERT_TRUE(listenWith(limits));
    std::vector<std::unique_ptr<QTcpSocket>> quiet;
    ASSERT_NO_FATAL_FAILURE(connectSilent(quiet));
    EXPECT_TRUE(readReply(*quiet.front(), 10000).value(QStringLiteral("message")).toString().contains(QStringLiteral("No llegó ninguna solicitud")));
}

// Log-ins from one address take turns, so that an office starting together queues behind itself:
// another address goes in at once, a third of the first waits until one of its turns is given back, and
// a wait that runs out goes on without a turn (turns order, they never refuse).
TEST(LoginTurns, OneAddressWaitsForItsOwnTurnsAndNoOtherAddressWaitsForThem)
{
    server::SourceTurns turns(2);
    const QString office = QStringLiteral("10.0.0.1"), other = QStringLiteral("10.0.0.2");
    server::SourceTurns::Turn first = turns.take(office, 1000);
    server::SourceTurns::Turn second = turns.take(office, 1000);
    EXPECT_EQ(turns.busy(office), 2);
    {
        const server::SourceTurns::Turn hers = turns.take(other, 60000);
        EXPECT_EQ(turns.busy(other), 1);
    }
    EXPECT_EQ(turns.busy(other), 0);

    std::atomic<bool> in{false};
    std::thread third([&] {
        const server::SourceTurns::Turn t = turns.take(office, 60000);
        in = true;
    });
    QThread::msleep(200);
    EXPECT_FALSE(in.load());
    first.release();
    third.join();
    EXPECT_TRUE(in.load());
    EXPECT_EQ(turns.busy(office), 1);

    server::SourceTurns::Turn again = turns.take(office, 1000);
    const server::SourceTurns::Turn late = turns.take(office, 50);
    EXPECT_EQ(turns.busy(office), 2); // the late one went on without a turn
    second.release();
    again.release();
    EXPECT_EQ(turns.busy(office), 0);
}

// LIKE and GLOB whose pattern would be compared at every position of a long text are refused before
// they start, within the time limit; otherwise they match as the engine's own do.
TEST_P(LimitsTest, LikeAndGlobAreBoundedAndMatchAsBefore)
{
    if (GetParam() != server::Engine::Sqlite)
        GTEST_SKIP() << "the engine's own LIKE and GLOB on SQLite";
    db->options().limits.maxValueBytes = 16 * 1024 * 1024;
    db->options().limits.statementTimeoutMs = 2000;
    createOther();
    rememberCompanies();
    auto srv = loggedIn();
    for (const char *sql : {"SELECT printf('%.*c', 16000000, 'a') LIKE '%a' || printf('%.*c', 997, '_') AS A",
                            "SELECT printf('%.*c', 16000000, 'a') GLOB '*a' || printf('%.*c', 997, '?') AS A",
                            "UPDATE GN_EMPRE SET NOM_EMPR = NOM_EMPR WHERE printf('%.*c', 16000000, 'a') LIKE '%a' || printf('%.*c', 997, '_')"}) {
        QElapsedTimer t;
        t.start();
        try {
            if (QByteArray(sql).startsWith("UPDATE"))
                srv->execute(QStringLiteral("DtsPTemporal"), QString::fromLatin1(sql), {});
            else
                srv->fetch(QStringLiteral("DtsPTemporal"), QString::fromLatin1(sql), {});
            ADD_FAILURE() << sql;
        } catch (const DatabaseError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("demasiado costoso"))) << e.message().toStdString();
        }
        EXPECT_LT(t.elapsed(), 2000 + 2000) << sql;
        otherLogsInAndReads(QString::fromLatin1(sql));
    }
    struct Case {
        const char *expression;
        const char *expected;
    };
    for (const Case &c : {Case{"'abc' LIKE 'a%'", "1"}, Case{"'aXc' LIKE 'a_c'", "1"}, Case{"'ABC' LIKE 'abc'", "0"}, Case{"'a*c' LIKE 'a*c'", "1"},
                          Case{"'abc' LIKE 'a*c'", "0"}, Case{"'a[b]' LIKE 'a[b]'", "1"}, Case{"'a?' LIKE 'a?'", "1"}, Case{"'ab' LIKE 'a?'", "0"},
                          Case{"'a%b' LIKE 'a!%b' ESCAPE '!'", "1"}, Case{"'axb' LIKE 'a!%b' ESCAPE '!'", "0"}, Case{"'a' LIKE 'a!' ESCAPE '!'", "0"},
                          Case{"'ñu' LIKE '_u'", "1"}, Case{"'año' LIKE '%ñ%'", "1"}, Case{"'abc' GLOB 'a*'", "1"}, Case{"'abc' GLOB 'A*'", "0"},
                          Case{"'abc' GLOB '[a-c]?c'", "1"}, Case{"'abc' NOT LIKE 'x%'", "1"},
                          Case{"coalesce(NULL LIKE 'a', 'nulo')", "nulo"}, Case{"coalesce('a' GLOB NULL, 'nulo')", "nulo"},
                          Case{"length(printf('%.*c', 200000, 'a') LIKE '%b%')", "1"}}) {
        const QString sql = QStringLiteral("SELECT %1 AS A").arg(QString::fromUtf8(c.expression));
        try {
            EXPECT_EQ(srv->fetch(QStringLiteral("DtsPTemporal"), sql, {}).rows.value(0).value(0).toString(), QString::fromUtf8(c.expected)) << c.expression;
        } catch (const Exception &e) {
            ADD_FAILURE() << c.expression << ": " << e.message().toStdString();
        }
    }
}

// A row of many long values is refused with the packet cap's message as it grows, on both engines.
TEST_P(LimitsTest, ARowOfManyLongValuesIsRefusedAsItGrows)
{
    db->options().limits.maxPacketBytes = 4 * 1024 * 1024;
    auto srv = loggedIn();
    QString sql = QStringLiteral("SELECT ");
    for (int i = 0; i < 12; ++i)
        sql += QStringLiteral("%1LPAD('x', 400000, 'y') AS C%2").arg(i ? QStringLiteral(", ") : QString()).arg(i);
    try {
        srv->fetch(QStringLiteral("DtsPTemporal"), sql, {});
        ADD_FAILURE() << "a row of 4.8 MB under a 4 MB cap";
    } catch (const DatabaseError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("(4 MB)"))) << e.message().toStdString();
    }
    EXPECT_EQ(srv->fetch(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT LPAD('7', 5, '0') AS A"), {}).rows.value(0).value(0).toString(),
              QStringLiteral("00007"));
}

// The length guards count what is stored: bytes that are not UTF-8 behind a short count are refused, and
// a long run of blanks is never stored whole (cut to the width on PostgreSQL, refused on SQLite).
TEST_P(LimitsTest, LengthGuardsCountWhatIsStored)
{
    const bool sqlite = GetParam() == server::Engine::Sqlite;
    createOther();
    rememberCompanies();
    auto srv = loggedIn();
    const auto ejecutar = [&](const QString &sql) {
        QVariantList args{QVariantList{sql}, QVariantList(), QString()};
        return srv->call(QStringLiteral("EjecutarSQL"), args).toInt() == 0 ? QString() : args.at(2).toString();
    };
    const auto stored = [&] {
        return srv->fetch(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT INI_EMPR FROM GN_EMPRE WHERE COD_EMPR = 2"), {}).rows.value(0).value(0);
    };
    const QVariant before = stored();
    const QString continuation = QStringLiteral("80").repeated(15000);
    const QString notUtf8 = sqlite ? QStringLiteral("UPDATE GN_EMPRE SET INI_EMPR = CAST(X'41F0%1' AS TEXT) WHERE COD_EMPR = 2").arg(continuation)
                                   : QStringLiteral("UPDATE GN_EMPRE SET INI_EMPR = convert_from('\\x41f0%1'::bytea, 'UTF8') WHERE COD_EMPR = 2").arg(continuation);
    const QString message = ejecutar(notUtf8);
    EXPECT_FALSE(message.isEmpty());
    if (sqlite)
        EXPECT_TRUE(message.contains(QStringLiteral("UTF-8"))) << message.toStdString();
    EXPECT_EQ(stored(), before);
    otherLogsInAndReads(QStringLiteral("not UTF-8"));

    const QString blanks = ejecutar(QStringLiteral("UPDATE GN_EMPRE SET INI_EMPR = RPAD('AB', 20002) WHERE COD_EMPR = 2"));
    if (sqlite) {
        EXPECT_FALSE(blanks.isEmpty());
        EXPECT_EQ(stored(), before);
    } else {
        EXPECT_EQ(blanks, QString());
        EXPECT_EQ(stored().toString().trimmed(), QStringLiteral("AB"));
        EXPECT_LE(stored().toString().size(), 10);
    }
    // text that is UTF-8, at the width with its blanks, is stored
    EXPECT_EQ(ejecutar(QStringLiteral("UPDATE GN_EMPRE SET INI_EMPR = RPAD('ÑA', 12) WHERE COD_EMPR = 2")), QString());
    EXPECT_EQ(stored().toString().trimmed(), QStringLiteral("ÑA"));
}

} // namespace
