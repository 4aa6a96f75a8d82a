// Frames from a hostile peer, as the listener reads them: the frame reader under the server's caps, then
// the dispatcher over a server object that only echoes. Nothing may crash, loop or outgrow the caps.
#include "lib/Dispatch.h"
#include "platform/appserver/WireCodec.h"
#include "platform/core/Exceptions.h"

#include <cstddef>
#include <cstdint>

namespace {

class EchoServer : public brisel::AppServer {
public:
    brisel::Packet fetch(const QString &provider, const QString &commandText, const brisel::Params &params) override
    {
        brisel::Packet p;
        brisel::FieldMeta f;
        f.name = provider;
        p.fields.append(f);
        QVariantList row{commandText};
        for (const brisel::Param &param : params)
            row.append(param.value);
        p.rows.append(row.mid(0, 1));
        return p;
    }
    brisel::ApplyResult apply(const QString &, const QString &, const brisel::Delta &delta, int) override
    {
        brisel::ApplyResult r;
        for (int i = 0; i < delta.changes.size() && i < 8; ++i)
            r.errors.append(brisel::ApplyError{i, delta.changes.at(i).original.isEmpty() ? QString() : delta.changes.at(i).original.first().toString(), 2});
        return r;
    }
    qint64 execute(const QString &, const QString &commandText, const brisel::Params &) override { return commandText.size(); }
    QVariant call(const QString &method, QVariantList &args) override
    {
        if (method == QLatin1String("Falla"))
            throw brisel::DatabaseError(QStringLiteral("falla"));
        return QVariant(int(args.size()));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static EchoServer server;
    // The caps a client meets before log-in.
    constexpr qint64 kFrame = 64 * 1024;
    constexpr qint64 kItems = 100000;
    QByteArray buffer(reinterpret_cast<const char *>(data), qsizetype(size));
    for (int frames = 0; frames < 64; ++frames) {
        QCborMap request;
        try {
            if (!brisel::wire::takeFrame(buffer, request, kFrame, kItems))
                break;
        } catch (const brisel::Exception &) {
            break;
        }
        const QCborMap reply = brisel::server::dispatch(server, request);
        if (!reply.contains(QStringLiteral("ok")))
            __builtin_trap();
        try {
            const QByteArray out = brisel::wire::frame(reply);
            QByteArray copy = out;
            QCborMap back;
            // What the server writes, its own reader must take back whole.
            if (!brisel::wire::takeFrame(copy, back) || !copy.isEmpty())
                __builtin_trap();
        } catch (const brisel::Exception &) {
        }
    }
    return 0;
}
