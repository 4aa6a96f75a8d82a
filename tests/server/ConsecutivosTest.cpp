// Document numbering through Generic: the codes of the read and the confirm checked on the rows, and
// the reservation a read makes for its session (busy for others, released by confirm, session end
// or lease).
#include "ServerFixture.h"

#include "lib/Consecutivos.h"
#include "lib/ServerDatabase.h"

#include <QSqlQuery>

using namespace brisel;
using namespace brisel::test;

namespace {

const QDate kDate(2026, 3, 14);

struct Answer {
    int status = -99;
    QVariant result;
    QString error;
};

Answer numbering(AppServer &srv, const char *function, int company, int document, const QVariant &date = kDate)
{
    QVariantList args{QVariantList{QString::fromLatin1(function), company, document, date}, QVariant()};
    Answer a;
    a.status = srv.call(QStringLiteral("Generic"), args).toInt();
    const QVariantList out = args.at(1).toList();
    a.error = out.value(0).toString();
    a.result = out.value(1);
    return a;
}

Answer readNumber(AppServer &srv, int document, int company = 1) { return numbering(srv, server::kReadNumberFunction, company, document); }
Answer confirmNumber(AppServer &srv, int document, int company = 1) { return numbering(srv, server::kConfirmNumberFunction, company, document); }

} // namespace

class ConsecutivosTest : public ServerTest {
public:
    void SetUp() override
    {
        ServerTest::SetUp();
        if (IsSkipped())
            return;
        owner = db->openConnection();
        const QString docum = QStringLiteral("INSERT INTO GN_DOCUM (COD_EMPR, COD_DOCU, CON_LINE, COD_CONS) VALUES (1, ?, ?, ?)");
        const QString conse = QStringLiteral("INSERT INTO GN_CONSE (COD_EMPR, COD_CONS, PER_CONS, NUM_CONS) VALUES (1, ?, ?, ?)");
        const QString perco = QStringLiteral("INSERT INTO GN_PERCO (COD_EMPR, COD_CONS, ANO_PERI, MES_PERI, NUM_CONS, MAX_CONS) VALUES (1, ?, ?, ?, ?, ?)");
        struct Doc {
            int doc;
            const char *numbered;
            int cons;
            const char *kind;
        };
        for (const Doc &d : {Doc{1, "N", 1, "P"}, Doc{2, "S", 2, "P"}, Doc{3, "S", 3, "A"}, Doc{4, "S", 4, "M"}, Doc{5, "S", 5, "A"},
                             Doc{6, "S", 6, "M"}, Doc{7, "S", 7, "A"}, Doc{8, "S", 8, "X"}, Doc{9, "S", 9, ""}, Doc{10, "S", 10, "M"}}) {
            run(docum, {d.doc, QString::fromLatin1(d.numbered), d.cons});
            run(conse, {d.cons, QString::fromLatin1(d.kind), 10 * d.cons});
        }
        run(perco, {3, 2026, 0, 5, 100});
        run(perco, {3, 2026, 3, 77, 100}); // a monthly row of a yearly sequence is not its period
        run(perco, {4, 2026, 3, 8, 100});
        run(perco, {4, 2026, 0, 50, 100});
        run(perco, {5, 2025, 0, 1, 100});  // only another year
        run(perco, {6, 2026, 3, 20, 20});  // at its maximum
        run(perco, {7, 2026, 0, 4, 0});    // no maximum
        run(perco, {10, 2026, 3, 31, 30}); // above its maximum
        run(perco, {8, 2026, 0, 1, 100});
        run(perco, {9, 2026, 0, 1, 100});
    }
    void TearDown() override
    {
        server::setReservationClock({});
        if (owner.isValid())
            server::ServerDatabase::closeConnection(owner);
        ServerTest::TearDown();
    }
    void run(const QString &sql, const QVariantList &values)
    {
        QSqlQuery q(owner);
        server::runStatement(q, sql, values);
    }
    int value(const QString &sql)
    {
        QSqlQuery q(owner);
        server::runStatement(q, sql, {});
        return q.next() ? q.value(0).toInt() : -999;
    }
    int conse(int cons) { return value(QStringLiteral("SELECT NUM_CONS FROM GN_CONSE WHERE COD_EMPR = 1 AND COD_CONS = %1").arg(cons)); }
    int perco(int cons, int year, int month)
    {
        return value(QStringLiteral("SELECT NUM_CONS FROM GN_PERCO WHERE COD_EMPR = 1 AND COD_CONS = %1 AND ANO_PERI = %2 AND MES_PERI = %3").arg(cons).arg(year).arg(month));
    }
    int reservations() { return value(QStringLiteral("SELECT COUNT(*) FROM GN_RESCO")); }

    QSqlDatabase owner;
};
BRISEL_BOTH_ENGINES(ConsecutivosTest);

TEST_P(ConsecutivosTest, CodesAndAdvancesOnTheRows)
{
    struct Case {
        const char *name;
        int doc;
        int read;
        bool confirmed;
        int readAfter;
        std::function<int(ConsecutivosTest &)> stored; // the sequence value after the confirm
        int storedAfter;
    };
    const auto permanent = [](int cons) { return [cons](ConsecutivosTest &t) { return t.conse(cons); }; };
    const auto period = [](int cons, int month) { return [cons, month](ConsecutivosTest &t) { return t.perco(cons, 2026, month); }; };
    const Case cases[] = {
        {"absent document", 99, -1, false, -1, permanent(1), 10},
        {"not numbered", 1, 0, true, 0, permanent(1), 10},
        {"permanent", 2, 20, true, 21, permanent(2), 21},
        {"yearly takes month 0", 3, 5, true, 6, period(3, 0), 6},
        {"yearly leaves the monthly row", 3, 6, true, 7, period(3, 3), 77},
        {"monthly", 4, 8, true, 9, period(4, 3), 9},
        {"no period row", 5, -3, true, -3, period(5, 0), -999},
        {"at the maximum, then above", 6, 20, true, -2, period(6, 3), 21},
        {"above the maximum stays", 10, -2, false, -2, period(10, 3), 31},
        {"maximum 0 advances", 7, 4, true, 5, period(7, 0), 5},
        {"unknown kind", 8, -3, false, -3, period(8, 0), 1},
        {"empty kind", 9, -3, false, -3, period(9, 0), 1},
    };
    auto srv = loggedIn();
    for (const Case &c : cases) {
        const Answer read = readNumber(*srv, c.doc);
        ASSERT_EQ(read.status, 0) << c.name << ": " << read.error.toStdString();
        EXPECT_EQ(read.result.toInt(), c.read) << c.name;
        const Answer confirm = confirmNumber(*srv, c.doc);
        ASSERT_EQ(confirm.status, 0) << c.name << ": " << confirm.error.toStdString();
        EXPECT_EQ(confirm.result.toBool(), c.confirmed) << c.name;
        EXPECT_EQ(readNumber(*srv, c.doc).result.toInt(), c.readAfter) << c.name;
        EXPECT_EQ(c.stored(*this), c.storedAfter) << c.name;
    }
    EXPECT_EQ(conse(5), 50);
    // Bad arguments are errors of the call, not codes.
    EXPECT_EQ(numbering(*srv, server::kReadNumberFunction, 1, 2, QStringLiteral("no es fecha")).status, 1);
    EXPECT_EQ(numbering(*srv, server::kConfirmNumberFunction, 1, 70000).status, 1);
}

TEST_P(ConsecutivosTest, ReservationBelongsToTheReadingSession)
{
    auto a = loggedIn();
    auto b = loggedIn();
    EXPECT_EQ(readNumber(*a, 2).result.toInt(), 20);
    EXPECT_EQ(readNumber(*a, 2).result.toInt(), 20); // the same session reads the same number

    const Answer busyRead = readNumber(*b, 2);
    EXPECT_EQ(busyRead.status, server::kNumberingBusy);
    EXPECT_FALSE(busyRead.error.isEmpty());
    EXPECT_EQ(confirmNumber(*b, 2).status, server::kNumberingBusy); // never consumes a's number
    EXPECT_EQ(conse(2), 20);
    EXPECT_EQ(readNumber(*b, 4).result.toInt(), 8); // other sequences are free

    EXPECT_TRUE(confirmNumber(*a, 2).result.toBool());
    EXPECT_EQ(conse(2), 21);
    EXPECT_EQ(readNumber(*b, 2).result.toInt(), 21); // after the holder confirmed: the next one

    // A holder that gives up: the next reader gets the same number.
    QVariantList exit{QStringLiteral("NMPRUEBA")};
    b->call(QStringLiteral("ActualizarSalidas"), exit);
    EXPECT_EQ(readNumber(*a, 2).result.toInt(), 21);
    a.reset(); // the connection ends
    auto c = loggedIn();
    EXPECT_EQ(readNumber(*c, 2).result.toInt(), 21);
    // A new log-in on the same connection ends the earlier session and its reservation (b's program left:
    // its connection logs in again first).
    EXPECT_EQ(login(*c, QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword)), 0);
    EXPECT_EQ(login(*b, QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword)), 0);
    EXPECT_EQ(readNumber(*b, 2).result.toInt(), 21);

    // Without a reservation of its own a confirm advances once, under the lock.
    auto d = loggedIn();
    EXPECT_TRUE(confirmNumber(*d, 3).result.toBool());
    EXPECT_EQ(perco(3, 2026, 0), 6);
    EXPECT_EQ(confirmNumber(*b, 2).result.toBool(), true);
    EXPECT_EQ(conse(2), 22);

    // Client statements cannot name the reservations.
    QVariantList args{QVariantList{QStringLiteral("DELETE FROM GN_RESCO")}, QVariantList(), QString()};
    EXPECT_EQ(d->call(QStringLiteral("EjecutarSQL"), args).toInt(), 1);
}

TEST_P(ConsecutivosTest, AFailedConfirmChangesNothingAndTheConnectionGoesOn)
{
    // The advance fails inside the engine: past the integer range on PostgreSQL, a trigger on SQLite.
    if (GetParam() == server::Engine::Postgres)
        run(QStringLiteral("UPDATE GN_CONSE SET NUM_CONS = 2147483647 WHERE COD_EMPR = 1 AND COD_CONS = 2"), {});
    else
        run(QStringLiteral("CREATE TRIGGER GN_CONSE_CERRADO BEFORE UPDATE ON GN_CONSE BEGIN SELECT RAISE(ABORT, 'cerrado'); END"), {});
    const int before = conse(2);
    auto a = loggedIn();
    auto b = loggedIn();
    EXPECT_EQ(readNumber(*a, 2).result.toInt(), before);
    const Answer failed = confirmNumber(*a, 2);
    EXPECT_EQ(failed.status, 1);
    EXPECT_FALSE(failed.error.isEmpty());
    EXPECT_EQ(conse(2), before);
    EXPECT_EQ(readNumber(*b, 2).status, server::kNumberingBusy); // a's reservation was not dropped
    EXPECT_EQ(readNumber(*a, 3).result.toInt(), 5);              // the same connection answers the next call
    EXPECT_TRUE(confirmNumber(*a, 3).result.toBool());
    EXPECT_EQ(perco(3, 2026, 0), 6);
    EXPECT_EQ(readNumber(*a, 2).result.toInt(), before);
}

TEST_P(ConsecutivosTest, LeaseEndsASilentHolderAndEveryCallRenewsIt)
{
    QDateTime clock = QDateTime::currentDateTime();
    server::setReservationClock([&clock] { return clock.toMSecsSinceEpoch(); });
    auto a = loggedIn();
    auto b = loggedIn();
    EXPECT_EQ(readNumber(*a, 3).result.toInt(), 5);
    clock = clock.addSecs(100);
    QVariantList none;
    EXPECT_TRUE(a->call(QStringLiteral("BuscarFechaServidor"), none).isValid()); // any call renews
    clock = clock.addSecs(100);
    EXPECT_EQ(readNumber(*b, 3).status, server::kNumberingBusy); // 200 s since the read, 100 s since the last call
    clock = clock.addSecs(121);
    EXPECT_EQ(readNumber(*b, 3).result.toInt(), 5); // a's lease ran out: b holds the same number
    EXPECT_TRUE(confirmNumber(*b, 3).result.toBool());
    EXPECT_EQ(perco(3, 2026, 0), 6);
    EXPECT_EQ(reservations(), 0);
}

// A screen that writes its documents through datasets keeps its number: fetches, applies and
// statements renew the lease as methods do, past several leases.
TEST_P(ConsecutivosTest, DataCallsRenewTheLease)
{
    QDateTime clock = QDateTime::currentDateTime();
    server::setReservationClock([&clock] { return clock.toMSecsSinceEpoch(); });
    auto a = loggedIn();
    auto b = loggedIn();
    EXPECT_EQ(readNumber(*a, 3).result.toInt(), 5);
    const QString provider = QStringLiteral("DtsPTemporal");
    const std::function<void()> dataCalls[] = {
        [&] { a->fetch(provider, QStringLiteral("SELECT COD_PAIS FROM GN_PAISE"), {}); },
        [&] { a->apply(provider, QStringLiteral("SELECT COD_PAIS FROM GN_PAISE"), Delta(), 0); },
        [&] { a->fetch(provider, QStringLiteral("SELECT COD_EMPR FROM GN_EMPRE"), {}); },
        [&] { a->apply(provider, QStringLiteral("SELECT COD_EMPR FROM GN_EMPRE"), Delta(), 0); },
    };
    for (const auto &call : dataCalls) {
        clock = clock.addSecs(100); // each step is short of a lease; all of them are well past one
        call();
        EXPECT_EQ(readNumber(*b, 3).status, server::kNumberingBusy);
    }
    EXPECT_TRUE(confirmNumber(*a, 3).result.toBool());
    EXPECT_EQ(perco(3, 2026, 0), 6);
    EXPECT_EQ(readNumber(*b, 3).result.toInt(), 6); // the next number, never the same one
}

// A holder silent past its lease lost its number to another session: its confirm must neither issue
// that number a second time nor skip the next one, on every kind of period and whichever call of the
// other session took it.
TEST_P(ConsecutivosTest, AHolderWhoseLapsedNumberWasTakenCannotIssueIt)
{
    QDateTime clock = QDateTime::currentDateTime();
    server::setReservationClock([&clock] { return clock.toMSecsSinceEpoch(); });
    struct Kind {
        const char *name;
        int doc;
        int first;
        std::function<int(ConsecutivosTest &)> stored;
    };
    const Kind kinds[] = {
        {"permanent", 2, 20, [](ConsecutivosTest &t) { return t.conse(2); }},
        {"yearly", 3, 5, [](ConsecutivosTest &t) { return t.perco(3, 2026, 0); }},
        {"monthly", 4, 8, [](ConsecutivosTest &t) { return t.perco(4, 2026, 3); }},
    };
    enum Taker { ReadsAndConfirms, ConfirmsWithoutReading, StillHolds };
    for (const Kind &k : kinds) {
        for (const Taker taker : {ReadsAndConfirms, ConfirmsWithoutReading, StillHolds}) {
            SCOPED_TRACE(std::string(k.name) + ", taker " + std::to_string(int(taker)));
            const int n = k.stored(*this);
            std::vector<int> issued;
            auto a = loggedIn();
            auto b = loggedIn();
            ASSERT_EQ(readNumber(*a, k.doc).result.toInt(), n);
            clock = clock.addSecs(121);
            if (taker != ConfirmsWithoutReading) {
                ASSERT_EQ(readNumber(*b, k.doc).result.toInt(), n);
            }
            if (taker == StillHolds) {
                // A read told "busy" leaves a's loss on record; the confirm is answered at once, not
                // "busy": waiting for b could not make the number a's again.
                EXPECT_EQ(readNumber(*a, k.doc).status, server::kNumberingBusy);
                const Answer lost = confirmNumber(*a, k.doc);
                EXPECT_EQ(lost.status, 0) << lost.error.toStdString();
                EXPECT_FALSE(lost.result.toBool());
            }
            const Answer confirmedByB = confirmNumber(*b, k.doc);
            ASSERT_EQ(confirmedByB.status, 0) << confirmedByB.error.toStdString();
            EXPECT_TRUE(confirmedByB.result.toBool());
            issued.push_back(n);
            if (taker != StillHolds) {
                const Answer lost = confirmNumber(*a, k.doc);
                EXPECT_EQ(lost.status, 0) << lost.error.toStdString();
                EXPECT_FALSE(lost.result.toBool());
            }
            EXPECT_EQ(k.stored(*this), n + 1);
            // A reads again: the next number, issued by its confirm.
            const int next = readNumber(*a, k.doc).result.toInt();
            EXPECT_EQ(next, n + 1);
            if (confirmNumber(*a, k.doc).result.toBool())
                issued.push_back(next);
            EXPECT_EQ(issued, (std::vector<int>{n, n + 1}));
            EXPECT_EQ(k.stored(*this), n + 2);
            EXPECT_EQ(reservations(), 0);
            EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM GN_RESPE")), 0);
        }
    }
}

TEST_P(ConsecutivosTest, ALostNumberAnswersOneConfirmAndEndsWithTheSession)
{
    QDateTime clock = QDateTime::currentDateTime();
    server::setReservationClock([&clock] { return clock.toMSecsSinceEpoch(); });
    const auto marks = [this] { return value(QStringLiteral("SELECT COUNT(*) FROM GN_RESPE")); };
    auto a = loggedIn();
    auto b = loggedIn();
    EXPECT_EQ(readNumber(*a, 3).result.toInt(), 5);
    EXPECT_EQ(readNumber(*a, 4).result.toInt(), 8);
    clock = clock.addSecs(121);
    EXPECT_EQ(readNumber(*b, 3).result.toInt(), 5);
    EXPECT_TRUE(confirmNumber(*b, 3).result.toBool());
    EXPECT_EQ(readNumber(*b, 4).result.toInt(), 8);
    EXPECT_TRUE(confirmNumber(*b, 4).result.toBool());
    EXPECT_EQ(marks(), 2);

    // Told once; a later confirm without a read is the plain advance of a session that never read.
    EXPECT_FALSE(confirmNumber(*a, 3).result.toBool());
    EXPECT_EQ(perco(3, 2026, 0), 6);
    EXPECT_TRUE(confirmNumber(*a, 3).result.toBool());
    EXPECT_EQ(perco(3, 2026, 0), 7);
    // Other sessions' confirms are untouched by a's mark.
    auto c = loggedIn();
    EXPECT_TRUE(confirmNumber(*c, 4).result.toBool());
    EXPECT_EQ(perco(4, 2026, 3), 10);
    EXPECT_EQ(marks(), 1);

    QVariantList exit{QStringLiteral("NMPRUEBA")};
    a->call(QStringLiteral("ActualizarSalidas"), exit);
    EXPECT_EQ(marks(), 0);
    QVariantList args{QVariantList{QStringLiteral("SELECT COUNT(*) FROM GN_RESPE")}, QVariantList(), QString()};
    EXPECT_EQ(c->call(QStringLiteral("EjecutarSQL"), args).toInt(), 1); // no client statement names the marks
}
