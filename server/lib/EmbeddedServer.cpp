// The server object: its connections, the routing of late-bound methods and the providers by name.
#include "lib/EmbeddedServer_p.h"
#include "lib/Consecutivos.h"
#include "platform/core/Clock.h"
#include "platform/core/Exceptions.h"

#include <QCoreApplication>

#include <QDeadlineTimer>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace brisel::server {

namespace {

// The server objects alive, with the thread each is used from (the one that made it). Never destroyed:
// an object kept in a static may go after every other static.
struct LiveServers {
    std::mutex mutex;
    std::map<EmbeddedServer *, std::thread::id> all;
};

LiveServers &liveServers()
{
    static auto *live = new LiveServers;
    return *live;
}

} // namespace

EmbeddedServer::EmbeddedServer(std::shared_ptr<ServerDatabase> database)
    : d(std::make_unique<Private>())
{
    d->database = std::move(database);
    d->engine = d->database->engine();
    d->dialect = &d->database->dialect();
    LiveServers &live = liveServers();
    std::lock_guard lock(live.mutex);
    live.all.emplace(this, std::this_thread::get_id());
}

void EmbeddedServer::Private::openConnections()
{
    // Opened by the first log-in whose password is right, not by the connection: a peer that never logs
    // in holds no database session (on PostgreSQL each is a server process of the cluster's limited number).
    if (client)
        return;
    if (!internal.isValid()) {
        internal = database->openConnection();
        if (!dialect->serverWorkLimits.isEmpty())
            execOn(internal, dialect->serverWorkLimits.arg(qMax(0, limits().serverStatementTimeoutMs)).arg(qMax(0, limits().serverLockTimeoutMs)));
    }
    if (dialect->sessionStoreApart && !sessions.isValid())
        sessions = database->openSessionConnection();
    client = ClientConnection::open(*database);
    connectionsDeferred = false;
}

void EmbeddedServer::Private::closeConnections() noexcept
{
    connectionsDeferred = false;
    if (internal.isValid())
        forgetNumberingStatements(internal);
    forgetCatalog();
    client.reset();
    if (sessions.isValid())
        ServerDatabase::closeConnection(sessions);
    if (internal.isValid())
        ServerDatabase::closeConnection(internal);
}

void EmbeddedServer::Private::ensureConnections()
{
    if (!client && !session)
        return; // nothing opened yet: the log-in opens them
    const auto lost = [&](const QSqlDatabase &db) { return db.isValid() && dialect->connectionLost(db); };
    if (client && !lost(internal) && !lost(sessions) && !lost(client->db()))
        return;
    // The user can only wait; the reason is the administrator's.
    const auto openOrUnreachable = [&](const char *failure) {
        try {
            openConnections();
        } catch (const DatabaseError &e) {
            closeConnections();
            std::fprintf(stderr, "brisel-appserver: %s: %s\n", failure, qPrintable(e.message()));
            throw DatabaseError(engineFailureMessage(EngineFailure::Unreachable));
        }
    };
    if (connectionsDeferred && session && !lost(sessions)) {
        // the session's first call: the log-in opened only the session store, and its row is open
        openOrUnreachable("no se pudo abrir la conexión con la base de datos");
        applySessionSettings();
        return;
    }
    // All of them together: a restart drops every connection, and a half-replaced set would keep
    // prepared statements of one backend in the bookkeeping of another.
    closeConnections();
    openOrUnreachable("no se pudo abrir de nuevo la conexión con la base de datos");
    if (!session)
        return;
    // The session lives on where its row still says it is open (a restart keeps the rows; a server
    // that started meanwhile may have closed it as no one's).
    bool open = false;
    {
        QSqlQuery q = runSessions(QStringLiteral("SELECT 1 FROM GN_SESIO WHERE ID_SESI = ? AND FEC_FINA IS NULL"), {session->id});
        open = q.next();
    }
    if (!open) {
        session.reset();
        sessionNumbered = false;
        return;
    }
    database->holdSession(internal, session->id);
    applySessionSettings();
}

void EmbeddedServer::Private::beginCall(EmbeddedServer &self)
{
    requireSession();
    ensureConnections();
    if (!session)
        throw Exception(QStringLiteral("La sesión terminó mientras la base de datos no estaba disponible: inicie sesión de nuevo."));
    if (client) {
        // The answer must reach the client while it still waits: the call keeps a margin for the
        // rollback and the trip back (a tenth of the wait, at least a second, never all of it).
        QDeadlineTimer deadline(QDeadlineTimer::Forever);
        if (replyWaitMs > 0)
            deadline = QDeadlineTimer(qMax(replyWaitMs / 2, replyWaitMs - qMax(1000, replyWaitMs / 10)));
        client->setCallDeadline(deadline, clientPresent);
    }
    renewNumberReservations(self);
}

EmbeddedServer::~EmbeddedServer()
{
    {
        LiveServers &live = liveServers();
        std::lock_guard lock(live.mutex);
        live.all.erase(this);
    }
    shutDown();
}

void EmbeddedServer::shutDown() noexcept
{
    d->endSession();
    d->closeConnections();
}

bool EmbeddedServer::hasSession() const { return d->session.has_value(); }

const ServerSession &EmbeddedServer::session() const
{
    d->requireSession();
    return *d->session;
}

QString EmbeddedServer::protocol() const { return d->protocol; }
QString EmbeddedServer::computer() const { return d->computer; }
Engine EmbeddedServer::engine() const { return d->engine; }
const std::shared_ptr<ServerDatabase> &EmbeddedServer::database() const { return d->database; }
QSqlDatabase &EmbeddedServer::connection()
{
    // a session whose log-in opened only the session store gets the rest now
    if (d->connectionsDeferred && d->session) {
        try {
            d->ensureConnections();
        } catch (const Exception &) {
        }
    }
    return d->internal;
}
void EmbeddedServer::setPeerAddress(const QString &address) { d->peerAddress = address; }

void EmbeddedServer::setClientWait(int replyWaitMs, std::function<bool()> present)
{
    d->replyWaitMs = qMax(0, replyWaitMs);
    d->clientPresent = std::move(present);
}

const ProviderDef &EmbeddedServer::Private::provider(const QString &name) const
{
    const ProviderDef *p = findProvider(name.trimmed());
    if (!p) {
        throw DatabaseError(QStringLiteral("El proveedor \"%1\" no existe en el servidor de aplicaciones.").arg(name));
    }
    return *p;
}

QVariant EmbeddedServer::call(const QString &method, QVariantList &args)
{
    const QString m = method.trimmed();
    if (sameName(m, "Set_Appserver")) {
        requireArgs(args, 2, m);
        d->protocol = args.at(0).toString();
        d->computer = args.at(1).toString();
        if (d->session) {
            d->session->protocol = d->protocol;
            d->session->computer = d->computer;
        }
        return QVariant();
    }
    if (sameName(m, "ProgramLogin"))
        return d->programLogin(args);

    d->beginCall(*this);
    if (sameName(m, "BuscarFechaServidor"))
        return QVariant(brisel::now());
    if (sameName(m, "EjecutarSQL"))
        return d->ejecutarSql(args);
    if (sameName(m, "Generic"))
        return d->generic(*this, args);
    if (sameName(m, "DiviPol"))
        return d->diviPol(args);
    if (sameName(m, "AsignaEmpresa"))
        return d->asignaEmpresa(args);
    if (sameName(m, "ActualizarSalidas"))
        return d->actualizarSalidas(args);
    throw Exception(QStringLiteral("El servidor de aplicaciones no tiene el método %1.").arg(m));
}

namespace {

// The end of a program that embeds the server: what it left registered, logged in or in a static is
// closed while the engine's driver and its threads can still be closed. Later, during the destruction
// of statics, nothing is left that needs them.
void endEmbeddedServers()
{
    unregisterEmbeddedServer();
    {
        // Only the objects of this thread: another thread's (a network server's) are its own to end.
        LiveServers &live = liveServers();
        std::lock_guard lock(live.mutex);
        for (const auto &[server, thread] : live.all)
            if (thread == std::this_thread::get_id())
                server->shutDown();
    }
    ServerDatabase::shutDownAll();
}

void endEmbeddedServersAtExit()
{
    endEmbeddedServers();
}

void endEmbeddedServersWithApplication()
{
    endEmbeddedServers();
}

void arrangeEnd()
{
    // At exit, for a program without an application object; registered after the registry and the
    // database's first connection, so it runs before their statics are destroyed.
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(endEmbeddedServersAtExit); });
    // With the application object, before it takes the event loop's threads and the plug-ins down.
    if (QCoreApplication::instance()) {
        qRemovePostRoutine(endEmbeddedServersWithApplication);
        qAddPostRoutine(endEmbeddedServersWithApplication);
    }
}

} // namespace

void registerEmbeddedServer(std::shared_ptr<ServerDatabase> database)
{
    const AppServerRegistry::Factory factory = [database]() -> AppServerPtr { return std::make_shared<EmbeddedServer>(database); };
    AppServerRegistry::registerServer(kServerClassId, QString::fromLatin1(kServerProgId), factory);
    AppServerRegistry::registerServer(kServerClassIdNet, QString::fromLatin1(kServerProgIdNet), factory);
    arrangeEnd();
}

void unregisterEmbeddedServer()
{
    AppServerRegistry::unregisterServer(kServerClassId);
    AppServerRegistry::unregisterServer(kServerClassIdNet);
}

} // namespace brisel::server
