// Document numbering. Each function is one transaction on the server's own connection with the
// sequence row locked: on PostgreSQL by SELECT ... FOR UPDATE, on SQLite by the write lock that
// BEGIN IMMEDIATE takes (after this process's writers of the file have taken their turn, under the
// connection's busy timeout). Values reach every statement bound.
#include "lib/Consecutivos.h"
#include "lib/ServerDatabase.h"
#include "lib/SqliteWriters.h"
#include "platform/core/Clock.h"
#include "platform/core/Exceptions.h"

#include <QDate>
#include <QDateTime>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <map>
#include <mutex>
#include <optional>

namespace brisel::server {

namespace {

// How each engine begins a numbering transaction and locks the sequence row: the one place that
// knows the engines apart here.
struct LockDialect {
    QString begin;
    QString rowLock;    ///< appended to the SELECT of the sequence row
    bool writerTurn;    ///< take this process's turn on the file before beginning
    bool keepControl;   ///< BEGIN and COMMIT may be kept prepared like the other statements
};

LockDialect lockDialect(Engine engine)
{
    if (engine == Engine::Postgres)
        return {QStringLiteral("BEGIN"), QStringLiteral(" FOR UPDATE"), false, false};
    return {QStringLiteral("BEGIN IMMEDIATE"), QString(), true, true};
}

// Statements prepared once per connection and kept until its session ends: a number costs two calls
// of several statements each, and preparing them again each time would cost more than running them.
// Each connection is used from its own thread only.
using StatementCache = std::map<QString, std::map<QString, QSqlQuery>>;
StatementCache &statementCache()
{
    thread_local StatementCache cache;
    return cache;
}

// A numbering transaction as a scope: rolled back unless committed.
class NumberingTransaction {
public:
    explicit NumberingTransaction(EmbeddedServer &server) : m_db(server.connection()), m_dialect(lockDialect(server.engine()))
    {
        if (m_dialect.writerTurn)
            m_turn = takeWriterTurn(m_db.databaseName());
        control(m_dialect.begin);
    }
    ~NumberingTransaction()
    {
        if (!m_done) {
            finishAll();
            QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        }
    }
    NumberingTransaction(const NumberingTransaction &) = delete;
    NumberingTransaction &operator=(const NumberingTransaction &) = delete;

    void commit()
    {
        finishAll();
        control(QStringLiteral("COMMIT"));
        m_done = true;
    }
    /// Runs a statement with bound values; the query stays valid until the next run of the same text.
    QSqlQuery &run(const QString &sql, const QVariantList &values)
    {
        auto &kept = statementCache()[m_db.connectionName()];
        auto it = kept.find(sql);
        if (it == kept.end()) {
            QSqlQuery q(m_db);
            q.setForwardOnly(true);
            if (!q.prepare(sql))
                fail(q);
            it = kept.emplace(sql, std::move(q)).first;
        }
        QSqlQuery &q = it->second;
        q.finish();
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values.at(i));
        if (!q.exec())
            fail(q);
        m_used.append(&q);
        return q;
    }
    const LockDialect &dialect() const { return m_dialect; }

private:
    [[noreturn]] static void fail(const QSqlQuery &q)
    {
        const QString db = q.lastError().databaseText().trimmed();
        throw DatabaseError(db.isEmpty() ? q.lastError().text().trimmed() : db);
    }
    void control(const QString &sql)
    {
        if (m_dialect.keepControl) {
            run(sql, {}).finish();
            m_used.removeLast();
            return;
        }
        QSqlQuery q(m_db);
        if (!q.exec(sql))
            fail(q);
    }
    // A statement left open would keep the engine from ending the transaction.
    void finishAll()
    {
        for (QSqlQuery *q : m_used)
            q->finish();
        m_used.clear();
    }
    QSqlDatabase &m_db;
    LockDialect m_dialect;
    std::unique_lock<std::recursive_mutex> m_turn;
    QList<QSqlQuery *> m_used;
    bool m_done = false;
};

struct Request {
    int company = 0;
    int document = 0;
    int year = 0;
    int month = 0;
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
    return r;
}

// The document and its sequence's kind, read under the transaction.
struct DocumentRow {
    QString numbered;   ///< CON_LINE, trimmed
    std::optional<int> sequence;
    QString kind;       ///< PER_CONS, trimmed
};

std::optional<DocumentRow> readDocument(NumberingTransaction &tx, const Request &r)
{
    QSqlQuery &q = tx.run(QStringLiteral("SELECT D.CON_LINE, D.COD_CONS, C.PER_CONS FROM GN_DOCUM D "
                                        "LEFT JOIN GN_CONSE C ON C.COD_EMPR = D.COD_EMPR AND C.COD_CONS = D.COD_CONS "
                                        "WHERE D.COD_EMPR = ? AND D.COD_DOCU = ?"),
                         {r.company, r.document});
    if (!q.next())
        return std::nullopt;
    DocumentRow d;
    d.numbered = q.value(0).toString().trimmed();
    if (!q.value(1).isNull())
        d.sequence = q.value(1).toInt();
    d.kind = q.value(2).toString().trimmed();
    return d;
}

void lockSequence(NumberingTransaction &tx, const Request &r, int sequence)
{
    // SQLite: BEGIN IMMEDIATE already holds the database's write lock.
    if (tx.dialect().rowLock.isEmpty())
        return;
    tx.run(QStringLiteral("SELECT NUM_CONS FROM GN_CONSE WHERE COD_EMPR = ? AND COD_CONS = ?") + tx.dialect().rowLock, {r.company, sequence});
}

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

std::optional<Reservation> readReservation(NumberingTransaction &tx, const Request &r, int sequence, Period p)
{
    QSqlQuery &q = tx.run(QStringLiteral("SELECT NUM_CONS, ID_SESI, FEC_REFR FROM GN_RESCO WHERE COD_EMPR = ? AND COD_CONS = ? AND ANO_PERI = ? AND MES_PERI = ?"),
                         {r.company, sequence, p.year, p.month});
    if (!q.next())
        return std::nullopt;
    return Reservation{q.value(0).toInt(), q.value(1).toInt(), q.value(2).toLongLong()};
}

qint64 nowMs() { return brisel::now().toMSecsSinceEpoch(); }

int leaseMs(EmbeddedServer &server) { return qMax(1, server.database()->options().limits.numberReservationLeaseMs); }

bool live(const Reservation &res, EmbeddedServer &server, qint64 now) { return now - res.refreshed < leaseMs(server); }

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
    const std::optional<DocumentRow> doc = readDocument(tx, r);
    if (!doc) {
        c.results = {-1};
        return 0;
    }
    if (doc->numbered == QLatin1String("N")) {
        c.results = {0};
        return 0;
    }
    if (doc->sequence)
        lockSequence(tx, r, *doc->sequence);

    const QString sequenceRead = QStringLiteral(
        "SELECT C.NUM_CONS AS NUM_CONS, 0 AS MAX_CONS, C.PER_CONS AS PER_CONS, C.COD_CONS AS COD_CONS "
        "FROM GN_CONSE C JOIN GN_DOCUM D ON C.COD_CONS = D.COD_CONS "
        "WHERE C.COD_EMPR = ? AND D.COD_EMPR = ? AND D.COD_DOCU = ? AND D.CON_LINE = 'S' AND C.PER_CONS = 'P' "
        "UNION "
        "SELECT P.NUM_CONS AS NUM_CONS, P.MAX_CONS AS MAX_CONS, C.PER_CONS AS PER_CONS, C.COD_CONS AS COD_CONS "
        "FROM GN_CONSE C JOIN GN_DOCUM D ON C.COD_CONS = D.COD_CONS JOIN GN_PERCO P ON C.COD_CONS = P.COD_CONS "
        "WHERE C.COD_EMPR = ? AND D.COD_EMPR = ? AND P.COD_EMPR = ? AND D.COD_DOCU = ? AND D.CON_LINE = 'S' "
        "AND C.PER_CONS = 'A' AND P.ANO_PERI = ? AND P.MES_PERI = 0 "
        "UNION "
        "SELECT P.NUM_CONS AS NUM_CONS, P.MAX_CONS AS MAX_CONS, C.PER_CONS AS PER_CONS, C.COD_CONS AS COD_CONS "
        "FROM GN_CONSE C JOIN GN_DOCUM D ON C.COD_CONS = D.COD_CONS JOIN GN_PERCO P ON C.COD_CONS = P.COD_CONS "
        "WHERE C.COD_EMPR = ? AND D.COD_EMPR = ? AND P.COD_EMPR = ? AND D.COD_DOCU = ? AND D.CON_LINE = 'S' "
        "AND C.PER_CONS = 'M' AND P.ANO_PERI = ? AND P.MES_PERI = ?");
    QSqlQuery &q = tx.run(sequenceRead, {r.company, r.company, r.document,                             //
                                        r.company, r.company, r.company, r.document, r.year,          //
                                        r.company, r.company, r.company, r.document, r.year, r.month});
    if (!q.next()) {
        c.results = {-3};
        return 0;
    }
    const int number = q.value(0).toInt();
    const int maximum = q.value(1).toInt();
    const QChar kind = q.value(2).toString().trimmed().at(0);
    const int sequence = q.value(3).toInt();
    if (maximum != 0 && number > maximum) {
        c.results = {-2};
        return 0;
    }

    const Period p = periodOf(kind, r);
    const qint64 now = nowMs();
    const std::optional<Reservation> held = readReservation(tx, r, sequence, p);
    const bool added = !held || held->session != session;
    if (!held) {
        tx.run(QStringLiteral("INSERT INTO GN_RESCO (COD_EMPR, COD_CONS, ANO_PERI, MES_PERI, NUM_CONS, ID_SESI, FEC_REFR) VALUES (?, ?, ?, ?, ?, ?, ?)"),
               {r.company, sequence, p.year, p.month, number, session, now});
    } else {
        if (held->session != session && live(*held, server, now)) {
            c.error = busyMessage();
            return kNumberingBusy;
        }
        // Taken over only as it was read: a holder that renewed meanwhile keeps it.
        QSqlQuery &u = tx.run(QStringLiteral("UPDATE GN_RESCO SET NUM_CONS = ?, ID_SESI = ?, FEC_REFR = ? "
                                            "WHERE COD_EMPR = ? AND COD_CONS = ? AND ANO_PERI = ? AND MES_PERI = ? AND ID_SESI = ? AND FEC_REFR = ?"),
                             {number, session, now, r.company, sequence, p.year, p.month, held->session, held->refreshed});
        if (u.numRowsAffected() != 1) {
            c.error = busyMessage();
            return kNumberingBusy;
        }
    }
    tx.commit();
    holders().reserved(server.database().get(), session, now, added);
    c.results = {number};
    return 0;
}

int confirmNumber(GenericCall &c)
{
    const Request r = readRequest(c.args, kConfirmNumberFunction);
    EmbeddedServer &server = c.server;
    const int session = server.session().id;
    NumberingTransaction tx(server);
    const std::optional<DocumentRow> doc = readDocument(tx, r);
    if (!doc) {
        c.results = {false};
        return 0;
    }
    if (doc->numbered != QLatin1String("S")) {
        c.results = {true};
        return 0;
    }
    const QChar kind = doc->kind.isEmpty() ? QChar() : doc->kind.at(0).toUpper();
    if (!doc->sequence || (kind != QLatin1Char('P') && kind != QLatin1Char('A') && kind != QLatin1Char('M'))) {
        c.results = {false};
        return 0;
    }
    const int sequence = *doc->sequence;
    lockSequence(tx, r, sequence);

    const Period p = periodOf(kind, r);
    const std::optional<Reservation> held = readReservation(tx, r, sequence, p);
    std::optional<int> reserved;
    if (held) {
        if (held->session != session && live(*held, server, nowMs())) {
            c.error = busyMessage();
            return kNumberingBusy;
        }
        if (held->session == session)
            reserved = held->number;
        tx.run(QStringLiteral("DELETE FROM GN_RESCO WHERE COD_EMPR = ? AND COD_CONS = ? AND ANO_PERI = ? AND MES_PERI = ? AND ID_SESI = ?"),
               {r.company, sequence, p.year, p.month, held->session});
    }

    QString update;
    QVariantList values;
    if (kind == QLatin1Char('P')) {
        update = QStringLiteral("UPDATE GN_CONSE SET NUM_CONS = NUM_CONS + 1 WHERE COD_EMPR = ? AND COD_CONS = ?");
        values = {r.company, sequence};
    } else {
        // A maximum of 0 means none, for the advance as for the read.
        update = QStringLiteral("UPDATE GN_PERCO SET NUM_CONS = NUM_CONS + 1 WHERE COD_EMPR = ? AND COD_CONS = ? AND ANO_PERI = ? "
                                "AND MES_PERI = ? AND (MAX_CONS = 0 OR NUM_CONS <= MAX_CONS)");
        values = {r.company, sequence, p.year, p.month};
    }
    if (reserved) {
        // Only the number this session read: one that moved meanwhile was not the one it issued.
        update += QStringLiteral(" AND NUM_CONS = ?");
        values.append(*reserved);
    }
    QSqlQuery &u = tx.run(update, values);
    const bool advanced = u.numRowsAffected() == 1;
    tx.commit();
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
        const LockDialect dialect = lockDialect(server.engine());
        std::unique_lock<std::recursive_mutex> turn;
        if (dialect.writerTurn)
            turn = takeWriterTurn(db.databaseName());
        QSqlQuery q(db);
        runStatement(q, QStringLiteral("UPDATE GN_RESCO SET FEC_REFR = ? WHERE ID_SESI = ? AND FEC_REFR < ?"), {now, session, now});
    } catch (...) {
        // A lease not renewed only lets another session take the sequence sooner.
    }
}

void forgetNumberingStatements(const QSqlDatabase &connection) noexcept
{
    statementCache().erase(connection.connectionName());
}

QString releaseNumberReservationsSql()
{
    return QStringLiteral("DELETE FROM GN_RESCO WHERE ID_SESI = ?");
}

} // namespace brisel::server
