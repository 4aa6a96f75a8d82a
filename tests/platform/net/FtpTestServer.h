#pragma once
// A real FTP server for the tests: pyftpdlib on a free loopback port, over a temporary folder, with
// one user allowed to write. Stopped on destruction.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

namespace brisel::test {

class FtpTestServer {
public:
    static constexpr const char *kUser = "adjuntos";
    static constexpr const char *kPassword = "Clave#2024";

    struct Options {
        /// > 0: every file written stops at that size with "disk full" (426, transfer aborted),
        /// leaving what arrived of it, as a full disk does.
        qint64 quotaBytes = 0;
        /// > 0: the server process ends once a file written or read reaches that size (a server
        /// gone part-way: the connections drop, what arrived of an upload stays).
        qint64 dieAfterBytes = 0;
        /// The folder served; empty: a temporary one of its own.
        QString root;
        /// Replies given in place of pyftpdlib's own, by command, as other servers word them (e.g.
        /// "USER" -> "530 Non-anonymous sessions must use encryption."); an empty reply: none ever comes.
        QMap<QString, QString> replies;
        /// The reply to a write past quotaBytes; empty: pyftpdlib's own ("426 ...; transfer aborted.").
        QString fullReply;
        /// > 0: once that much of a file was read the server sends nothing more (a download that stalls
        /// with the session open).
        qint64 stallAfterBytes = 0;

        // Named settings, so a test says only what it changes.
        Options &quota(qint64 bytes, const QString &reply = {}) { quotaBytes = bytes; fullReply = reply; return *this; }
        Options &dieAfter(qint64 bytes) { dieAfterBytes = bytes; return *this; }
        Options &serving(const QString &folder) { root = folder; return *this; }
        Options &answering(const QString &command, const QString &reply) { replies.insert(command, reply); return *this; }
        Options &stallAfter(qint64 bytes) { stallAfterBytes = bytes; return *this; }
    };

    explicit FtpTestServer(qint64 quotaBytes = 0) : FtpTestServer(Options().quota(quotaBytes)) {}
    explicit FtpTestServer(const Options &options) : m_rootPath(options.root.isEmpty() ? m_root.path() : options.root)
    {
        if (!m_root.isValid())
            return;
        QJsonObject replies;
        for (auto it = options.replies.cbegin(); it != options.replies.cend(); ++it)
            replies.insert(it.key().toUpper(), it.value());
        const QJsonObject faults{{QStringLiteral("replies"), replies}, {QStringLiteral("full"), options.fullReply},
                                 {QStringLiteral("stall"), options.stallAfterBytes}};
        for (int attempt = 0; attempt < 3 && !m_ready; ++attempt) {
            m_port = freePort();
            m_process.setProcessChannelMode(QProcess::MergedChannels);
            m_process.start(QStringLiteral("/usr/bin/python3"),
                            {QStringLiteral("-c"), QString::fromLatin1(kServer), QString::number(m_port), m_rootPath, QString::fromLatin1(kUser),
                             QString::fromLatin1(kPassword), QString::number(options.quotaBytes), QString::number(options.dieAfterBytes),
                             QString::fromUtf8(QJsonDocument(faults).toJson(QJsonDocument::Compact))});
            if (!m_process.waitForStarted(5000))
                continue;
            m_ready = waitForGreeting();
            if (!m_ready)
                stop();
        }
    }
    ~FtpTestServer() { stop(); }

    bool ready() const { return m_ready; }
    QString output() { return QString::fromUtf8(m_process.readAll()); }
    int port() const { return m_port; }
    QString root() const { return m_rootPath; }
    /// A path under the served folder (made with its parents for a folder).
    QString path(const QString &relative) const { return QDir(m_rootPath).filePath(relative); }
    bool makeFolder(const QString &relative) const { return QDir(m_rootPath).mkpath(relative); }
    /// Whether the server process still runs.
    bool running() const { return m_process.state() == QProcess::Running; }

    /// A free loopback port (closed again before it is handed out).
    static int freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

private:
    static constexpr const char *kServer = R"(
import errno, json, os, sys, time
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer
port, root, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
quota, die = int(sys.argv[5]), int(sys.argv[6])
faults = json.loads(sys.argv[7])
replies, full_reply, stall = faults['replies'], faults['full'], faults['stall']
class Full:
    def __init__(self, f): self._f, self._n, self.full = f, 0, False
    def write(self, data):
        if die > 0 and self._n + len(data) >= die:
            self._f.write(data[:die - self._n]); self._f.flush()
            os._exit(3)
        if quota <= 0:
            self._n += len(data)
            return self._f.write(data)
        room = quota - self._n
        if len(data) > room:
            self._f.write(data[:max(room, 0)]); self._n = quota
            self.full = True
            raise OSError(errno.ENOSPC, 'No space left on device')
        self._n += len(data)
        return self._f.write(data)
    def __getattr__(self, name): return getattr(self._f, name)
class Dying:
    def __init__(self, f): self._f, self._n = f, 0
    def read(self, *args):
        if stall > 0 and self._n >= stall:
            time.sleep(3600)
        data = self._f.read(*args)
        self._n += len(data)
        if die > 0 and self._n >= die: os._exit(3)
        return data
    def __getattr__(self, name): return getattr(self._f, name)
class FS(AbstractedFS):
    def open(self, filename, mode):
        f = AbstractedFS.open(self, filename, mode)
        if 'w' in mode or 'a' in mode: return Full(f)
        return Dying(f) if die > 0 or stall > 0 else f
class DTP(DTPHandler):
    def close(self):
        if full_reply and self._resp and getattr(self.file_obj, 'full', False):
            self._resp = (full_reply, self._resp[1])
        DTPHandler.close(self)
class Handler(FTPHandler):
    def pre_process_command(self, line, cmd, arg):
        if cmd.upper() in replies:
            if replies[cmd.upper()]: self.respond(replies[cmd.upper()])
            return
        FTPHandler.pre_process_command(self, line, cmd, arg)
auth = DummyAuthorizer()
auth.add_user(user, password, root, perm='elradfmwMT')
Handler.authorizer = auth
Handler.abstracted_fs = FS
Handler.dtp_handler = DTP
Handler.use_sendfile = False
server = FTPServer(('127.0.0.1', port), Handler)
print('READY', flush=True)
server.serve_forever()
)";

    bool waitForGreeting()
    {
        QElapsedTimer timer;
        timer.start();
        // Only once this server holds the port: another test's server may have taken it meanwhile, and
        // its greeting must not pass for ours.
        QByteArray said;
        while (!said.contains("READY") && timer.elapsed() < 10000 && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(200);
            said += m_process.readAll();
        }
        if (!said.contains("READY"))
            return false;
        while (timer.elapsed() < 10000 && m_process.state() == QProcess::Running) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, quint16(m_port));
            if (socket.waitForConnected(500) && socket.waitForReadyRead(2000) && socket.readAll().startsWith("220"))
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000)) {
                m_process.kill();
                m_process.waitForFinished(3000);
            }
        }
    }

    QTemporaryDir m_root;
    QString m_rootPath;
    QProcess m_process;
    int m_port = 0;
    bool m_ready = false;
};

} // namespace brisel::test
