// The server object: its connections, the routing of late-bound methods and the providers by name.
#include "lib/EmbeddedServer_p.h"
#include "lib/Consecutivos.h"
#include "platform/core/Clock.h"
#include "platform/core/Exceptions.h"

namespace brisel::server {

EmbeddedServer::EmbeddedServer(std::shared_ptr<ServerDatabase> database)
    : d(std::make_unique<Private>())
{
    d->database = std::move(database);
    d->engine = d->database->engine();
    d->dialect = &d->database->dialect();
}

void EmbeddedServer::Private::openConnections()
{
    // Opened by the first log-in, not by the connection: a peer that never logs in holds no database
    // session (on PostgreSQL each is a server process of the cluster's limited number).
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
}

EmbeddedServer::~EmbeddedServer()
{
    d->endSession();
    d->tables.clear();
    d->client.reset();
    if (d->sessions.isValid())
        ServerDatabase::closeConnection(d->sessions);
    ServerDatabase::closeConnection(d->internal);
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
QSqlDatabase &EmbeddedServer::connection() { return d->internal; }
void EmbeddedServer::setPeerAddress(const QString &address) { d->peerAddress = address; }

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

    d->requireSession();
    renewNumberReservations(*this);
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

void registerEmbeddedServer(std::shared_ptr<ServerDatabase> database)
{
    const AppServerRegistry::Factory factory = [database]() -> AppServerPtr { return std::make_shared<EmbeddedServer>(database); };
    AppServerRegistry::registerServer(kServerClassId, QString::fromLatin1(kServerProgId), factory);
    AppServerRegistry::registerServer(kServerClassIdNet, QString::fromLatin1(kServerProgIdNet), factory);
}

void unregisterEmbeddedServer()
{
    AppServerRegistry::unregisterServer(kServerClassId);
    AppServerRegistry::unregisterServer(kServerClassIdNet);
}

} // namespace brisel::server
