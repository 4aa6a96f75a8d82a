#pragma once
// The TCP listener of brisel-appserver: each connection asks for a server class (registered with
// AppServerRegistry in this process), gets its own server object - its own session - and sends
// length-prefixed CBOR requests to it.
#include <QHostAddress>
#include <QObject>
#include <QSemaphore>
#include <QTcpServer>
#include <QThread>

namespace brisel::server {

class TcpServer : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(TcpServer)
public:
    explicit TcpServer(QObject *parent = nullptr);
    ~TcpServer() override;
    /// Starts listening; false with errorString() when the address or port cannot be taken.
    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const;
    QString errorString() const;
    /// Open client connections.
    int connectionCount() const;

private:
    void acceptConnections();
    QTcpServer m_server;
};

/// A TcpServer running in a thread of its own (tests and in-process use). The server objects it makes
/// live and die in that thread.
class TcpServerThread : public QThread {
    Q_OBJECT
public:
    /// Starts the thread and waits until the listener is up (port 0: any free port).
    explicit TcpServerThread(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    ~TcpServerThread() override;
    bool isListening() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    QString errorString() const { return m_error; }

protected:
    void run() override;

private:
    QHostAddress m_address;
    quint16 m_wanted;
    quint16 m_port = 0;
    QString m_error;
    QSemaphore m_ready;
};

} // namespace brisel::server
