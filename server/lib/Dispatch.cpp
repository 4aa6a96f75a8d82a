#include "lib/Dispatch.h"

#include "platform/appserver/WireCodec.h"
#include "platform/core/Exceptions.h"

#include <limits>

namespace brisel::server {

namespace {

QString key(const char *k) { return QString::fromLatin1(k); }

} // namespace

QCborMap failureReply(const QString &message)
{
    return QCborMap{{key("ok"), false}, {key("error"), key("Exception")}, {key("message"), message}};
}

QCborMap dispatch(AppServer &server, const QCborMap &request)
{
    QCborMap reply;
    try {
        const QString op = request.value(key("op")).toString();
        const QString provider = request.value(key("provider")).toString();
        const QString command = request.value(key("command")).toString();
        if (op == QLatin1String("fetch")) {
            reply.insert(key("result"), wire::encodePacket(server.fetch(provider, command, wire::decodeParams(request.value(key("params"))))));
        } else if (op == QLatin1String("apply")) {
            const QCborValue max = request.value(key("maxErrors"));
            const int maxErrors = max.isInteger() ? int(qBound(qint64(-1), max.toInteger(), qint64(std::numeric_limits<int>::max()))) : -1;
            reply.insert(key("result"), wire::encodeApplyResult(server.apply(provider, command, wire::decodeDelta(request.value(key("delta"))), maxErrors)));
        } else if (op == QLatin1String("execute")) {
            reply.insert(key("result"), server.execute(provider, command, wire::decodeParams(request.value(key("params")))));
        } else if (op == QLatin1String("call")) {
            QVariantList args = wire::decodeValues(request.value(key("args")));
            const QVariant result = server.call(request.value(key("method")).toString(), args);
            reply.insert(key("result"), wire::encodeValue(result));
            reply.insert(key("args"), wire::encodeValues(args));
        } else {
            throw Exception(QStringLiteral("Operación desconocida del servidor de aplicaciones: %1").arg(op));
        }
        reply.insert(key("ok"), true);
    } catch (const Exception &e) {
        reply = QCborMap{{key("ok"), false}, {key("error"), QString::fromLatin1(e.className())}, {key("message"), e.message()}};
    } catch (const std::bad_alloc &) {
        reply = failureReply(QStringLiteral("El servidor de aplicaciones no tiene memoria para esta solicitud."));
    } catch (const std::exception &e) {
        reply = failureReply(QString::fromLocal8Bit(e.what()));
    }
    return reply;
}

} // namespace brisel::server
