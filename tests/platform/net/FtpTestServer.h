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

    FtpTestServer()
    {
        if (!m_root.isValid())
            return;
        for (int attempt = 0; attempt < 3 && !m_ready; ++attempt) {
            m_port = freePort();
            m_process.setProcessChannelMode(QProcess::MergedChannels);
            m_process.start(QStringLiteral("/usr/bin/python3"),
                            {QStringLiteral("-m"), QStringLiteral("pyftpdlib"), QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                             QString::number(m_port), QStringLiteral("-w"), QStringLiteral("-d"), m_root.path(), QStringLiteral("-u"),
                             QString::fromLatin1(kUser), QStringLiteral("-P"), QString::fromLatin1(kPassword)});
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
    QString root() const { return m_root.path(); }
    /// A path under the served folder (made with its parents for a folder).
    QString path(const QString &relative) const { return QDir(m_root.path()).filePath(relative); }
    bool makeFolder(const QString &relative) const { return QDir(m_root.path()).mkpath(relative); }

    /// A free loopback port (closed again before it is handed out).
    static int freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

private:
    bool waitForGreeting()
    {
        QElapsedTimer timer;
        timer.start();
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
    QProcess m_process;
    int m_port = 0;
    bool m_ready = false;
};

} // namespace brisel::test
