#pragma once
// A fresh stand-in server database per test (ServerTest) that also answers over TCP on a free loopback
// port, registered as the embedded server as the server program registers it. A suite that needs
// other limits or TLS says so in startListener().
#include "ServerFixture.h"

#include "lib/TcpServer.h"

#include <QString>
#include <memory>

namespace brisel::test {

class ListeningServerTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        if (IsSkipped())
            return;
        server::registerEmbeddedServer(db);
        listener = startListener();
        ASSERT_TRUE(listener->isListening()) << listener->errorString().toStdString();
    }
    void TearDown() override
    {
        listener.reset();
        server::unregisterEmbeddedServer();
        ServerTest::TearDown();
    }
    /// The suite's listener; by default the server's default limits, without TLS.
    virtual std::unique_ptr<server::TcpServerThread> startListener() { return std::make_unique<server::TcpServerThread>(); }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(listener->port()); }

    std::unique_ptr<server::TcpServerThread> listener;
};

} // namespace brisel::test
