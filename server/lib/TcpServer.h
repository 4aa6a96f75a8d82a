#pragma once
// The TCP listener of brisel-appserver: each connection asks for a server class (registered with
// AppServerRegistry in this process), gets its own server object - its own session and engine
// connections - and a thread of its own, so that a slow statement of one client never holds another's
// call. Every connection is held to the ServerLimits: frame size before and after log-in, idle and
// partial-frame time, unsent replies; connections beyond the cap, or beyond the share of their source
// address among those without a session, are refused with a message that names the limit. With a
// certificate every connection speaks TLS (ServerTls.h); a TLS handshake counts as the silence before a
// log-in, so the same timers close one that never ends.
#include "lib/ServerLimits.h"
#include "lib/ServerTls.h"

#include <QHostAddress>
#include <QObject>
#include <QSemaphore>
#include <QSet>
#include <QThread>
#include <atomic>
#include <memory>

class QTcpServer;

namespace brisel::server {

class PreLoginSlots;
class SourceTurns;

class TcpServer : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(TcpServer)
public:
    explicit TcpServer(const ServerLimits &limits = ServerLimits(), QObject *parent = nullptr);
    ~TcpServer() override;
    /// TLS or plain for the connections accepted from now on (plain, loopback only, by default).
    void setTransportSecurity(const TransportSecurity &security);
    /// Starts listening; false with errorString() when the address or port cannot be taken, or when
    /// plain TCP would be offered to the network.
    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const;
    QString errorString() const;
    /// Open client connections.
    int connectionCount() const;
    /// Stops taking connections and ends every open one once its running call is over (a statement
    /// ends within its time limit): each server object closes its session and gives up its numbers.
    void close();

private:
    class Listener;
    void accept(qintptr descriptor);
    void refuse(qintptr descriptor, const QString &message);

    ServerLimits m_limits;
    TransportSecurity m_security;
    QString m_refusal;
    std::unique_ptr<Listener> m_listener;
    std::shared_ptr<std::atomic<int>> m_active;
    std::shared_ptr<PreLoginSlots> m_preLogin; ///< open connections without a session, by source
    std::shared_ptr<SourceTurns> m_loginTurns; ///< log-ins and ends of sessions at once, by source
    QSet<QThread *> m_threads;
    int m_tlsRefusals = 0; ///< refused connections still in their TLS handshake
};

/// A TcpServer running in a thread of its own (tests and in-process use).
class TcpServerThread : public QThread {
    Q_OBJECT
public:
    /// Starts the thread and waits until the listener is up (port 0: any free port).
    explicit TcpServerThread(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0,
                             const ServerLimits &limits = ServerLimits(), const TransportSecurity &security = TransportSecurity());
    ~TcpServerThread() override;
    bool isListening() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    QString errorString() const { return m_error; }
    /// Open client connections: one whose peer has seen it close may still count for a moment, while
    /// its thread ends.
    int connectionCount() const;

protected:
    void run() override;

private:
    std::atomic<const TcpServer *> m_server{nullptr};
    QHostAddress m_address;
    quint16 m_wanted;
    ServerLimits m_limits;
    TransportSecurity m_security;
    quint16 m_port = 0;
    QString m_error;
    QSemaphore m_ready;
};

} // namespace brisel::server
