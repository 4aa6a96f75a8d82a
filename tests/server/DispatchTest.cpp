// The server side of the TCP road: requests run against a server object, replies keep the exception's class.
#include "lib/Dispatch.h"
#include "platform/appserver/WireCodec.h"
#include "platform/core/Exceptions.h"

#include <gtest/gtest.h>

using namespace brisel;

namespace {

// Records what the dispatcher hands it and answers like a server would.
class FakeServer : public AppServer {
public:
    // An empty command text throws DatabaseError so the test can see that class survive the reply.
    Packet fetch(const QString &, const QString &commandText, const Params &) override
    {
        if (commandText.isEmpty())
            throw DatabaseError(QStringLiteral("sin texto"));
        return Packet{};
    }
    ApplyResult apply(const QString &, const QString &, const Delta &, int maxErrors) override
    {
        lastMaxErrors = maxErrors;
        return {};
    }
    qint64 execute(const QString &, const QString &, const Params &) override { return 5; }
    // Writes the out list and the error slot (indexes 1 and 2, so args needs three entries), with
    // a qint16 in the list so the reply's type can be checked.
    QVariant call(const QString &method, QVariantList &args) override
    {
        args[1] = QVariantList{QStringLiteral("PG"), QVariant::fromValue(qint16(4))};
        args[2] = QStringLiteral("");
        return method == QLatin1String("ProgramLogin") ? QVariant(2) : QVariant();
    }
    // Starts at 99 so that reading 0 after the apply request shows the dispatcher passed maxErrors
    // through.
    int lastMaxErrors = 99;
};

} // namespace

TEST(Dispatch, ReturnsArgumentsAndKeepsExceptionClasses)
{
    FakeServer srv;
    // Arguments as the program sends them: the input list, an empty out list and an empty error
    // string.
    QCborMap reply = server::dispatch(srv, QCborMap{{QStringLiteral("op"), QStringLiteral("call")}, {QStringLiteral("method"), QStringLiteral("ProgramLogin")},
                                                  {QStringLiteral("args"), wire::encodeValues({QVariantList{1}, QVariantList(), QString()})}});
    ASSERT_NO_THROW(wire::raiseIfFailed(reply));
    EXPECT_EQ(wire::decodeValue(reply.value(QStringLiteral("result"))).toInt(), 2);
    const QVariantList args = wire::decodeValues(reply.value(QStringLiteral("args")));
    ASSERT_EQ(args.size(), 3);
    // The qint16 set by the server is still Short after encoding and decoding.
    EXPECT_EQ(args.at(1).toList().at(1).metaType().id(), QMetaType::Short);

    // The fake server throws on the empty command; the reply carries the failure and raiseIfFailed
    // rethrows it as DatabaseError.
    reply = server::dispatch(srv, QCborMap{{QStringLiteral("op"), QStringLiteral("fetch")}, {QStringLiteral("command"), QString()}});
    EXPECT_THROW(wire::raiseIfFailed(reply), DatabaseError);
    reply = server::dispatch(srv, QCborMap{{QStringLiteral("op"), QStringLiteral("apply")}, {QStringLiteral("maxErrors"), 0}});
    EXPECT_EQ(srv.lastMaxErrors, 0);
    // An unknown op gives a failed reply that is raised as the base Exception.
    reply = server::dispatch(srv, QCborMap{{QStringLiteral("op"), QStringLiteral("nada")}});
    EXPECT_THROW(wire::raiseIfFailed(reply), Exception);
}
