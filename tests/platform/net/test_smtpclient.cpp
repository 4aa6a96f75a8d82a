/*
 * Checks SmtpClient::send against an SmtpTestServer that keeps each received message as raw bytes
 * plus an envelope (auth mechanism, TLS flag, recipients), and checks buildMailMessage,
 * splitMailAddresses and parseMailAddress on their own. A client is prepared with settings, host,
 * port, auth mode and credentials and then sends one MailMessage; a failure throws SmtpError with
 * a kind, a Spanish message and the server's reply. The helpers header and textPart decode the raw
 * message so tests can compare text, and one test has Python's email module read what arrived.
 * Plain QTcpServer listeners stand in for servers that never greet or offer no STARTTLS.
 */
#include "platform/net/SmtpClient.h"
#include "platform/net/SmtpTestServer.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace brisel::net;
using brisel::test::SmtpTestServer;

namespace {

// The decoded text of the message's encoded words in one header.
QString header(const QByteArray &raw, const QByteArray &name)
{
    const qsizetype end = raw.indexOf("\r\n\r\n");
    const QByteArrayList lines = raw.left(end).split('\n');
    QByteArray value;
    bool in = false;
    for (QByteArray line : lines) {
        line = line.chopped(line.endsWith('\r') ? 1 : 0);
        if (in && (line.startsWith(' ') || line.startsWith('\t'))) {
            value += line.mid(1);
            continue;
        }
        in = line.startsWith(name + ": ");
        if (in)
            value = line.mid(name.size() + 2);
    }
    QString out;
    static const QRegularExpression word(QStringLiteral("=\\?UTF-8\\?B\\?([^?]*)\\?="));
    qsizetype pos = 0;
    const QString v = QString::fromLatin1(value);
    for (auto it = word.globalMatch(v); it.hasNext();) {
        const auto m = it.next();
        out += v.mid(pos, m.capturedStart() - pos).trimmed();
        out += QString::fromUtf8(QByteArray::fromBase64(m.captured(1).toLatin1()));
        pos = m.capturedEnd();
    }
    return out + v.mid(pos);
}

// The decoded text part.
QByteArray textPart(const QByteArray &raw)
{
    // Takes the first text/plain part, from its blank line to the next "\r\n--" boundary or to the
    // end, and base64-decodes it once the line breaks are removed.
    const qsizetype at = raw.indexOf("Content-Type: text/plain");
    const qsizetype start = raw.indexOf("\r\n\r\n", at) + 4;
    qsizetype end = raw.indexOf("\r\n--", start);
    if (end < 0)
        end = raw.size();
    return QByteArray::fromBase64(raw.mid(start, end - start).replace("\r\n", ""));
}

// One server per test; received() grows across every send in the test.
class SmtpClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.ready()) << server.output().toStdString(); }

    // Trusting the server's own CA is what lets the TLS handshake succeed; the untrusted-CA case
    // below clears it.
    SmtpSettings settings() const
    {
        SmtpSettings s;
        s.connectTimeoutMs = 5000;
        s.totalTimeoutMs = 15000;
        s.caFile = server.caFile();
        return s;
    }

    // Only configures; nothing connects until send.
    void prepare(SmtpClient &c, SmtpAuth auth, const QString &password = QString::fromLatin1(SmtpTestServer::kPassword))
    {
        c.setSettings(settings());
        c.setHost(QStringLiteral("127.0.0.1"));
        c.setPort(server.port());
        c.setAuth(auth);
        c.setUsername(QString::fromLatin1(SmtpTestServer::kUser));
        c.setPassword(password);
    }

    MailMessage message() const
    {
        MailMessage m;
        m.fromName = QStringLiteral("Ana Núñez");
        m.fromAddress = QString::fromLatin1(SmtpTestServer::kUser);
        m.to = {QStringLiteral("jefe@brisel.test")};
        m.subject = QStringLiteral("Revisión");
        // Lone CRs as line breaks; they arrive as CRLF, so "\rFecha" decodes as "\r\nFecha".
        m.body = QStringLiteral("\rFecha: 01/02/2026\r\r1: uno");
        return m;
    }

    SmtpTestServer server;
};

} // namespace

TEST_F(SmtpClientTest, EachLogInModeSendsOverTls)
{
    struct Case {
        SmtpAuth auth;
        QJsonValue mechanism;
    };
    // LOGIN and PLAIN are recorded by mechanism name; no log-in records a null value.
    const Case cases[] = {{SmtpAuth::Login, QStringLiteral("LOGIN")}, {SmtpAuth::Sasl, QStringLiteral("PLAIN")}, {SmtpAuth::None, QJsonValue()}};
    // Counts sends, since the server keeps every message of the test.
    int n = 0;
    for (const Case &c : cases) {
        SmtpClient client;
        prepare(client, c.auth);
        ASSERT_NO_THROW(client.send(message()));
        const auto got = server.received();
        ASSERT_EQ(got.size(), ++n);
        EXPECT_EQ(got.last().envelope.value(QStringLiteral("auth")), c.mechanism) << n;
        EXPECT_TRUE(got.last().envelope.value(QStringLiteral("tls")).toBool());
        EXPECT_EQ(textPart(got.last().raw), QByteArray("\r\nFecha: 01/02/2026\r\n\r\n1: uno"));
        EXPECT_EQ(header(got.last().raw, "From"), QStringLiteral("Ana Núñez <alertas@brisel.test>"));
    }
}

TEST_F(SmtpClientTest, SubjectRecipientsAndFiles)
{
    QTemporaryDir dir;
    QFile a(dir.filePath(QStringLiteral("a.txt")));
    QFile b(dir.filePath(QStringLiteral("informe ñ.bin")));
    ASSERT_TRUE(a.open(QIODevice::WriteOnly) && b.open(QIODevice::WriteOnly));
    // A line that starts with a dot must come back unchanged inside the attachment.
    a.write("hola\n.punto\n");
    b.write(QByteArray(100000, '\x01'));
    a.close();
    b.close();

    MailMessage m = message();
    m.subject = QStringLiteral("AÑO\rnuevo\nBcc: x@y.z");
    // Spaces around a recipient are dropped in the envelope.
    m.to = {QStringLiteral("uno@brisel.test"), QStringLiteral(" dos@brisel.test ")};
    m.attachments = {a.fileName(), b.fileName()};
    SmtpClient client;
    prepare(client, SmtpAuth::Login);
    ASSERT_NO_THROW(client.send(m));
    const auto got = server.received();
    ASSERT_EQ(got.size(), 1);
    const QByteArray &raw = got[0].raw;
    EXPECT_EQ(got[0].envelope.value(QStringLiteral("to")).toVariant().toStringList(), QStringList({"uno@brisel.test", "dos@brisel.test"}));
    EXPECT_EQ(header(raw, "Subject"), QStringLiteral("AÑO nuevo Bcc: x@y.z"));
    EXPECT_FALSE(raw.contains("\r\nBcc:"));
    EXPECT_TRUE(raw.contains("filename=\"a.txt\""));
    // The second filename comes after the first, and the first attachment decodes to its exact
    // bytes.
    const qsizetype first = raw.indexOf("filename=\"a.txt\"");
    const qsizetype second = raw.indexOf("filename", first + 1);
    EXPECT_GT(second, first);
    const qsizetype start = raw.indexOf("\r\n\r\n", first) + 4;
    EXPECT_EQ(QByteArray::fromBase64(raw.mid(start, raw.indexOf("\r\n--", start) - start).replace("\r\n", "")), QByteArray("hola\n.punto\n"));
}

// Names and subject as a reader shows them: what arrived, read by Python's email module.
TEST_F(SmtpClientTest, NamesAndSubjectArriveAsTyped)
{
    QTemporaryDir dir;
    // Quotes, a name shaped like an encoded word, semicolons and a name long enough to need
    // folding, plus one plain name.
    const QStringList names = {
        QStringLiteral("informe \"final\".txt"),
        QStringLiteral("=?utf-8?b?SGFja2Vk?=.pdf"),
        QStringLiteral("año \"ñ\" 'uno'; dos.bin"),
        QStringLiteral("Hoja de vida de José Ñúñez Pérez, revisión de diciembre con anexos y firmas \"2025\" - copia final.pdf"),
        QStringLiteral("plain.txt"),
    };
    MailMessage m = message();
    // Subject and sender name that look like encoded words must reach the reader as typed, not
    // decoded.
    m.subject = QStringLiteral("=?utf-8?b?SGFja2Vk?=");
    m.fromName = QStringLiteral("=?utf-8?q?Jefe?= \"RRHH\"");
    for (const QString &name : names) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
        // Each file holds its own name, so the contents list proves no attachment was paired with
        // the wrong name.
        f.write(name.toUtf8());
        m.attachments << f.fileName();
    }
    SmtpClient client;
    prepare(client, SmtpAuth::Login);
    ASSERT_NO_THROW(client.send(m));
    const auto got = server.received();
    ASSERT_EQ(got.size(), 1);
    const QString eml = dir.filePath(QStringLiteral("llegado.eml"));
    QFile out(eml);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(got[0].raw);
    out.close();

    // Needs /usr/bin/python3; it prints subject, sender name, file names and contents as JSON.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral(R"(
import email, json, sys
from email import policy
m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=policy.default)
print(json.dumps({'subject': str(m['subject']), 'from': m['from'].addresses[0].display_name,
                  'files': [p.get_filename() for p in m.iter_attachments()],
                  'contents': [p.get_content().decode('utf-8') for p in m.iter_attachments()]}))
)"), eml});
    ASSERT_TRUE(python.waitForFinished(20000));
    const QByteArray said = python.readAllStandardOutput();
    const QJsonObject read = QJsonDocument::fromJson(said).object();
    ASSERT_FALSE(read.isEmpty()) << said.toStdString() << python.readAllStandardError().toStdString();
    EXPECT_EQ(read.value(QStringLiteral("subject")).toString(), m.subject);
    EXPECT_EQ(read.value(QStringLiteral("from")).toString(), m.fromName);
    EXPECT_EQ(read.value(QStringLiteral("files")).toVariant().toStringList(), names);
    EXPECT_EQ(read.value(QStringLiteral("contents")).toVariant().toStringList(), names) << "each name is its own file's";
    // Plain names stay readable as they are.
    EXPECT_TRUE(got[0].raw.contains("filename=\"plain.txt\""));
}

TEST_F(SmtpClientTest, FailuresBeforeTheMessageAreConnectionFailures)
{
    // wrong password: the server's reply, and never the password
    {
        SmtpClient client;
        // The 535 reply is kept, while the wrong password never appears in the message.
        prepare(client, SmtpAuth::Login, QStringLiteral("Equivocada#1"));
        try {
            client.send(message());
            FAIL() << "sent";
        } catch (const SmtpError &e) {
            EXPECT_EQ(e.kind(), SmtpError::Kind::Connect);
            EXPECT_TRUE(e.reply().startsWith(QStringLiteral("535"))) << e.reply().toStdString();
            EXPECT_FALSE(e.message().contains(QStringLiteral("Equivocada")));
        }
    }
    // the test CA not trusted
    {
        SmtpClient client;
        prepare(client, SmtpAuth::Login);
        SmtpSettings s = settings();
        // Without the test CA, the server's certificate is not trusted.
        s.caFile.clear();
        client.setSettings(s);
        try {
            client.send(message());
            FAIL() << "sent";
        } catch (const SmtpError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral(": El certificado del servidor no es válido o no es de confianza ("))) << e.message().toStdString();
        }
    }
    // a listener that never greets: bounded by the connect time-out
    {
        QTcpServer mute;
        ASSERT_TRUE(mute.listen(QHostAddress::LocalHost, 0));
        SmtpClient client;
        prepare(client, SmtpAuth::Login);
        client.setPort(mute.serverPort());
        SmtpSettings s = settings();
        // The mute listener's wait is bounded by 1000 ms; the total must stay under 6000 ms.
        s.connectTimeoutMs = 1000;
        client.setSettings(s);
        QElapsedTimer t;
        t.start();
        try {
            client.send(message());
            FAIL() << "sent";
        } catch (const SmtpError &e) {
            EXPECT_EQ(e.kind(), SmtpError::Kind::Connect);
            EXPECT_TRUE(e.message().contains(QStringLiteral(": Tiempo de espera agotado ("))) << e.message().toStdString();
        }
        EXPECT_LT(t.elapsed(), 6000);
    }
    // a server that offers no STARTTLS: refused before the log-in, said in Spanish
    {
        QTcpServer plain;
        ASSERT_TRUE(plain.listen(QHostAddress::LocalHost, 0));
        // Greets, advertises only AUTH LOGIN after EHLO, answers QUIT, and answers 502 to anything
        // else; since STARTTLS is never offered, the client must stop before logging in.
        QObject::connect(&plain, &QTcpServer::newConnection, &plain, [&plain] {
            QTcpSocket *peer = plain.nextPendingConnection();
            peer->write("220 plano ESMTP\r\n");
            QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer] {
                while (peer->canReadLine()) {
                    const QByteArray line = peer->readLine().trimmed().toUpper();
                    if (line.startsWith("EHLO"))
                        peer->write("250-plano\r\n250 AUTH LOGIN\r\n");
                    else if (line.startsWith("QUIT"))
                        peer->write("221 adios\r\n");
                    else
                        peer->write("502 no\r\n");
                }
            });
        });
        SmtpClient client;
        prepare(client, SmtpAuth::Login);
        client.setPort(plain.serverPort());
        try {
            client.send(message());
            FAIL() << "sent";
        } catch (const SmtpError &e) {
            EXPECT_EQ(e.kind(), SmtpError::Kind::Connect);
            EXPECT_TRUE(e.message().contains(QStringLiteral(": El servidor no admite conexión cifrada (STARTTLS/TLS) ("))) << e.message().toStdString();
        }
    }
    EXPECT_TRUE(server.received().isEmpty());
}

TEST(SmtpClientOtherHost, CertificateForAnotherHostIsRefused)
{
    // This server's certificate must make send fail with a Connect error before anything arrives.
    SmtpTestServer server(true);
    ASSERT_TRUE(server.ready()) << server.output().toStdString();
    SmtpClient client;
    SmtpSettings s;
    s.caFile = server.caFile();
    s.connectTimeoutMs = 5000;
    client.setSettings(s);
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(server.port());
    client.setUsername(QString::fromLatin1(SmtpTestServer::kUser));
    client.setPassword(QString::fromLatin1(SmtpTestServer::kPassword));
    MailMessage m;
    m.fromAddress = QString::fromLatin1(SmtpTestServer::kUser);
    m.to = {QStringLiteral("x@brisel.test")};
    try {
        client.send(m);
        FAIL() << "sent";
    } catch (const SmtpError &e) {
        EXPECT_EQ(e.kind(), SmtpError::Kind::Connect);
    }
    EXPECT_TRUE(server.received().isEmpty());
}

// The server on ::1 only: the address bare or in brackets reaches it over IPv6 with the certificate
// checked; an IPv6 text the URL could misread is refused before any connection.
TEST(SmtpClientIPv6, SendsOverIPv6)
{
    {
        // Skips the test on machines with no IPv6 loopback.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHostIPv6, 0))
            GTEST_SKIP() << "this machine cannot listen on ::1: " << probe.errorString().toStdString();
    }
    SmtpTestServer server(false, QHostAddress(QHostAddress::LocalHostIPv6));
    ASSERT_TRUE(server.ready()) << server.output().toStdString();
    SmtpSettings s;
    s.caFile = server.caFile();
    s.connectTimeoutMs = 5000;
    s.totalTimeoutMs = 15000;
    MailMessage m;
    m.fromAddress = QString::fromLatin1(SmtpTestServer::kUser);
    // A name with its address; the envelope carries only the bare address.
    m.to = {QStringLiteral("Ana Pérez <ana@brisel.test>")};
    m.subject = QStringLiteral("IPv6");
    int n = 0;
    // Bare, bracketed and fully written forms of the loopback address all deliver, each with TLS.
    for (const char *host : {"::1", "[::1]", "0:0:0:0:0:0:0:1"}) {
        SmtpClient client;
        client.setSettings(s);
        client.setHost(QString::fromLatin1(host));
        client.setPort(server.port());
        client.setUsername(QString::fromLatin1(SmtpTestServer::kUser));
        client.setPassword(QString::fromLatin1(SmtpTestServer::kPassword));
        EXPECT_NO_THROW(client.send(m)) << host;
        const auto got = server.received();
        ASSERT_EQ(got.size(), ++n) << host;
        EXPECT_TRUE(got.last().envelope.value(QStringLiteral("tls")).toBool());
        EXPECT_EQ(got.last().envelope.value(QStringLiteral("to")).toVariant().toStringList(), QStringList({"ana@brisel.test"}));
    }
    // Unbalanced brackets, a bracketed name, a zone index, a bad hex digit and a bracket with a
    // port are each refused with one fixed message, and nothing is sent.
    for (const char *host : {"[::1", "::1]", "[localhost]", "::1%lo", "::g1", "[::1]:25"}) {
        SmtpClient client;
        client.setSettings(s);
        client.setHost(QString::fromLatin1(host));
        client.setPort(server.port());
        try {
            client.send(m);
            ADD_FAILURE() << "sent to " << host;
        } catch (const SmtpError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Nombre de servidor de correo no válido.")) << host;
        }
    }
    EXPECT_EQ(server.received().size(), n);
}

TEST(SmtpMessage, RefusesWhatCannotGoOut)
{
    // Empty, no "@", a space, a CRLF that starts a second RCPT command, and two addresses in one
    // entry.
    const QStringList badAddresses{QString(), QStringLiteral("sin-arroba"), QStringLiteral("a b@c.d"), QStringLiteral("a@b.c>\r\nRCPT TO:<z@z.z"),
                                   QStringLiteral("a@b.c,d@e.f")};
    for (const QString &to : badAddresses) {
        MailMessage m;
        m.fromAddress = QStringLiteral("a@b.c");
        m.to = {to};
        EXPECT_THROW(buildMailMessage(m), SmtpError) << to.toStdString();
    }
    MailMessage m;
    m.fromAddress = QStringLiteral("a@b.c");
    m.to = {QStringLiteral("d@e.f")};
    // A missing attachment is a BadInput error whose message names the path.
    m.attachments = {QStringLiteral("/no/existe.txt")};
    try {
        buildMailMessage(m);
        FAIL();
    } catch (const SmtpError &e) {
        EXPECT_EQ(e.kind(), SmtpError::Kind::BadInput);
        EXPECT_TRUE(e.message().contains(QStringLiteral("/no/existe.txt")));
    }
}

// Recipient cells as users fill them: a name and its address, a bare address in brackets, lists of
// both; what could smuggle a header or a command, or is no address, is refused before anything goes out.
TEST(SmtpMessage, RecipientCellsWithNamesAndLists)
{
    struct Case {
        const char *cell;
        QList<QPair<QString, QString>> mailboxes; ///< name, address; empty: refused
    };
    // Separators ";" and "," may mix and may trail; quoted names keep commas and escaped quotes;
    // domains are lower-cased and a non-ASCII domain comes back in its IDNA ASCII form, while the
    // local part keeps its case.
    const QList<Case> accepted{
        {"Ana Pérez <ana@x.co>", {{"Ana Pérez", "ana@x.co"}}},
        {"<ana@x.co>", {{"", "ana@x.co"}}},
        {"ana@x.co; Luis <luis@y.co>", {{"", "ana@x.co"}, {"Luis", "luis@y.co"}}},
        {" \"Pérez, Ana\" <ana@x.co> , luis.o'brien+rrhh@Y.CO;", {{"Pérez, Ana", "ana@x.co"}, {"", "luis.o'brien+rrhh@y.co"}}},
        {"\"Ana \\\"la jefa\\\"\" <ana@pérez.co>", {{"Ana \"la jefa\"", "ana@xn--prez-bpa.co"}}},
    };
    for (const Case &c : accepted) {
        const QString cell = QString::fromUtf8(c.cell);
        QList<QPair<QString, QString>> got;
        try {
            for (const QString &m : splitMailAddresses(cell)) {
                const MailAddress a = parseMailAddress(m);
                got.append({a.name, a.address});
            }
        } catch (const SmtpError &e) {
            ADD_FAILURE() << c.cell << ": " << e.message().toStdString();
        }
        EXPECT_EQ(got, c.mailboxes) << c.cell;
    }

    const char *refused[] = {
        "Luis <luis@y.co>\r\nBcc: espia@z.co", // header injection
        "Luis\n<luis@y.co>",
        "luis@y.co\rRCPT TO:<espia@z.co>",
        "Luis <luis.y.co>", // no "@"
        "luis.y.co",
        "",                 // empty
        "   ",
        "Luis <>",
        "Luis <luis@y.co> y otro",
        "Luis <luis@y.co",
        "luis@@y.co",
        "luis@y..co",
        ".luis@y.co",
        "luis pérez@y.co",
        "Luis \"<luis@y.co>",
    };
    // Each refused cell fails in parseMailAddress with a one-line BadInput message, and
    // buildMailMessage refuses it as well.
    for (const char *cell : refused) {
        try {
            parseMailAddress(QString::fromUtf8(cell));
            ADD_FAILURE() << "accepted " << cell;
        } catch (const SmtpError &e) {
            EXPECT_EQ(e.kind(), SmtpError::Kind::BadInput);
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Dirección de correo no válida"))) << e.message().toStdString();
            EXPECT_FALSE(e.message().contains(QLatin1Char('\r')) || e.message().contains(QLatin1Char('\n')));
        }
        MailMessage m;
        m.fromAddress = QStringLiteral("a@b.c");
        m.to = splitMailAddresses(QString::fromUtf8(cell));
        // When splitting yields nothing, as for an empty or blank cell, the whole cell is used, so
        // buildMailMessage still meets it.
        if (m.to.isEmpty())
            m.to = {QString::fromUtf8(cell)};
        EXPECT_THROW(buildMailMessage(m), SmtpError) << cell;
    }

    // names on the wire: atoms as they are, other ASCII quoted, the rest as encoded words
    MailMessage m;
    m.fromAddress = QStringLiteral("a@b.c");
    // Mixed separators and name styles, each passed through buildMailMessage.
    m.to = splitMailAddresses(QStringLiteral("Ana Pérez <ana@x.co>; <b@x.co>, \"O'Brien, Pat\" <p@x.co>, Luis Gómez Rodríguez <l@x.co>"));
    const QByteArray raw = buildMailMessage(m);
    // A non-ASCII name becomes an encoded word, a bare bracketed address goes out without
    // brackets, an ASCII name with a comma stays quoted, and each recipient is folded onto its own
    // CRLF-space line.
    EXPECT_TRUE(raw.contains("\r\nTo: =?UTF-8?B?" + QStringLiteral("Ana Pérez").toUtf8().toBase64() + "?= <ana@x.co>,\r\n b@x.co,\r\n \"O'Brien, Pat\" <p@x.co>,\r\n =?UTF-8?B?"))
        << raw.left(400).toStdString();
    // The long accented name decodes once, with no part of it lost or repeated.
    EXPECT_EQ(header(raw, "To").count(QStringLiteral("Luis Gómez Rodríguez")), 1);
}
