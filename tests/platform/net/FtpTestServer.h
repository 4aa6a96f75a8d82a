#pragma once
// A real FTP server for the tests: pyftpdlib on a free loopback port, over a temporary folder, with
// one user allowed to write. Stopped on destruction.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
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
    };

    explicit FtpTestServer(qint64 quotaBytes = 0) : FtpTestServer(Options{quotaBytes, 0, {}}) {}
    explicit FtpTestServer(const Options &options) : m_rootPath(options.root.isEmpty() ? m_root.path() : options.root)
    {
        if (!m_root.isValid())
            return;
        for (int attempt = 0; attempt < 3 && !m_ready; ++attempt) {
            m_port = freePort();
            m_process.setProcessChannelMode(QProcess::MergedChannels);
            m_process.start(QStringLiteral("/usr/bin/python3"),
                            {QStringLiteral("-c"), QString::fromLatin1(kServer), QString::number(m_port), m_rootPath, QString::fromLatin1(kUser),
                             QString::fromLatin1(kPassword), QString::number(options.quotaBytes), QString::number(options.dieAfterBytes)});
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
import errno, os, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
port, root, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
quota, die = int(sys.argv[5]), int(sys.argv[6])
class Full:
    def __init__(self, f): self._f, self._n = f, 0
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
            raise OSError(errno.ENOSPC, 'No space left on device')
        self._n += len(data)
        return self._f.write(data)
    def __getattr__(self, name): return getattr(self._f, name)
class Dying:
    def __init__(self, f): self._f, self._n = f, 0
    def read(self, *args):
        data = self._f.read(*args)
        self._n += len(data)
        if self._n >= die: os._exit(3)
        return data
    def __getattr__(self, name): return getattr(self._f, name)
class FS(AbstractedFS):
    def open(self, filename, mode):
        f = AbstractedFS.open(self, filename, mode)
        if 'w' in mode or 'a' in mode: return Full(f)
        return Dying(f) if die > 0 else f
auth = DummyAuthorizer()
auth.add_user(user, password, root, perm='elradfmwMT')
FTPHandler.authorizer = auth
FTPHandler.abstracted_fs = FS
FTPHandler.use_sendfile = False
server = FTPServer(('127.0.0.1', port), FTPHandler)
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
