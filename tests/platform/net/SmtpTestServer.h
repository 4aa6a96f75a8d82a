/*
 * Runs a Python aiosmtpd script as a child process for tests that need a real mail server. The
 * constructor first uses openssl to make a throw-away CA and a server certificate in a temporary
 * folder, and writes the script there. It then starts the script on a free port, trying up to
 * three times until waitForGreeting sees both the script's READY line and a 220 greeting on that
 * port. The script saves each message as a numbered .eml file and a .json file in the mail folder,
 * and received() reads these back in name order. stop(), also run by the destructor, terminates
 * the process and kills it if it lingers.
 */
#pragma once
// A real SMTP server for the tests: aiosmtpd on a free loopback port (127.0.0.1, or ::1 when asked)
// that requires STARTTLS, with a certificate of a throw-away CA made by the openssl command (for
// 127.0.0.1, ::1 and localhost, or for another host only). One user may log in (LOGIN or PLAIN); mail without a log-in is taken too. Every
// message is kept as a .eml file beside a .json with its envelope and log-in. Stopped on destruction.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

namespace brisel::test {

class SmtpTestServer {
public:
    static constexpr const char *kUser = "alertas@brisel.test";
    static constexpr const char *kPassword = "Correo#2024_";

    struct Received {
        QByteArray raw;       ///< the message as sent
        QJsonObject envelope; ///< from, to, auth (the mechanism, or null), tls
    };

    // certificateForOtherHost names only a different host in the certificate, so a client checking
    // the name against the loopback address rejects it. host is both the address listened on and
    // the one probed.
    explicit SmtpTestServer(bool certificateForOtherHost = false, const QHostAddress &host = QHostAddress(QHostAddress::LocalHost))
        : m_host(host)
    {
        // Nothing starts without the folder, the mail subfolder and all the certificates, and
        // ready() then stays false.
        if (!m_dir.isValid() || !QDir(m_dir.path()).mkpath(QStringLiteral("mail")) || !makeCertificates(certificateForOtherHost))
            return;
        write(QStringLiteral("server.py"), kScript);
        for (int attempt = 0; attempt < 3 && !m_ready; ++attempt) {
            // A new port is probed on each attempt, since another process may take the previous
            // one between the probe and the bind.
            m_port = freePort(m_host);
            m_process.setProcessChannelMode(QProcess::MergedChannels);
            // The arguments are in the order the script reads sys.argv: port, certificate, key,
            // mail folder, user, password, host.
            m_process.start(QStringLiteral("/usr/bin/python3"),
                            {path(QStringLiteral("server.py")), QString::number(m_port), path(QStringLiteral("srv.pem")), path(QStringLiteral("srv.key")),
                             path(QStringLiteral("mail")), QString::fromLatin1(kUser), QString::fromLatin1(kPassword), m_host.toString()});
            if (!m_process.waitForStarted(5000))
                continue;
            m_ready = waitForGreeting();
            // The failed process is stopped before the next attempt, so two never run at once.
            if (!m_ready)
                stop();
        }
    }
    ~SmtpTestServer() { stop(); }

    bool ready() const { return m_ready; }
    // m_log holds the openssl and startup output, and readAll() adds what the process printed
    // since.
    QString output() { return m_log + QString::fromUtf8(m_process.readAll()); }
    int port() const { return m_port; }
    /// The test CA (PEM), to trust beside the system's roots.
    QString caFile() const { return path(QStringLiteral("ca.pem")); }
    QString path(const QString &name) const { return QDir(m_dir.path()).filePath(name); }

    /// The messages taken so far, in order.
    QList<Received> received() const
    {
        QList<Received> out;
        QDir mail(path(QStringLiteral("mail")));
        // Name order matches the script's zero-padded counter, so 0000, 0001, ... come back in
        // arrival order.
        for (const QString &name : mail.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name)) {
            QFile raw(mail.filePath(name));
            // chopped(4) drops ".eml" to find the matching envelope file.
            QFile env(mail.filePath(name.chopped(4) + QStringLiteral(".json")));
            // A message is skipped unless both files open; since the script writes the .json
            // before the .eml, a listed .eml normally has its envelope.
            if (raw.open(QIODevice::ReadOnly) && env.open(QIODevice::ReadOnly))
                out.append({raw.readAll(), QJsonDocument::fromJson(env.readAll()).object()});
        }
        return out;
    }

    // Port 0 lets the system choose a port, but the probe closes on return, so the port is only
    // likely to be free; this is why the constructor retries.
    static int freePort(const QHostAddress &host = QHostAddress(QHostAddress::LocalHost))
    {
        QTcpServer probe;
        probe.listen(host, 0);
        return probe.serverPort();
    }

private:
    // The authenticator accepts only a login and password matching the configured user and notes
    // the mechanism on the session. require_starttls demands TLS before mail, auth_require_tls
    // refuses a log-in before TLS, and auth_required=False still takes mail without one.
    // handle_DATA numbers each message by the count of .eml files already saved.
    static constexpr const char *kScript = R"PY(
import sys, ssl, os, json, time
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword
port, cert, key, out, user, password, host = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6], sys.argv[7]
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)

def authenticator(server, session, envelope, mechanism, data):
    ok = isinstance(data, LoginPassword) and data.login.decode() == user and data.password.decode() == password
    if ok:
        session.mechanism = mechanism
    return AuthResult(success=ok, handled=False)

class Handler:
    async def handle_DATA(self, server, session, envelope):
        n = len([f for f in os.listdir(out) if f.endswith('.eml')])
        base = os.path.join(out, '%04d' % n)
        with open(base + '.json', 'w') as f:
            json.dump({'from': envelope.mail_from, 'to': envelope.rcpt_tos,
                       'auth': getattr(session, 'mechanism', None) if session.authenticated else None,
                       'tls': session.ssl is not None}, f)
        with open(base + '.eml', 'wb') as f:
            f.write(envelope.original_content)
        return '250 OK'

c = Controller(Handler(), hostname=host, port=port, tls_context=ctx, require_starttls=True,
               authenticator=authenticator, auth_required=False, auth_require_tls=True)
c.start()
print('READY', flush=True)
while True:
    time.sleep(3600)
)PY";

    // If the file cannot be opened nothing is written, and the problem then shows up as a failed
    // openssl run or a failed start.
    void write(const QString &name, const QByteArray &text) const
    {
        QFile f(path(name));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(text);
    }

    // Runs openssl in the temporary folder, so relative names such as ca.pem land there. It
    // succeeds only on a normal exit with code 0 within 20 s, and the output goes to m_log either
    // way.
    bool openssl(const QStringList &args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setWorkingDirectory(m_dir.path());
        p.start(QStringLiteral("openssl"), args);
        const bool ok = p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        m_log += QString::fromUtf8(p.readAll());
        return ok;
    }

    bool makeCertificates(bool otherHost)
    {
        // Both keys use the same P-256 EC options; -nodes leaves the keys unencrypted.
        const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                             QStringLiteral("-nodes")};
        // subjectAltName is the name clients check; the usual case covers both loopback addresses
        // and localhost.
        write(QStringLiteral("ext.cnf"), otherHost ? "subjectAltName=DNS:otro.example\n" : "subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost\n");
        // Three steps, each run only if the one before succeeded. First, a self-signed CA valid
        // for 2 days, allowed to sign certificates. Second, the server key and request. Third, the
        // request signed by the CA with the names from ext.cnf.
        return openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
                       + QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"), QStringLiteral("ca.pem"), QStringLiteral("-days"),
                                     QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=CA de pruebas"), QStringLiteral("-addext"),
                                     QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                                     QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")})
            && openssl(QStringList{QStringLiteral("req")} + ec
                       + QStringList{QStringLiteral("-keyout"), QStringLiteral("srv.key"), QStringLiteral("-out"), QStringLiteral("srv.csr"), QStringLiteral("-subj"),
                                     QStringLiteral("/CN=servidor de pruebas")})
            && openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("srv.csr"), QStringLiteral("-CA"),
                        QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                        QStringLiteral("srv.pem"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("ext.cnf")});
    }

    bool waitForGreeting()
    {
        QElapsedTimer timer;
        timer.start();
        // Only once this server holds the port: another test's server may have taken it meanwhile, and
        // its greeting must not pass for ours.
        QByteArray said;
        // First waits for the script to print READY, leaving early if the process ends.
        while (!said.contains("READY") && timer.elapsed() < 15000 && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(200);
            said += m_process.readAll();
        }
        m_log += QString::fromUtf8(said);
        if (!said.contains("READY"))
            return false;
        // Then expects a 220 greeting from the port; one 15 s budget covers both phases, allowing
        // 500 ms to connect and 2 s for the greeting on each try.
        while (timer.elapsed() < 15000 && m_process.state() == QProcess::Running) {
            QTcpSocket socket;
            socket.connectToHost(m_host, quint16(m_port));
            if (socket.waitForConnected(500) && socket.waitForReadyRead(2000) && socket.readAll().startsWith("220"))
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            // Asks the process to end, and kills it if it has not finished within 3 s.
            m_process.terminate();
            if (!m_process.waitForFinished(3000)) {
                m_process.kill();
                m_process.waitForFinished(3000);
            }
        }
    }

    QHostAddress m_host;
    // The certificates, script and saved mail all live here and are removed with the object, after
    // the destructor has stopped the process.
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_log;
    int m_port = 0;
    bool m_ready = false;
};

} // namespace brisel::test
