#include "lib/TcpServer.h"

#include "lib/ConnectionShares.h"
#include "lib/Dispatch.h"
#include "lib/EmbeddedServer.h"
#include "platform/appserver/WireCodec.h"
#include "platform/core/Exceptions.h"

#include <QCborMap>
#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QTcpServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace brisel::server {

namespace {

QString key(const char *k) { return QString::fromLatin1(k); }

// Whether the peer of a connection busy with a call has not closed or reset it: asked of the socket
// itself, as the connection's thread reads no events while the call runs. A program that gave up on
// its answer closes its connection.
bool peerStillThere(int fd)
{
    if (fd < 0)
        return false;
    char byte = 0;
    const ssize_t got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got > 0)
        return true;
    if (got == 0)
        return false; // closed by the peer, nothing unread
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

/// One client on its own thread: its socket, its pending bytes and its server object.
class Connection : public QObject {
public:
    Connection(qintptr descriptor, const ServerLimits &limits, const TransportSecurity &security, PreLoginSlot &&slot, QString source,
               std::shared_ptr<SourceTurns> turns)
        : m_limits(limits), m_security(security), m_slot(std::move(slot)), m_source(std::move(source)), m_turns(std::move(turns))
    {
        m_socket = new QSslSocket(this);
        // Qt buffers no more than this ahead of what we take; the rest waits in the kernel.
        m_socket->setReadBufferSize(64 * 1024);
        if (!m_socket->setSocketDescriptor(descriptor)) {
            m_done = true;
            return;
        }
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QObject::connect(m_socket, &QTcpSocket::readyRead, this, [this] {
            if (transportReady())
                serve();
        });
        const auto written = [this] {
            account();
            // the client takes its replies: its time to take the rest starts again
            if (m_stall.isActive())
                m_stall.start();
            if (m_paused && unsent() <= m_limits.unsentReplyBytes) {
                m_paused = false;
                serve();
            }
        };
        QObject::connect(m_socket, &QTcpSocket::bytesWritten, this, written);
        QObject::connect(m_socket, &QSslSocket::encryptedBytesWritten, this, written);
        QObject::connect(m_socket, &QTcpSocket::disconnected, this, [this] { finish(); });
        m_idle.setSingleShot(true);
        QObject::connect(&m_idle, &QTimer::timeout, this, [this] { finish(); });
        m_partial.setSingleShot(true);
        QObject::connect(&m_partial, &QTimer::timeout, this, [this] {
            refuse(QStringLiteral("La solicitud no llegó completa en %1 s; se cerró la conexión.").arg(m_limits.partialFrameTimeoutMs / 1000.0));
        });
        if (m_limits.idleTimeoutMs > 0)
            m_idle.start(m_limits.idleTimeoutMs);
        m_login.setSingleShot(true);
        QObject::connect(&m_login, &QTimer::timeout, this, [this] {
            refuse(QStringLiteral("No se inició sesión en %1 s; se cerró la conexión.").arg(m_limits.loginTimeoutMs / 1000.0));
        });
        if (m_limits.loginTimeoutMs > 0)
            m_login.start(m_limits.loginTimeoutMs);
        m_firstFrame.setSingleShot(true);
        QObject::connect(&m_firstFrame, &QTimer::timeout, this, [this] {
            refuse(QStringLiteral("No llegó ninguna solicitud en %1 s; se cerró la conexión.").arg(m_limits.firstFrameTimeoutMs / 1000.0));
        });
        if (m_limits.firstFrameTimeoutMs > 0)
            m_firstFrame.start(m_limits.firstFrameTimeoutMs);
        m_stall.setSingleShot(true);
        if (m_limits.unsentStallTimeoutMs > 0)
            m_stall.setInterval(m_limits.unsentStallTimeoutMs);
        // A client that takes nothing of its replies loses them: the memory goes back with the connection.
        QObject::connect(&m_stall, &QTimer::timeout, this, [this] {
            if (unsent() > 0)
                finish();
        });
    }
    ~Connection() override
    {
        // The server object and its engine connections belong to this thread.
        dropServer();
        unsentTotal() -= m_accounted;
        if (m_userUnsent)
            *m_userUnsent -= m_accounted;
        releaseRequest();
    }

    bool done() const { return m_done; }

    // At a stop, after the call that was running: its answer (a fetch's last frame too) is handed to
    // the network before the connection closes, or the client would be told the connection was lost
    // of a call that was done. A client that does not read gets a bounded wait, not the stop's.
    void deliverBeforeClosing()
    {
        if (m_finished || m_socket->state() != QAbstractSocket::ConnectedState)
            return;
        m_socket->flush();
        QDeadlineTimer deadline(m_limits.partialFrameTimeoutMs > 0 ? m_limits.partialFrameTimeoutMs : 30000);
        while (unsent() > 0 && m_socket->state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
            if (!m_socket->waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
                break;
        }
        // The last bytes go with an orderly close, not a reset.
        if (m_socket->state() == QAbstractSocket::ConnectedState)
            m_socket->disconnectFromHost();
    }

private:
    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        m_done = true;
        m_idle.stop();
        m_partial.stop();
        m_firstFrame.stop();
        m_stall.stop();
        // A fetch that is streaming runs on the server object further up this thread's stack (the peer
        // left while a part was being written): the fetch lets it go when it has unwound.
        if (!m_streaming)
            dropServer();
        m_socket->abort();
        QThread::currentThread()->quit();
    }

    // Tells the client why and closes. Whatever the client still sends is read and dropped for a
    // moment, so that closing does not reset the connection before the client has read the message.
    void refuse(const QString &message)
    {
        if (m_done)
            return;
        m_done = true;
        m_partial.stop();
        m_idle.stop();
        m_login.stop();
        m_firstFrame.stop();
        // Closing: it no longer keeps a connection without a session from being served.
        m_slot.release();
        m_buffer.clear();
        try {
            m_socket->write(wire::frame(failureReply(message)));
        } catch (const Exception &) {
        }
        const auto shutIfSent = [this] {
            // Inside TLS the socket may still hold the message after the counts say it is gone: the
            // connection ends at the timer below, with the message delivered.
            if (!m_socket->isEncrypted() && unsent() == 0 && m_socket->state() == QAbstractSocket::ConnectedState)
                ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
        };
        QObject::connect(m_socket, &QTcpSocket::bytesWritten, this, shutIfSent);
        QObject::connect(m_socket, &QSslSocket::encryptedBytesWritten, this, shutIfSent);
        QObject::disconnect(m_socket, &QTcpSocket::readyRead, this, nullptr);
        QObject::connect(m_socket, &QTcpSocket::readyRead, this, [this] { m_socket->skip(m_socket->bytesAvailable()); });
        m_socket->flush();
        shutIfSent();
        QTimer::singleShot(1000, this, [this] { finish(); });
    }

    // The first bytes decide the road: a TLS server starts the handshake on a TLS hello and tells a
    // plain client, in plain, why it is refused; a plain server serves loopback and the trusted
    // networks only. Until the handshake ends the client is as silent as one that sends nothing.
    bool transportReady()
    {
        if (m_transportChosen)
            return true;
        if (!m_security.encrypted()) {
            if (!transport::plainAllowed(m_socket->peerAddress(), m_security.plainNetworks)) {
                refuse(QStringLiteral("El servidor de aplicaciones no atiende sin cifrar a %1: esa dirección está fuera de las redes de confianza.")
                           .arg(m_socket->peerAddress().toString()));
                return false;
            }
            m_transportChosen = true;
            return true;
        }
        char first = 0;
        if (m_socket->peek(&first, 1) != 1)
            return false;
        if (first != transport::kTlsHandshakeRecord) {
            // The hint fits the road the connection came by: over loopback the program chose plain TCP itself;
            // from elsewhere it did so because a trusted network let it.
            refuse(m_socket->peerAddress().isLoopback()
                       ? QStringLiteral("El servidor de aplicaciones solo atiende conexiones cifradas (TLS): el programa debe conectarse con TLS "
                                        "(BRISEL_APPSERVER_TLS=1 en el equipo del servidor).")
                       : QStringLiteral("El servidor de aplicaciones solo atiende conexiones cifradas (TLS): quite %1 de las redes de confianza "
                                        "del programa (BRISEL_APPSERVER_PLAIN_NETWORKS) o póngale BRISEL_APPSERVER_TLS=1.")
                             .arg(m_socket->peerAddress().toString()));
            return false;
        }
        m_transportChosen = true;
        m_socket->setSslConfiguration(m_security.tls);
        m_socket->startServerEncryption();
        return false;
    }

    SourceTurns::Turn takeTurn() { return m_turns ? m_turns->take(m_source, m_limits.loginTurnWaitMs) : SourceTurns::Turn(); }

    // Lets the server object go: a session it holds ends there, in its address's turn.
    void dropServer()
    {
        if (!m_appServer)
            return;
        const SourceTurns::Turn turn = loggedIn() ? takeTurn() : SourceTurns::Turn();
        m_appServer.reset();
    }

    bool loggedIn() const
    {
        if (!m_appServer)
            return false;
        if (const auto *embedded = dynamic_cast<const EmbeddedServer *>(m_appServer.get()))
            return embedded->hasSession();
        return true;
    }

    // Bytes not yet taken by the kernel: inside TLS most of a reply waits already encrypted, which
    // bytesToWrite() alone does not count.
    qint64 unsent() const { return m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite(); }

    // Replies waiting for their clients, all connections together: what clients that do not read
    // can make the process hold.
    static std::atomic<qint64> &unsentTotal()
    {
        static std::atomic<qint64> total{0};
        return total;
    }
    static QString unsentBudgetMessage()
    {
        return QStringLiteral("El servidor de aplicaciones tiene demasiadas respuestas sin entregar a sus clientes; intente más tarde.");
    }
    // Each user's share of those budgets, counted across the user's connections.
    static UserBytes &unsentByUser()
    {
        static UserBytes counters;
        return counters;
    }
    static UserBytes &requestsByUser()
    {
        static UserBytes counters;
        return counters;
    }
    QString userUnsentMessage() const
    {
        return QStringLiteral("El usuario %1 tiene ya %2 MB de respuestas sin recibir, el máximo por usuario del servidor de aplicaciones; "
                              "no se envió esta respuesta.")
            .arg(m_user)
            .arg(m_limits.unsentReplyBytesPerUser / (1024 * 1024));
    }
    // Whether a reply of `bytes` would take the server's budget, or its user's share, past its cap;
    // the message for its client when it would.
    QString overBudget(qint64 bytes) const
    {
        if (m_limits.unsentReplyBytesTotal > 0 && unsentTotal().load() + bytes > m_limits.unsentReplyBytesTotal)
            return unsentBudgetMessage();
        if (m_userUnsent && m_limits.unsentReplyBytesPerUser > 0 && m_userUnsent->load() + bytes > m_limits.unsentReplyBytesPerUser)
            return userUnsentMessage();
        return QString();
    }
    void account()
    {
        const qint64 now = unsent();
        unsentTotal() += now - m_accounted;
        if (m_userUnsent)
            *m_userUnsent += now - m_accounted;
        m_accounted = now;
        if (now == 0)
            m_stall.stop();
        else if (!m_stall.isActive() && m_limits.unsentStallTimeoutMs > 0)
            m_stall.start();
    }
    // The user a connection's bytes count for: its session's, none before the log-in (a client without
    // a session sends and gets only small frames).
    void followUser()
    {
        QString user;
        if (loggedIn()) {
            if (const auto *embedded = dynamic_cast<const EmbeddedServer *>(m_appServer.get()))
                user = embedded->session().user.toUpper();
        }
        if (user == m_user)
            return;
        if (m_userUnsent)
            *m_userUnsent -= m_accounted;
        m_user = user;
        m_userUnsent = user.isEmpty() ? nullptr : unsentByUser().of(user);
        m_userRequests = user.isEmpty() ? nullptr : requestsByUser().of(user);
        if (m_userUnsent)
            *m_userUnsent += m_accounted;
    }
    void releaseRequest()
    {
        if (m_requestCounter)
            *m_requestCounter -= m_requestHeld;
        m_requestCounter.reset();
        m_requestHeld = 0;
    }
    // Queues a reply, unless it would take the replies waiting in the whole server, or those of its
    // user, past their budget: then its client gets a message in its place and the memory goes back
    // at once.
    void send(const QByteArray &frame)
    {
        constexpr qint64 kSmall = 64 * 1024;
        const QString over = frame.size() > kSmall ? overBudget(frame.size()) : QString();
        if (!over.isEmpty()) {
            m_socket->write(wire::frame(failureReply(over)));
        } else {
            m_socket->write(frame);
        }
        account();
    }

    // A fetch answers in parts as its rows are read: the client decodes one part while the server reads
    // the next rows, instead of waiting for the whole reply. The last frame is the reply itself (fields
    // and the last rows) or the failure that voids the parts sent.
    void streamFetch(EmbeddedServer &server, const QCborMap &request)
    {
        // A part is cut at so many rows, or sooner at so many bytes of long texts: what waits for the
        // next part is small however wide the rows.
        constexpr qsizetype kPartRows = 4096;
        constexpr qint64 kPartBytes = 4 * 1024 * 1024;
        wire::RowsPartWriter part;
        const auto gone = [] { return Exception(QStringLiteral("El cliente cerró la conexión; se canceló la consulta.")); };
        const auto sendPart = [&] {
            const QByteArrayView frame = part.sealPart();
            if (m_limits.unsentReplyBytesTotal > 0 && unsentTotal().load() + frame.size() > m_limits.unsentReplyBytesTotal)
                throw Exception(unsentBudgetMessage());
            // Past its user's share a part waits for this client to take what it has; a client that
            // does not, or whose user's other connections hold the share, loses this reply.
            const auto userOver = [&] {
                return m_userUnsent && m_limits.unsentReplyBytesPerUser > 0 && m_userUnsent->load() + frame.size() > m_limits.unsentReplyBytesPerUser;
            };
            while (userOver() && unsent() > 0) {
                if (m_finished)
                    throw gone();
                if (!m_socket->waitForBytesWritten(m_limits.partialFrameTimeoutMs > 0 ? m_limits.partialFrameTimeoutMs : 30000))
                    throw Exception(userUnsentMessage());
                account();
            }
            if (userOver())
                throw Exception(userUnsentMessage());
            m_socket->write(frame.data(), frame.size());
            part.restart();
            m_socket->flush();
            // A client that does not take its parts holds the read here, not more memory.
            while (unsent() > m_limits.unsentReplyBytes) {
                if (m_finished)
                    throw gone();
                if (!m_socket->waitForBytesWritten(m_limits.partialFrameTimeoutMs > 0 ? m_limits.partialFrameTimeoutMs : 30000))
                    throw Exception(QStringLiteral("El cliente no recibe la respuesta; se canceló la consulta."));
            }
            account();
        };
        // Each row is written into the part as it is read; a full part leaves at once.
        const std::function<void()> rowWritten = [&] {
            if (m_finished)
                throw gone();
            if (part.rowCount() >= kPartRows || part.size() >= kPartBytes)
                sendPart();
        };
        QByteArray reply;
        m_streaming = true;
        const auto unwound = qScopeGuard([this] {
            m_streaming = false;
            if (m_finished)
                dropServer();
        });
        try {
            Packet packet = server.streamRows(request.value(key("provider")).toString(), request.value(key("command")).toString(),
                                              wire::decodeParams(request.value(key("params"))), part, rowWritten);
            reply = part.replyFrame(packet, wire::kMaxFrameSize);
        } catch (const Exception &e) {
            reply = wire::frame(QCborMap{{key("ok"), false}, {key("error"), QString::fromLatin1(e.className())}, {key("message"), e.message()}});
        } catch (const std::bad_alloc &) {
            reply = wire::frame(failureReply(QStringLiteral("El servidor de aplicaciones no tiene memoria para esta solicitud.")));
        } catch (const std::exception &e) {
            reply = wire::frame(failureReply(QString::fromLocal8Bit(e.what())));
        }
        if (!m_finished)
            send(reply);
    }

    // A connection without a session counts against the cap of such connections and has a short time
    // to log in; a session ended (a failed log-in, a program's exit) puts it back there.
    void followSession()
    {
        releaseRequest();
        if (m_done)
            return;
        followUser();
        const bool in = loggedIn();
        if (in && m_slot.held()) {
            m_slot.release();
            m_login.stop();
        } else if (!in && !m_slot.held()) {
            m_slot.retake();
            if (m_limits.loginTimeoutMs > 0)
                m_login.start(m_limits.loginTimeoutMs);
        }
    }

    void serve()
    {
        while (!m_done) {
            // A stop takes no further call: the one that ran has been answered.
            if (QThread::currentThread()->isInterruptionRequested())
                return;
            // A client that does not read its replies gets no more of them.
            if (unsent() > m_limits.unsentReplyBytes) {
                m_paused = true;
                return;
            }
            if (m_discard > 0) {
                // a request past its user's share: read past, never kept, then answered
                const qint64 skipped = m_socket->skip(m_discard);
                if (skipped > 0)
                    m_discard -= skipped;
                if (m_discard > 0) {
                    if (!m_partial.isActive() && m_limits.partialFrameTimeoutMs > 0)
                        m_partial.start(m_limits.partialFrameTimeoutMs);
                    return;
                }
                m_partial.stop();
                send(wire::frame(failureReply(m_discardMessage)));
                continue;
            }
            if (m_buffer.size() < 4)
                m_buffer.append(m_socket->read(4 - m_buffer.size()));
            const qint64 size = wire::announcedFrameSize(m_buffer);
            if (size >= 0) {
                const qint64 cap = loggedIn() ? m_limits.frameAfterLogin : m_limits.frameBeforeLogin;
                if (size == 0 || size > cap) {
                    refuse(QStringLiteral("La solicitud de %1 bytes supera el máximo de %2 bytes que admite el servidor de aplicaciones%3.")
                               .arg(size)
                               .arg(cap)
                               .arg(loggedIn() ? QString() : QStringLiteral(" antes de iniciar sesión")));
                    return;
                }
                if (!takeRequestShare(size)) {
                    m_buffer.clear();
                    continue;
                }
                if (m_buffer.size() < 4 + size)
                    m_buffer.append(m_socket->read(4 + size - m_buffer.size()));
            }
            if (size < 0 || m_buffer.size() < 4 + size) {
                if (m_buffer.isEmpty())
                    m_partial.stop();
                else if (!m_partial.isActive() && m_limits.partialFrameTimeoutMs > 0)
                    m_partial.start(m_limits.partialFrameTimeoutMs);
                return;
            }
            m_partial.stop();
            m_firstFrame.stop();
            if (m_limits.idleTimeoutMs > 0)
                m_idle.start(m_limits.idleTimeoutMs);
            QCborMap request;
            try {
                wire::takeFrame(m_buffer, request, size, m_limits.itemsPerRequest);
            } catch (const Exception &e) {
                // Out of step or hostile: nothing more can be read from this peer.
                refuse(e.message());
                return;
            }
            if (m_appServer && request.value(key("op")).toString() == QLatin1String("fetch")) {
                if (auto *embedded = dynamic_cast<EmbeddedServer *>(m_appServer.get())) {
                    streamFetch(*embedded, request);
                    followSession();
                    continue;
                }
            }
            if (m_appServer && request.value(key("op")).toString() != QLatin1String("hello")) {
                // a log-in, right or wrong, waits for its address's turn
                const SourceTurns::Turn turn = loggedIn() ? SourceTurns::Turn() : takeTurn();
                send(dispatchFrame(*m_appServer, request, wire::kMaxFrameSize));
                followSession();
                continue;
            }
            const QCborMap reply = handle(request);
            try {
                m_socket->write(wire::frame(reply));
            } catch (const Exception &e) {
                m_socket->write(wire::frame(failureReply(e.message())));
            }
            account();
            followSession();
        }
    }

    // A request of `size` bytes counts in its user's share of requests being read from its length
    // prefix on, until it is answered. Past the share it is read past and answered with a message.
    bool takeRequestShare(qint64 size)
    {
        constexpr qint64 kSmall = 64 * 1024;
        if (m_requestHeld > 0 || !m_userRequests || size <= kSmall || m_limits.requestBytesPerUser <= 0)
            return true;
        const qint64 now = (*m_userRequests += size);
        if (now > m_limits.requestBytesPerUser) {
            *m_userRequests -= size;
            m_discard = size;
            m_discardMessage = QStringLiteral("El usuario %1 envía ya %2 MB de solicitudes a la vez, el máximo por usuario del servidor de "
                                              "aplicaciones; no se atendió esta solicitud. Intente de nuevo.")
                                   .arg(m_user)
                                   .arg(m_limits.requestBytesPerUser / (1024 * 1024));
            return false;
        }
        m_requestCounter = m_userRequests;
        m_requestHeld = size;
        return true;
    }

    QCborMap handle(const QCborMap &request)
    {
        const QString op = request.value(key("op")).toString();
        if (op == QLatin1String("hello")) {
            const QUuid classId = request.value(key("classId")).toUuid();
            const AppServerRegistry::Factory factory = AppServerRegistry::factory(classId);
            if (!factory)
                return failureReply(QStringLiteral("Clase no registrada en el servidor de aplicaciones: %1").arg(classId.toString(QUuid::WithBraces).toUpper()));
            try {
                dropServer();
                m_appServer = factory();
                if (auto *embedded = dynamic_cast<EmbeddedServer *>(m_appServer.get())) {
                    embedded->setPeerAddress(m_socket->peerAddress().toString());
                    // The program says how long it waits for each answer; a change ends before that.
                    const qint64 said = request.value(key("replyWaitMs")).toInteger();
                    const int wait = said > 0 ? int(qBound(qint64(1000), said, qint64(24) * 3600 * 1000)) : m_limits.clientReplyWaitMs;
                    const int fd = int(m_socket->socketDescriptor());
                    embedded->setClientWait(wait, [fd] { return peerStillThere(fd); });
                }
            } catch (const Exception &e) {
                return failureReply(e.message());
            } catch (const std::exception &) {
                return failureReply(QStringLiteral("El servidor de aplicaciones no pudo atender la conexión."));
            }
            // The client learns the request limit here, so that it can refuse a request the server
            // would drop (with the connection) before sending a byte of it.
            return QCborMap{{key("ok"), true}, {key("maxRequest"), m_limits.frameAfterLogin}};
        }
        if (!m_appServer)
            return failureReply(QStringLiteral("La conexión no ha pedido una clase de servidor."));
        return dispatch(*m_appServer, request);
    }

    ServerLimits m_limits;
    TransportSecurity m_security;
    QSslSocket *m_socket = nullptr;
    QByteArray m_buffer;
    AppServerPtr m_appServer;
    QTimer m_idle;
    QTimer m_partial;
    QTimer m_login;
    QTimer m_firstFrame; ///< the first request must arrive soon after the accept
    QTimer m_stall;      ///< replies waiting and nothing taken of them
    PreLoginSlot m_slot; ///< held while the connection has no session (from the accept on)
    QString m_source;    ///< the address its shares and turns are counted for
    std::shared_ptr<SourceTurns> m_turns;
    qint64 m_accounted = 0; ///< this connection's share of unsentTotal()
    QString m_user;         ///< the session's user, upper case; empty without a session
    std::shared_ptr<std::atomic<qint64>> m_userUnsent;   ///< the user's replies not yet taken
    std::shared_ptr<std::atomic<qint64>> m_userRequests; ///< the user's requests being read
    std::shared_ptr<std::atomic<qint64>> m_requestCounter; ///< where m_requestHeld is counted
    qint64 m_requestHeld = 0;
    qint64 m_discard = 0; ///< bytes of a refused request still to read past
    QString m_discardMessage;
    bool m_done = false;     ///< nothing more is read
    bool m_finished = false; ///< the socket is closed and the thread told to end
    bool m_streaming = false; ///< a fetch is sending its parts (the server object is in use)
    bool m_paused = false;
    bool m_transportChosen = false; ///< plain allowed, or the TLS handshake begun
};

/// The thread of one connection: the Connection lives and dies inside run().
class ConnectionThread : public QThread {
public:
    ConnectionThread(qintptr descriptor, const ServerLimits &limits, const TransportSecurity &security, std::shared_ptr<std::atomic<int>> active,
                     PreLoginSlot &&slot, QString source, std::shared_ptr<SourceTurns> turns)
        : m_descriptor(descriptor), m_limits(limits), m_security(security), m_active(std::move(active)), m_slot(std::move(slot)),
          m_source(std::move(source)), m_turns(std::move(turns))
    {
    }

protected:
    void run() override
    {
        {
            Connection connection(m_descriptor, m_limits, m_security, std::move(m_slot), m_source, m_turns);
            if (!connection.done())
                exec();
            connection.deliverBeforeClosing();
        }
        --*m_active;
    }

private:
    qintptr m_descriptor;
    ServerLimits m_limits;
    TransportSecurity m_security;
    std::shared_ptr<std::atomic<int>> m_active;
    PreLoginSlot m_slot;
    QString m_source;
    std::shared_ptr<SourceTurns> m_turns;
};

// The source a connection's share is counted for, read from the socket before anything else is made of it.
QString peerSource(qintptr descriptor)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof(peer);
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr *>(&peer), &length) != 0)
        return QString();
    return shareSource(QHostAddress(reinterpret_cast<const sockaddr *>(&peer)));
}

} // namespace

class TcpServer::Listener : public QTcpServer {
public:
    explicit Listener(TcpServer &owner) : m_owner(owner) {}

protected:
    void incomingConnection(qintptr descriptor) override { m_owner.accept(descriptor); }

private:
    TcpServer &m_owner;
};

TcpServer::TcpServer(const ServerLimits &limits, QObject *parent)
    : QObject(parent)
    , m_limits(limits)
    , m_listener(std::make_unique<Listener>(*this))
    , m_active(std::make_shared<std::atomic<int>>(0))
    , m_preLogin(std::make_shared<PreLoginSlots>(limits.maxUnauthenticated, limits.maxUnauthenticatedPerAddress))
    , m_loginTurns(std::make_shared<SourceTurns>(limits.loginsAtOncePerAddress))
{
    // Out of file descriptors, the listener would be woken again at once: pause, then try again.
    QObject::connect(m_listener.get(), &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        m_listener->pauseAccepting();
        QTimer::singleShot(500, this, [this] { m_listener->resumeAccepting(); });
    });
}

TcpServer::~TcpServer() { close(); }

void TcpServer::close()
{
    m_listener->close();
    // Connections (and their server objects) go before the listener; a statement running ends at its time limit.
    // All are told first, so that the running calls end together rather than one after another.
    for (QThread *t : std::as_const(m_threads)) {
        t->requestInterruption();
        t->quit();
    }
    for (QThread *t : std::as_const(m_threads)) {
        t->wait();
        delete t;
    }
    m_threads.clear();
}

void TcpServer::setTransportSecurity(const TransportSecurity &security) { m_security = security; }

bool TcpServer::listen(const QHostAddress &address, quint16 port)
{
    m_refusal = m_security.listenRefusal(address);
    return m_refusal.isEmpty() && m_listener->listen(address, port);
}

quint16 TcpServer::port() const { return m_listener->serverPort(); }
QString TcpServer::errorString() const { return m_refusal.isEmpty() ? m_listener->errorString() : m_refusal; }
int TcpServer::connectionCount() const { return m_active->load(); }

void TcpServer::accept(qintptr descriptor)
{
    if (m_limits.maxConnections > 0 && m_active->load() >= m_limits.maxConnections) {
        refuse(descriptor, QStringLiteral("El servidor de aplicaciones atiende ya el máximo de %1 conexiones; intente más tarde.").arg(m_limits.maxConnections));
        return;
    }
    QString refusal;
    const QString source = peerSource(descriptor);
    PreLoginSlot slot = m_preLogin->take(source, &refusal);
    if (!slot.held()) {
        refuse(descriptor, refusal);
        return;
    }
    ++*m_active;
    auto *thread = new ConnectionThread(descriptor, m_limits, m_security, m_active, std::move(slot), source, m_loginTurns);
    m_threads.insert(thread);
    QObject::connect(thread, &QThread::finished, this, [this, thread] {
        if (m_threads.remove(thread))
            thread->deleteLater();
    });
    thread->start();
}

void TcpServer::refuse(qintptr descriptor, const QString &message)
{
    QByteArray reply;
    try {
        reply = wire::frame(failureReply(message));
    } catch (const Exception &) {
    }
    // Under TLS the program reads nothing outside it: the refusal goes inside, after a handshake of its
    // own. Refusals in handshake at once are few; past them a connection is closed without a word.
    constexpr int kTlsRefusals = 32;
    if (m_security.encrypted()) {
        if (m_tlsRefusals >= kTlsRefusals) {
            ::close(int(descriptor));
            return;
        }
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            ::close(int(descriptor));
            return;
        }
        ++m_tlsRefusals;
        QObject::connect(socket, &QObject::destroyed, this, [this] { --m_tlsRefusals; });
        socket->setSslConfiguration(m_security.tls);
        QObject::connect(socket, &QSslSocket::encrypted, socket, [socket, reply] {
            socket->write(reply);
            socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QSslSocket::sslErrors, socket, [socket](const QList<QSslError> &) { socket->abort(); });
        QTimer::singleShot(5000, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        socket->startServerEncryption();
        return;
    }
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // A close with the program's first request still unread resets the connection, and the program
    // loses the message with it: the writing side ends once the message is out, and what the program
    // still sends is read and dropped until it closes (or the timer below ends it).
    const auto shutIfSent = [socket] {
        if (socket->bytesToWrite() == 0 && socket->state() == QAbstractSocket::ConnectedState)
            ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, shutIfSent);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->skip(socket->bytesAvailable()); });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(2000, socket, [socket] { socket->abort(); socket->deleteLater(); });
    socket->write(reply);
}

TcpServerThread::TcpServerThread(const QHostAddress &address, quint16 port, const ServerLimits &limits, const TransportSecurity &security)
    : m_address(address)
    , m_wanted(port)
    , m_limits(limits)
    , m_security(security)
{
    start();
    m_ready.acquire();
}

TcpServerThread::~TcpServerThread()
{
    quit();
    wait();
}

void TcpServerThread::run()
{
    TcpServer server(m_limits);
    server.setTransportSecurity(m_security);
    if (server.listen(m_address, m_wanted)) {
        m_port = server.port();
        m_server = &server;
    } else {
        m_error = server.errorString();
    }
    m_ready.release();
    if (m_port != 0)
        exec();
    m_server = nullptr;
}

int TcpServerThread::connectionCount() const
{
    const TcpServer *server = m_server.load();
    return server ? server->connectionCount() : 0;
}

} // namespace brisel::server
