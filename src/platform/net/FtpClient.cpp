#include "platform/net/FtpClient.h"

#include "platform/core/HostInfo.h"
#include "platform/core/IniFile.h"
#include "platform/core/ProductFolders.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QFile>
#include <QMutex>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSet>
#include <QThread>
#include <QUrl>

#include <cerrno>
#include <chrono>
#include <limits>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/net/CurlTransfer_p.h"

#include <curl/curl.h>

namespace brisel::net {

namespace {

using curl::globalInit;
using curl::hasControl;

QMutex g_settingsMutex;
FtpSettings g_settings;

// Temporary copies of replaces this process is writing now: a later connection of this process to
// the same folder must not take one of them for a leftover.
QMutex g_inFlightMutex;
QSet<QString> g_inFlight;

constexpr QLatin1String kTempSuffix(".subida~");

// Whether a process of this machine still runs (a replace it started may still be writing).
bool processAlive(qint64 pid)
{
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// A reply that closes a command with a failure ("4xx" or "5xx"); a preliminary "150" is no cause.
bool isFailureReply(const QString &reply)
{
    return reply.size() >= 3 && (reply[0] == u'4' || reply[0] == u'5') && reply[1].isDigit() && reply[2].isDigit();
}

long seconds(int ms)
{
    return ms <= 0 ? 0L : long((ms + 999) / 1000);
}

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int replyCode(const QString &reply)
{
    return reply.size() >= 3 && reply[0].isDigit() && reply[1].isDigit() && reply[2].isDigit() ? reply.left(3).toInt() : 0;
}

bool says(const QString &reply, std::initializer_list<const char *> words)
{
    for (const char *w : words) {
        if (reply.contains(QLatin1String(w), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Whether a refusal is the server asking for an encrypted session rather than judging the user.
bool asksForEncryption(const QString &reply)
{
    const int code = replyCode(reply);
    return code == 534 || code == 522 || (code >= 400 && says(reply, {"encrypt", "TLS", "SSL"}));
}

// Whether a refused CWD or listing says the folder is not there.
bool saysNoFolder(const QByteArray &command, const QString &reply)
{
    if (command == "CWD")
        return replyCode(reply) == 550 && !says(reply, {"denied", "permission"});
    return (command == "NLST" || command == "LIST" || command == "MLSD") && replyCode(reply) >= 400
        && says(reply, {"no such", "not found", "not exist", "no existe"});
}

/// The system's words for the failures servers report most, from the command refused and the
/// server's reply to it; empty when the reply is best read as it stands.
QString causeOfReply(const QByteArray &command, const QString &reply)
{
    const int code = replyCode(reply);
    if (code < 400)
        return {};
    const bool store = command == "STOR" || command == "APPE";
    if (asksForEncryption(reply))
        return QStringLiteral("el servidor exige una conexión segura (TLS)");
    if (code == 452 || code == 552 || (code == 451 && store) || says(reply, {"no space", "disk full", "quota"}))
        return QStringLiteral("el servidor no tiene espacio libre en disco");
    if (says(reply, {"too long"}))
        return QStringLiteral("el servidor no admite un nombre tan largo");
    if (command == "PASV" || command == "EPSV")
        return QStringLiteral("el servidor no abrió la conexión de datos (modo pasivo)");
    if (command == "RNTO" || command == "RNFR")
        return QStringLiteral("el servidor no permitió cambiar el nombre del archivo");
    if (code == 553 && store)
        return QStringLiteral("el servidor no admite ese nombre de archivo");
    if (saysNoFolder(command, reply))
        return QStringLiteral("la carpeta no existe en el servidor");
    if (command == "CWD")
        return QStringLiteral("el servidor no permitió entrar en la carpeta");
    if (command == "NLST" || command == "LIST" || command == "MLSD")
        return QStringLiteral("el servidor no permitió leer la carpeta");
    if (code == 426)
        return QStringLiteral("el servidor interrumpió la transferencia");
    return {};
}

} // namespace

FtpSettings ftpSettings()
{
    QMutexLocker lock(&g_settingsMutex);
    return g_settings;
}

void setFtpSettings(const FtpSettings &settings)
{
    QMutexLocker lock(&g_settingsMutex);
    g_settings = settings;
}

FtpSettings installationFtpSettings()
{
    FtpSettings settings = ftpSettings();
    const QString path = textosIniPath();
    if (!QFileInfo::exists(path))
        return settings;
    const IniFile ini(path);
    const QString section = QStringLiteral("FTP");
    const QString tls = ini.readString(section, QStringLiteral("TLS"), {}).trimmed().toUpper();
    if (tls == QLatin1String("NO"))
        settings.tls = FtpTls::Off;
    else if (tls == QLatin1String("SI"))
        settings.tls = FtpTls::WhenOffered;
    else if (tls == QLatin1String("REQUERIDO"))
        settings.tls = FtpTls::Required;
    const QString ca = ini.readString(section, QStringLiteral("CA_FILE"), {}).trimmed();
    if (!ca.isEmpty())
        settings.caFile = ca;
    return settings;
}

struct FtpClient::Private {
    QString host;
    int port = 21;
    QString user;
    QString password;
    FtpSettings settings = ftpSettings();
    bool ownSettings = false;

    CURLM *multi = nullptr;
    CURL *easy = nullptr;
    bool loggedIn = false;
    QString folder;

    // Per call.
    QString lastReply;          ///< the last complete reply of the server
    QByteArray replyBuffer;     ///< lines of the reply being read
    QByteArray lastCommand;     ///< verb of the last command sent (never its argument)
    QByteArray replyCommand;    ///< verb of the command lastReply answers
    bool sawLogin = false;
    bool performing = false;
    /// The stall clock: when a reply, a command or data last moved, and the byte counts then.
    qint64 lastMoveMs = 0;
    curl_off_t movedDown = 0;
    curl_off_t movedUp = 0;
    bool stalled = false;
    /// The control connection, while open, and whether it is encrypted (then only libcurl reads it).
    curl_socket_t controlSocket = CURL_SOCKET_BAD;
    bool controlEncrypted = false;
    bool localError = false;
    QFile *source = nullptr;
    QSaveFile *sink = nullptr;
    QByteArray listing;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    /// While a replace runs: its temporary copy, and the user's file that messages name in its place.
    QString replaceTemp;
    QString replaceTarget;

    ~Private() { release(); }

    void release()
    {
        if (easy) {
            if (multi)
                curl_multi_remove_handle(multi, easy);
            curl_easy_cleanup(easy);
            easy = nullptr;
        }
        if (multi) {
            curl_multi_cleanup(multi); // closes the pooled connection (QUIT)
            multi = nullptr;
        }
        loggedIn = false;
    }

    void ensureHandles()
    {
        globalInit();
        if (!multi)
            multi = curl_multi_init();
        if (!easy)
            easy = curl_easy_init();
        if (!multi || !easy)
            throw FtpError(FtpError::Kind::Connect, QStringLiteral("No se pudo iniciar el cliente FTP."));
    }

    QString maskSecret(QString text) const
    {
        if (password.size() >= 3)
            text.replace(password, QStringLiteral("****"));
        return text;
    }

    static int debugCallback(CURL *, curl_infotype type, char *data, size_t size, void *user)
    {
        auto *p = static_cast<Private *>(user);
        if (type == CURLINFO_HEADER_OUT) {
            // Only the verb: the argument of PASS is the password.
            QByteArray line(data, qsizetype(size));
            p->lastCommand = line.left(line.indexOf(' ') < 0 ? line.size() : line.indexOf(' ')).trimmed().toUpper();
            p->lastMoveMs = nowMs();
        } else if (type == CURLINFO_HEADER_IN) {
            p->takeReplyLine(QByteArray(data, qsizetype(size)).trimmed());
            p->lastMoveMs = nowMs();
        }
        return 0;
    }

    /// One line of the server's replies; a reply ends with "ddd " (or a bare "ddd"), "ddd-" continues it.
    void takeReplyLine(const QByteArray &line)
    {
        if (replyBuffer.size() < kMaxFtpReplyBytes)
            replyBuffer += (replyBuffer.isEmpty() ? QByteArray() : QByteArray("\n")) + line;
        if (line.size() >= 3 && std::isdigit(uchar(line[0])) && std::isdigit(uchar(line[1])) && std::isdigit(uchar(line[2]))
            && (line.size() == 3 || line[3] == ' ')) {
            lastReply = maskSecret(QString::fromUtf8(replyBuffer));
            replyCommand = lastCommand;
            replyBuffer.clear();
            if (line.startsWith("230"))
                sawLogin = true;
            if (line.startsWith("234"))
                controlEncrypted = true;
        }
    }

    /// The stall time-out, counted from the last reply, command or byte of data. libcurl's own
    /// low-speed check averages over its last seconds, so a stall was only seen that much later.
    static int progressCallback(void *user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up)
    {
        auto *p = static_cast<Private *>(user);
        const qint64 now = nowMs();
        // Before the log-in the connect time-out is the bound.
        if (!p->loggedIn && !p->sawLogin)
            p->lastMoveMs = now;
        if (down != p->movedDown || up != p->movedUp) {
            p->movedDown = down;
            p->movedUp = up;
            p->lastMoveMs = now;
        }
        if (now - p->lastMoveMs > qMax(1000, p->settings.stallTimeoutMs)) {
            p->stalled = true;
            return 1;
        }
        return 0;
    }

    static curl_socket_t openSocket(void *user, curlsocktype purpose, curl_sockaddr *address)
    {
        auto *p = static_cast<Private *>(user);
        const curl_socket_t s = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (s != CURL_SOCKET_BAD && purpose == CURLSOCKTYPE_IPCXN && p->controlSocket == CURL_SOCKET_BAD) {
            p->controlSocket = s;
            p->controlEncrypted = false;
        }
        return s;
    }

    /// libcurl drops the control connection after a broken transfer without reading the reply the
    /// server owes for it; that reply ("451 Failure writing to local file.") is the cause the user
    /// needs, so what has come of it is read here first.
    static int closeSocket(void *user, curl_socket_t s)
    {
        auto *p = static_cast<Private *>(user);
        if (s == p->controlSocket) {
            p->controlSocket = CURL_SOCKET_BAD;
            if (p->performing && !p->stalled && !p->controlEncrypted && p->lastReply.startsWith(u'1'))
                p->readOwedReply(s);
        }
        return ::close(s);
    }

    void readOwedReply(curl_socket_t s)
    {
        // Briefly: the server writes it as it drops the data connection, and a time-out was spent already.
        const qint64 deadline = nowMs() + qMin(500, qMax(1, settings.stallTimeoutMs));
        QByteArray pending;
        while (pending.size() < kMaxFtpReplyBytes) {
            const qint64 left = deadline - nowMs();
            pollfd pfd{s, POLLIN, 0};
            if (left <= 0 || ::poll(&pfd, 1, int(left)) <= 0)
                break;
            char buffer[2048];
            const ssize_t n = ::recv(s, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0)
                break;
            pending.append(buffer, qsizetype(n));
            qsizetype end;
            while ((end = pending.indexOf('\n')) >= 0) {
                takeReplyLine(pending.left(end).trimmed());
                pending.remove(0, end + 1);
            }
            if (!lastReply.startsWith(u'1'))
                break;
        }
    }

    static size_t readCallback(char *buffer, size_t size, size_t count, void *user)
    {
        auto *p = static_cast<Private *>(user);
        const qint64 n = p->source->read(buffer, qint64(size * count));
        if (n < 0) {
            p->localError = true;
            return CURL_READFUNC_ABORT;
        }
        return size_t(n);
    }

    static size_t writeCallback(char *data, size_t size, size_t count, void *user)
    {
        auto *p = static_cast<Private *>(user);
        const qint64 n = qint64(size * count);
        if (p->sink) {
            if (p->sink->write(data, n) != n) {
                p->localError = true;
                return 0;
            }
        } else {
            if (p->listing.size() + n > kMaxFtpListingBytes) {
                p->localError = true;
                return 0;
            }
            p->listing.append(data, n);
        }
        return size_t(n);
    }

    QString url(const QString &name, bool directory) const
    {
        QString path;
        QString f = folder;
        if (f.startsWith(QLatin1Char('/'))) {
            path = QStringLiteral("%2F");
            f = f.mid(1);
        }
        QStringList segments;
        for (const QString &s : f.split(QLatin1Char('/'), Qt::SkipEmptyParts))
            segments << QString::fromLatin1(QUrl::toPercentEncoding(s));
        path += segments.join(QLatin1Char('/'));
        if (!name.isEmpty())
            path += (path.isEmpty() || path.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + QString::fromLatin1(QUrl::toPercentEncoding(name));
        else if (directory && !path.isEmpty())
            path += QLatin1Char('/');
        return QStringLiteral("ftp://%1:%2/%3").arg(host).arg(port).arg(path);
    }

    void setCommon(const QString &address)
    {
        curl_easy_reset(easy);
        const QByteArray u = address.toUtf8();
        const QByteArray userBytes = user.toUtf8();
        const QByteArray passBytes = password.toUtf8();
        curl_easy_setopt(easy, CURLOPT_URL, u.constData()); // libcurl copies strings
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp");
        curl_easy_setopt(easy, CURLOPT_USERNAME, userBytes.constData());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, passBytes.constData());
        curl_easy_setopt(easy, CURLOPT_IPRESOLVE, long(CURL_IPRESOLVE_V4));
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
        curl_easy_setopt(easy, CURLOPT_FTP_USE_EPSV, 1L);
        curl_easy_setopt(easy, CURLOPT_TRANSFERTEXT, 0L);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(qMax(1, settings.connectTimeoutMs)));
        curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, qMax(1L, seconds(settings.stallTimeoutMs)));
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Private::progressCallback);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &Private::openSocket);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &Private::closeSocket);
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
        if (settings.totalTimeoutMs > 0)
            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(settings.totalTimeoutMs));
        long ssl = CURLUSESSL_TRY;
        if (settings.tls == FtpTls::Off)
            ssl = CURLUSESSL_NONE;
        else if (settings.tls == FtpTls::Required)
            ssl = CURLUSESSL_ALL;
        curl_easy_setopt(easy, CURLOPT_USE_SSL, ssl);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, settings.verifyPeer ? 1L : 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, settings.verifyPeer ? 2L : 0L);
        curl_easy_setopt(easy, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
        if (!settings.caFile.isEmpty()) {
            const QByteArray ca = QFile::encodeName(settings.caFile);
            curl_easy_setopt(easy, CURLOPT_CAINFO, ca.constData());
        }
        curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L); // feeds the debug callback, which keeps the replies
        curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &Private::debugCallback);
        curl_easy_setopt(easy, CURLOPT_DEBUGDATA, this);
        errorBuffer[0] = 0;
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
        lastReply.clear();
        replyBuffer.clear();
        lastCommand.clear();
        replyCommand.clear();
        stalled = false;
        localError = false;
        source = nullptr;
        sink = nullptr;
        listing.clear();
    }

    CURLcode perform()
    {
        performing = true;
        stalled = false;
        movedDown = movedUp = 0;
        lastMoveMs = nowMs();
        const CURLcode rc = curl::performPainted(multi, easy);
        performing = false;
        return rc;
    }

    /// The transport's own account of a failure, in the user's words where the cause is known.
    QString transportText(CURLcode code) const
    {
        const QString text = maskSecret(QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(code)));
        switch (code) {
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_FTP_ACCEPT_FAILED:
        case CURLE_FTP_CANT_GET_HOST:
            return QStringLiteral("se perdió la conexión con el servidor (%1)").arg(text);
        default:
            return text;
        }
    }

    /// What a failed call was about: one of the folder's files, or the folder's listing.
    enum class Target { File, Listing };

    [[noreturn]] void raise(CURLcode code, const QString &named, Target target = Target::File)
    {
        const QString reply = lastReply;
        // A replace is the user's file: its hidden temporary copy is no name the user knows.
        const QString subject = !replaceTemp.isEmpty() && named == replaceTemp ? replaceTarget : named;
        const bool beforeLogin = !loggedIn && !sawLogin;
        const bool passive = lastCommand == "PASV" || lastCommand == "EPSV";
        FtpError::Kind kind = FtpError::Kind::Transfer;
        QString message;
        // "Spanish cause (server's reply)", the reply alone when it has no cause of ours, or the
        // transport's account when no reply closed the command (a preliminary "150 Ok to send data"
        // only says the transfer began).
        const auto why = [&] {
            if (isFailureReply(reply)) {
                const QString cause = causeOfReply(replyCommand, reply);
                return cause.isEmpty() ? reply : QStringLiteral("%1 (%2)").arg(cause, reply);
            }
            if (passive)
                return QStringLiteral("no se pudo abrir la conexión de datos con el servidor, modo pasivo (%1)").arg(transportText(code));
            return transportText(code);
        };
        const auto failed = [&] {
            if (target == Target::Listing)
                return folder.isEmpty() ? QStringLiteral("No se pudo leer la carpeta inicial del FTP: %1").arg(why())
                                        : QStringLiteral("No se pudo leer la carpeta \"%1\" del FTP: %2").arg(folder, why());
            return QStringLiteral("Falló la operación sobre \"%1\" en el FTP: %2").arg(subject, why());
        };
        switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_WEIRD_SERVER_REPLY:
            if (!beforeLogin && passive) {
                message = failed();
                break;
            }
            kind = FtpError::Kind::Connect;
            message = QStringLiteral("No se ha podido conectar con el servidor %1 (puerto %2).").arg(host).arg(port);
            break;
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_ABORTED_BY_CALLBACK:
            kind = FtpError::Kind::Timeout;
            message = beforeLogin
                ? QStringLiteral("El servidor %1 no respondió en %2 segundos.").arg(host).arg(seconds(settings.connectTimeoutMs))
                : QStringLiteral("La operación con el servidor %1 se detuvo por más de %2 segundos.").arg(host).arg(seconds(settings.stallTimeoutMs));
            break;
        case CURLE_LOGIN_DENIED:
            kind = FtpError::Kind::Login;
            message = QStringLiteral("El servidor %1 no aceptó el usuario o la contraseña.").arg(host);
            if (asksForEncryption(reply)) {
                // Not the user's fault: the server takes no log-in over a plain connection.
                kind = FtpError::Kind::Tls;
                message = QStringLiteral("El servidor %1 exige una conexión segura (TLS) para iniciar la sesión (%2)").arg(host, reply);
            }
            break;
        case CURLE_USE_SSL_FAILED:
            kind = FtpError::Kind::Tls;
            message = QStringLiteral("El servidor %1 no ofrece una conexión segura (TLS), que la configuración exige.").arg(host);
            break;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            kind = FtpError::Kind::Tls;
            message = QStringLiteral("No se pudo establecer una conexión segura (TLS) con el servidor %1: %2")
                          .arg(host, maskSecret(QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(code))));
            break;
        case CURLE_REMOTE_FILE_NOT_FOUND:
            if (target == Target::Listing) {
                message = failed();
                break;
            }
            kind = FtpError::Kind::NotFound;
            message = QStringLiteral("No se encontró el archivo \"%1\" en el FTP.").arg(subject);
            break;
        case CURLE_READ_ERROR:
        case CURLE_WRITE_ERROR:
            if (localError) {
                kind = FtpError::Kind::LocalFile;
                message = target == Target::Listing ? QStringLiteral("La lista de la carpeta \"%1\" del FTP es demasiado grande.").arg(folder)
                                                    : QStringLiteral("No se pudo leer o escribir el archivo local \"%1\".").arg(subject);
                break;
            }
            [[fallthrough]];
        default:
            if (code == CURLE_REMOTE_ACCESS_DENIED && lastCommand == "CWD") {
                kind = FtpError::Kind::Folder;
                message = target == Target::Listing
                    ? failed()
                    : QStringLiteral("No se pudo acceder al directorio \"%1\" en el FTP.\rVerifique con el Administrador.").arg(folder);
            } else {
                message = failed();
            }
            break;
        }
        // A listing of a folder that is not there, whatever code libcurl gave it.
        if (target == Target::Listing && kind == FtpError::Kind::Transfer && saysNoFolder(replyCommand, reply))
            kind = FtpError::Kind::Folder;
        if (beforeLogin && kind != FtpError::Kind::Folder && kind != FtpError::Kind::NotFound)
            loggedIn = false;
        FtpError e(kind, message, reply);
        e.setBeforeLogin(beforeLogin);
        throw e;
    }

    void checkName(const QString &name) const
    {
        if (name.isEmpty() || hasControl(name) || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name == QLatin1String("..")
            || name == QLatin1String("."))
            throw FtpError(FtpError::Kind::BadName, QStringLiteral("Nombre de archivo no válido para el FTP: \"%1\".").arg(name));
    }

    void checkConnected()
    {
        if (!loggedIn)
            throw FtpError(FtpError::Kind::Connect, QStringLiteral("No hay conexión con el servidor FTP."));
    }

    /// Every name in the folder, temporary copies included.
    QStringList names()
    {
        checkConnected();
        setCommon(url({}, true));
        curl_easy_setopt(easy, CURLOPT_DIRLISTONLY, 1L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Private::writeCallback);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        const CURLcode rc = perform();
        if (rc != CURLE_OK)
            raise(rc, folder, Target::Listing);
        QStringList out;
        for (const QByteArray &line : listing.split('\n')) {
            const QByteArray name = line.endsWith('\r') ? line.chopped(1) : line;
            if (name.isEmpty())
                continue;
            // Some servers list with the folder in front.
            const QString n = QString::fromUtf8(name);
            out << n.mid(n.lastIndexOf(QLatin1Char('/')) + 1);
        }
        listing.clear();
        return out;
    }

    void dele(const QString &remoteName)
    {
        checkConnected();
        checkName(remoteName);
        // Sent after the change to the folder, which the post-transfer command list follows.
        const QByteArray command = "DELE " + remoteName.toUtf8();
        curl_slist *commands = curl_slist_append(nullptr, command.constData());
        setCommon(url({}, true));
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTQUOTE, commands);
        const CURLcode rc = perform();
        curl_easy_setopt(easy, CURLOPT_POSTQUOTE, nullptr);
        curl_slist_free_all(commands);
        if (rc != CURLE_OK)
            raise(rc, remoteName);
    }

    /// What starts the temporary names of this client's replaces: the same machine, system user and
    /// FTP user give the same text, so a later session finds the copies an earlier one left.
    QString ownPrefix() const
    {
        const QByteArray who = (machineName() + u'\n' + osUserName() + u'\n' + user).toUtf8();
        return u'~' + QString::fromLatin1(QCryptographicHash::hash(who, QCryptographicHash::Sha1).toHex().left(8)) + u'-';
    }

    /// A short temporary name of fixed shape, whatever the length of the stored name: a name that
    /// stores with a plain upload stores with a replace. The process number tells a later session
    /// whether the replace may still be running; the random part keeps two replaces apart.
    QString newTempName() const
    {
        constexpr quint32 kRandomRange = 36u * 36 * 36 * 36 * 36 * 36;
        return ownPrefix() + QString::number(QCoreApplication::applicationPid(), 36) + u'-'
            + QString::number(QRandomGenerator::global()->bounded(kRandomRange), 36).rightJustified(6, u'0') + kTempSuffix;
    }

    /// Removes this client's temporary copies of earlier replaces that broke (the connection was lost
    /// before the copy could go): those of this process that no replace is writing now, and those of
    /// processes of this machine that have ended. Other clients' copies are theirs to remove.
    void removeOwnLeftovers()
    {
        const QString prefix = ownPrefix();
        const qint64 self = QCoreApplication::applicationPid();
        try {
            for (const QString &name : names()) {
                if (!name.startsWith(prefix) || !name.endsWith(kTempSuffix))
                    continue;
                bool ok = false;
                const qint64 pid = name.mid(prefix.size()).section(u'-', 0, 0).toLongLong(&ok, 36);
                if (!ok)
                    continue;
                if (pid == self) {
                    QMutexLocker lock(&g_inFlightMutex);
                    if (g_inFlight.contains(name))
                        continue;
                } else if (processAlive(pid)) {
                    continue;
                }
                try {
                    dele(name);
                } catch (const FtpError &) {
                    // Left for a later session.
                }
            }
        } catch (const FtpError &) {
            // A folder the server will not list: nothing is known to remove.
        }
    }
};

FtpClient::FtpClient() : d(std::make_unique<Private>()) {}
FtpClient::~FtpClient() = default;

void FtpClient::setHost(const QString &host) { d->host = host.trimmed(); }
QString FtpClient::host() const { return d->host; }
void FtpClient::setPort(int port) { d->port = port > 0 ? port : 21; }
int FtpClient::port() const { return d->port; }
void FtpClient::setUsername(const QString &user) { d->user = user; }
void FtpClient::setPassword(const QString &password) { d->password = password; }
void FtpClient::setSettings(const FtpSettings &settings) { d->settings = settings; }
bool FtpClient::connected() const { return d->loggedIn; }
QString FtpClient::currentDir() const { return d->folder; }
QString FtpClient::lastReply() const { return d->lastReply; }

void FtpClient::connect()
{
    disconnect();
    static const QString bad = QStringLiteral("/@\\?#[]");
    bool badHost = d->host.isEmpty() || hasControl(d->host) || d->host.contains(QLatin1Char(' ')) || d->port > 65535;
    for (QChar c : bad)
        badHost = badHost || d->host.contains(c);
    if (badHost)
        throw FtpError(FtpError::Kind::BadName, QStringLiteral("No se ha podido conectar con el servidor %1 (nombre no válido).").arg(d->host));
    if (hasControl(d->user) || hasControl(d->password))
        throw FtpError(FtpError::Kind::Login, QStringLiteral("El servidor %1 no aceptó el usuario o la contraseña.").arg(d->host));
    d->ensureHandles();
    d->folder.clear();
    d->sawLogin = false;
    d->setCommon(d->url({}, true));
    curl_easy_setopt(d->easy, CURLOPT_NOBODY, 1L);
    const CURLcode rc = d->perform();
    if (rc != CURLE_OK)
        d->raise(rc, d->host);
    d->loggedIn = true;
}

void FtpClient::changeDir(const QString &folder)
{
    d->checkConnected();
    if (hasControl(folder))
        throw FtpError(FtpError::Kind::Folder, QStringLiteral("No se pudo acceder al directorio \"%1\" en el FTP.\rVerifique con el Administrador.").arg(folder));
    const QString previous = d->folder;
    d->folder = folder.trimmed();
    d->setCommon(d->url({}, true));
    curl_easy_setopt(d->easy, CURLOPT_NOBODY, 1L);
    const CURLcode rc = d->perform();
    if (rc != CURLE_OK) {
        const QString wanted = d->folder;
        d->folder = previous;
        if (rc == CURLE_REMOTE_ACCESS_DENIED)
            throw FtpError(FtpError::Kind::Folder, QStringLiteral("No se pudo acceder al directorio \"%1\" en el FTP.\rVerifique con el Administrador.").arg(wanted), d->lastReply);
        d->raise(rc, wanted);
    }
    d->removeOwnLeftovers();
}

void FtpClient::put(const QString &localPath, const QString &remoteName)
{
    d->checkConnected();
    d->checkName(remoteName);
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly))
        throw FtpError(FtpError::Kind::LocalFile, QStringLiteral("No se pudo leer el archivo local \"%1\".").arg(localPath));
    d->setCommon(d->url(remoteName, false));
    d->source = &file;
    curl_easy_setopt(d->easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(d->easy, CURLOPT_READFUNCTION, &Private::readCallback);
    curl_easy_setopt(d->easy, CURLOPT_READDATA, d.get());
    curl_easy_setopt(d->easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(file.size()));
    const CURLcode rc = d->perform();
    d->source = nullptr;
    if (rc != CURLE_OK)
        d->raise(rc, d->localError ? localPath : remoteName);
}

void FtpClient::replace(const QString &localPath, const QString &remoteName)
{
    d->checkConnected();
    d->checkName(remoteName);
    const QString temp = d->newTempName();
    {
        QMutexLocker lock(&g_inFlightMutex);
        g_inFlight.insert(temp);
    }
    const auto done = qScopeGuard([&] {
        d->replaceTemp.clear();
        d->replaceTarget.clear();
        QMutexLocker lock(&g_inFlightMutex);
        g_inFlight.remove(temp);
    });
    d->replaceTemp = temp;
    d->replaceTarget = remoteName;
    try {
        put(localPath, temp);
        rename(temp, remoteName);
    } catch (const FtpError &) {
        // What arrived of the new copy goes; the stored file was never touched. When the connection
        // is lost the copy stays until this client's next session in the folder removes it.
        try {
            if (d->loggedIn)
                d->dele(temp);
        } catch (const FtpError &) {
        }
        throw;
    }
}

void FtpClient::rename(const QString &from, const QString &to)
{
    d->checkConnected();
    d->checkName(from);
    d->checkName(to);
    const auto run = [this](const QList<QByteArray> &lines) {
        curl_slist *commands = nullptr;
        for (const QByteArray &line : lines)
            commands = curl_slist_append(commands, line.constData());
        d->setCommon(d->url({}, true));
        curl_easy_setopt(d->easy, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(d->easy, CURLOPT_POSTQUOTE, commands);
        const CURLcode rc = d->perform();
        curl_easy_setopt(d->easy, CURLOPT_POSTQUOTE, nullptr);
        curl_slist_free_all(commands);
        return rc;
    };
    const QByteArray rnfr = "RNFR " + from.toUtf8();
    const QByteArray rnto = "RNTO " + to.toUtf8();
    CURLcode rc = run({rnfr, rnto});
    if (rc == CURLE_QUOTE_ERROR && d->lastCommand == "RNTO") {
        // The source was accepted and the new name refused: servers that keep Windows' rule do not
        // rename over a file. The new copy is whole by now, so the old one may go first.
        const QString refused = d->lastReply;
        rc = run({"DELE " + to.toUtf8(), rnfr, rnto});
        if (rc == CURLE_QUOTE_ERROR && d->lastCommand == "DELE") {
            // Nothing of that name to remove: the refused new name was the cause, not the delete.
            d->lastReply = refused;
            d->lastCommand = d->replyCommand = "RNTO";
        }
    }
    if (rc != CURLE_OK)
        d->raise(rc, to);
}

void FtpClient::get(const QString &remoteName, const QString &localPath)
{
    d->checkConnected();
    d->checkName(remoteName);
    QSaveFile file(localPath);
    if (!file.open(QIODevice::WriteOnly))
        throw FtpError(FtpError::Kind::LocalFile, QStringLiteral("No se pudo escribir el archivo local \"%1\".").arg(localPath));
    d->setCommon(d->url(remoteName, false));
    d->sink = &file;
    curl_easy_setopt(d->easy, CURLOPT_WRITEFUNCTION, &Private::writeCallback);
    curl_easy_setopt(d->easy, CURLOPT_WRITEDATA, d.get());
    const CURLcode rc = d->perform();
    d->sink = nullptr;
    if (rc != CURLE_OK) {
        file.cancelWriting();
        d->raise(rc, d->localError ? localPath : remoteName);
    }
    if (!file.commit())
        throw FtpError(FtpError::Kind::LocalFile, QStringLiteral("No se pudo escribir el archivo local \"%1\".").arg(localPath));
}

void FtpClient::remove(const QString &remoteName)
{
    d->dele(remoteName);
}

QStringList FtpClient::list()
{
    QStringList names = d->names();
    // Temporary copies of replaces (this client's or another's) are no stored files.
    names.removeIf([](const QString &n) { return n.endsWith(kTempSuffix); });
    return names;
}

void FtpClient::disconnect()
{
    d->release();
    d->folder.clear();
}

} // namespace brisel::net
