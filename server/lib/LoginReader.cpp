/*
 * Serves a log-in's reads of a user and of its access from a small pool of threads, each keeping
 * its own connection to the database. A caller builds a Request, and wait() queues it under the
 * shared mutex, starts another thread while there are fewer than `connections`, and sleeps on
 * `answered` until a thread marks the request done or the time runs out. Each thread takes
 * requests from the front of the queue, skips abandoned ones, reads on its kept connection with
 * one retry on a fresh one, and publishes the answer under the mutex. read() and readAccess()
 * throw unavailableMessage() on a full queue, a timeout or a failed read.
 */
#include "lib/LoginReader.h"

#include "lib/ServerDatabase.h"
#include "platform/core/Exceptions.h"

#include <QSqlQuery>
#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace brisel::server {

namespace {

/// Log-ins waiting for a read beyond this are answered at once: a database that has stopped answering
/// cannot make the reader hold an ever longer queue of them.
constexpr size_t kMaxWaiting = 256;

} // namespace

// Both reads run on one query object: first the companies, then the rights on `program`, falling
// back to "*" only when `program` has no row. For example, with no GN_PERMI row for the program
// but one for "*", the flags come from "*"; with neither, the default of nine 'N' stays.
StoredAccess readStoredAccess(QSqlDatabase &db, const QString &code, const QString &program)
{
    StoredAccess out;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    runStatement(q,
                 QStringLiteral("SELECT E.COD_EMPR, E.NOM_EMPR FROM GN_UEMPR U JOIN GN_EMPRE E ON E.COD_EMPR = U.COD_EMPR "
                                "WHERE U.COD_USUA = ? ORDER BY E.COD_EMPR"),
                 {code});
    while (q.next()) {
        out.companies.append(q.value(0).toInt());
        out.names.append(q.value(1).toString().trimmed());
    }
    // finish() releases the companies' result set, so the same query object can run the rights
    // statement.
    q.finish();
    for (const QString &prog : {program, QStringLiteral("*")}) {
        runStatement(q,
                     QStringLiteral("SELECT PER_MODI, PER_ADIC, PER_BORR, PER_CONS, PER_REPO, PER_ACRE, PER_ACGE, PER_BORE, PER_BOGE "
                                    "FROM GN_PERMI WHERE COD_USUA = ? AND UPPER(COD_PROG) = UPPER(?)"),
                     {code, prog});
        const bool found = q.next();
        if (found) {
            out.flags.clear();
            // Each of the nine columns becomes 'S' only when it reads "S" after trimming; anything
            // else, a null included, becomes 'N', so a found row always gives nine letters.
            for (int i = 0; i < 9; ++i)
                out.flags += q.value(i).toString().trimmed() == QLatin1String("S") ? QLatin1Char('S') : QLatin1Char('N');
        }
        q.finish();
        if (found)
            break;
    }
    return out;
}

// Shared through shared_ptr by the waiting log-in and a thread, so a thread can still write into a
// request whose log-in has stopped waiting; done, failed, abandoned and the results change only
// under Private::mutex.
struct LoginReader::Request {
    QString user;
    bool access = false; ///< the companies and rights of `user` on `program`, not the password
    QString program;
    bool done = false;
    bool failed = false;
    bool abandoned = false; ///< its log-in stopped waiting: not read at all
    std::optional<StoredLogin> result;
    StoredAccess accessResult;
};

struct LoginReader::Private {
    const ServerDatabase &database;
    const int connections;
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable answered;
    std::deque<std::shared_ptr<Request>> queue;
    std::vector<std::thread> threads;
    bool stopping = false;

    // A zero or negative count still gets one thread.
    Private(const ServerDatabase &db, int n) : database(db), connections(qMax(1, n)) {}

    std::optional<StoredLogin> readOn(QSqlDatabase &db, const QString &user)
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        runStatement(q,
                     QStringLiteral("SELECT U.COD_USUA, U.TIP_USUA, U.EST_USUA, U.MEN_BLOQ, C.SAL_CLAV, C.HAS_CLAV, C.ITE_CLAV "
                                    "FROM GN_USUAR U JOIN GN_CLAVE C ON C.COD_USUA = U.COD_USUA WHERE UPPER(U.COD_USUA) = UPPER(?)"),
                     {user});
        // Because the join is inner, a user with no GN_CLAVE row reads as no user at all.
        if (!q.next())
            return std::nullopt;
        StoredLogin s;
        s.code = q.value(0).toString().trimmed();
        s.userType = q.value(1).toString().trimmed();
        s.state = q.value(2).toString().trimmed();
        s.blockedMessage = q.value(3).toString().trimmed();
        s.password.salt = q.value(4).toString().toLatin1();
        s.password.hash = q.value(5).toString().toLatin1();
        s.password.iterations = q.value(6).toInt();
        return s;
    }

    void serve()
    {
        QSqlDatabase db;
        const auto close = [&] {
            if (db.isValid())
                ServerDatabase::closeConnection(db);
        };
        for (;;) {
            std::shared_ptr<Request> request;
            {
                std::unique_lock lock(mutex);
                // Wakes for a request or for shutdown. Stopping wins even with requests still
                // queued, which the destructor has already marked abandoned.
                work.wait(lock, [&] { return stopping || !queue.empty(); });
                if (stopping)
                    break;
                request = std::move(queue.front());
                queue.pop_front();
                // An abandoned request is dropped without touching the database, and the loop
                // waits again.
                if (request->abandoned)
                    continue;
            }
            std::optional<StoredLogin> result;
            StoredAccess access;
            bool failed = false;
            // A connection kept from earlier reads may have been dropped by the database meanwhile:
            // one more try on a fresh one before the log-in is told.
            for (int attempt = 0; attempt < 2; ++attempt) {
                // Only a failure on a kept connection earns the second try. Attempt 0 on a kept
                // connection fails, so it is closed and attempt 1 opens a fresh one; a fresh
                // connection that fails logs the cause and stops.
                const bool kept = db.isValid();
                try {
                    if (!kept)
                        db = database.openConnection();
                    if (request->access)
                        access = readStoredAccess(db, request->user, request->program);
                    else
                        result = readOn(db, request->user);
                    failed = false;
                    break;
                } catch (const Exception &e) {
                    failed = true;
                    close();
                    if (!kept) {
                        qWarning("No fue posible leer los usuarios para un inicio de sesión: %s", qPrintable(e.message()));
                        break;
                    }
                }
            }
            // notify_all wakes every waiting log-in, and each one checks its own done flag.
            std::lock_guard lock(mutex);
            request->result = std::move(result);
            request->accessResult = std::move(access);
            request->failed = failed;
            request->done = true;
            answered.notify_all();
        }
        close();
    }
};

LoginReader::LoginReader(const ServerDatabase &database, int connections) : d(std::make_unique<Private>(database, connections)) {}

// `stopping` is set and `work` notified before the joins; without that, threads blocked in their
// wait would never return.
LoginReader::~LoginReader()
{
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
        for (const auto &request : d->queue)
            request->abandoned = true;
    }
    d->work.notify_all();
    for (std::thread &t : d->threads)
        t.join();
}

QString LoginReader::unavailableMessage()
{
    return QStringLiteral("El servidor de aplicaciones no puede comprobar la clave en este momento; intente más tarde.");
}

std::optional<StoredLogin> LoginReader::read(const QString &user, int waitMs)
{
    auto request = std::make_shared<Request>();
    request->user = user;
    wait(request, waitMs);
    return std::move(request->result);
}

StoredAccess LoginReader::readAccess(const QString &code, const QString &program, int waitMs)
{
    auto request = std::make_shared<Request>();
    request->user = code;
    request->access = true;
    request->program = program;
    wait(request, waitMs);
    return std::move(request->accessResult);
}

void LoginReader::wait(const std::shared_ptr<Request> &request, int waitMs)
{
    std::unique_lock lock(d->mutex);
    // With 256 requests already waiting, a new log-in fails at once, before any thread is started.
    if (d->stopping || d->queue.size() >= kMaxWaiting)
        throw Exception(unavailableMessage());
    // The threads (and their connections) start with the first log-ins.
    if (int(d->threads.size()) < d->connections)
        d->threads.emplace_back([this] { d->serve(); });
    d->queue.push_back(request);
    d->work.notify_one();
    // The wait lasts at least 1 ms. On a timeout the request is marked abandoned under the lock: a
    // thread that has not taken it yet skips it, and one already reading finishes and its answer
    // goes unread.
    if (!d->answered.wait_for(lock, std::chrono::milliseconds(qMax(1, waitMs)), [&] { return request->done; })) {
        request->abandoned = true;
        throw Exception(unavailableMessage());
    }
    if (request->failed)
        throw Exception(unavailableMessage());
}

} // namespace brisel::server
