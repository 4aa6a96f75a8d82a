// Log-in and sessions. An unknown user costs the same work as a wrong password; repeated failures from
// one address are answered ever later; a failed log-in on a live connection ends the session it had.
// The password is checked before the session's connections are opened, and a user from the network
// holds at most its share of sessions.
#include "lib/EmbeddedServer_p.h"
#include "lib/Consecutivos.h"
#include "lib/LoginReader.h"
#include "lib/PasswordHash.h"
#include "lib/SqliteWriters.h"
#include "lib/DateLiteralRewriter.h"
#include "platform/core/Clock.h"
#include "platform/core/CommaText.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QThread>

namespace brisel::server {

namespace {

// Failed log-ins per network address and for the whole server, process-wide. A failure is answered
// late, never a log-in: the password is checked first, so a right one passes at once whoever failed
// before from anywhere, and no name can be locked out by guessing at it. An address that keeps failing
// (with any names, fresh ones too) waits longer for each answer; past the server's budget every
// failure waits the longest. A connection makes one attempt at a time, and the connections that have
// not logged in are capped (ServerLimits), so the hashing an attacker can cause is bounded.
struct LoginFailures {
    struct Entry {
        int count = 0;
        QDeadlineTimer forget;
    };
    QMutex mutex;
    QHash<QString, Entry> byAddress;
    int total = 0;
    QDeadlineTimer totalWindow;

    /// Counts a failure from `address` (empty: in-process, not counted) and gives the wait before its answer.
    int failed(const QString &address, const ServerLimits &limits)
    {
        if (address.isEmpty() || limits.loginDelayStepMs <= 0)
            return 0;
        QMutexLocker lock(&mutex);
        // Bounded: a flood of addresses cannot grow the table without end.
        if (byAddress.size() > 10000) {
            for (auto it = byAddress.begin(); it != byAddress.end();)
                it = it->forget.hasExpired() ? byAddress.erase(it) : std::next(it);
            if (byAddress.size() > 10000)
                byAddress.clear();
        }
        Entry &e = byAddress[address];
        if (e.forget.hasExpired())
            e.count = 0;
        ++e.count;
        e.forget = QDeadlineTimer(limits.loginFailureWindowMs);
        if (totalWindow.hasExpired()) {
            total = 0;
            totalWindow = QDeadlineTimer(60 * 1000);
        }
        ++total;
        if (limits.loginFailureBudgetPerMinute > 0 && total > limits.loginFailureBudgetPerMinute)
            return limits.loginDelayMaxMs;
        const int over = e.count - limits.loginFailuresAllowed;
        if (over <= 0)
            return 0;
        return int(qMin<qint64>(qint64(over) * limits.loginDelayStepMs, limits.loginDelayMaxMs));
    }
};

LoginFailures &loginFailures()
{
    static LoginFailures f;
    return f;
}

} // namespace

QSqlQuery EmbeddedServer::Private::runOn(QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    runStatement(q, sql, values);
    return q;
}

void EmbeddedServer::Private::execOn(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw DatabaseError(engineText(q.lastError()));
}

void EmbeddedServer::Private::writeTransaction(QSqlDatabase &db, const std::function<void()> &work)
{
    const auto turn = dialect->writersTakeTurns ? takeWriterTurn(db.databaseName()) : WriterTurn();
    execOn(db, QString::fromLatin1(dialect->writeBegin));
    try {
        work();
        execOn(db, QStringLiteral("COMMIT"));
    } catch (...) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

void EmbeddedServer::Private::closeSessionRecord(int id, bool numbered, bool onlyOpen)
{
    const QString end = onlyOpen ? QStringLiteral("UPDATE GN_SESIO SET FEC_FINA = ? WHERE ID_SESI = ? AND FEC_FINA IS NULL")
                                 : QStringLiteral("UPDATE GN_SESIO SET FEC_FINA = ? WHERE ID_SESI = ?");
    const QVariantList values{toStored(brisel::now(), FieldType::DateTime, engine), id};
    const auto release = [&] {
        for (const QString &statement : releaseNumberReservationsSql())
            runInternal(statement, {id});
    };
    if (!sessions.isValid()) {
        // The session rows live with the reservations: one transaction ends both.
        internalTransaction([&] {
            runInternal(end, values);
            release();
        });
        return;
    }
    // The session's row in its store; the reservations, in the database itself, only where the session
    // read a number: a log-in that replaces a session waits for no client's write.
    sessionTransaction([&] { runSessions(end, values); });
    if (numbered)
        internalTransaction(release);
}

void EmbeddedServer::Private::applySessionSettings()
{
    if (!dialect->sessionDateStyle || !session)
        return;
    QSqlQuery q(client->db());
    if (!q.exec(QStringLiteral("SET DateStyle TO ") + postgresDateStyle(session->dateFormat)))
        throw DatabaseError(engineText(q.lastError()));
}

void EmbeddedServer::Private::endSession() noexcept
{
    sessionShare.reset();
    if (!internal.isValid() && !sessions.isValid())
        return;
    forgetNumberingStatements(internal);
    if (!session)
        return;
    // The database dropped the connections (a restart) and the client leaves before another call:
    // new ones close its row and give up its numbers now, not when their lease runs out.
    const auto lost = [&](const QSqlDatabase &db) { return db.isValid() && dialect->connectionLost(db); };
    if (lost(internal) || lost(sessions) || (client && lost(client->db()))) {
        closeConnections();
        try {
            openConnections();
        } catch (const std::exception &) {
            // Still out of reach: the next start, or the lease, releases them.
        }
        if (!internal.isValid()) {
            session.reset();
            sessionNumbered = false;
            return;
        }
        connectionsDeferred = false;
    }
    const int id = session->id;
    const bool numbered = sessionNumbered;
    session.reset();
    sessionNumbered = false;
    try {
        closeSessionRecord(id, numbered, true);
    } catch (...) {
        // The session is gone from this connection whatever the table says.
    }
    database->letGoSession(internal, id);
}

QVariant EmbeddedServer::Private::programLogin(QVariantList &args)
{
    requireArgs(args, 3, QStringLiteral("ProgramLogin"));
    const QVariantList in = args.at(0).toList();
    const auto fail = [&](const QString &message) {
        // A failed attempt never leaves the connection logged in as whoever it was before.
        endSession();
        args[1] = QVariantList();
        args[2] = message;
        return QVariant(1);
    };
    if (in.size() < 8)
        return fail(QStringLiteral("Datos de inicio de sesión incompletos."));
    const QString userText = in.at(1).toString().trimmed();
    const QString password = in.at(2).toString();
    const int wantedCompany = in.at(4).toInt();
    const QString program = in.at(5).toString().trimmed();
    const QString address = in.at(6).toString();
    const QString loginProtocol = in.at(7).toString();
    const ServerDatabase::Options &opt = database->options();

    // Read apart from the session's connections, which open only for a right password: what a
    // peer without one can make fail tells it nothing of where the database is.
    std::optional<StoredLogin> stored;
    if (!userText.isEmpty()) {
        try {
            stored = database->loginReader().read(userText, opt.limits.loginTimeoutMs > 0 ? opt.limits.loginTimeoutMs : 15 * 1000);
        } catch (const Exception &e) {
            return fail(e.message());
        }
    }
    // One message and the same work for an unknown user and a wrong password.
    const bool valid = stored ? verifyPassword(password, stored->password) : verifyAbsentUser(password, opt.passwordIterations);
    if (!valid) {
        if (const int delay = loginFailures().failed(peerAddress, opt.limits); delay > 0)
            QThread::msleep(ulong(delay));
        return fail(QStringLiteral("Usuario o clave no válidos."));
    }
    const QString code = stored->code;
    const QString userType = stored->userType;
    const QString state = stored->state;
    const QString blockedMessage = stored->blockedMessage;
    // A new log-in replaces the connection's session.
    endSession();

    const QDateTime stamp = brisel::now();
    QVariantList result(17);
    result[0] = QStringLiteral("PG");
    result[1] = database->databaseName();
    result[2] = database->serverName();
    result[3] = QString();
    result[4] = false;
    result[5] = false;
    result[9] = opt.serverVersion;
    result[10] = stamp.toString(delphiToQtDateFormat(opt.dateFormat) + QStringLiteral(" HH:mm:ss"));
    result[13] = opt.dateFormat;
    result[14] = QVariant::fromValue(qint16(qMax<int>(1, opt.threadCount)));
    result[15] = opt.trace;
    // the engine the data lives in, for the screens' engine line: item 0 stays "PG", the SQL it speaks
    result[16] = database->dialect().name;

    if (state != QLatin1String("A")) {
        result[3] = blockedMessage.isEmpty() ? QStringLiteral("El usuario %1 está bloqueado.").arg(code) : blockedMessage;
        result[4] = true;
        result[6] = false;
        result[7] = QString();
        result[8] = QString();
        result[11] = QString();
        result[12] = 0;
        args[1] = result;
        args[2] = QString();
        return QVariant(0);
    }

    // The network's connections are a shared pool: one user holds at most her share of them.
    std::unique_ptr<UserShares::Ticket> ticket;
    if (!peerAddress.isEmpty()) {
        QString refusal;
        ticket = database->userShares().take(code, opt.limits.maxConnectionsPerUser, &refusal);
        if (!ticket)
            return fail(refusal);
    }
    // A log-in always finds whole connections, also after the database came back from a restart; where
    // it needs only the session store, the session's other connections open with its first call.
    ensureConnections();
    if (client || !logInNeedsOnlySessionStore()) {
        openConnections();
    } else {
        if (!sessions.isValid())
            sessions = database->openSessionConnection();
        connectionsDeferred = true;
    }

    StoredAccess access;
    if (connectionsDeferred) {
        try {
            access = database->loginReader().readAccess(code, program, opt.limits.loginTimeoutMs > 0 ? opt.limits.loginTimeoutMs : 15 * 1000);
        } catch (const Exception &e) {
            return fail(e.message());
        }
    } else {
        access = readStoredAccess(internal, code, program);
    }
    const QList<int> &companies = access.companies;
    const QStringList &names = access.names;
    const QString &flags = access.flags;
    QStringList codes;
    for (int c : companies)
        codes.append(QString::number(c));
    // A launch company that is not hers falls back to her first real company; company 0 (no single
    // company) only when she has no other.
    int company = 0;
    if (companies.contains(wantedCompany)) {
        company = wantedCompany;
    } else {
        for (int c : std::as_const(companies)) {
            if (c != 0) {
                company = c;
                break;
            }
        }
    }

    // A new session number, reserved while no other log-in can take the same one. Where the session
    // rows live apart, this holds only their store: a client's long write to the database holds no log-in.
    int id = 0;
    sessionTransaction([&] {
        if (!dialect->exclusiveLock.isEmpty())
            execOn(sessionDb(), dialect->exclusiveLock.arg(QStringLiteral("GN_SESIO")));
        {
            QSqlQuery q = runSessions(QStringLiteral("SELECT COALESCE(MAX(ID_SESI), 0) + 1 FROM GN_SESIO"), {});
            id = q.next() ? q.value(0).toInt() : 1;
        }
        runSessions(QStringLiteral("INSERT INTO GN_SESIO (ID_SESI, COD_USUA, COD_PROG, COD_EMPR, DIR_IPDI, PRO_TOCO, FEC_INIC) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                    {id, code, program, company, address, loginProtocol, toStored(stamp, FieldType::DateTime, engine)});
    });

    ServerSession s;
    s.id = id;
    s.user = code;
    s.userType = userType;
    s.program = program;
    s.company = qint16(company);
    s.address = address;
    s.dateFormat = opt.dateFormat;
    s.protocol = protocol.isEmpty() ? loginProtocol : protocol;
    s.computer = computer;
    session = s;
    sessionShare = std::move(ticket);
    database->holdSession(internal, id);
    try {
        applySessionSettings();
    } catch (...) {
        endSession();
        throw;
    }

    result[6] = !companies.isEmpty();
    result[7] = toCommaText(codes);
    result[8] = toCommaText(names);
    result[11] = QString::number(company) + userType + flags;
    result[12] = id;
    args[1] = result;
    args[2] = QString();
    const bool needsToken = opt.requireLaunchToken || opt.launchTokenPrograms.contains(program, Qt::CaseInsensitive);
    return QVariant(needsToken ? 2 : 0);
}

} // namespace brisel::server
