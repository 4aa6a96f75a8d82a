#include "platform/soap/HttpTransport.h"

#include "platform/soap/SoapSettings.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace brisel::soap {

namespace {

HttpReply exchange(const QUrl &url, const HttpHeaders &headers, const QByteArray *body)
{
    HttpReply out;
    // A fresh manager per call: no connection or cookie is shared between calls.
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    for (const auto &h : headers)
        request.setRawHeader(h.first, h.second);
    const int timeout = transferTimeout();
    request.setTransferTimeout(timeout);

    QNetworkReply *reply = body ? manager.post(request, *body) : manager.get(request);
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    out.answered = status.isValid();
    out.status = status.toInt();
    out.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    if (reply->isOpen())
        out.body = reply->readAll();
    const QNetworkReply::NetworkError err = reply->error();
    if (err == QNetworkReply::OperationCanceledError || err == QNetworkReply::TimeoutError) {
        // Nothing here aborts a reply but the transfer time-out.
        out.timedOut = true;
        out.answered = false;
        out.errorText = QStringLiteral("Tiempo de espera agotado (%1 s) esperando respuesta de %2")
                            .arg(QString::number(timeout / 1000.0, 'g', 3), url.toDisplayString(QUrl::RemoveUserInfo));
    } else if (err != QNetworkReply::NoError) {
        out.errorText = reply->errorString();
    }
    delete reply;
    return out;
}

} // namespace

QUrl serviceUrl(const QString &address, QString *error)
{
    const QString trimmed = address.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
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
