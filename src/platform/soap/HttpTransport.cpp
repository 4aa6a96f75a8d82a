/*
 * Runs one blocking HTTP GET or POST on a private network manager and folds its outcome into an
 * HttpReply. exchange starts the request, then waits in a local event loop while three handlers
 * act on the reply: one checks the declared length, one drains arrived data against the size
 * limit, and a single-shot timer aborts at the total time. After the loop, the flags those
 * handlers set pick the error text in a fixed order: size, total time, idle time, redirect, then
 * any other failure. The reply is deleted before returning.
 */
#include "platform/soap/HttpTransport.h"

#include "platform/soap/SoapSettings.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace brisel::soap {

namespace {

// The socket is not read further ahead than this while the body is taken in.
constexpr qint64 kReadAhead = 256 * 1024;

// Milliseconds become seconds with at most three significant digits, e.g. 30000 gives "30" and
// 1500 gives "1.5".
QString seconds(int milliseconds)
{
    return QString::number(milliseconds / 1000.0, 'g', 3);
}

// The system's Spanish for the transport failures a user meets most, with Qt's own text after it.
QString transportFailure(QNetworkReply::NetworkError err, int status, const QString &where, const QString &libraryText)
{
    // A status of 400 or more is reported as that status whatever the network error. For example,
    // 503 gives the HTTP 503 sentence followed by Qt's text in brackets. Errors without a sentence
    // of their own return Qt's text unchanged.
    QString cause;
    if (status >= 400) {
        cause = QStringLiteral("El servicio %1 respondió con el estado HTTP %2").arg(where).arg(status);
    } else if (libraryText.startsWith(QLatin1String("Decompression failed"), Qt::CaseInsensitive)) {
        cause = QStringLiteral("La respuesta del servicio %1 llegó con una compresión no válida").arg(where);
    } else {
        switch (err) {
        case QNetworkReply::SslHandshakeFailedError:
            cause = QStringLiteral("No se pudo establecer la conexión segura (TLS) con el servicio %1: el certificado no es válido o no es de confianza")
                        .arg(where);
            break;
        case QNetworkReply::ConnectionRefusedError:
            cause = QStringLiteral("El servicio %1 rechazó la conexión o no está disponible").arg(where);
            break;
        case QNetworkReply::HostNotFoundError:
            cause = QStringLiteral("No se encontró el servidor del servicio %1").arg(where);
            break;
        case QNetworkReply::RemoteHostClosedError:
            cause = QStringLiteral("El servicio %1 cerró la conexión antes de responder").arg(where);
            break;
        case QNetworkReply::ProtocolFailure:
            cause = QStringLiteral("La respuesta del servicio %1 no se pudo leer").arg(where);
            break;
        default:
            return libraryText;
        }
    }
    return libraryText.trimmed().isEmpty() ? cause : QStringLiteral("%1 (%2)").arg(cause, libraryText.trimmed());
}

HttpReply exchange(const QUrl &url, const HttpHeaders &headers, const QByteArray *body)
{
    HttpReply out;
    const int idle = transferTimeout();
    const int total = totalTimeout();
    const qint64 maxSize = maxReplySize();

    // A fresh manager per call: no connection or cookie is shared between calls.
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    for (const auto &h : headers)
        request.setRawHeader(h.first, h.second);
    request.setTransferTimeout(idle);
    // A request with a body carries the call's keys and passwords (headers, parameters): sent again
    // to whatever address a reply names, they would go where nobody configured them to go.
    if (body)
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    QNetworkReply *reply = body ? manager.post(request, *body) : manager.get(request);
    // Keeps Qt from buffering more than kReadAhead bytes ahead of drain, so the size check sees
    // data in bounded steps.
    reply->setReadBufferSize(kReadAhead);
    bool totalExpired = false;
    bool tooLarge = false;
    QByteArray received;

    // The body is taken in as it arrives, so its size is known before it is held.
    auto drain = [&] {
        if (tooLarge)
            return;
        const qint64 available = reply->bytesAvailable();
        // The check runs before readAll, so a body that would pass maxSize is never appended. For
        // example, with a limit of 1000, 900 bytes held and 200 waiting abort the reply.
        if (received.size() + available > maxSize) {
            tooLarge = true;
            reply->abort();
            return;
        }
        received += reply->readAll();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
        // A declared length over the limit is refused before any of it is read.
        bool ok = false;
        const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        // The !tooLarge test keeps a later metadata change from aborting a reply that is already
        // aborted.
        if (ok && declared > maxSize && !tooLarge) {
            tooLarge = true;
            reply->abort();
        } else if (ok && declared > 0) {
            received.reserve(declared); // within the limit: taken in without regrowing
        }
    });
    QObject::connect(reply, &QIODevice::readyRead, reply, drain);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, [&] {
        totalExpired = true;
        reply->abort();
    });

    // A reply that has already finished needs no wait; otherwise the total deadline runs only
    // while the loop does.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        deadline.start(total);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        deadline.stop();
    }
    // Takes in any data that arrived after the last readyRead.
    if (reply->isOpen())
        drain();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A status attribute exists only when an HTTP response came back, whatever its code.
    out.answered = status.isValid();
    out.status = status.toInt();
    out.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    const QString where = url.toDisplayString(QUrl::RemoveUserInfo);
    const QNetworkReply::NetworkError err = reply->error();
    // The order matters: an abort for size or total time also shows as a canceled operation, so
    // those flags are tested before the idle time-out branch could claim it.
    if (tooLarge) {
        out.tooLarge = true;
        out.answered = false;
        out.errorText = QStringLiteral("La respuesta de %1 excede el tamaño máximo permitido (%2 bytes)")
                            .arg(where)
                            .arg(maxSize);
    } else if (totalExpired) {
        out.timedOut = true;
        out.answered = false;
        out.errorText = QStringLiteral("Tiempo total de espera agotado (%1 s) esperando respuesta de %2").arg(seconds(total), where);
    } else if (err == QNetworkReply::OperationCanceledError || err == QNetworkReply::TimeoutError) {
        // Nothing else here aborts a reply but the idle time-out.
        out.timedOut = true;
        out.answered = false;
        out.errorText = QStringLiteral("Tiempo de espera agotado (%1 s) esperando respuesta de %2").arg(seconds(idle), where);
    } else if (body && out.status >= 300 && out.status < 400) {
        // The target is resolved against the request address, so a relative Location is shown in
        // full; user info is removed from both addresses.
        const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        out.errorText = QStringLiteral("El servicio %1 redirige la petición a \"%2\" (HTTP %3); no se sigue, porque la petición lleva "
                                       "credenciales. Verifique la dirección del servicio.")
                            .arg(where, target.isEmpty() ? QStringLiteral("?") : url.resolved(target).toDisplayString(QUrl::RemoveUserInfo))
                            .arg(out.status);
    } else if (err != QNetworkReply::NoError) {
        out.errorText = transportFailure(err, out.status, where, reply->errorString());
    }
    // A dropped reply keeps an empty body even if part of it was already held.
    if (!tooLarge)
        out.body = std::move(received);
    // The handlers capture this function's locals, so they are disconnected before the reply is
    // destroyed.
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    delete reply;
    return out;
}

} // namespace

QUrl serviceUrl(const QString &address, QString *error)
{
    const QString trimmed = address.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Only absolute http or https addresses with a host pass, and the scheme may be in any case. A
    // relative address such as /svc has no host and is refused.
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https")) {
        if (error)
            *error = QStringLiteral("Dirección de servicio no válida: \"%1\"").arg(trimmed);
        return {};
    }
    return url;
}

HttpReply httpPost(const QUrl &url, const HttpHeaders &headers, const QByteArray &body)
{
    return exchange(url, headers, &body);
}

HttpReply httpGet(const QUrl &url, const HttpHeaders &headers)
{
    return exchange(url, headers, nullptr);
}

} // namespace brisel::soap
