/*
 * Helpers over libcurl for the FTP and SMTP clients: a once-only global set-up, a check for
 * control characters, Spanish wording for common transport failures, and a loop that drives one
 * easy handle on a multi handle until it ends. explained builds its text on causeOf.
 */
#include "platform/net/CurlTransfer_p.h"

#include <QCoreApplication>
#include <QThread>

namespace brisel::net::curl {

void globalInit()
{
    // The initializer of a local static runs once per process, even when several threads call at
    // once.
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    Q_UNUSED(done);
}

bool hasControl(const QString &s)
{
    for (QChar c : s) {
        // Flags C0 controls and DEL; characters from 0x80 upward, accented letters included, pass.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    }
    return false;
}

QString causeOf(CURLcode code)
{
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("Tiempo de espera agotado");
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return QStringLiteral("El certificado del servidor no es válido o no es de confianza");
    case CURLE_USE_SSL_FAILED:
        return QStringLiteral("El servidor no admite conexión cifrada (STARTTLS/TLS)");
    case CURLE_SSL_CONNECT_ERROR:
        return QStringLiteral("No se pudo establecer la conexión cifrada (TLS) con el servidor");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("El servidor rechazó la conexión o no está disponible");
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("No se encontró el servidor");
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return QStringLiteral("Se perdió la conexión con el servidor");
    default:
        return {};
    }
}

// With CURLE_OPERATION_TIMEDOUT and " Operation timed out " this gives "Tiempo de espera agotado
// (Operation timed out)"; for a code causeOf does not know, the library text comes back untouched.
QString explained(CURLcode code, const QString &libraryText)
{
    const QString cause = causeOf(code);
    if (cause.isEmpty())
        return libraryText;
    if (libraryText.trimmed().isEmpty())
        return cause;
    return QStringLiteral("%1 (%2)").arg(cause, libraryText.trimmed());
}

CURLcode performPainted(CURLM *multi, CURL *easy)
{
    curl_multi_add_handle(multi, easy);
    CURLcode result = CURLE_OK;
    bool done = false;
    // Only the thread of the application object may run its event loop.
    const bool pump = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    while (!done) {
        int running = 0;
        // A failure of the multi handle itself carries no per-transfer code, so it is reported as
        // CURLE_FAILED_INIT.
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        // Drains every queued message; only the DONE message for this easy handle ends the loop
        // and supplies the result.
        while (CURLMsg *msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
                result = msg->data.result;
                done = true;
            }
        }
        if (done || running == 0)
            break;
        // On the application's thread the wait is capped at 30 ms so pending events are handled
        // often; elsewhere it only waits, up to 200 ms.
        curl_multi_poll(multi, nullptr, 0, pump ? 30 : 200, nullptr);
        if (pump)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    curl_multi_remove_handle(multi, easy);
    return result;
}

} // namespace brisel::net::curl
