// Document numbering. Each function is one transaction on the server's own connection with the
// sequence row locked: on PostgreSQL by SELECT ... FOR UPDATE, on SQLite by the write lock that
// BEGIN IMMEDIATE takes (after this process's writers of the file have taken their turn, under the
// connection's busy timeout). Values reach every statement bound.
//
// A number costs two calls against the single statement of a plain counter, so each call is kept to
// two steps: the lock and one read of everything the decision needs (document, sequence, period row
// and reservation), then the writes and the commit. On SQLite the statements are the engine's own,
// prepared once per connection; on PostgreSQL each step is one pipelined round trip. The runners live
// with the rest of their engine's C interface (SqliteClient.cpp, PgClient.cpp).
#include "lib/Consecutivos.h"
#include "lib/Dialect.h"
#include "lib/EngineFailure.h"
#include "lib/NumberingRunner.h"
#include "lib/ServerDatabase.h"
#include "lib/SqliteWriters.h"
#include "platform/core/Exceptions.h"

#include <QDate>
#include <QDateTime>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace brisel::server {

namespace numbering {

namespace {

// Everything a read or a confirm decides on, in one row: the document, its sequence, the period row
// of the date, the reservation of that period and whether the calling session lost one there. The
// period of a kind: yearly (year, month 0), monthly (year, month), permanent (0, 0).
constexpr const char *kReadSql =
    "SELECT D.CON_LINE, D.COD_CONS, C.PER_CONS, C.NUM_CONS, P.ANO_PERI, P.NUM_CONS, P.MAX_CONS, R.NUM_CONS, R.ID_SESI, R.FEC_REFR, L.ID_SESI "
    "FROM GN_DOCUM D "
    "LEFT JOIN GN_CONSE C ON C.COD_EMPR = D.COD_EMPR AND C.COD_CONS = D.COD_CONS "
    "LEFT JOIN GN_PERCO P ON P.COD_EMPR = D.COD_EMPR AND P.COD_CONS = D.COD_CONS AND P.ANO_PERI = ? "
    "AND P.MES_PERI = (CASE C.PER_CONS WHEN 'M' THEN ? ELSE 0 END) "
    "LEFT JOIN GN_RESCO R ON R.COD_EMPR = D.COD_EMPR AND R.COD_CONS = D.COD_CONS "
    "AND R.ANO_PERI = (CASE WHEN C.PER_CONS IN ('A', 'M') THEN ? ELSE 0 END) "
    "AND R.MES_PERI = (CASE C.PER_CONS WHEN 'M' THEN ? ELSE 0 END) "
    "LEFT JOIN GN_RESPE L ON L.COD_EMPR = D.COD_EMPR AND L.COD_CONS = D.COD_CONS "
    "AND L.ANO_PERI = (CASE WHEN C.PER_CONS IN ('A', 'M') THEN ? ELSE 0 END) "
    "AND L.MES_PERI = (CASE C.PER_CONS WHEN 'M' THEN ? ELSE 0 END) AND L.ID_SESI = ? "
    "WHERE D.COD_EMPR = ? AND D.COD_DOCU = ?";

} // namespace

const char *sqlOf(Stmt s, const Dialect &dialect)
{
    switch (s) {
    case Begin:
        return dialect.writeBegin;
    case Lock:
        // Without row locks the write begin already holds the database's write lock.
        return dialect.rowLocks ? "SELECT C.NUM_CONS FROM GN_CONSE C JOIN GN_DOCUM D ON C.COD_EMPR = D.COD_EMPR AND C.COD_CONS = D.COD_CONS "
                    "WHERE D.COD_EMPR = ? AND D.COD_DOCU = ? FOR UPDATE OF C"
                  : nullptr;
    case Read:
        return kReadSql;
    case Reserve:
        // A reservation found is taken over only as it was read: a holder that renewed meanwhile keeps it.
        return "INSERT INTO GN_RESCO (COD_EMPR, COD_CONS, ANO_PERI, MES_PERI, NUM_CONS, ID_SESI, FEC_REFR) VALUES (?, ?, ?, ?, ?, ?, ?) "
               "ON CONFLICT (COD_EMPR, COD_CONS, ANO_PERI, MES_PERI) DO UPDATE SET NUM_CONS = excluded.NUM_CONS, "
               "ID_SESI = excluded.ID_SESI, FEC_REFR = excluded.FEC_REFR WHERE GN_RESCO.ID_SESI = ? AND GN_RESCO.FEC_REFR = ?";
    case Release:
        return "DELETE FROM GN_RESCO WHERE COD_EMPR = ? AND COD_CONS = ? AND ANO_PERI = ? AND MES_PERI = ? AND ID_SESI = ?";
    case AdvancePermanent:
        return "UPDATE GN_CONSE SET NUM_CONS = NUM_CONS + 1 WHERE COD_EMPR = ? AND COD_CONS = ?";
    case AdvancePermanentKept:
        // Only the number this session read: one that moved meanwhile was not the one it issued.
        return "UPDATE GN_CONSE SET NUM_CONS = NUM_CONS + 1 WHERE COD_EMPR = ? AND COD_CONS = ? AND NUM_CONS = ?";
    case AdvancePeriod:
        // A maximum of 0 means none, for the advance as for the read.
        return "UPDATE GN_PERCO SET NUM_CONS = NUM_CONS + 1 WHERE COD_EMPR = ? AND COD_CONS = ? AND ANO_PERI = ? "
               "AND MES_PERI = ? AND (MAX_CONS = 0 OR NUM_CONS <= MAX_CONS)";
    case AdvancePeriodKept:
        return "UPDATE GN_PERCO SET NUM_CONS = NUM_CONS + 1 WHERE COD_EMPR = ? AND COD_CONS = ? AND ANO_PERI = ? "
               "AND MES_PERI = ? AND (MAX_CONS = 0 OR NUM_CONS <= MAX_CONS) AND NUM_CONS = ?";
    case MarkLost:
        // The holder (first value) loses the period only if the reservation now belongs to the second
        // value's session: a takeover refused, or a holder whose session ended meanwhile, marks nothing.
        return "INSERT INTO GN_RESPE (COD_EMPR, COD_CONS, ANO_PERI, MES_PERI, ID_SESI) "
               "SELECT COD_EMPR, COD_CONS, ANO_PERI, MES_PERI, CAST(? AS INTEGER) FROM GN_RESCO "
               "WHERE COD_EMPR = ? AND COD_CONS = ? AND ANO_PERI = ? AND MES_PERI = ? AND ID_SESI = ? ON CONFLICT DO NOTHING";
    case SupersedeLost:
        // A new reservation of the session supersedes the one it lost, but only once it holds it: a
        // read told "busy" keeps the mark.
        return "DELETE FROM GN_RESPE WHERE COD_EMPR = ? AND COD_CONS = ? AND ANO_PERI = ? AND MES_PERI = ? AND ID_SESI = ? "
               "AND EXISTS (SELECT 1 FROM GN_RESCO R WHERE R.COD_EMPR = GN_RESPE.COD_EMPR AND R.COD_CONS = GN_RESPE.COD_CONS "
               "AND R.ANO_PERI = GN_RESPE.ANO_PERI AND R.MES_PERI = GN_RESPE.MES_PERI AND R.ID_SESI = GN_RESPE.ID_SESI)";
    case ForgetLost:
        return "DELETE FROM GN_RESPE WHERE COD_EMPR = ? AND COD_CONS = ? AND ANO_PERI = ? AND MES_PERI = ? AND ID_SESI = ?";
    case Commit:
        return "COMMIT";
    case Rollback:
        return "ROLLBACK";
    case StmtCount:
        break;
    }
    return nullptr;
}

void failWith(const QString &text)
{
    throw DatabaseError(text.isEmpty() ? QStringLiteral("Error de la base de datos en la numeración de documentos.") : clientEngineMessage({}, text));
}

} // namespace numbering

namespace {

using namespace numbering;

// The runners by connection name. A connection is used from one thread at a time, but its session
// may end on another (the server's destruction), hence one map under a lock.
struct Runners {
    QMutex mutex;
    std::map<QString, std::unique_ptr<Runner>> byConnection;
};

Runners &runners()
{
    static Runners r;
    return r;
}

Runner &runnerFor(EmbeddedServer &server)
{
    QSqlDatabase &db = server.connection();
    Runners &all = runners();
    QMutexLocker lock(&all.mutex);
    std::unique_ptr<Runner> &r = all.byConnection[db.connectionName()];
    const Dialect &dialect = dialectOf(server.engine());
    void *handle = dialect.connectionHandle(db);
    if (!handle) {
        all.byConnection.erase(db.connectionName());
        failWith(QStringLiteral("La conexión de %1 no está abierta.").arg(dialect.name));
    }
    // A connection opened again under the same name: the statements kept belong to the old one.
    if (r && r->handle() != handle) {
        r->abandon();
        r.reset();
    }
    if (!r)
        r = dialect.openNumbering(handle);
    return *r;
}

// A numbering transaction as a scope: rolled back unless its last step committed it. Writers of
// one file in this process take their turn first where the engine locks the whole file.
class NumberingTransaction {
public:
    explicit NumberingTransaction(EmbeddedServer &server) : m_runner(runnerFor(server))
    {
        if (dialectOf(server.engine()).writersTakeTurns)
            m_turn = takeWriterTurn(server.connection().databaseName());
    }
    ~NumberingTransaction()
    {
        if (m_open)
            m_runner.rollback();
    }
    NumberingTransaction(const NumberingTransaction &) = delete;
    NumberingTransaction &operator=(const NumberingTransaction &) = delete;

    std::vector<Outcome> run(std::span<const Step> steps)
    {
        m_open = true;
        std::vector<Outcome> out = m_runner.run(steps);
        if (!steps.empty() && steps.back().stmt == Commit)
            m_open = false;
        return out;
    }
    std::vector<Outcome> run(std::initializer_list<Step> steps) { return run(std::span<const Step>(steps.begin(), steps.size())); }

private:
    Runner &m_runner;
    WriterTurn m_turn;
    bool m_open = false;
};

struct Request {
    int company = 0;
    int document = 0;
    int year = 0;
    int month = 0;
    /// The number a confirm names: the one its session read.
    std::optional<qint64> named;
};

Request readRequest(const QVariantList &args, const char *function)
{
    if (args.size() < 3)
        throw Exception(QStringLiteral("Número de argumentos no válido en la llamada a %1: se esperaban 3.").arg(QLatin1String(function)));
    bool okCompany = false, okDocument = false;
    Request r;
    r.company = args.at(0).toInt(&okCompany);
    r.document = args.at(1).toInt(&okDocument);
    const QDate date = args.at(2).metaType().id() == QMetaType::QDateTime ? args.at(2).toDateTime().date() : args.at(2).toDate();
    if (!okCompany || !okDocument || r.company < 0 || r.company > 0xFFFF || r.document < 0 || r.document > 0xFFFF)
        throw Exception(QStringLiteral("La empresa y el documento deben ser números entre 0 y 65535."));
    if (!date.isValid())
        throw Exception(QStringLiteral("La fecha del documento no es válida."));
    r.year = date.year();
    r.month = date.month();
    if (args.size() > 3 && args.at(3).isValid() && !args.at(3).isNull()) {
        bool ok = false;
        const qint64 named = args.at(3).toLongLong(&ok);
        if (!ok || named <= 0)
            throw Exception(QStringLiteral("El número del documento a confirmar no es válido."));
        r.named = named;
    }
    return r;
}

// The columns of the read.
enum ReadColumn { Numbered, Sequence, Kind, PermanentNumber, PeriodRow, PeriodNumber, PeriodMaximum, HeldNumber, HeldSession, HeldRefreshed, LostSession };

// The reservation key of a sequence: the period the number belongs to.
struct Period {
    int year = 0;
    int month = 0;
};

Period periodOf(QChar kind, const Request &r)
{
    if (kind == QLatin1Char('A'))
        return {r.year, 0};
    if (kind == QLatin1Char('M'))
        return {r.year, r.month};
    return {0, 0};
}

struct Reservation {
    int number = 0;
    int session = 0;
    qint64 refreshed = 0;
};

std::optional<Reservation> reservationOf(const Outcome &row)
{
    if (row.isNull(HeldSession))
        return std::nullopt;
    return Reservation{int(row.integer(HeldNumber)), int(row.integer(HeldSession)), row.integer(HeldRefreshed)};
}

// The first two steps of both functions: the sequence row locked and everything read.
Outcome lockAndRead(NumberingTransaction &tx, const Request &r, int session)
{
    std::vector<Outcome> out = tx.run({{Begin, {}},
                                       {Lock, {r.company, r.document}},
                                       {Read, {r.year, r.month, r.year, r.month, r.year, r.month, session, r.company, r.document}}});
    return std::move(out.back());
}

// The lease clock: milliseconds since the epoch, in UTC (a local time would cost a look at the time
// zone on every call).
std::function<qint64()> &leaseClock()
{
    static std::function<qint64()> clock;
    return clock;
}

qint64 nowMs()
{
    const auto &clock = leaseClock();
    return clock ? clock() : QDateTime::currentMSecsSinceEpoch();
}

int leaseMs(EmbeddedServer &server) { return qMax(1, server.database()->options().limits.numberReservationLeaseMs); }

// A reservation holds while its lease runs and its session's program is still there: one whose
// program was killed (its session mark gone with it) is free at once.
bool live(const Reservation &res, EmbeddedServer &server, qint64 now)
{
    return now - res.refreshed < leaseMs(server) && server.database()->sessionHeld(res.session);
}

QString busyMessage()
{
    return QStringLiteral("El consecutivo del documento está reservado por otra sesión; intente de nuevo en unos momentos.");
}

// Sessions of this process that hold reservations: how many, and when their lease was last written,
// so that a call renews the lease in the table only now and then, and a session that holds nothing
// costs its calls no look at the clock. A hint only: the table is the rule, also between processes.
struct Holders {
    struct Entry {
        qint64 written = 0;
        int held = 0;
    };
    QMutex mutex;
    std::map<std::pair<const void *, int>, Entry> bySession;

    void reserved(const void *db, int session, qint64 at, bool added)
    {
        QMutexLocker lock(&mutex);
        if (bySession.size() > 10000)
            bySession.clear(); // sessions that ended holding numbers; the live ones re-enter at their next read
        Entry &e = bySession[{db, session}];
        e.written = at;
        if (added)
            ++e.held;
    }
    void confirmed(const void *db, int session)
    {
        QMutexLocker lock(&mutex);
        auto it = bySession.find({db, session});
        if (it != bySession.end() && --it->second.held <= 0)
            bySession.erase(it);
    }
    bool holds(const void *db, int session)
    {
        QMutexLocker lock(&mutex);
        return bySession.count({db, session}) > 0;
    }
    bool due(const void *db, int session, qint64 now, int lease)
    {
        QMutexLocker lock(&mutex);
        auto it = bySession.find({db, session});
        if (it == bySession.end() || now - it->second.written < lease / 4)
            return false;
        it->second.written = now;
        return true;
    }
};

Holders &holders()
{
    static Holders h;
    return h;
}

int readNumber(GenericCall &c)
{
    const Request r = readRequest(c.args, kReadNumberFunction);
    EmbeddedServer &server = c.server;
    const int session = server.session().id;
    NumberingTransaction tx(server);
    const Outcome row = lockAndRead(tx, r, session);
    if (!row.hasRow) {
        c.results = {-1};
        return 0;
    }
    const QString numbered = row.text(Numbered);
    if (numbered == QLatin1String("N")) {
        c.results = {0};
        return 0;
    }
    const QString kindText = row.text(Kind);
    const QChar kind = kindText.size() == 1 ? kindText.at(0) : QChar();
    const bool permanent = kind == QLatin1Char('P');
    const bool known = permanent || kind == QLatin1Char('A') || kind == QLatin1Char('M');
    // A number only for a numbered document whose sequence has a row for the date's period.
    if (numbered != QLatin1String("S") || !known || (!permanent && row.isNull(PeriodRow))) {
        c.results = {-3};
        return 0;
    }
    const int number = int(permanent ? row.integer(PermanentNumber) : row.integer(PeriodNumber));
    const int maximum = permanent ? 0 : int(row.integer(PeriodMaximum));
    if (maximum != 0 && number > maximum) {
        c.results = {-2};
        return 0;
    }

    const int sequence = int(row.integer(Sequence));
    const Period p = periodOf(kind, r);
    const qint64 now = nowMs();
    const std::optional<Reservation> held = reservationOf(row);
    if (held && held->session != session && live(*held, server, now)) {
        c.error = busyMessage();
        return kNumberingBusy;
    }
    // Written only over the reservation as it was read (none: -1, which no stamp equals).
    const Step reserve{Reserve, {r.company, sequence, p.year, p.month, number, session, now, held ? held->session : -1, held ? held->refreshed : -1}};
    const bool takesOver = held && held->session != session;
    const bool lostHere = !row.isNull(LostSession);
    std::vector<Outcome> out;
    if (!takesOver && !lostHere) {
        out = tx.run({reserve, {Commit, {}}});
    } else {
        // A silent holder's number goes to this session: the holder's confirm must not issue it again.
        std::vector<Step> steps{reserve};
        if (takesOver)
            steps.push_back({MarkLost, {held->session, r.company, sequence, p.year, p.month, session}});
        if (lostHere)
            steps.push_back({SupersedeLost, {r.company, sequence, p.year, p.month, session}});
        steps.push_back({Commit, {}});
        out = tx.run(steps);
    }
    if (out.front().changes != 1) {
        c.error = busyMessage();
        return kNumberingBusy;
    }
    holders().reserved(server.database().get(), session, now, !held || held->session != session);
    c.results = {number};
    return 0;
}

int confirmNumber(GenericCall &c)
{
    const Request r = readRequest(c.args, kConfirmNumberFunction);
    EmbeddedServer &server = c.server;
    const int session = server.session().id;
    NumberingTransaction tx(server);
    const Outcome row = lockAndRead(tx, r, session);
    if (!row.hasRow) {
        c.results = {false};
        return 0;
    }
    if (row.text(Numbered) != QLatin1String("S")) {
        c.results = {true};
        return 0;
    }
    const QString kindText = row.text(Kind);
    const QChar kind = kindText.isEmpty() ? QChar() : kindText.at(0).toUpper();
    if (row.isNull(Sequence) || (kind != QLatin1Char('P') && kind != QLatin1Char('A') && kind != QLatin1Char('M'))) {
        c.results = {false};
        return 0;
    }
    // A period without its row has nothing to advance; the statement would simply touch no row.
    if (kind != QLatin1Char('P') && row.isNull(PeriodRow)) {
        c.results = {true};
        return 0;
    }
    const int sequence = int(row.integer(Sequence));
    const Period p = periodOf(kind, r);
    const std::optional<Reservation> held = reservationOf(row);
    const bool own = held && held->session == session;
    // The number this session read went to another after its lease ran out: it was never this
    // session's to issue, and advancing now would skip one. Answered at once, busy or not.
    if (!own && !row.isNull(LostSession)) {
        tx.run({{ForgetLost, {r.company, sequence, p.year, p.month, session}}, {Commit, {}}});
        holders().confirmed(server.database().get(), session);
        c.results = {false};
        return 0;
    }
    // The number this confirm names is behind the sequence already: this session's confirm of it went
    // through and only its answer was lost. Sent again, it is answered as then, with nothing advanced.
    if (r.named && !own) {
        const qint64 current = kind == QLatin1Char('P') ? row.integer(PermanentNumber) : row.integer(PeriodNumber);
        if (current > *r.named) {
            holders().confirmed(server.database().get(), session);
            c.results = {true};
            return 0;
        }
    }
    if (held && !own && live(*held, server, nowMs())) {
        c.error = busyMessage();
        return kNumberingBusy;
    }
    const std::optional<int> reserved = own ? std::optional<int>(held->number) : std::nullopt;
    Step advance{};
    if (kind == QLatin1Char('P'))
        advance = reserved ? Step{AdvancePermanentKept, {r.company, sequence, *reserved}} : Step{AdvancePermanent, {r.company, sequence}};
    else
        advance = reserved ? Step{AdvancePeriodKept, {r.company, sequence, p.year, p.month, *reserved}}
                           : Step{AdvancePeriod, {r.company, sequence, p.year, p.month}};
    // A stale reservation of another session goes with the advance it no longer holds back, and its
    // session learns at its confirm that the number was issued here.
    std::vector<Outcome> out;
    if (!held)
        out = tx.run({advance, {Commit, {}}});
    else if (own)
        out = tx.run({{Release, {r.company, sequence, p.year, p.month, session}}, advance, {Commit, {}}});
    else
        out = tx.run({{MarkLost, {held->session, r.company, sequence, p.year, p.month, held->session}},
                      {Release, {r.company, sequence, p.year, p.month, held->session}},
                      advance,
                      {Commit, {}}});
    const bool advanced = out.at(out.size() - 2).changes == 1;
    if (reserved)
        holders().confirmed(server.database().get(), session);
    c.results = {advanced};
    return 0;
}

} // namespace

void addNumberingFunctions(QHash<QString, GenericFunction> &functions)
{
    functions.insert(QString::fromLatin1(kReadNumberFunction).toUpper(), readNumber);
    functions.insert(QString::fromLatin1(kConfirmNumberFunction).toUpper(), confirmNumber);
}

void renewNumberReservations(EmbeddedServer &server) noexcept
{
    try {
        if (!server.hasSession())
            return;
        const int session = server.session().id;
        if (!holders().holds(server.database().get(), session))
            return;
        const qint64 now = nowMs();
        if (!holders().due(server.database().get(), session, now, leaseMs(server)))
            return;
        QSqlDatabase &db = server.connection();
        WriterTurn turn;
        if (dialectOf(server.engine()).writersTakeTurns)
            turn = takeWriterTurn(db.databaseName());
        QSqlQuery q(db);
        runStatement(q, QStringLiteral("UPDATE GN_RESCO SET FEC_REFR = ? WHERE ID_SESI = ? AND FEC_REFR < ?"), {now, session, now});
    } catch (...) {
        // A lease not renewed only lets another session take the sequence sooner.
    }
}

void forgetNumberingStatements(const QSqlDatabase &connection) noexcept
{
    std::unique_ptr<Runner> gone;
    {
        Runners &all = runners();
        QMutexLocker lock(&all.mutex);
        auto it = all.byConnection.find(connection.connectionName());
        if (it == all.byConnection.end())
            return;
        gone = std::move(it->second);
        all.byConnection.erase(it);
    }
}

void setReservationClock(std::function<qint64()> clock)
{
    leaseClock() = std::move(clock);
}

QStringList releaseNumberReservationsSql()
{
    return {QStringLiteral("DELETE FROM GN_RESCO WHERE ID_SESI = ?"), QStringLiteral("DELETE FROM GN_RESPE WHERE ID_SESI = ?"),
            QStringLiteral("DELETE FROM GN_APLSE WHERE ID_SESI = ?")};
}

} // namespace brisel::server
