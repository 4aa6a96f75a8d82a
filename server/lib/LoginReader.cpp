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

struct Request {
    QString user;
    bool done = false;
    bool failed = false;
    bool abandoned = false; ///< its log-in stopped waiting: not read at all
    std::optional<StoredLogin> result;
};

} // namespace

struct LoginReader::Private {
    const ServerDatabase &database;
    const int connections;
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable answered;
    std::deque<std::shared_ptr<Request>> queue;
    std::vector<std::thread> threads;
    bool stopping = false;

    Private(const ServerDatabase &db, int n) : database(db), connections(qMax(1, n)) {}

    std::optional<StoredLogin> readOn(QSqlDatabase &db, const QString &user)
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        runStatement(q,
                     QStringLiteral("SELECT U.COD_USUA, U.TIP_USUA, U.EST_USUA, U.MEN_BLOQ, C.SAL_CLAV, C.HAS_CLAV, C.ITE_CLAV "
                                    "FROM GN_USUAR U JOIN GN_CLAVE C ON C.COD_USUA = U.COD_USUA WHERE UPPER(U.COD_USUA) = UPPER(?)"),
                     {user});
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
                work.wait(lock, [&] { return stopping || !queue.empty(); });
                if (stopping)
                    break;
                request = std::move(queue.front());
                queue.pop_front();
                if (request->abandoned)
                    continue;
            }
            std::optional<StoredLogin> result;
            bool failed = false;
            // A connection kept from earlier reads may have been dropped by the database meanwhile:
            // one more try on a fresh one before the log-in is told.
            for (int attempt = 0; attempt < 2; ++attempt) {
                const bool kept = db.isValid();
                try {
                    if (!kept)
                        db = database.openConnection();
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
            std::lock_guard lock(mutex);
            request->result = std::move(result);
            request->failed = failed;
            request->done = true;
            answered.notify_all();
        }
        close();
    }
};

LoginReader::LoginReader(const ServerDatabase &database, int connections) : d(std::make_unique<Private>(database, connections)) {}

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
    std::unique_lock lock(d->mutex);
    if (d->stopping || d->queue.size() >= kMaxWaiting)
        throw Exception(unavailableMessage());
    // The threads (and their connections) start with the first log-ins.
    if (int(d->threads.size()) < d->connections)
        d->threads.emplace_back([this] { d->serve(); });
    d->queue.push_back(request);
    d->work.notify_one();
    if (!d->answered.wait_for(lock, std::chrono::milliseconds(qMax(1, waitMs)), [&] { return request->done; })) {
        request->abandoned = true;
        throw Exception(unavailableMessage());
    }
    if (request->failed)
        throw Exception(unavailableMessage());
    return std::move(request->result);
}

} // namespace brisel::server
