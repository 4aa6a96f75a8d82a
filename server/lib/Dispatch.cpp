/*
 * Turns one decoded request map into a reply. dispatch() routes on "op" (fetch, apply, execute or
 * call) to the AppServer and returns the result under "ok": true, or turns any thrown exception
 * into an "ok": false map. dispatchFrame() frames that map within maxSize. For a fetch,
 * dispatchFrame() instead frames the packet directly and uses guarded() so that a failure still
 * yields the same error map. failureReply() builds the generic-class error map that both paths
 * share.
 */
#include "lib/Dispatch.h"

#include "platform/appserver/WireCodec.h"
#include "platform/core/Exceptions.h"

#include <limits>

namespace brisel::server {

namespace {

QString key(const char *k) { return QString::fromLatin1(k); }

} // namespace

namespace {

// Runs `work`; an empty map when it succeeded, else the failed reply dispatch() gives for what it threw.
template <class Work>
QCborMap guarded(Work work)
{
    try {
        work();
        return {};
    } catch (const Exception &e) {
        // This has the same shape as dispatch()'s Exception branch, so a failed fetch reads to the
        // client like any other failed operation.
        return QCborMap{{key("ok"), false}, {key("error"), QString::fromLatin1(e.className())}, {key("message"), e.message()}};
    } catch (const std::bad_alloc &) {
        return failureReply(QStringLiteral("El servidor de aplicaciones no tiene memoria para esta solicitud."));
    } catch (const std::exception &e) {
        return failureReply(QString::fromLocal8Bit(e.what()));
    }
}

} // namespace

QCborMap failureReply(const QString &message)
{
    return QCborMap{{key("ok"), false}, {key("error"), key("Exception")}, {key("message"), message}};
}

QByteArray dispatchFrame(AppServer &server, const QCborMap &request, qint64 maxSize)
{
    // A fetch reply is written straight from its packet: a large result is not built twice as a tree.
    if (request.value(key("op")).toString() == QLatin1String("fetch")) {
        QByteArray out;
        const QCborMap failed = guarded([&] {
            const Packet packet = server.fetch(request.value(key("provider")).toString(), request.value(key("command")).toString(),
                                               wire::decodeParams(request.value(key("params"))));
            out = wire::packetReplyFrame(packet, maxSize);
        });
        if (failed.isEmpty())
            return out;
        // If fetching or packetReplyFrame() throws, this path frames the error map under the same
        // maxSize.
        return wire::frame(failed, maxSize);
    }
    try {
        return wire::frame(dispatch(server, request), maxSize);
    } catch (const Exception &e) {
        return wire::frame(failureReply(e.message()), maxSize);
    }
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
            // A missing or non-integer value gives -1. An integer is clamped to [-1, INT_MAX]: for
            // example -5 becomes -1 and 2^40 becomes 2147483647.
            const int maxErrors = max.isInteger() ? int(qBound(qint64(-1), max.toInteger(), qint64(std::numeric_limits<int>::max()))) : -1;
            reply.insert(key("result"), wire::encodeApplyResult(server.apply(provider, command, wire::decodeDelta(request.value(key("delta"))), maxErrors)));
        } else if (op == QLatin1String("execute")) {
            reply.insert(key("result"), server.execute(provider, command, wire::decodeParams(request.value(key("params")))));
        } else if (op == QLatin1String("call")) {
            // args is passed by reference so call() may change it. The reply sends the arguments
            // back after the call.
            QVariantList args = wire::decodeValues(request.value(key("args")));
            const QVariant result = server.call(request.value(key("method")).toString(), args);
            reply.insert(key("result"), wire::encodeValue(result));
            reply.insert(key("args"), wire::encodeValues(args));
        } else {
            // A missing "op" arrives as an empty string and also ends up here.
            throw Exception(QStringLiteral("Operación desconocida del servidor de aplicaciones: %1").arg(op));
        }
        // "ok" is set only after the operation returned. A throw replaces the whole reply, so no
        // partial result survives.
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
