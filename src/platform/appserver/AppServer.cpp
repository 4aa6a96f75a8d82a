/*
 * Implements the shared parts of the server interface and a process-wide registry of server
 * classes. Registration, lookup by class or program id and connect all go through one
 * function-local Registry guarded by its mutex. connect sends any named computer to TcpAppServer
 * and otherwise builds the server with the registered in-process factory.
 */
#include "platform/appserver/AppServer.h"

#include "platform/appserver/TcpAppServer.h"
#include "platform/core/Exceptions.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace brisel {

int Packet::indexOf(const QString &fieldName) const
{
    // Returns the first field whose name matches, ignoring case.
    for (int i = 0; i < fields.size(); ++i) {
        if (fields.at(i).name.compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

Packet AppServer::fetchRows(const QString &provider, const QString &commandText, const Params &params, const RowSink &sink)
{
    Packet packet = fetch(provider, commandText, params);
    if (!sink)
        return packet;
    // The rows are moved out so that the returned packet carries none; each row is moved to the
    // sink and its slot reset to an empty list, so rows already handed over are not held twice.
    QList<QVariantList> rows = std::move(packet.rows);
    packet.rows = {};
    for (QVariantList &row : rows) {
        sink(std::move(row));
        row = QVariantList();
    }
    return packet;
}

namespace {

struct ServerClass {
    QString progId;
    AppServerRegistry::Factory factory;
};

struct Registry {
    QMutex mutex;
    QHash<QUuid, ServerClass> classes;
};

Registry &registry()
{
    static Registry r;
    return r;
}

} // namespace

void AppServerRegistry::registerServer(const QUuid &classId, const QString &progId, Factory factory)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    // insert replaces an earlier registration under the same class id.
    r.classes.insert(classId, ServerClass{progId, std::move(factory)});
}

void AppServerRegistry::unregisterServer(const QUuid &classId)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    r.classes.remove(classId);
}

QUuid AppServerRegistry::classIdFromProgId(const QString &progId)
{
    const QString wanted = progId.trimmed();
    if (wanted.isEmpty())
        return {};
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    // This is a linear scan in hash order, so when two classes share a program id, either one may
    // be returned.
    for (auto it = r.classes.cbegin(); it != r.classes.cend(); ++it) {
        if (it->progId.compare(wanted, Qt::CaseInsensitive) == 0)
            return it.key();
    }
    return {};
}

QString AppServerRegistry::progIdFromClassId(const QUuid &classId)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    const auto it = r.classes.constFind(classId);
    return it == r.classes.cend() ? QString() : it->progId;
}

static bool isInProcess(const QString &computerName)
{
    const QString name = computerName.trimmed();
    // For example, " (Embedded) " is trimmed and then matches, so it stays in-process.
    return name.isEmpty() || name.compare(QLatin1String("(embedded)"), Qt::CaseInsensitive) == 0;
}

AppServerPtr AppServerRegistry::connect(const QString &computerName, const QUuid &classId)
{
    if (!isInProcess(computerName))
        return std::make_shared<TcpAppServer>(computerName.trimmed(), classId);

    Factory factory;
    {
        Registry &r = registry();
        QMutexLocker lock(&r.mutex);
        const auto it = r.classes.constFind(classId);
        if (it != r.classes.cend())
            factory = it->factory;
    }
    if (!factory)
        throw Exception(QStringLiteral("Clase no registrada: %1").arg(classId.toString(QUuid::WithBraces).toUpper()));
    AppServerPtr server = factory();
    if (!server)
        throw Exception(QStringLiteral("No fue posible crear el servidor de aplicaciones %1.").arg(classId.toString(QUuid::WithBraces).toUpper()));
    return server;
}

AppServerRegistry::Factory AppServerRegistry::factory(const QUuid &classId)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    const auto it = r.classes.constFind(classId);
    return it == r.classes.cend() ? Factory() : it->factory;
}

} // namespace brisel
