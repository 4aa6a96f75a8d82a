/*
 * Serves HTTP/1.1 on the loopback interface for tests: each connection's bytes are buffered until
 * the head and a body of Content-Length bytes have arrived, the parsed request is recorded and
 * passed to the subclass's answer, and the response is sent at once, late, or never. send queues
 * the response with optional filler in an Outgoing held per socket, and pump writes it in bounded
 * pieces, driven either by bytesWritten or, when trickling, by a timer, closing the connection
 * once all is written. Sockets and their timers are children of this object, so they go with it.
 */
#include "platform/soap/testing/HttpStandIn.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace brisel {

HttpStandIn::HttpStandIn(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &HttpStandIn::onConnection);
}

HttpStandIn::~HttpStandIn() = default;

bool HttpStandIn::start(quint16 port)
{
    // Starting again while listening keeps the current port.
    if (m_server->isListening())
        return true;
    return m_server->listen(QHostAddress::LocalHost, port);
}

void HttpStandIn::stop()
{
    m_server->close();
}

bool HttpStandIn::isListening() const
{
    return m_server->isListening();
}

quint16 HttpStandIn::port() const
{
    return m_server->serverPort();
}

QString HttpStandIn::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void HttpStandIn::onConnection()
{
    // Each socket gets an empty buffer; on disconnect its entry is dropped and the socket deleted
    // later, after its signal handlers return.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void HttpStandIn::onReadyRead(QTcpSocket *socket)
{
    auto it = m_buffers.find(socket);
    if (it == m_buffers.end())
        return;
    QByteArray &buf = *it;
    buf += socket->readAll();
    // Until the blank line arrives the head is incomplete; an over-long head is refused with 431,
    // otherwise more bytes are awaited.
    const qsizetype headerEnd = buf.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        if (buf.size() > m_maxRequest)
            send(socket, {431, "Request Header Fields Too Large", "text/plain", {}});
        return;
    }
    StandInRequest req;
    const QList<QByteArray> lines = buf.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    req.method = requestLine.value(0);
    req.path = requestLine.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon > 0)
            req.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    bool ok = true;
    // A missing Content-Length means an empty body; one that does not parse, is negative or
    // exceeds the request limit gets 413.
    const qsizetype length = req.headers.value("content-length", "0").toLongLong(&ok);
    if (!ok || length < 0 || length > m_maxRequest) {
        send(socket, {413, "Payload Too Large", "text/plain", {}});
        return;
    }
    // Reserving the full size keeps later appends from reallocating while the body arrives.
    if (buf.size() - (headerEnd + 4) < length) {
        buf.reserve(headerEnd + 4 + length);
        return; // wait for the rest of the body
    }
    req.body = buf.mid(headerEnd + 4, length);
    buf.clear();
    // The buffer entry goes with the complete request, so later bytes on this socket find no entry
    // and are ignored.
    m_buffers.remove(socket);
    m_requests.append(req);

    const StandInResponse response = answer(req);
    // A negative delay answers nothing and leaves the client waiting; a zero delay answers at
    // once.
    if (m_delay < 0)
        return; // keep the connection open and silent
    if (m_delay == 0) {
        send(socket, response);
        return;
    }
    // The socket may disconnect and be deleted before the timer fires; the guard then turns the
    // send into nothing.
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(m_delay, this, [this, guard, response] {
        if (guard)
            send(guard, response);
    });
}

// What is left to write of one answer: the head and body first, then the filler, repeated.
struct HttpStandIn::Outgoing {
    // Bytes ready to write, starting with the head and the response body.
    QByteArray pending;
    QByteArray fill;
    // Copies of fill still to append after pending drains.
    qint64 fillLeft = 0;
    QTimer *timer = nullptr;

    bool done() const { return pending.isEmpty() && fillLeft == 0; }
    // Whole copies of fill are appended until pending reaches max: with a 10-byte fill, 3 copies
    // left and nothing pending, take(25) appends all three, returns 25 bytes and keeps 5 for the
    // next call.
    QByteArray take(qint64 max)
    {
        while (pending.size() < max && fillLeft > 0) {
            pending += fill;
            --fillLeft;
        }
        QByteArray out = pending.left(max);
        pending.remove(0, out.size());
        return out;
    }
};

namespace {
// Writing stops while this much waits in the socket, so a large answer is never held whole.
constexpr qint64 kWriteAhead = 256 * 1024;
} // namespace

void HttpStandIn::send(QTcpSocket *socket, const StandInResponse &response)
{
    // The filler is repeated m_fillCount times, never fewer than zero, and only when it holds
    // bytes; Content-Length counts it with the body.
    const qint64 fills = m_fill.isEmpty() ? 0 : qMax<qint64>(m_fillCount, 0);
    const qint64 length = response.body.size() + m_fill.size() * fills;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + response.reason + "\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
    for (const auto &h : m_extraHeaders)
        head += h.first + ": " + h.second + "\r\n";
    // Content-Length is written only when switched on; without it the client can find the end only
    // by the close.
    if (m_sendLength)
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    head += "Connection: close\r\n\r\n";

    auto out = std::make_shared<Outgoing>();
    out->pending = head + response.body;
    out->fill = m_fill;
    out->fillLeft = fills;
    m_outgoing.insert(socket, out);
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { m_outgoing.remove(socket); });
    // Trickling writes m_trickleBytes per timer tick, at least one millisecond apart, instead of
    // following the socket's progress.
    if (m_trickleBytes > 0) {
        out->timer = new QTimer(socket);
        connect(out->timer, &QTimer::timeout, this, [this, socket] { pump(socket); });
        out->timer->start(qMax(m_trickleInterval, 1));
        pump(socket);
        return;
    }
    // Otherwise each finished write triggers the next, with one call to begin.
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { pump(socket); });
    pump(socket);
}

void HttpStandIn::pump(QTcpSocket *socket)
{
    const auto it = m_outgoing.constFind(socket);
    if (it == m_outgoing.constEnd())
        return;
    // A shared copy keeps the Outgoing alive after its map entry is removed below.
    const std::shared_ptr<Outgoing> out = *it;
    if (socket->state() != QAbstractSocket::ConnectedState) {
        m_outgoing.remove(socket);
        return;
    }
    if (m_trickleBytes > 0) {
        const QByteArray piece = out->take(m_trickleBytes);
        m_bytesSent += socket->write(piece);
    } else {
        // Pieces of 64 KiB are written until 256 KiB wait in the socket; the next bytesWritten
        // resumes the loop.
        while (!out->done() && socket->bytesToWrite() < kWriteAhead) {
            const QByteArray piece = out->take(64 * 1024);
            m_bytesSent += socket->write(piece);
        }
    }
    if (out->done()) {
        if (out->timer)
            out->timer->stop();
        m_outgoing.remove(socket);
        // Every answer closes its connection, as the Connection: close header says.
        socket->disconnectFromHost();
    }
}

} // namespace brisel
