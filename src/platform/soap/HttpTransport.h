#pragma once
// One synchronous HTTP exchange for the web-service clients. The caller's thread waits in a local event
// loop that leaves out user input, so windows keep painting and no click re-enters the caller. Every
// exchange is bounded by the limits of SoapSettings: the idle and the total time, and the size of the
// reply, which is checked as it arrives (a larger reply is dropped before it is held whole). A post
// follows no redirect (its body carries the call's credentials): a redirect is an error naming the
// new address.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace brisel::soap {

struct HttpReply {
    bool answered = false;  ///< a response came back (whatever its status)
    bool timedOut = false;  ///< the idle or the total time ran out
    bool tooLarge = false;  ///< the reply passed the size limit and was dropped
    int status = 0;         ///< HTTP status; 0 without a response
    QByteArray contentType;
    QByteArray body;
    QString errorText;      ///< the transport's message when the exchange failed or the status is an error
};

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

/// Checks that `address` is an absolute http or https address with a host. Returns the URL, or an invalid
/// one with `error` set to the message a caller reports.
QUrl serviceUrl(const QString &address, QString *error);

HttpReply httpPost(const QUrl &url, const HttpHeaders &headers, const QByteArray &body);
HttpReply httpGet(const QUrl &url, const HttpHeaders &headers = {});

} // namespace brisel::soap
