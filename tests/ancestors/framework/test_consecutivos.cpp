// Document numbering from the client: answers and errors of the remote calls, waiting while another
// session holds the sequence, and many clients (threads, and processes on one database) issuing
// numbers that come out exactly 1 to N, including a client killed while it held a number.
#include "ancestors/framework/datamodule/Consecutivos.h"
#include "helpers/NumberingWorker.h"
#include "lib/ServerDatabase.h"
#include "lib/TcpServer.h"

#include <QElapsedTimer>
#include <QThread>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include <thread>

using namespace brisel;

namespace {

// A fixed date and time, compared item by item in the lists the calls send.
const QDateTime kDate(QDate(2026, 3, 14), QTime(9, 30));
// User and password seeded into the test database and given to every client and child process.
const QString kUser = QStringLiteral("DEMO");
const QString kPassword = QStringLiteral("clave-de-prueba");

} // namespace

TEST(DocumentNumbering, AnswersErrorsAndWaiting)
{
    // Status is what the remote call returns, with 0 for success, out is its result list and error
    // is its message text.
    struct Step {
        int status;
        QVariant out;
        QString error;
    };
    struct Case {
        const char *name;
        QList<Step> steps; // the last one repeats
        qint32 read;
        bool confirmed;
        bool logged;
    };
    // A number or a negative code in the result is returned as read, and a result of false reads 0
    // and is not confirmed. A non-zero status, or an empty result, reads -1 and is logged, with
    // the server's message when there is one.
    const QList<Case> cases = {
        {"a number", {{0, QVariantList{42}, QString()}}, 42, true, false},
        {"a code", {{0, QVariantList{-3}, QString()}}, -3, true, false},
        {"not advanced", {{0, QVariantList{false}, QString()}}, 0, false, false},
        {"server error", {{1, QVariantList(), QStringLiteral("fallo del servidor")}}, -1, false, true},
        {"no result", {{0, QVariantList(), QString()}}, -1, false, true},
    };
    for (const Case &c : cases) {
        int calls = 0;
        QStringList sent;
        QVariant lastIn;
        DocumentNumbering::RemoteCall call = [&](const QString &function, const QVariant &in, QVariant &out, QString &error) {
            sent.append(function);
            lastIn = in;
            // qMin clamps the step index, so after the list is used up, the last step answers
            // every further call.
            const Step &s = c.steps.at(qMin<int>(calls++, int(c.steps.size()) - 1));
            out = s.out;
            error = s.error;
            return s.status;
        };
        QStringList log;
        DocumentNumbering numbering(call, [&](const QString &text) { log.append(text); });
        QElapsedTimer waited;
        waited.start();
        // The read sends company, document and date as one list: here {65535, 3, kDate}.
        EXPECT_EQ(numbering.Leer_Consecutivo(65535, 3, kDate), c.read) << c.name;
        EXPECT_EQ(lastIn, QVariant(QVariantList{65535, 3, kDate})) << c.name;
        EXPECT_EQ(sent.first(), u"Leer_Consecutivo") << c.name;
        // The counter is reset to count only the confirm, which must make exactly one call and
        // never retry.
        calls = 0;
        EXPECT_EQ(numbering.Actualizar_Consecutivo(1, 3, kDate), c.confirmed) << c.name;
        EXPECT_EQ(sent.last(), u"Actualizar_Consecutivo") << c.name;
        EXPECT_EQ(calls, 1) << c.name;
        // inUse is true only when the read answered kInUse.
        EXPECT_EQ(numbering.inUse(), c.read == DocumentNumbering::kInUse) << c.name;
        EXPECT_EQ(!log.isEmpty(), c.logged) << c.name;
        if (c.logged && c.steps.first().status != 0 && !c.steps.first().error.isEmpty()) {
            EXPECT_TRUE(log.first().contains(c.steps.first().error)) << c.name;
        }
        // None of these steps returns the status 2 used for a held number, so no case should wait.
        EXPECT_LT(waited.elapsed(), 5000) << c.name;
    }
    // A call that throws and a missing connection give the error results, nothing raised.
    DocumentNumbering throwing([](const QString &, const QVariant &, QVariant &, QString &) -> int { throw std::runtime_error("caída"); });
    EXPECT_EQ(throwing.Leer_Consecutivo(1, 1, kDate), -1);
    EXPECT_FALSE(throwing.Actualizar_Consecutivo(1, 1, kDate));
    // With a null connection, over still builds a call, and the read through it answers -1.
    DocumentNumbering unconnected(DocumentNumbering::over(static_cast<SDCOMConnection *>(nullptr)));
    EXPECT_EQ(unconnected.Leer_Consecutivo(1, 1, kDate), -1);
}

// A read that meets a number held by another session asks again for a while: the holder's confirm
// (or its giving up) lets it through; a number held past the wait is answered kInUse with the
// server's message. A confirm never waits.
TEST(DocumentNumbering, AReadWaitsAWhileForTheHolder)
{
    struct Case {
        const char *name;
        int busyAnswers; // then the number
        int waitMs;
        qint32 read;
    };
    // With 3 busy answers and a 5000 ms wait, the fourth call gets 7. With busy answers past a 300
    // ms wait, the read answers kInUse after at least 300 ms. With a 0 ms wait it answers kInUse
    // after one call.
    const Case cases[] = {
        {"released within the wait", 3, 5000, 7},
        {"held past the wait", 1000000, 300, DocumentNumbering::kInUse},
        {"no wait", 1, 0, DocumentNumbering::kInUse},
    };
    for (const Case &c : cases) {
        int calls = 0;
        const DocumentNumbering::RemoteCall call = [&](const QString &, const QVariant &, QVariant &out, QString &error) {
            // Status 2 with a message is the answer for a number held by another session.
            if (calls++ < c.busyAnswers) {
                error = QStringLiteral("ocupado");
                return 2;
            }
            out = QVariantList{7};
            return 0;
        };
        DocumentNumbering numbering(call);
        numbering.setInUseWaitMs(c.waitMs);
        QElapsedTimer waited;
        waited.start();
        EXPECT_EQ(numbering.Leer_Consecutivo(1, 3, kDate), c.read) << c.name;
        if (c.read == DocumentNumbering::kInUse) {
            EXPECT_TRUE(numbering.inUse()) << c.name;
            EXPECT_EQ(numbering.inUseMessage(), QStringLiteral("ocupado")) << c.name;
            EXPECT_GE(waited.elapsed(), c.waitMs) << c.name;
            // With no wait the read makes a single call, and with a wait it asks more than once.
            EXPECT_EQ(calls > 1, c.waitMs > 0) << c.name;
        } else {
            EXPECT_EQ(calls, c.busyAnswers + 1) << c.name;
            EXPECT_FALSE(numbering.inUse()) << c.name;
        }
        // The counter starts again at 0, so the confirm also meets a busy answer in every case. It
        // must make one call, fail, keep inUse set and finish quickly.
        calls = 0;
        waited.restart();
        EXPECT_FALSE(numbering.Actualizar_Consecutivo(1, 3, kDate)) << c.name;
        EXPECT_EQ(calls, 1) << c.name;
        EXPECT_TRUE(numbering.inUse()) << c.name;
        EXPECT_LT(waited.elapsed(), 1000) << c.name;
    }
}

// The confirm names the number this object read for the same document and period, also when sent
// again after a failed call, so that the server answers a repeated confirm as the first.
TEST(DocumentNumbering, AConfirmNamesTheNumberItRead)
{
    // Keeps every input list sent, so each confirm's arguments can be checked.
    QList<QVariantList> sent;
    int confirmStatus = 0;
    const DocumentNumbering::RemoteCall call = [&](const QString &function, const QVariant &in, QVariant &out, QString &error) {
        sent.append(in.toList());
        if (function == u"Leer_Consecutivo") {
            out = QVariantList{42};
            return 0;
        }
        out = QVariantList{true};
        error = confirmStatus ? QStringLiteral("No hay conexión con la base de datos") : QString();
        return confirmStatus;
    };
    DocumentNumbering numbering(call);
    // The read stores 42 for document 3 in kDate's period.
    ASSERT_EQ(numbering.Leer_Consecutivo(1, 3, kDate), 42);
    confirmStatus = 1;
    EXPECT_FALSE(numbering.Actualizar_Consecutivo(1, 3, kDate));
    // A failed confirm sends the stored number as a fourth item: {1, 3, kDate, 42}.
    EXPECT_EQ(sent.last(), (QVariantList{1, 3, kDate, 42}));
    confirmStatus = 0;
    // The retry names the same 42, so the server can treat it as the first confirm.
    EXPECT_TRUE(numbering.Actualizar_Consecutivo(1, 3, kDate));
    EXPECT_EQ(sent.last(), (QVariantList{1, 3, kDate, 42}));
    // answered: nothing more to name
    EXPECT_TRUE(numbering.Actualizar_Consecutivo(1, 3, kDate));
    // After a confirm succeeds, the stored number is forgotten and the list goes back to three
    // items.
    EXPECT_EQ(sent.last(), (QVariantList{1, 3, kDate}));
    // another document or another month names nothing
    ASSERT_EQ(numbering.Leer_Consecutivo(1, 3, kDate), 42);
    EXPECT_TRUE(numbering.Actualizar_Consecutivo(1, 4, kDate));
    EXPECT_EQ(sent.last(), (QVariantList{1, 4, kDate}));
    EXPECT_TRUE(numbering.Actualizar_Consecutivo(1, 3, kDate.addMonths(1)));
    EXPECT_EQ(sent.last(), (QVariantList{1, 3, kDate.addMonths(1)}));
}

// A database with one permanent sequence starting at 1 and the table the clients insert into.
class NumberingRun : public ::testing::TestWithParam<server::Engine> {
protected:
    // PostgreSQL runs need BRISEL_PG_CONNINFO and are skipped without it. Each run gets a fresh
    // schema named from a random UUID, so runs never share tables. SQLite uses a file in a
    // temporary directory. Document 20 of company 1 uses sequence 20, with period 'P', starting at
    // 1.
    void SetUp() override
    {
        options.passwordIterations = 1000;
        if (GetParam() == server::Engine::Postgres) {
            if (qEnvironmentVariableIsEmpty("BRISEL_PG_CONNINFO"))
                GTEST_SKIP() << "BRISEL_PG_CONNINFO is not set";
            location = QStringLiteral("postgres:") + qEnvironmentVariable("BRISEL_PG_CONNINFO");
            options.pgSchema = QStringLiteral("num_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        } else {
            ASSERT_TRUE(dir.isValid());
            location = dir.filePath(QStringLiteral("numeracion.db"));
        }
        db = server::ServerDatabase::open(location, options);
        db->createSchema();
        db->seed(kUser, kPassword);
        // Each QSqlQuery lives in an inner block, so it is destroyed before its connection is
        // closed.
        QSqlDatabase c = db->openConnection();
        {
            QSqlQuery q(c);
            server::runStatement(q, QString::fromLatin1(test::kNumberedTableDdl));
            server::runStatement(q, QStringLiteral("INSERT INTO GN_DOCUM (COD_EMPR, COD_DOCU, CON_LINE, COD_CONS) VALUES (1, 20, 'S', 20)"));
            server::runStatement(q, QStringLiteral("INSERT INTO GN_CONSE (COD_EMPR, COD_CONS, PER_CONS, NUM_CONS) VALUES (1, 20, 'P', 1)"));
        }
        server::ServerDatabase::closeConnection(c);
        db->ensureClientAccess();
    }
    void TearDown() override
    {
        // db stays null when SetUp skipped before opening the database.
        if (db)
            db->dropSchema();
    }
    // Returns the document numbers that clients inserted, in ascending order.
    QList<int> issued()
    {
        QList<int> numbers;
        QSqlDatabase c = db->openConnection();
        {
            QSqlQuery q(c);
            server::runStatement(q, QStringLiteral("SELECT NUM_DOCU FROM PRUEBA_NUMER ORDER BY NUM_DOCU"));
            while (q.next())
                numbers.append(q.value(0).toInt());
        }
        server::ServerDatabase::closeConnection(c);
        return numbers;
    }
    // Returns the next number in sequence 20, or -1 if its row is missing. After N confirmed
    // numbers it should read N + 1.
    int current()
    {
        int n = -1;
        QSqlDatabase c = db->openConnection();
        {
            QSqlQuery q(c);
            server::runStatement(q, QStringLiteral("SELECT NUM_CONS FROM GN_CONSE WHERE COD_EMPR = 1 AND COD_CONS = 20"));
            if (q.next())
                n = q.value(0).toInt();
        }
        server::ServerDatabase::closeConnection(c);
        return n;
    }
    /// Two programs, each in a process of its own, issue `rounds` documents each in a loop on one
    /// document, through `location` (the database, or "tcp:" and the server's address): no read may
    /// fail, every number is issued once and in order.
    void twoLoops(const QString &where, int rounds)
    {
        // Each child gets the location, mode "work", its index, the rounds, a give-up count of 0,
        // document 20, user, password, and a final "0".
        std::vector<std::unique_ptr<QProcess>> children;
        for (int i = 0; i < 2; ++i) {
            auto p = std::make_unique<QProcess>();
            p->setProcessEnvironment(childEnvironment());
            p->start(QStringLiteral(BRISEL_NUMBERING_CHILD), {where, QStringLiteral("work"), QString::number(i), QString::number(rounds), QStringLiteral("0"),
                                                             QStringLiteral("20"), kUser, kPassword, QStringLiteral("0")});
            children.push_back(std::move(p));
        }
        int confirmed = 0;
        for (auto &p : children) {
            // Each child prints a line whose second word is its count of confirmed numbers, and
            // the counts are summed.
            ASSERT_TRUE(p->waitForFinished(180000));
            const QByteArray out = p->readAllStandardOutput().trimmed();
            EXPECT_EQ(p->exitCode(), 0) << out.toStdString() << "\n" << p->readAllStandardError().toStdString();
            const QList<QByteArray> words = out.split(' ');
            ASSERT_GE(words.size(), 2) << out.toStdString();
            confirmed += words.at(1).toInt();
        }
        // With no give-ups, the two children confirm 2 × 50 = 100 numbers: 1 to 100, with the
        // sequence then at 101.
        EXPECT_EQ(confirmed, 2 * rounds);
        expectOneToN(issued(), 2 * rounds);
        EXPECT_EQ(current(), 2 * rounds + 1);
    }
    QProcessEnvironment childEnvironment() const
    {
        // The schema is passed through the environment, so the children open the same PostgreSQL
        // schema; for SQLite it is empty.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BRISEL_NUMBERING_SCHEMA"), options.pgSchema);
        return env;
    }
    static void expectOneToN(const QList<int> &numbers, int n)
    {
        // ASSERT stops at the first wrong position, naming the index of the gap or duplicate.
        ASSERT_EQ(numbers.size(), n);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(numbers.at(i), i + 1) << "gap or duplicate at " << i;
    }

    // The temporary directory holds the SQLite file and lives as long as the fixture.
    QTemporaryDir dir;
    QString location;
    server::ServerDatabase::Options options;
    std::shared_ptr<server::ServerDatabase> db;
};

TEST_P(NumberingRun, EightClientsIssueOneToN)
{
    // Each of the 8 clients gives up every fifth round: 50 / 5 = 10 give-ups and 40 confirms each,
    // 320 in all. Numbers 1 to 320 with the sequence at 321 show that given-up numbers were issued
    // again rather than left as gaps.
    constexpr int kClients = 8, kRounds = 50, kGiveUpEvery = 5;
    std::vector<test::NumberingTally> tallies(kClients);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i)
        threads.emplace_back([&, i] { tallies[size_t(i)] = test::runNumberingClient(db, i, kRounds, kGiveUpEvery, 20, kUser, kPassword); });
    for (auto &t : threads)
        t.join();
    int confirmed = 0;
    for (const auto &t : tallies) {
        EXPECT_TRUE(t.failures.isEmpty()) << t.failures.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(t.gaveUp, kRounds / kGiveUpEvery);
        confirmed += t.confirmed;
    }
    EXPECT_EQ(confirmed, kClients * (kRounds - kRounds / kGiveUpEvery));
    expectOneToN(issued(), confirmed);
    EXPECT_EQ(current(), confirmed + 1);
}

TEST_P(NumberingRun, KilledHolderLosesItsNumberWithinTheLease)
{
    QProcess holder;
    holder.setProcessEnvironment(childEnvironment());
    // The holder child reads document 20's number, prints "READ 1" and keeps the number without
    // confirming.
    holder.start(QStringLiteral(BRISEL_NUMBERING_CHILD), {location, QStringLiteral("hold"), QStringLiteral("20"), kUser, kPassword});
    ASSERT_TRUE(holder.waitForStarted());
    QByteArray said;
    // Reads until a whole line has arrived, or until 20 s pass with no output.
    while (!said.contains('\n') && holder.waitForReadyRead(20000))
        said += holder.readAllStandardOutput();
    ASSERT_EQ(said.trimmed(), QByteArray("READ 1")) << holder.readAllStandardError().toStdString();

    // The reader's server decides about the lease: short here.
    if (GetParam() == server::Engine::Postgres)
        db->options().limits.numberReservationLeaseMs = 1500;
    // This reader runs its own embedded server on the same database and logs in before it reads.
    auto srv = std::make_shared<server::EmbeddedServer>(db);
    ASSERT_EQ(test::logIn(*srv, kUser, kPassword), 0);
    test::FixedServerConnection connection(srv);
    DocumentNumbering numbering(DocumentNumbering::over(&connection));
    numbering.setInUseWaitMs(300);
    // The holder is alive, so the read waits 300 ms and then answers kInUse with the server's
    // message.
    EXPECT_EQ(numbering.Leer_Consecutivo(1, 20, kDate), DocumentNumbering::kInUse); // held by a live process past the wait
    EXPECT_TRUE(numbering.inUseMessage().contains(QStringLiteral("reservado por otra sesión"))) << numbering.inUseMessage().toStdString();

    holder.kill(); // SIGKILL: no session end, no clean-up
    holder.waitForFinished();
    if (GetParam() == server::Engine::Sqlite) {
        // the killed program's session mark went with it: its number is free at the next call, lease or not
        numbering.setInUseWaitMs(0);
        EXPECT_EQ(numbering.Leer_Consecutivo(1, 20, kDate), 1);
        EXPECT_TRUE(numbering.Actualizar_Consecutivo(1, 20, kDate));
        EXPECT_EQ(current(), 2);
        return;
    }
    QElapsedTimer waited;
    waited.start();
    qint32 n = DocumentNumbering::kInUse;
    // Polls every 50 ms for up to 5 s, well past the 1500 ms lease set above.
    while (n == DocumentNumbering::kInUse && waited.elapsed() < 5000) {
        QThread::msleep(50);
        n = numbering.Leer_Consecutivo(1, 20, kDate);
    }
    // Once the lease runs out, the killed holder's number 1 goes to this reader, and confirming it
    // moves the sequence to 2.
    EXPECT_EQ(n, 1);
    EXPECT_TRUE(numbering.Actualizar_Consecutivo(1, 20, kDate));
    EXPECT_EQ(current(), 2);
}

TEST_P(NumberingRun, TwoProcessLoopsEmbedded)
{
    twoLoops(location, 50);
}

TEST_P(NumberingRun, TwoProcessLoopsOverTcp)
{
    // The guard unregisters the embedded server on any exit, including an ASSERT that fails.
    server::registerEmbeddedServer(db);
    const auto unregister = qScopeGuard([] { server::unregisterEmbeddedServer(); });
    server::TcpServerThread listener;
    ASSERT_TRUE(listener.isListening()) << listener.errorString().toStdString();
    // The children reach the database through the TCP listener on the loopback address and its
    // port.
    twoLoops(QStringLiteral("tcp:127.0.0.1:%1").arg(listener.port()), 50);
}

TEST_P(NumberingRun, ThreeProcessesOnOneDatabase)
{
    constexpr int kProcesses = 3, kRounds = 50, kGiveUpEvery = 5;
    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < kProcesses; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(childEnvironment());
        // These children give up every fifth round and get eight arguments, without the final "0"
        // that twoLoops passes.
        p->start(QStringLiteral(BRISEL_NUMBERING_CHILD), {location, QStringLiteral("work"), QString::number(i), QString::number(kRounds),
                                                         QString::number(kGiveUpEvery), QStringLiteral("20"), kUser, kPassword});
        children.push_back(std::move(p));
    }
    int confirmed = 0;
    for (auto &p : children) {
        ASSERT_TRUE(p->waitForFinished(120000));
        const QByteArray out = p->readAllStandardOutput().trimmed();
        EXPECT_EQ(p->exitCode(), 0) << out.toStdString() << "\n" << p->readAllStandardError().toStdString();
        const QList<QByteArray> words = out.split(' ');
        ASSERT_GE(words.size(), 2) << out.toStdString();
        confirmed += words.at(1).toInt();
    }
    // 3 × (50 − 10) = 120 confirmed numbers, so 1 to 120 must be issued and the sequence must
    // stand at 121.
    EXPECT_EQ(confirmed, kProcesses * (kRounds - kRounds / kGiveUpEvery));
    expectOneToN(issued(), confirmed);
    EXPECT_EQ(current(), confirmed + 1);
}

// Every NumberingRun test runs on both engines, named Sqlite and Postgres; the Postgres ones skip
// when no connection is configured.
INSTANTIATE_TEST_SUITE_P(Engines, NumberingRun, ::testing::Values(server::Engine::Sqlite, server::Engine::Postgres),
                         [](const ::testing::TestParamInfo<server::Engine> &info) { return info.param == server::Engine::Sqlite ? "Sqlite" : "Postgres"; });
