// A well-behaved client over TCP (a small fetch and the server date, again and again) while another
// client attacks the same stand-in server: its 99th-percentile round time under each attack against
// the same client's on a quiet server, in one run. SQLite file, and PostgreSQL when BRISEL_PG_CONNINFO
// is set (there also a table lock queued behind a long read, and a code block that catches the cancel).
// Goal: under every attack, p99 at most 3x the quiet p99 (or within 50 ms of it). Against a peer
// holding the slots of connections without a session from one address, what counts is another
// address's log-in: its p99, and none refused. Then the growth
// of the server's peak memory under fetches built to make it hold much, one alone and six at once, each
// read by a client that keeps nothing (goal: under 512 MB for one, under 2 GB for six).
// BRISEL_BENCH_ATTACK=<words> runs only the attacks whose name holds those words (e.g. "office",
// "LIKE pattern", "session-table lock"), so that one attack can be measured again in a minute.
#include "EngineWorlds.h"
#include "lib/EmbeddedServer.h"
#include "lib/ServerDatabase.h"
#include "lib/TcpServer.h"
#include "platform/appserver/TcpAppServer.h"
#include "platform/appserver/WireCodec.h"
#include "platform/core/Exceptions.h"

#include <QCborArray>
#include <QCborMap>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

using namespace brisel;
using brisel::server::ServerDatabase;

namespace {

const char *kPassword = "clave-de-carga";

// Whether the attack named `name` runs: all of them unless BRISEL_BENCH_ATTACK names some.
bool chosen(const char *name)
{
    const QString wanted = qEnvironmentVariable("BRISEL_BENCH_ATTACK").trimmed();
    return wanted.isEmpty() || QString::fromUtf8(name).contains(wanted, Qt::CaseInsensitive);
}

AppServerPtr loggedIn(quint16 port, const QString &user = QStringLiteral("DEMO"), const QString &password = QString::fromLatin1(kPassword))
{
    auto srv = std::make_shared<TcpAppServer>(QStringLiteral("127.0.0.1:%1").arg(port), server::kServerClassId);
    QVariantList args{QVariantList{QString(), user, password, QString(), 1, QStringLiteral("NMPRUEBA"), QStringLiteral("127.0.0.1"),
                                   QStringLiteral("DCOM")},
                      QVariantList(), QString()};
    if (srv->call(QStringLiteral("ProgramLogin"), args).toInt() != 0)
        throw Exception(args.at(2).toString());
    return srv;
}

// A program's log-in from the source address `from` (loopback answers on all of 127/8), as the program
// sends it: the hello, the log-in, its answer read, then the connection closed (the session ends with
// it). Whether the server let the user in.
bool logInFrom(quint16 port, const QString &from, const QString &user, const QString &password)
{
    QTcpSocket s;
    s.bind(QHostAddress(from));
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(5000))
        return false;
    s.write(wire::frame(QCborMap{{QStringLiteral("op"), QStringLiteral("hello")}, {QStringLiteral("classId"), QCborValue(server::kServerClassId)}}));
    s.write(wire::frame(QCborMap{{QStringLiteral("op"), QStringLiteral("call")}, {QStringLiteral("method"), QStringLiteral("ProgramLogin")},
                                 {QStringLiteral("args"), wire::encodeValues({QVariantList{QString(), user, password, QString(), 1,
                                                                                           QStringLiteral("NMPRUEBA"), from, QStringLiteral("DCOM")},
                                                                              QVariantList(), QString()})}}));
    QByteArray buffer;
    QCborMap reply;
    for (int frames = 0; frames < 2;) {
        if (wire::takeFrame(buffer, reply)) {
            ++frames;
            continue;
        }
        if (!s.waitForReadyRead(30000))
            return false;
        buffer += s.readAll();
    }
    s.disconnectFromHost();
    return reply.value(QStringLiteral("ok")).toBool() && reply.value(QStringLiteral("result")).toInteger() == 0;
}

// Milliseconds of `rounds` rounds of the well-behaved client, the 99th percentile.
double p99(quint16 port, int rounds)
{
    AppServerPtr srv = loggedIn(port);
    std::vector<double> ms;
    ms.reserve(size_t(rounds));
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        srv->fetch(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT COD_EMPR, NOM_EMPR FROM GN_EMPRE"), {});
        QVariantList none;
        srv->call(QStringLiteral("BuscarFechaServidor"), none);
        ms.push_back(t.nsecsElapsed() / 1e6);
        QThread::msleep(5);
    }
    std::sort(ms.begin(), ms.end());
    return ms.at(size_t(std::min<double>(ms.size() - 1, ms.size() * 0.99)));
}

// A fresh connection's log-in from 127.0.0.1, again and again: milliseconds, the 99th percentile, and
// how many were refused.
struct LoginTimes {
    double p99 = 0;
    int refused = 0;
};
LoginTimes loginP99(quint16 port, int rounds)
{
    LoginTimes out;
    std::vector<double> ms;
    ms.reserve(size_t(rounds));
    for (int i = 0; i < rounds; ++i) {
        AppServerPtr session;
        QElapsedTimer t;
        t.start();
        try {
            session = loggedIn(port);
        } catch (const Exception &) {
            ++out.refused;
        }
        ms.push_back(t.nsecsElapsed() / 1e6);
        session.reset(); // leaving is not part of the log-in
        QThread::msleep(5);
    }
    std::sort(ms.begin(), ms.end());
    out.p99 = ms.at(size_t(std::min<double>(ms.size() - 1, ms.size() * 0.99)));
    return out;
}

// One peer (127.0.0.2; loopback answers on all of 127/8) keeps as many silent sockets open as the server
// has slots for connections without a session, and opens again at once each one the server refuses or closes.
void holdSlotsFromOneAddress(quint16 port, std::atomic<bool> &stop)
{
    std::vector<std::unique_ptr<QTcpSocket>> held(size_t(server::ServerLimits().maxUnauthenticated));
    while (!stop) {
        for (auto &s : held) {
            if (s && s->state() == QAbstractSocket::ConnectedState && !s->waitForReadyRead(0))
                continue;
            s = std::make_unique<QTcpSocket>();
            s->bind(QHostAddress(QStringLiteral("127.0.0.2")));
            s->connectToHost(QHostAddress::LocalHost, port);
            s->waitForConnected(1000);
        }
        QThread::msleep(20);
    }
}

struct Attack {
    const char *name;
    std::function<void(quint16 port, std::atomic<bool> &stop)> run;
};

void swallow(const std::function<void()> &work)
{
    try {
        work();
    } catch (const Exception &) {
    }
}

QList<Attack> attacks(bool postgres)
{
    const QString endless = QStringLiteral("WITH RECURSIVE R(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM R) SELECT COUNT(*) AS C FROM R");
    QList<Attack> out{
        {"endless query", [endless](quint16 port, std::atomic<bool> &stop) {
             AppServerPtr a = loggedIn(port);
             while (!stop)
                 swallow([&] { a->fetch(QStringLiteral("DtsPTemporal"), endless, {}); });
         }},
        {"endless query sent to be executed", [endless](quint16 port, std::atomic<bool> &stop) {
             AppServerPtr a = loggedIn(port);
             while (!stop) {
                 QVariantList args{QVariantList{endless}, QVariantList(), QString()};
                 swallow([&] { a->call(QStringLiteral("EjecutarSQL"), args); });
             }
         }},
        {"log-in guesses with fresh names", [](quint16 port, std::atomic<bool> &stop) {
             std::vector<std::thread> guessers;
             for (int g = 0; g < 4; ++g)
                 guessers.emplace_back([&stop, port, g] {
                     int i = 0;
                     while (!stop)
                         swallow([&] { loggedIn(port, QStringLiteral("INTRUSO%1_%2").arg(g).arg(++i), QStringLiteral("x")); });
                 });
             for (std::thread &t : guessers)
                 t.join();
         }},
        {"silent sockets without a session", [](quint16 port, std::atomic<bool> &stop) {
             // from another address than the well-behaved client's, which would otherwise share their slots
             std::vector<std::unique_ptr<QTcpSocket>> silent;
             for (int i = 0; i < 30; ++i) {
                 silent.push_back(std::make_unique<QTcpSocket>());
                 silent.back()->bind(QHostAddress(QStringLiteral("127.0.0.2")));
                 silent.back()->connectToHost(QHostAddress::LocalHost, port);
                 silent.back()->waitForConnected(2000);
             }
             while (!stop)
                 QThread::msleep(20);
         }},
        {"huge frames before log-in", [](quint16 port, std::atomic<bool> &stop) {
             while (!stop) {
                 QTcpSocket s;
                 s.connectToHost(QHostAddress::LocalHost, port);
                 if (!s.waitForConnected(2000))
                     continue;
                 QByteArray header(4, Qt::Uninitialized);
                 qToBigEndian<quint32>(20 * 1024 * 1024, header.data());
                 s.write(header + QByteArray(1024 * 1024, '\x01'));
                 s.waitForBytesWritten(200);
                 s.waitForDisconnected(500);
             }
         }},
        {"replies never read", [](quint16 port, std::atomic<bool> &stop) {
             std::vector<std::unique_ptr<QTcpSocket>> hogs;
             for (int i = 0; i < 3; ++i) {
                 auto s = std::make_unique<QTcpSocket>();
                 s->connectToHost(QHostAddress::LocalHost, port);
                 if (!s->waitForConnected(2000))
                     continue;
                 s->write(wire::frame(QCborMap{{QStringLiteral("op"), QStringLiteral("hello")}, {QStringLiteral("classId"), QCborValue(server::kServerClassId)}}));
                 s->write(wire::frame(QCborMap{{QStringLiteral("op"), QStringLiteral("call")}, {QStringLiteral("method"), QStringLiteral("ProgramLogin")},
                                               {QStringLiteral("args"), wire::encodeValues({QVariantList{QString(), QStringLiteral("DEMO"), QString::fromLatin1(kPassword),
                                                                                                         QString(), 1, QStringLiteral("NMPRUEBA"), QString(), QString()},
                                                                                            QVariantList(), QString()})}}));
                 for (int k = 0; k < 20; ++k)
                     s->write(wire::frame(QCborMap{{QStringLiteral("op"), QStringLiteral("fetch")}, {QStringLiteral("provider"), QStringLiteral("DtsPTemporal")},
                                                   {QStringLiteral("command"), QStringLiteral("WITH RECURSIVE R(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM R WHERE N < 200000) "
                                                                                              "SELECT N, 'relleno de la respuesta que nadie lee' AS T FROM R")},
                                                   {QStringLiteral("params"), QCborArray()}}));
                 s->waitForBytesWritten(1000);
                 hogs.push_back(std::move(s));
             }
             while (!stop)
                 QThread::msleep(20);
         }},
    };
    if (!postgres)
        out.append({"date formats of four million letters", [](quint16 port, std::atomic<bool> &stop) {
                        AppServerPtr a = loggedIn(port);
                        const QString sql = QStringLiteral("SELECT to_char('2024-01-01', printf('%.*c', 4000000, 'Y')) AS F");
                        while (!stop)
                            swallow([&] { a->fetch(QStringLiteral("DtsPTemporal"), sql, {}); });
                    }});
    if (!postgres)
        out.append({"long-needle searches", [](quint16 port, std::atomic<bool> &stop) {
                        AppServerPtr a = loggedIn(port);
                        const QString sql = QStringLiteral("WITH T(H, N) AS (SELECT REPLACE(HEX(ZEROBLOB(4000000)), '0', 'a'), "
                                                           "REPLACE(HEX(ZEROBLOB(2000000)), '0', 'a') || 'b') SELECT INSTR(H, N) + LENGTH(REPLACE(H, N, 'x')) AS A FROM T");
                        while (!stop)
                            swallow([&] { a->fetch(QStringLiteral("DtsPTemporal"), sql, {}); });
                    }});
    if (postgres) {
        // A table lock queued behind a long read makes every later reader of the table queue behind it;
        // a code block that catches the cancel outlives the statement's limit.
        const auto ejecutar = [](AppServer &a, const QString &sql) {
            QVariantList args{QVariantList{sql}, QVariantList(), QString()};
            swallow([&] { a.call(QStringLiteral("EjecutarSQL"), args); });
        };
        out.append({"table lock queued behind a long read", [ejecutar](quint16 port, std::atomic<bool> &stop) {
                        std::thread reader([&stop, port] {
                            AppServerPtr r = loggedIn(port);
                            while (!stop)
                                swallow([&] { r->fetch(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT COD_EMPR FROM GN_EMPRE, pg_sleep(2)"), {}); });
                        });
                        AppServerPtr a = loggedIn(port);
                        QThread::msleep(100);
                        while (!stop) {
                            ejecutar(*a, QStringLiteral("LOCK TABLE GN_EMPRE IN ACCESS EXCLUSIVE MODE"));
                            ejecutar(*a, QStringLiteral("DO $$BEGIN LOCK TABLE GN_EMPRE IN ACCESS EXCLUSIVE MODE; PERFORM pg_sleep(20); END$$"));
                            QThread::msleep(20);
                        }
                        reader.join();
                    }});
        out.append({"code block that catches the cancel", [ejecutar](quint16 port, std::atomic<bool> &stop) {
                        AppServerPtr a = loggedIn(port);
                        while (!stop)
                            ejecutar(*a, QStringLiteral("DO $$BEGIN LOOP BEGIN PERFORM count(*) FROM generate_series(1, 1000000); "
                                                        "EXCEPTION WHEN query_canceled THEN NULL; END; END LOOP; END$$"));
                    }});
    }
    return out;
}

qint64 statusBytes(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

// The body of the next frame on `socket`, or an empty array when the peer closed or went silent.
QByteArray nextFrameBody(QTcpSocket &socket, QByteArray &buffer)
{
    QByteArray body;
    while (!wire::takeFrameBody(buffer, body)) {
        if (!socket.waitForReadyRead(120000))
            return {};
        buffer += socket.readAll();
    }
    return body;
}

// One client that logs in and fetches `sql`, reading its reply and keeping none of it: what the process
// grows by is the server's.
void fetchAndDrop(quint16 port, const QString &sql)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(5000))
        return;
    QByteArray buffer;
    s.write(wire::frame(QCborMap{{QStringLiteral("op"), QStringLiteral("hello")}, {QStringLiteral("classId"), QCborValue(server::kServerClassId)}}));
    nextFrameBody(s, buffer);
    s.write(wire::frame(QCborMap{{QStringLiteral("op"), QStringLiteral("call")}, {QStringLiteral("method"), QStringLiteral("ProgramLogin")},
                                  {QStringLiteral("args"), wire::encodeValues({QVariantList{QString(), QStringLiteral("DEMO"), QString::fromLatin1(kPassword),
                                                                                            QString(), 1, QStringLiteral("NMPRUEBA"), QString(), QString()},
                                                                               QVariantList(), QString()})}}));
    nextFrameBody(s, buffer);
    s.write(wire::frame(QCborMap{{QStringLiteral("op"), QStringLiteral("fetch")}, {QStringLiteral("provider"), QStringLiteral("DtsPTemporal")},
                                  {QStringLiteral("command"), sql}, {QStringLiteral("params"), QCborArray()}}));
    for (QByteArray body = nextFrameBody(s, buffer); !body.isEmpty() && wire::isRowsPart(body); body = nextFrameBody(s, buffer)) {
    }
}

// Megabytes the process's peak resident size grows by while `clients` fetch `sql` at once.
double peakGrowthMb(quint16 port, const QString &sql, int clients)
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) // the peak starts again from here
        clear.write("5");
    clear.close();
    const qint64 before = statusBytes("VmRSS:");
    std::vector<std::thread> fetchers;
    for (int i = 0; i < clients; ++i)
        fetchers.emplace_back([port, sql] { fetchAndDrop(port, sql); });
    for (std::thread &t : fetchers)
        t.join();
    return (statusBytes("VmHWM:") - before) / (1024.0 * 1024.0);
}

// Fetches that try to make the server hold much: a long result of a computed column, values copied into
// many arguments, long values a thousand rows at a time.
QList<QPair<const char *, QString>> memoryAttacks(bool postgres)
{
    const QString forty = QStringLiteral("X, ").repeated(39) + QStringLiteral("X");
    const QString eight = QStringLiteral("X, ").repeated(7) + QStringLiteral("X");
    if (postgres)
        return {{"11 M rows of a computed column", QStringLiteral("SELECT (N * 2)::text AS D FROM generate_series(1, 11000000) N")},
                {"a thousand rows of 8 MB texts", QStringLiteral("SELECT lpad('x', 8000000) AS T FROM generate_series(1, 1000) N")}};
    const QString eightMb = QStringLiteral("WITH T(X) AS (SELECT printf('%.*c', 8000000, 'x')) ");
    return {{"11 M rows of a computed column",
             QStringLiteral("WITH RECURSIVE R(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM R WHERE N < 11000000) SELECT N * 2 AS D FROM R")},
            {"CONCAT of 40 references to an 8 MB value", eightMb + QStringLiteral("SELECT CONCAT(%1) AS A FROM T").arg(forty)},
            {"CONCAT of 8 references to an 8 MB value", eightMb + QStringLiteral("SELECT CONCAT(%1) AS A FROM T").arg(eight)},
            {"a thousand rows of 8 MB texts",
             QStringLiteral("WITH RECURSIVE R(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM R WHERE N < 1000) SELECT printf('%.*c', 8000000, 'x') AS T FROM R")}};
}

// Attacks on the server's shared budgets (the engine's heap, replies nobody reads, the slots of
// connections without a session, LIKE inside one engine step) and an office of fifty starting at once
// behind one address: what counts is another user's log-in from her own address, none refused and
// its p99 against a quiet server's, and the server's peak memory while it lasts.
const char *kOther = "OTRA";
const char *kOtherPassword = "otra-clave-de-carga";

// A raw connection of DEMO that asks for `fetches` large answers and reads none of them.
std::unique_ptr<QTcpSocket> unreadFetches(quint16 port, int fetches, const QString &sql)
{
    auto s = std::make_unique<QTcpSocket>();
    s->connectToHost(QHostAddress::LocalHost, port);
    if (!s->waitForConnected(2000))
        return s;
    s->write(wire::frame(QCborMap{{QStringLiteral("op"), QStringLiteral("hello")}, {QStringLiteral("classId"), QCborValue(server::kServerClassId)}}));
    s->write(wire::frame(QCborMap{{QStringLiteral("op"), QStringLiteral("call")}, {QStringLiteral("method"), QStringLiteral("ProgramLogin")},
                                  {QStringLiteral("args"), wire::encodeValues({QVariantList{QString(), QStringLiteral("DEMO"), QString::fromLatin1(kPassword),
                                                                                            QString(), 1, QStringLiteral("NMPRUEBA"), QString(), QString()},
                                                                               QVariantList(), QString()})}}));
    for (int k = 0; k < fetches; ++k)
        s->write(wire::frame(QCborMap{{QStringLiteral("op"), QStringLiteral("fetch")}, {QStringLiteral("provider"), QStringLiteral("DtsPTemporal")},
                                      {QStringLiteral("command"), sql}, {QStringLiteral("params"), QCborArray()}}));
    s->waitForBytesWritten(1000);
    return s;
}

// Silent sockets from `address`, opened again as the server closes them, `count` at a time.
void holdSilent(quint16 port, const QString &address, int count, std::atomic<bool> &stop)
{
    std::vector<std::unique_ptr<QTcpSocket>> held;
    held.resize(size_t(count));
    while (!stop) {
        for (auto &s : held) {
            if (s && s->state() == QAbstractSocket::ConnectedState && !s->waitForReadyRead(0))
                continue;
            s = std::make_unique<QTcpSocket>();
            s->bind(QHostAddress(address));
            s->connectToHost(QHostAddress::LocalHost, port);
            s->waitForConnected(1000);
        }
        QThread::msleep(20);
    }
}

QList<Attack> budgetAttacks(bool postgres)
{
    QList<Attack> out;
    if (!postgres)
        out.append({"heap exhaustion (three connections, eleven aggregates of 15 MB each)", [](quint16 port, std::atomic<bool> &stop) {
                        QString sql = QStringLiteral("WITH RECURSIVE R(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM R WHERE N < 1000000) SELECT ");
                        for (int i = 0; i < 11; ++i)
                            sql += QStringLiteral("%1group_concat(printf('%014d', N + %2), '') AS C%2").arg(i ? QStringLiteral(", ") : QString()).arg(i);
                        sql += QStringLiteral(" FROM R");
                        std::vector<std::thread> hogs;
                        for (int c = 0; c < 3; ++c)
                            hogs.emplace_back([&stop, port, sql] {
                                AppServerPtr a = loggedIn(port);
                                while (!stop)
                                    swallow([&] { a->fetch(QStringLiteral("DtsPTemporal"), sql, {}); });
                            });
                        for (std::thread &t : hogs)
                            t.join();
                    }});
    out.append({"unread replies (nine connections, each a 75 MB fetch never read)", [](quint16 port, std::atomic<bool> &stop) {
                    const QString sql = QStringLiteral("WITH RECURSIVE R(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM R WHERE N < 1500000) "
                                                       "SELECT N, 'relleno de la respuesta que nadie lee nunca' AS T FROM R");
                    std::vector<std::unique_ptr<QTcpSocket>> hogs;
                    for (int i = 0; i < 9; ++i)
                        hogs.push_back(unreadFetches(port, 1, sql));
                    while (!stop)
                        QThread::msleep(20);
                }});
    out.append({"slot hold from four addresses (silent sockets and wrong-password guessers)", [](quint16 port, std::atomic<bool> &stop) {
                    std::vector<std::thread> attackers;
                    for (int a = 2; a <= 5; ++a) {
                        attackers.emplace_back([&stop, port, a] {
                            holdSilent(port, QStringLiteral("127.0.0.%1").arg(a), server::ServerLimits().maxUnauthenticatedPerAddress, stop);
                        });
                        for (int g = 0; g < 8; ++g)
                            attackers.emplace_back([&stop, port, a, g] {
                                int i = 0;
                                while (!stop)
                                    swallow([&] {
                                        logInFrom(port, QStringLiteral("127.0.0.%1").arg(a), QStringLiteral("DEMO"), QStringLiteral("mala%1_%2").arg(g).arg(++i));
                                    });
                            });
                    }
                    for (std::thread &t : attackers)
                        t.join();
                }});
    // fifty sessions at once take a hundred PostgreSQL connections, past a default cluster's own cap
    if (!postgres)
        out.append({"office of fifty starting at once behind one address", [](quint16 port, std::atomic<bool> &stop) {
                    int rounds = 0, failed = 0;
                    while (!stop) {
                        std::atomic<int> bad{0};
                        std::vector<std::thread> office;
                        // the office's own address, as its router shows it to the server
                        for (int i = 1; i <= 50; ++i)
                            office.emplace_back([&bad, port, i] {
                                if (!logInFrom(port, QStringLiteral("127.0.0.6"), QStringLiteral("OFI%1").arg(i), QStringLiteral("clave-%1").arg(i)))
                                    ++bad;
                            });
                        for (std::thread &t : office)
                            t.join();
                        ++rounds;
                        failed += bad;
                    }
                    std::printf("  (the office: %d of %d log-ins at once from one address refused)\n", failed, rounds * 50);
                }});
    if (!postgres)
        out.append({"LIKE pattern of a wildcard and 997 single letters on 16 M characters", [](quint16 port, std::atomic<bool> &stop) {
                        AppServerPtr a = loggedIn(port);
                        const QString sql = QStringLiteral("SELECT printf('%.*c', 16000000, 'a') LIKE '%a' || printf('%.*c', 997, '_') AS A");
                        while (!stop)
                            swallow([&] { a->fetch(QStringLiteral("DtsPTemporal"), sql, {}); });
                    }});
    return out;
}

// `rounds` log-ins of the other user from 127.0.0.1: their p99 and how many were refused.
LoginTimes otherLogIns(quint16 port, int rounds)
{
    LoginTimes out;
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        try {
            loggedIn(port, QString::fromLatin1(kOther), QString::fromLatin1(kOtherPassword));
        } catch (const Exception &) {
            ++out.refused;
        }
        ms.push_back(t.nsecsElapsed() / 1e6);
        QThread::msleep(5);
    }
    std::sort(ms.begin(), ms.end());
    out.p99 = ms.at(size_t(std::min<double>(ms.size() - 1, ms.size() * 0.99)));
    return out;
}

// Another user's log-in from 127.0.0.1 while each budget attack runs, and the server's peak memory.
void runBudgetAttacks(quint16 port, bool postgres)
{
    QList<Attack> budget;
    for (const Attack &attack : budgetAttacks(postgres)) {
        if (chosen(attack.name))
            budget.append(attack);
    }
    if (budget.isEmpty())
        return;
    // the first log-ins start the log-in reader's threads and connections: once, not what is compared
    otherLogIns(port, 3);
    const LoginTimes quiet = otherLogIns(port, 100);
    for (const Attack &attack : std::as_const(budget)) {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        clear.close();
        const qint64 before = statusBytes("VmRSS:");
        std::atomic<bool> stop{false};
        std::thread attacker([&] { attack.run(port, stop); });
        QThread::msleep(1000);
        const LoginTimes loud = otherLogIns(port, 100);
        const double peak = (statusBytes("VmHWM:") - before) / (1024.0 * 1024.0);
        stop = true;
        attacker.join();
        std::printf("%s, %s: another user's log-in p99 %.1f ms against %.1f ms quiet, ratio %.2f, %d of 100 refused; server peak memory +%.0f MB "
                    "(goal: none refused, ratio at most 3 or within 50 ms, under 512 MB)\n",
                    postgres ? "PostgreSQL" : "SQLite", attack.name, loud.p99, quiet.p99, loud.p99 / quiet.p99, loud.refused, peak);
        std::fflush(stdout);
        QThread::msleep(500);
    }
}

// Another user's log-in while two connections of one user keep naming the session table in the
// spellings that once passed the server's check of names, each with a tail the engine works long at
// while it plans (PostgreSQL took the table's lock then, before it checked any right, and every log-in
// queued behind it): that user's log-in p99 against quiet, how many succeeded, and how much the
// server's peak memory grew meanwhile.
void sessionTableLock(quint16 port, bool postgres)
{
    const LoginTimes quiet = otherLogIns(port, 100);
    const QString slow = QStringLiteral("length(factorial(30000)::text) + ").repeated(80) + QStringLiteral("0");
    const QStringList spellings{
        QStringLiteral("UPDATE U&\"gn_s\\0065sio\" SET COD_USUA = COD_USUA WHERE ID_SESI = %1").arg(slow),
        QStringLiteral("SELECT ID_SESI FROM U&\"gn_s\\0065sio\" WHERE ID_SESI = %1 FOR UPDATE").arg(slow),
        QStringLiteral("DELETE FROM \"gn_sesio\" WHERE COD_USUA = E'\\'' AND ID_SESI = %1").arg(slow),
    };
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();
    const qint64 before = statusBytes("VmRSS:");
    std::atomic<bool> stop{false};
    std::vector<std::thread> attackers;
    for (int c = 0; c < 2; ++c)
        attackers.emplace_back([&, c] {
            AppServerPtr a = loggedIn(port);
            for (int i = c; !stop; ++i) {
                QVariantList args{QVariantList{spellings.at(i % spellings.size())}, QVariantList(), QString()};
                swallow([&] { a->call(QStringLiteral("EjecutarSQL"), args); });
            }
        });
    QThread::msleep(300);
    const LoginTimes loud = otherLogIns(port, 100);
    stop = true;
    for (std::thread &t : attackers)
        t.join();
    const double grown = (statusBytes("VmHWM:") - before) / (1024.0 * 1024.0);
    std::printf("%s, session-table lock: another user's log-in p99 %.1f ms against %.1f ms quiet, ratio %.2f, %d of 100 succeeded, "
                "server peak memory +%.0f MB (goal: all succeed, ratio at most 3 or within 50 ms, under 512 MB)\n",
                postgres ? "PostgreSQL" : "SQLite", loud.p99, quiet.p99, loud.p99 / quiet.p99, 100 - loud.refused, grown);
    std::fflush(stdout);
}

void runEngine(bool postgres)
{
    QTemporaryDir dir;
    ServerDatabase::Options options;
    options.passwordIterations = 1000;
    options.limits.statementTimeoutMs = 5000;
    const QString location = postgres ? bench::postgresLocation(options, QStringLiteral("bench_")) : dir.filePath(QStringLiteral("ataques.db"));
    auto db = ServerDatabase::open(location, options);
    db->createSchema();
    db->seed(QStringLiteral("DEMO"), QString::fromLatin1(kPassword));
    server::UserDef other;
    other.code = QString::fromLatin1(kOther);
    other.name = QStringLiteral("OTRA USUARIA");
    other.password = QString::fromLatin1(kOtherPassword);
    other.companies = {1};
    other.rights.insert(QStringLiteral("*"), QStringLiteral("SSSSSSSSS"));
    db->createUser(other);
    for (int i = 1; i <= 50; ++i) { // the office's people
        server::UserDef person;
        person.code = QStringLiteral("OFI%1").arg(i);
        person.name = person.code;
        person.password = QStringLiteral("clave-%1").arg(i);
        person.companies = {1};
        db->createUser(person);
    }
    server::registerEmbeddedServer(db);
    {
        server::TcpServerThread listener(QHostAddress::LocalHost, 0, db->options().limits);
        const quint16 port = listener.port();
        QList<Attack> plain;
        for (const Attack &attack : attacks(postgres)) {
            if (chosen(attack.name))
                plain.append(attack);
        }
        const double quiet = plain.isEmpty() ? 0 : p99(port, 200);
        for (const Attack &attack : std::as_const(plain)) {
            std::atomic<bool> stop{false};
            std::thread attacker([&] { attack.run(port, stop); });
            QThread::msleep(300);
            const double loud = p99(port, 200);
            stop = true;
            attacker.join();
            std::printf("%s, %s: well-behaved client p99 %.1f ms against %.1f ms quiet, ratio %.2f (goal: at most 3, or within 50 ms)\n",
                        postgres ? "PostgreSQL" : "SQLite", attack.name, loud, quiet, loud / quiet);
            std::fflush(stdout);
            QThread::msleep(200);
        }
        if (chosen("slot hold from one address")) {
            const LoginTimes quietLogIn = loginP99(port, 100);
            std::atomic<bool> stop{false};
            std::thread attacker([&] { holdSlotsFromOneAddress(port, stop); });
            QThread::msleep(300);
            const LoginTimes loud = loginP99(port, 100);
            stop = true;
            attacker.join();
            std::printf("%s, slot hold from one address: another address's log-in p99 %.1f ms against %.1f ms quiet, ratio %.2f, "
                        "%d of 100 refused (goal: none refused, ratio at most 3 or within 50 ms)\n",
                        postgres ? "PostgreSQL" : "SQLite", loud.p99, quietLogIn.p99, loud.p99 / quietLogIn.p99, loud.refused);
        }
        if (chosen("session-table lock"))
            sessionTableLock(port, postgres);
        runBudgetAttacks(port, postgres);
        for (const auto &[name, sql] : memoryAttacks(postgres)) {
            if (!chosen(name))
                continue;
            const double one = peakGrowthMb(port, sql, 1);
            const double six = peakGrowthMb(port, sql, 6);
            std::printf("%s, %s: server peak memory +%.0f MB for one fetch (goal: under 512 MB), +%.0f MB for six at once (goal: under 2048 MB)\n",
                        postgres ? "PostgreSQL" : "SQLite", name, one, six);
            std::fflush(stdout);
        }
    }
    server::unregisterEmbeddedServer();
    db->dropSchema();
}

void BM_WellBehavedClientUnderAttack(benchmark::State &state)
{
    for (auto _ : state) {
        runEngine(false);
        if (!qEnvironmentVariableIsEmpty("BRISEL_PG_CONNINFO"))
            runEngine(true);
    }
}
BENCHMARK(BM_WellBehavedClientUnderAttack)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
