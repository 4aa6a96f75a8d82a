// brisel-appserver: the stand-in application server over TCP.
#include "lib/Dialect.h"
#include "lib/EmbeddedServer.h"
#include "lib/ServerDatabase.h"
#include "lib/StartHints.h"
#include "lib/TcpServer.h"
#include "platform/core/CommandLineHelp.h"
#include "platform/core/ConsoleText.h"
#include "platform/core/Exceptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QSqlQuery>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

using namespace brisel;

namespace {

// The certificate is read before the database is opened: a server that could not listen does no set-up.
server::TransportSecurity transportSecurity(const QCommandLineParser &parser, const QCommandLineOption &cert, const QCommandLineOption &key,
                                            const QCommandLineOption &networks)
{
    server::TransportSecurity security;
    // Both options must come as a pair. Giving only one throws, and main turns that into exit code
    // 2 before any database is opened.
    if (parser.isSet(cert) != parser.isSet(key))
        throw Exception(QStringLiteral("--tls-cert y --tls-key van juntos: el certificado y su clave privada."));
    // The certificate is loaded only when both paths are given, because the check above ensures
    // that --tls-key is set whenever --tls-cert is. Without them, security.tls keeps its default
    // value.
    if (parser.isSet(cert))
        security.tls = server::TransportSecurity::loadCertificate(parser.value(cert), parser.value(key));
    // An explicit --plain-networks takes precedence over the environment. Without the option, the
    // trusted plain networks come from transport::plainNetworksFromEnvironment, whatever
    // certificate was loaded.
    security.plainNetworks = parser.isSet(networks) ? transport::parseNetworks(parser.value(networks)) : transport::plainNetworksFromEnvironment();
    return security;
}

// A stop asked by SIGTERM or SIGINT reaches the event loop through a socket pair: the handler only
// writes a byte (all a handler may safely do). A second signal stops the process at once.
int g_stopPipe[2] = {-1, -1};

// Runs in signal context. The byte only wakes the notifier in main: its value is never read, so
// any signal number serves.
void onStopSignal(int signal)
{
    const char byte = char(signal);
    // The write's result is ignored because nothing in a handler could act on a failed write. The
    // reset below still lets the next signal end the process.
    [[maybe_unused]] const ssize_t written = ::write(g_stopPipe[1], &byte, 1);
    // Restoring SIG_DFL for both signals means a second SIGTERM or SIGINT ends the process
    // immediately instead of queuing another clean stop.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
}

// Each client holds two connections of the cluster: a cluster that cannot give every client of
// --max-connections its two refuses log-ins once it is full, which the server says at start.
void warnIfFewConnections(const server::ServerDatabase &db)
{
    // Worked example: with --max-connections 50, needed = 2 * 50 + 10 = 110 cluster connections.
    constexpr int kOwnConnections = 10; // the server's own: log-in reader, watchdog, start-up
    // The inner block destroys the QSqlQuery before closeConnection, so no query still refers to
    // the connection when it is closed.
    QSqlDatabase c = db.openConnection();
    {
        QSqlQuery q(c);
        // If the statement fails or returns no row, nothing is printed. This check only warns and
        // never stops start-up.
        if (q.exec(QStringLiteral("SHOW max_connections")) && q.next()) {
            const int cluster = q.value(0).toInt();
            const int clients = db.options().limits.maxConnections;
            const int needed = 2 * clients + kOwnConnections;
            // The cluster > 0 test skips the warning when the value did not convert, since toInt
            // then gives 0.
            if (cluster > 0 && cluster < needed) {
                // The suggested --max-connections is (cluster - 10) / 2: with 100 cluster
                // connections, (100 - 10) / 2 = 45. std::max keeps it at 1 or more for clusters of
                // 11 or fewer, e.g. (11 - 10) / 2 = 0 becomes 1.
                std::fprintf(stderr,
                             "Atención: el clúster de PostgreSQL admite %d conexiones y este servidor puede necesitar %d (dos por cada uno "
                             "de sus %d clientes y unas pocas propias): suba max_connections del clúster a %d o más, o arranque el "
                             "servidor con --max-connections %d.\n",
                             cluster, needed, clients, needed, std::max(1, (cluster - kOwnConnections) / 2));
            }
        }
    }
    server::ServerDatabase::closeConnection(c);
}

void reportSeed(bool filled)
{
    // filled is the result of seed: true when demonstration rows were loaded into an empty
    // database.
    std::printf("%s\n", filled ? "Datos de demostración cargados en la base vacía."
                               : "La base ya tiene datos: --seed no añade ninguno (las filas borradas siguen borradas).");
    // The flush keeps this line in order with later output when stdout is a pipe and so fully
    // buffered.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    // The application object must exist before the parser runs and before the QSocketNotifier and
    // event loop are used below.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brisel-appserver"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Servidor de aplicaciones de prueba de Brisel: atiende por TCP a los clientes de la suite.\n"
        "La clave del usuario de demostración que crea --seed se toma de BRISEL_DEMO_PASSWORD (\"demo\" si no está); "
        "un usuario de demostración que ya existe queda como está.\n"
        "PostgreSQL: las sentencias de los clientes corren con el rol brisel_cliente. Si el clúster le pide clave "
        "(pg_hba.conf), désela en BRISEL_PG_CLIENT_PASSWORD: el servidor se la asigna al rol al arrancar, prueba a "
        "entrar con él y no arranca si no puede."));
    const QCommandLineOption port(QStringList{QStringLiteral("p"), QStringLiteral("port")}, QStringLiteral("Puerto TCP (7411)."), QStringLiteral("puerto"), QStringLiteral("7411"));
    const QCommandLineOption listen(QStringList{QStringLiteral("l"), QStringLiteral("listen")},
                                    QStringLiteral("Dirección en la que escucha (127.0.0.1; otra expone el servidor a la red)."), QStringLiteral("dirección"),
                                    QStringLiteral("127.0.0.1"));
    const QCommandLineOption database(QStringList{QStringLiteral("d"), QStringLiteral("database")},
                                      QStringLiteral("Archivo SQLite, \":memory:\" o \"postgres:<cadena de conexión>\" (brisel.db)."), QStringLiteral("base"),
                                      QStringLiteral("brisel.db"));
    const QCommandLineOption createSchema(QStringLiteral("create-schema"), QStringLiteral("Crea las tablas que falten."));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Crea las tablas que falten y, en una base vacía, carga una vez los datos de demostración "
                                                                               "(empresas, países, el usuario DEMO y sus empleados); en una base ya cargada no añade nada."));
    const QCommandLineOption statementTimeout(QStringLiteral("statement-timeout"),
                                              QStringLiteral("Tiempo máximo de una sentencia de un cliente, en segundos (60)."), QStringLiteral("segundos"));
    // The help text takes its default from ServerLimits, so it follows that default instead of
    // repeating a number.
    const QCommandLineOption maxConnections(QStringLiteral("max-connections"), QStringLiteral("Conexiones de clientes simultáneas (%1).").arg(server::ServerLimits().maxConnections),
                                            QStringLiteral("número"));
    const QCommandLineOption setup(QStringLiteral("setup"),
                                   QStringLiteral("PostgreSQL, una vez por base de datos y como superusuario: aísla a los clientes entre sí "
                                                  "(sin ver, cancelar ni terminar sesiones ajenas, sin bloqueos consultivos, objetos grandes, "
                                                  "tablas temporales ni vistas de estadísticas), fija al rol de clientes un límite de "
                                                  "archivos temporales y de espera de bloqueos, y termina. Se puede repetir."));
    const QCommandLineOption owner(QStringLiteral("owner"), QStringLiteral("Con --setup: el rol dueño con el que se ejecutará el servidor."),
                                   QStringLiteral("rol"));
    const QCommandLineOption tlsCert(QStringLiteral("tls-cert"),
                                     QStringLiteral("Certificado del servidor (PEM, seguido de su cadena): las conexiones se cifran con TLS. "
                                                    "Obligatorio para escuchar fuera de este equipo."),
                                     QStringLiteral("archivo"));
    const QCommandLineOption tlsKey(QStringLiteral("tls-key"), QStringLiteral("Clave privada del certificado (PEM sin contraseña)."), QStringLiteral("archivo"));
    const QCommandLineOption plainNetworks(QStringLiteral("plain-networks"),
                                           QStringLiteral("Sin certificado: redes de confianza que se atienden sin cifrar (\"192.168.1.0/24,...\"; "
                                                          "BRISEL_APPSERVER_PLAIN_NETWORKS). Quien esté en ellas lee claves y datos."),
                                           QStringLiteral("redes"));
    // the help in Spanish too: the parser's own is English
    cli::process(parser, {port, listen, database, createSchema, seed, statementTimeout, maxConnections, setup, owner, tlsCert, tlsKey, plainNetworks});

    bool ok = false;
    // toUInt rejects text that is not a number. Port 0 and ports above 65535 are refused too.
    // Usage errors exit with 2, run failures with 1.
    const uint portNumber = parser.value(port).toUInt(&ok);
    if (!ok || portNumber == 0 || portNumber > 65535) {
        std::fprintf(stderr, "Puerto no válido: %s\n", qPrintable(parser.value(port)));
        return 2;
    }
    QHostAddress address;
    // setAddress accepts only a literal IPv4 or IPv6 address. A host name is refused here rather
    // than looked up.
    if (!address.setAddress(parser.value(listen))) {
        std::fprintf(stderr, "Dirección no válida: %s\n", qPrintable(parser.value(listen)));
        return 2;
    }

    server::TransportSecurity security;
    try {
        security = transportSecurity(parser, tlsCert, tlsKey, plainNetworks);
    } catch (const Exception &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 2;
    }
    // The listen refusal is checked before the database opens. It is skipped for --setup, which
    // returns before listening.
    if (const QString refusal = security.listenRefusal(address); !refusal.isEmpty() && !parser.isSet(setup)) {
        std::fprintf(stderr, "brisel-appserver no arranca: %s\n", qPrintable(refusal));
        return 2;
    }

    server::ServerDatabase::Options options;
    // Options that are not given keep the defaults from Options. Worked example:
    // --statement-timeout 30 stores 30 * 1000 = 30000 ms, while --max-connections is stored as
    // given.
    for (const auto &[option, target] : {std::pair{&statementTimeout, &options.limits.statementTimeoutMs}, std::pair{&maxConnections, &options.limits.maxConnections}}) {
        if (!parser.isSet(*option))
            continue;
        const int value = parser.value(*option).toInt(&ok);
        if (!ok || value <= 0) {
            // Each of these two options has a single name, so constFirst is the long name shown
            // after "--".
            std::fprintf(stderr, "Valor no válido para --%s: %s\n", qPrintable(option->names().constFirst()), qPrintable(parser.value(*option)));
            return 2;
        }
        *target = option == &statementTimeout ? value * 1000 : value;
    }

    std::shared_ptr<server::ServerDatabase> db;
    try {
        db = server::ServerDatabase::open(parser.value(database), options);
        if (parser.isSet(setup)) {
            // A dialect without a client role cannot be set up. The message names PostgreSQL as
            // the only database --setup serves.
            if (!db->dialect().clientRole) {
                std::fprintf(stderr, "--setup se usa solo con PostgreSQL.\n");
                return 2;
            }
            // Isolation is set up before any schema or seed. This path ends with return 0 and
            // never listens.
            db->setupClientIsolation(parser.value(owner));
            if (parser.isSet(createSchema) || parser.isSet(seed))
                db->createSchema();
            if (parser.isSet(seed))
                reportSeed(db->seed(QStringLiteral("DEMO"), {}, server::ServerDatabase::SeedRows::WithEmployees));
            if (parser.isSet(owner)) {
                std::printf("Base de datos preparada para el rol dueño %s: el servidor arranca con él (su contraseña en ~/.pgpass "
                            "del usuario que lo ejecuta).\n", qPrintable(parser.value(owner)));
            } else {
                std::printf("Base de datos preparada para un servidor que corre con el rol de esta conexión (superusuario). Para "
                            "correrlo con un rol dueño sin superusuario, repita como superusuario con --setup --owner <rol>: sin eso "
                            "ese rol no puede arrancar.\n");
            }
            return 0;
        }
        // With --create-schema or --seed, createSchema runs. Otherwise the session store, client
        // access and statistics are prepared on the existing schema.
        if (parser.isSet(createSchema) || parser.isSet(seed)) {
            db->createSchema();
        } else {
            db->prepareSessionStore();
            db->ensureClientAccess();
            db->refreshStatistics();
        }
        if (parser.isSet(seed))
            reportSeed(db->seed(QStringLiteral("DEMO"), {}, server::ServerDatabase::SeedRows::WithEmployees));
        // The client log-in check runs on every start, after any seeding. If it throws, the catch
        // below ends start-up with exit code 1.
        db->checkClientLogin();
        if (db->dialect().clientRole)
            warnIfFewConnections(*db);
    } catch (const Exception &e) {
        brisel::printError(e.message());
        // startFailureHint gives an extra line only for messages it recognises. An empty hint
        // prints nothing.
        if (const QString hint = server::startFailureHint(e.message()); !hint.isEmpty())
            brisel::printError(hint);
        return 1;
    }
    // Sessions left open by a server that stopped without closing them (killed, or its machine down)
    // hold nothing any more: their numbers are issued again at once. A failure here only leaves them
    // to their lease.
    try {
        // This call has its own try, so a failure prints a message and start-up goes on.
        if (const int released = db->releaseAbandonedSessions(); released > 0)
            std::printf("Sesiones abandonadas cerradas: %d\n", released);
    } catch (const Exception &e) {
        std::fprintf(stderr, "No fue posible cerrar las sesiones abandonadas: %s\n", qPrintable(e.message()));
    }
    // The server is registered before listening, so the first connection can already ask for its
    // server class. It is unregistered only after tcp.close.
    server::registerEmbeddedServer(db);

    // The limits come from db->options(), so values given on the command line reach the listener
    // as well as the database.
    server::TcpServer tcp(db->options().limits);
    tcp.setTransportSecurity(security);
    // Besides a busy address or port, listen also fails when plain TCP would be offered beyond
    // what the transport security allows.
    if (!tcp.listen(address, quint16(portNumber))) {
        std::fprintf(stderr, "No fue posible escuchar en %s:%u: %s\n", qPrintable(address.toString()), portNumber, qPrintable(tcp.errorString()));
        return 1;
    }
    // Reaching this line without a certificate on a non-loopback address means plain connections
    // were allowed for trusted networks. The warning makes that visible at start.
    if (!address.isLoopback() && !security.encrypted())
        std::fprintf(stderr, "Atención: el servidor escucha sin cifrar en %s para las redes de confianza.\n", qPrintable(address.toString()));
    // A routine stop is clean: no new connection or call is taken, each call running ends (within
    // the statement limit, or rolls back), and every session closes its row and gives up its numbers,
    // as the connections end with the listener.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_stopPipe) == 0) {
        // The notifier watches the read end and is owned by app. The byte is never read, so the
        // end stays readable.
        auto *notifier = new QSocketNotifier(g_stopPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
            // Disabling the notifier matters because the unread byte would otherwise activate it
            // again on every pass of the event loop.
            notifier->setEnabled(false);
            std::printf("brisel-appserver: deteniendo (se terminan las llamadas en curso y se cierran las sesiones)\n");
            std::fflush(stdout);
            QCoreApplication::quit();
        });
        // Handlers are installed only when the socket pair exists. Otherwise SIGTERM and SIGINT
        // keep their default action and end the process at once.
        std::signal(SIGTERM, onStopSignal);
        std::signal(SIGINT, onStopSignal);
    }
    std::printf("brisel-appserver escuchando en %s:%u%s\n", qPrintable(address.toString()), unsigned(tcp.port()), security.encrypted() ? " con TLS" : "");
    std::fflush(stdout);
    // exec returns after QCoreApplication::quit, called from the notifier.
    const int rc = app.exec();
    // tcp.close comes before unregisterEmbeddedServer, so the registration is still in place while
    // the connections end their calls and close their sessions.
    tcp.close();
    server::unregisterEmbeddedServer();
    std::printf("brisel-appserver detenido\n");
    std::fflush(stdout);
    // The exit code is the one exec returned.
    return rc;
}
