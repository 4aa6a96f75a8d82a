// brisel-appserver: the stand-in application server over TCP.
#include "lib/Dialect.h"
#include "lib/EmbeddedServer.h"
#include "lib/TcpServer.h"
#include "platform/core/Exceptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <cstdio>

using namespace brisel;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brisel-appserver"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Servidor de aplicaciones de prueba de Brisel: atiende por TCP a los clientes de la suite.\n"
        "La clave del usuario de demostración que crea --seed se toma de BRISEL_DEMO_PASSWORD (\"demo\" si no está)."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption port(QStringList{QStringLiteral("p"), QStringLiteral("port")}, QStringLiteral("Puerto TCP (7411)."), QStringLiteral("puerto"), QStringLiteral("7411"));
    const QCommandLineOption listen(QStringList{QStringLiteral("l"), QStringLiteral("listen")},
                                    QStringLiteral("Dirección en la que escucha (127.0.0.1; otra expone el servidor a la red)."), QStringLiteral("dirección"),
                                    QStringLiteral("127.0.0.1"));
    const QCommandLineOption database(QStringList{QStringLiteral("d"), QStringLiteral("database")},
                                      QStringLiteral("Archivo SQLite, \":memory:\" o \"postgres:<cadena de conexión>\" (brisel.db)."), QStringLiteral("base"),
                                      QStringLiteral("brisel.db"));
    const QCommandLineOption createSchema(QStringLiteral("create-schema"), QStringLiteral("Crea las tablas que falten."));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Carga los datos de demostración (empresas y el usuario DEMO)."));
    const QCommandLineOption statementTimeout(QStringLiteral("statement-timeout"),
                                              QStringLiteral("Tiempo máximo de una sentencia de un cliente, en segundos (60)."), QStringLiteral("segundos"));
    const QCommandLineOption maxConnections(QStringLiteral("max-connections"), QStringLiteral("Conexiones de clientes simultáneas (128)."),
                                            QStringLiteral("número"));
    const QCommandLineOption setup(QStringLiteral("setup"),
                                   QStringLiteral("PostgreSQL, una vez por base de datos y como superusuario: aísla a los clientes entre sí "
                                                  "(sin ver, cancelar ni terminar sesiones ajenas, sin bloqueos consultivos, objetos grandes, "
                                                  "tablas temporales ni vistas de estadísticas), fija al rol de clientes un límite de "
                                                  "archivos temporales y de espera de bloqueos, y termina. Se puede repetir."));
    const QCommandLineOption owner(QStringLiteral("owner"), QStringLiteral("Con --setup: el rol dueño con el que se ejecutará el servidor."),
                                   QStringLiteral("rol"));
    parser.addOptions({port, listen, database, createSchema, seed, statementTimeout, maxConnections, setup, owner});
    parser.process(app);

    bool ok = false;
    const uint portNumber = parser.value(port).toUInt(&ok);
    if (!ok || portNumber == 0 || portNumber > 65535) {
        std::fprintf(stderr, "Puerto no válido: %s\n", qPrintable(parser.value(port)));
        return 2;
    }
    QHostAddress address;
    if (!address.setAddress(parser.value(listen))) {
        std::fprintf(stderr, "Dirección no válida: %s\n", qPrintable(parser.value(listen)));
        return 2;
    }

    server::ServerDatabase::Options options;
    for (const auto &[option, target] : {std::pair{&statementTimeout, &options.limits.statementTimeoutMs}, std::pair{&maxConnections, &options.limits.maxConnections}}) {
        if (!parser.isSet(*option))
            continue;
        const int value = parser.value(*option).toInt(&ok);
        if (!ok || value <= 0) {
            std::fprintf(stderr, "Valor no válido para --%s: %s\n", qPrintable(option->names().constFirst()), qPrintable(parser.value(*option)));
            return 2;
        }
        *target = option == &statementTimeout ? value * 1000 : value;
    }

    std::shared_ptr<server::ServerDatabase> db;
    try {
        db = server::ServerDatabase::open(parser.value(database), options);
        if (parser.isSet(setup)) {
            if (!db->dialect().clientRole) {
                std::fprintf(stderr, "--setup se usa solo con PostgreSQL.\n");
                return 2;
            }
            db->setupClientIsolation(parser.value(owner));
            if (parser.isSet(createSchema) || parser.isSet(seed))
                db->createSchema();
            if (parser.isSet(seed))
                db->seed();
            std::printf("Base de datos preparada.\n");
            return 0;
        }
        if (parser.isSet(createSchema) || parser.isSet(seed)) {
            db->createSchema();
        } else {
            db->prepareSessionStore();
            db->ensureClientAccess();
        }
        if (parser.isSet(seed))
            db->seed();
    } catch (const Exception &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    server::registerEmbeddedServer(db);

    server::TcpServer tcp(db->options().limits);
    if (!tcp.listen(address, quint16(portNumber))) {
        std::fprintf(stderr, "No fue posible escuchar en %s:%u: %s\n", qPrintable(address.toString()), portNumber, qPrintable(tcp.errorString()));
        return 1;
    }
    if (!address.isLoopback())
        std::fprintf(stderr, "Atención: el servidor escucha en %s, fuera de este equipo.\n", qPrintable(address.toString()));
    std::printf("brisel-appserver escuchando en %s:%u\n", qPrintable(address.toString()), unsigned(tcp.port()));
    std::fflush(stdout);
    const int rc = app.exec();
    server::unregisterEmbeddedServer();
    return rc;
}
