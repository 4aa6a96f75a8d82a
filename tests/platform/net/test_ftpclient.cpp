#include "platform/net/FtpClient.h"
#include "platform/net/FtpTestServer.h"
#include "support/Support.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTimer>
#include <gtest/gtest.h>

using namespace brisel::net;
using brisel::test::FtpTestServer;

namespace {

// Default settings with the connect and stall time-outs both at 6000 ms; every log-in helper here
// starts from it, and single cases lower one value afterwards.
FtpSettings quickSettings()
{
    FtpSettings s;
    // pyftpdlib answers a refused log-in only after three seconds.
    s.connectTimeoutMs = 6000;
    s.stallTimeoutMs = 6000;
    return s;
}

// A file that cannot be opened reads as "<missing>" rather than as empty, so it cannot pass for
// the expected empty content of vacio.pdf.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Truncate makes a shorter write replace a longer file. The ASSERTs end only this helper, not the
// test that calls it.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(content), content.size());
}

// A fresh server and local folder for each test; SetUp stops the test and prints the server's
// output when the server did not start.
class FtpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.ready()) << "pyftpdlib did not start: " << server.output().toStdString();
        ASSERT_TRUE(local.isValid());
    }

    // Port 0 means the fixture server's port. Settings are applied before connect, which throws
    // FtpError when the connection or the log-in fails. Passing {} as the password gives an empty
    // one, not the default.
    void login(FtpClient &c, const QString &password = QString::fromLatin1(FtpTestServer::kPassword), int port = 0,
               const FtpSettings &settings = quickSettings())
    {
        c.setSettings(settings);
        c.setHost(QStringLiteral("127.0.0.1"));
        c.setPort(port ? port : server.port());
        c.setUsername(QString::fromLatin1(FtpTestServer::kUser));
        c.setPassword(password);
        c.connect();
    }

    FtpTestServer server;
    QTemporaryDir local;
};

} // namespace

TEST_F(FtpClientTest, FilesComeBackByteForByte)
{
    ASSERT_TRUE(server.makeFolder(QStringLiteral("hojas de vida/2024")));
    // 5 MiB is a multiple of 4, so the four-byte writes below fill every byte of the uninitialized
    // buffer; the seed 30 makes the data the same on every run.
    QByteArray big(5 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator gen(30);
    for (qsizetype i = 0; i < big.size(); i += 4)
        *reinterpret_cast<quint32 *>(big.data() + i) = gen.generate();
    big[100] = '\r'; // binary mode: line ends stay as they are
    big[101] = '\n';

    FtpClient c;
    login(c);
    c.changeDir(QStringLiteral("hojas de vida/2024"));
    // An empty file and a 5 MiB one whose name has spaces, both sent into a folder whose path has
    // a space.
    const struct {
        const char *name;
        QByteArray content;
    } cases[] = {{"vacio.pdf", QByteArray()}, {"grande con espacios.bin", big}};
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        const QString name = QString::fromLatin1(tc.name);
        const QString src = QDir(local.path()).filePath(QStringLiteral("src_") + name);
        writeFile(src, tc.content);
        // Checked on the server's disk, so the comparison does not rely on get.
        c.put(src, name);
        EXPECT_EQ(readAll(server.path(QStringLiteral("hojas de vida/2024/") + name)), tc.content);
        // A longer local copy is replaced, not continued.
        const QString dst = QDir(local.path()).filePath(QStringLiteral("dst_") + name);
        // 6 MiB of 'x' is longer than either upload, so any tail left after the download would
        // make the comparison fail.
        writeFile(dst, QByteArray(6 * 1024 * 1024, 'x'));
        c.get(name, dst);
        EXPECT_EQ(readAll(dst), tc.content);
    }
    EXPECT_TRUE(c.list().contains(QStringLiteral("grande con espacios.bin")));
    // After disconnect the client reports itself not connected.
    c.disconnect();
    EXPECT_FALSE(c.connected());
}

TEST_F(FtpClientTest, DeleteRemovesTheFileAndKeepsTheReplyOfAMissingOne)
{
    ASSERT_TRUE(server.makeFolder(QStringLiteral("docs")));
    const QString src = QDir(local.path()).filePath(QStringLiteral("a.doc"));
    writeFile(src, "contenido");
    FtpClient c;
    login(c);
    c.changeDir(QStringLiteral("/docs"));
    c.put(src, QStringLiteral("a.doc"));
    ASSERT_TRUE(QFile::exists(server.path(QStringLiteral("docs/a.doc"))));
    // The deletion is checked both on disk and in the server's listing.
    c.remove(QStringLiteral("a.doc"));
    EXPECT_FALSE(QFile::exists(server.path(QStringLiteral("docs/a.doc"))));
    EXPECT_FALSE(c.list().contains(QStringLiteral("a.doc")));
    // The second remove must throw a Transfer error that keeps the server's 550 reply, both in the
    // error and in lastReply.
    try {
        c.remove(QStringLiteral("a.doc"));
        FAIL() << "deleted a missing file";
    } catch (const FtpError &e) {
        EXPECT_EQ(e.kind(), FtpError::Kind::Transfer);
        EXPECT_TRUE(e.reply().startsWith(QStringLiteral("550"))) << e.reply().toStdString();
        EXPECT_TRUE(c.lastReply().startsWith(QStringLiteral("550")));
    }
    // A download of a missing file leaves an existing local file alone.
    const QString keep = QDir(local.path()).filePath(QStringLiteral("keep.doc"));
    writeFile(keep, "local");
    EXPECT_THROW(c.get(QStringLiteral("a.doc"), keep), FtpError);
    EXPECT_EQ(readAll(keep), QByteArray("local"));
}

// Each case starts from a new client, must fail with its exact kind and message, and must never
// echo the wrong password anywhere.
TEST_F(FtpClientTest, EachFailureGivesItsMessageWithinTheTimeouts)
{
    // Connections are accepted by the listener but nothing is ever written back, so only the
    // connect time-out can end the wait.
    QTcpServer silent; // accepts connections and never greets
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    // Used as a port with no listener for the closed-port case.
    const int closedPort = FtpTestServer::freePort();
    const QString secret = QStringLiteral("SecretoMalo99");

    // connectionFailure is false only for the missing folder, where the log-in itself worked.
    struct Case {
        const char *what;
        std::function<void(FtpClient &)> run;
        FtpError::Kind kind;
        QString message;
        bool connectionFailure;
    };
    const QList<Case> cases = {
        {"missing folder", [&](FtpClient &c) { login(c); c.changeDir(QStringLiteral("no/existe")); }, FtpError::Kind::Folder,
         QStringLiteral("No se pudo acceder al directorio \"no/existe\" en el FTP.\rVerifique con el Administrador."), false},
        {"wrong password", [&](FtpClient &c) { login(c, secret); }, FtpError::Kind::Login,
         QStringLiteral("El servidor 127.0.0.1 no aceptó el usuario o la contraseña."), true},
        {"closed port", [&](FtpClient &c) { login(c, {}, closedPort); }, FtpError::Kind::Connect,
         QStringLiteral("No se ha podido conectar con el servidor 127.0.0.1 (puerto %1).").arg(closedPort), true},
        {"silent listener", [&](FtpClient &c) {
             // Only this case lowers the connect time-out; the 1500 ms limit appears in the
             // expected message as 2 seconds.
             FtpSettings s = quickSettings();
             s.connectTimeoutMs = 1500;
             // The greeting never arrives, so the empty password is never sent.
             login(c, {}, silent.serverPort(), s);
         }, FtpError::Kind::Timeout,
         QStringLiteral("El servidor 127.0.0.1 no respondió en 2 segundos."), true},
        {"TLS required, plain server", [&](FtpClient &c) {
             // Here settings are given after the other setters, unlike login(); they still apply
             // at connect, so a plain server fails with Kind::Tls.
             FtpSettings s = quickSettings();
             s.tls = FtpTls::Required;
             c.setHost(QStringLiteral("127.0.0.1"));
             c.setPort(server.port());
             c.setUsername(QString::fromLatin1(FtpTestServer::kUser));
             c.setPassword(QString::fromLatin1(FtpTestServer::kPassword));
             c.setSettings(s);
             c.connect();
         },
         FtpError::Kind::Tls, QStringLiteral("El servidor 127.0.0.1 no ofrece una conexión segura (TLS), que la configuración exige."), true},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        FtpClient c;
        // Set only if the 50 ms timer fires, which takes the event loop running while the call
        // waits.
        bool painted = false; // the event loop runs while the call waits
        // Destroying the scope at the end of each pass cancels a timer that has not fired, so the
        // lambda never touches the flag of a pass that is gone.
        QObject caseScope;    // a case that ends sooner takes its timer with it
        QTimer::singleShot(50, &caseScope, [&] { painted = true; });
        QElapsedTimer timer;
        timer.start();
        try {
            tc.run(c);
            ADD_FAILURE() << "no error";
        } catch (const FtpError &e) {
            EXPECT_EQ(e.kind(), tc.kind);
            EXPECT_EQ(e.message(), tc.message);
            EXPECT_EQ(e.isConnectionFailure(), tc.connectionFailure);
            EXPECT_FALSE(e.message().contains(secret));
            EXPECT_FALSE(e.reply().contains(secret));
            EXPECT_FALSE(c.lastReply().contains(secret));
        }
        // Every case, including the three-second refused log-in, must end within 8000 ms.
        EXPECT_LT(timer.elapsed(), 8000);
        // The silent listener must actually wait (at least 1000 ms of its 1500 ms) and keep events
        // flowing meanwhile.
        if (QByteArray(tc.what) == "silent listener") {
            EXPECT_GE(timer.elapsed(), 1000);
            EXPECT_TRUE(painted);
        }
    }
}

TEST_F(FtpClientTest, NamesThatLeaveTheFolderOrCarryCommandsAreRefused)
{
    ASSERT_TRUE(server.makeFolder(QStringLiteral("docs")));
    const QString src = QDir(local.path()).filePath(QStringLiteral("a.txt"));
    writeFile(src, "x");
    FtpClient c;
    login(c);
    c.changeDir(QStringLiteral("docs"));
    // A parent reference, an embedded CR LF with a second command, an empty name and ".." alone;
    // put must reject each with Kind::BadName.
    for (const QString &name : {QStringLiteral("../a.txt"), QStringLiteral("a.txt\r\nDELE b"), QStringLiteral(""), QStringLiteral("..")}) {
        try {
            c.put(src, name);
            ADD_FAILURE() << "accepted " << name.toStdString();
        } catch (const FtpError &e) {
            EXPECT_EQ(e.kind(), FtpError::Kind::BadName);
        }
        EXPECT_THROW(c.remove(name), FtpError);
    }
    // Nothing arrived in the folder nor in its parent.
    EXPECT_EQ(QDir(server.path(QStringLiteral("docs"))).entryList(QDir::Files).size(), 0);
    EXPECT_FALSE(QFile::exists(server.path(QStringLiteral("a.txt"))));
}

// A new version goes up under a name of its own and replaces the stored file only once whole: a
// disk that fills up part-way leaves the old version as it was and nothing else behind.
TEST(FtpReplace, AFailedUploadLeavesTheStoredFile)
{
    // The 200 KiB upload below is larger than the 64 KiB given to this server, so the transfer
    // fails part-way.
    FtpTestServer full(64 * 1024);
    ASSERT_TRUE(full.ready()) << full.output().toStdString();
    QTemporaryDir local;
    ASSERT_TRUE(full.makeFolder(QStringLiteral("hojas/empleados")));
    const QString stored = full.path(QStringLiteral("hojas/empleados/1234_NmProg_1_hoja_de_vida.pdf"));
    writeFile(stored, "version anterior, completa");
    const QString big = QDir(local.path()).filePath(QStringLiteral("hoja de vida.pdf"));
    QByteArray bigContent(200 * 1024, 'n');
    writeFile(big, bigContent);

    FtpClient c;
    c.setSettings(quickSettings());
    c.setHost(QStringLiteral("127.0.0.1"));
    c.setPort(full.port());
    c.setUsername(QString::fromLatin1(FtpTestServer::kUser));
    c.setPassword(QString::fromLatin1(FtpTestServer::kPassword));
    c.connect();
    c.changeDir(QStringLiteral("hojas/empleados"));
    try {
        c.replace(big, QStringLiteral("1234_NmProg_1_hoja_de_vida.pdf"));
        ADD_FAILURE() << "the upload went through";
    } catch (const FtpError &e) {
        EXPECT_EQ(e.kind(), FtpError::Kind::Transfer) << e.message().toStdString();
    }
    EXPECT_EQ(readAll(stored), QByteArray("version anterior, completa"));
    // Exactly one file remains: the stored one, with no temporary copy beside it.
    EXPECT_EQ(QDir(full.path(QStringLiteral("hojas/empleados"))).entryList(QDir::Files),
              QStringList{QStringLiteral("1234_NmProg_1_hoja_de_vida.pdf")});

    // A version that fits replaces the stored one whole, on the same session.
    const QString small = QDir(local.path()).filePath(QStringLiteral("nueva.pdf"));
    writeFile(small, "version nueva");
    // The same client, still logged in after the failure, replaces the file.
    c.replace(small, QStringLiteral("1234_NmProg_1_hoja_de_vida.pdf"));
    EXPECT_EQ(readAll(stored), QByteArray("version nueva"));
    EXPECT_EQ(QDir(full.path(QStringLiteral("hojas/empleados"))).entryList(QDir::Files).size(), 1);
}

// TLS mode and the authorities' certificates come from the installation's configuration.
TEST(FtpInstallationSettings, TlsModeAndCaFileFromTextosIni)
{
    // ftpSettings() is the process-wide default; with no textos.ini, installationFtpSettings()
    // keeps its TLS mode.
    brisel::test::TempProductFolder product;
    const FtpSettings before = ftpSettings();
    EXPECT_EQ(installationFtpSettings().tls, before.tls) << "no textos.ini: the process-wide settings";
    // Section and key match in any letter case; Requerido, NO and SI map to the three modes, an
    // unknown value keeps the default mode, and an absent CA_FILE gives an empty path.
    const struct {
        const char *ini;
        FtpTls tls;
        const char *ca;
    } cases[] = {
        {"[FTP]\r\nTLS=Requerido\r\nCA_FILE=/etc/brisel/ca.pem\r\n", FtpTls::Required, "/etc/brisel/ca.pem"},
        {"[ftp]\r\ntls=NO\r\n", FtpTls::Off, ""},
        {"[FTP]\r\nTLS=SI\r\n", FtpTls::WhenOffered, ""},
        {"[FTP]\r\nTLS=quizas\r\n", before.tls, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ini);
        // Each pass rewrites the whole file, so no key carries over from the case before it; the
        // CA path is empty again in later cases.
        product.writeVersionFile(QStringLiteral("textos.ini"), c.ini);
        const FtpSettings s = installationFtpSettings();
        EXPECT_EQ(s.tls, c.tls);
        EXPECT_EQ(s.caFile, QString::fromLatin1(c.ca));
    }
}

namespace {

// The fixture's log-in for tests that build their own servers; it returns the settings it applied.
FtpSettings loginOn(FtpClient &c, int port)
{
    const FtpSettings s = quickSettings();
    c.setSettings(s);
    c.setHost(QStringLiteral("127.0.0.1"));
    c.setPort(port);
    c.setUsername(QString::fromLatin1(FtpTestServer::kUser));
    c.setPassword(QString::fromLatin1(FtpTestServer::kPassword));
    c.connect();
    return s;
}

QStringList temporaryCopies(const QString &folder)
{
    // QDir::Hidden also counts copies whose names start with a dot.
    return QDir(folder).entryList({QStringLiteral("*.subida~")}, QDir::Files | QDir::Hidden);
}

// The cause a message gives: the reply that closed the transfer (4xx/5xx) or the transport's error,
// never the preliminary "150".
void expectCause(const FtpError &e, const QString &userFile)
{
    // Everything after this head is the cause, whose form the rest of the function checks.
    const QString head = QStringLiteral("Falló la operación sobre \"%1\" en el FTP: ").arg(userFile);
    EXPECT_TRUE(e.message().startsWith(head)) << e.message().toStdString();
    const QString cause = e.message().mid(head.size());
    // The server's own reply, after the system's words for it where it has some.
    static const QRegularExpression reply(QStringLiteral("^([^(]+ \\()?[45]\\d\\d "));
    // A 4xx/5xx reply, alone or after some words and "(", such as "el servidor no tiene espacio
    // libre en disco (451 ...)"; otherwise the lost-connection text.
    EXPECT_TRUE(reply.match(cause).hasMatch() || cause.startsWith(QStringLiteral("se perdió la conexión con el servidor (")))
        << cause.toStdString();
    // The temporary name of a replace never appears in what the user reads.
    EXPECT_FALSE(e.message().contains(QStringLiteral(".subida~"))) << e.message().toStdString();
    EXPECT_FALSE(cause.startsWith(QStringLiteral("150"))) << e.message().toStdString();
}

} // namespace

// A replace broken by a full disk and by a server gone part-way: the stored file stays whole, the
// message names the user's file and the real cause, and the copy a lost connection leaves behind is
// never listed and goes with this client's next session in the folder (another client's stays).
TEST(FtpReplace, BrokenReplacesSayWhyAndLeaveNothingBehind)
{
    // The served folder lives outside every server, so one server's leftovers are seen by the next
    // started on it.
    QTemporaryDir local;
    QTemporaryDir served;
    ASSERT_TRUE(served.isValid());
    const QString name = QStringLiteral("1234_NmProg_1_hoja_de_vida.pdf");
    const QString folder = QDir(served.path()).filePath(QStringLiteral("empleados"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString stored = QDir(folder).filePath(name);
    writeFile(stored, "version anterior, completa");
    const QString big = QDir(local.path()).filePath(QStringLiteral("hoja de vida.pdf"));
    writeFile(big, QByteArray(400 * 1024, 'n'));
    // Another client's copy, which this client must neither list nor remove.
    const QString foreign = QStringLiteral("~0badc0de-1-abcdef.subida~");
    writeFile(QDir(folder).filePath(foreign), "ajena");

    const struct {
        const char *what;
        FtpTestServer::Options faults;
        bool leavesItsCopy; ///< a lost connection cannot remove the copy it was writing
    } broken[] = {
        {"full disk", FtpTestServer::Options().quota(64 * 1024).serving(served.path()), false},
        {"server gone", FtpTestServer::Options().dieAfter(64 * 1024).serving(served.path()), true},
    };
    // A full disk lets the client remove its own copy; a dead server does not, leaving two copies:
    // its own and the foreign one.
    for (const auto &b : broken) {
        SCOPED_TRACE(b.what);
        FtpTestServer server(b.faults);
        ASSERT_TRUE(server.ready()) << server.output().toStdString();
        FtpClient c;
        loginOn(c, server.port());
        c.changeDir(QStringLiteral("empleados"));
        try {
            c.replace(big, name);
            ADD_FAILURE() << "the upload went through";
        } catch (const FtpError &e) {
            expectCause(e, name);
        }
        EXPECT_EQ(readAll(stored), QByteArray("version anterior, completa"));
        if (b.leavesItsCopy)
            EXPECT_EQ(temporaryCopies(folder).size(), 2) << "the lost connection left its copy";
        else
            EXPECT_EQ(temporaryCopies(folder), QStringList{foreign});
    }
    // A new session in the folder removes this client's leftover copy, keeps the foreign one, and
    // the listing shows only the stored file.
    FtpTestServer again(FtpTestServer::Options().serving(served.path()));
    ASSERT_TRUE(again.ready()) << again.output().toStdString();
    FtpClient c;
    loginOn(c, again.port());
    c.changeDir(QStringLiteral("empleados"));
    EXPECT_EQ(temporaryCopies(folder), QStringList{foreign});
    EXPECT_EQ(c.list(), QStringList{name});
    c.replace(big, name);
    // With no fault, the replace completes and the stored file holds all 400 KiB.
    EXPECT_EQ(readAll(stored).size(), 400 * 1024);
    EXPECT_EQ(c.list(), QStringList{name});
}

// A download cut by a server gone part-way names the file and the transport's error, and leaves the
// local file as it was.
TEST(FtpReplace, ABrokenDownloadSaysWhy)
{
    QTemporaryDir local;
    // The server dies after 64 KiB of a 1 MiB file, so the download is cut part-way.
    FtpTestServer dying(FtpTestServer::Options().dieAfter(64 * 1024));
    ASSERT_TRUE(dying.ready()) << dying.output().toStdString();
    writeFile(dying.path(QStringLiteral("grande.pdf")), QByteArray(1024 * 1024, 'g'));
    const QString target = QDir(local.path()).filePath(QStringLiteral("grande.pdf"));
    writeFile(target, "copia local");
    FtpClient c;
    loginOn(c, dying.port());
    try {
        c.get(QStringLiteral("grande.pdf"), target);
        ADD_FAILURE() << "the download went through";
    } catch (const FtpError &e) {
        expectCause(e, QStringLiteral("grande.pdf"));
    }
    // The local copy keeps its old content after the cut.
    EXPECT_EQ(readAll(target), QByteArray("copia local"));
}

// A name of 250 bytes with accents stores by a plain upload and by a replace: the temporary name of a
// replace does not grow with the stored one.
TEST_F(FtpClientTest, ALongAccentedNameStoresByUploadAndByReplace)
{
    // The prefix is 14 bytes and each "ñ" adds 2; the loop stops at 14 + 2 × 116 = 246 bytes,
    // since one more would exceed 250 once ".pdf" is added. The 'a' padding is then 0 characters
    // and ".pdf" brings the name to 250.
    QString name = QStringLiteral("1234_NmProg_1_");
    while (name.toUtf8().size() + 2 + 4 <= 250)
        name += QStringLiteral("ñ");
    name += QString(250 - 4 - name.toUtf8().size(), u'a') + QStringLiteral(".pdf");
    ASSERT_EQ(name.toUtf8().size(), 250);
    const QString src = QDir(local.path()).filePath(QStringLiteral("uno.pdf"));
    FtpClient c;
    login(c);
    writeFile(src, "primera");
    c.put(src, name);
    EXPECT_EQ(readAll(server.path(name)), QByteArray("primera"));
    writeFile(src, "segunda");
    // A replace works under the same 250-byte name.
    c.replace(src, name);
    EXPECT_EQ(readAll(server.path(name)), QByteArray("segunda"));
    // Only the stored name is listed, with no temporary copy left.
    EXPECT_EQ(c.list(), QStringList{name});
}

// Failures a server reports in its own words: the message names the user's file (the folder for a
// listing, the server for the log-in), says why in Spanish and keeps the server's reply after it.
TEST(FtpFailures, EachGivesItsCauseAndTheServersOwnReply)
{
    QTemporaryDir local;
    // Larger than what the sockets hold: the server drops the data connection while the file is still
    // going out, and its reply comes after that.
    const QString big = QDir(local.path()).filePath(QStringLiteral("hoja de vida.pdf"));
    // 32 MiB, so the server's reply comes only after it drops the data connection.
    writeFile(big, QByteArray(32 * 1024 * 1024, 'n'));
    const QString file = QStringLiteral("1234_NmProg_1_hoja_de_vida.pdf");
    const QString longName = QString(296, u'x') + QStringLiteral(".pdf");
    const QString vsftpdFull = QStringLiteral("451 Failure writing to local file.");
    const QString quotaFull = QStringLiteral("552 Requested file action aborted. Exceeded storage allocation.");
    const QString mustEncrypt = QStringLiteral("530 Non-anonymous sessions must use encryption.");
    // Builds the full expected message: "Falló la operación sobre \"name\" en el FTP: cause
    // (reply)".
    const auto failedOn = [](const QString &name, const QString &cause, const QString &reply) {
        return QStringLiteral("Falló la operación sobre \"%1\" en el FTP: %2 (%3)").arg(name, cause, reply);
    };

    struct Case {
        const char *what;
        FtpTestServer::Options server;
        FtpTls tls;
        std::function<void(FtpClient &, FtpTestServer &)> run;
        FtpError::Kind kind;
        QString message;
        QString reply;
    };
    const QString noSpace = QStringLiteral("el servidor no tiene espacio libre en disco");
    using Options = FtpTestServer::Options;
    // Each case names its server faults, TLS mode, calls and exact expected kind, message and
    // reply; the log-in case has no calls after connect.
    const QList<Case> cases = {
        {"disk full, replace", Options().quota(64 * 1024, vsftpdFull), FtpTls::WhenOffered,
         [&](FtpClient &c, FtpTestServer &) { c.replace(big, file); }, FtpError::Kind::Transfer, failedOn(file, noSpace, vsftpdFull), vsftpdFull},
        {"disk full, upload", Options().quota(64 * 1024, quotaFull), FtpTls::WhenOffered, [&](FtpClient &c, FtpTestServer &) { c.put(big, file); },
         FtpError::Kind::Transfer, failedOn(file, noSpace, quotaFull), quotaFull},
        {"TLS required at log-in", Options().answering(QStringLiteral("USER"), mustEncrypt), FtpTls::Off, nullptr, FtpError::Kind::Tls,
         QStringLiteral("El servidor 127.0.0.1 exige una conexión segura (TLS) para iniciar la sesión (%1)").arg(mustEncrypt), mustEncrypt},
        {"TLS required for the data", Options().answering(QStringLiteral("STOR"), QStringLiteral("522 Data connections must be encrypted.")),
         FtpTls::WhenOffered, [&](FtpClient &c, FtpTestServer &) { c.put(big, file); }, FtpError::Kind::Transfer,
         failedOn(file, QStringLiteral("el servidor exige una conexión segura (TLS)"), QStringLiteral("522 Data connections must be encrypted.")),
         QStringLiteral("522 Data connections must be encrypted.")},
        {"300-byte name, replace", Options(), FtpTls::WhenOffered, [&](FtpClient &c, FtpTestServer &) { c.replace(big, longName); },
         FtpError::Kind::Transfer, failedOn(longName, QStringLiteral("el servidor no admite un nombre tan largo"), QStringLiteral("550 File name too long.")),
         QStringLiteral("550 File name too long.")},
        {"300-byte name, upload", Options(), FtpTls::WhenOffered, [&](FtpClient &c, FtpTestServer &) { c.put(big, longName); },
         FtpError::Kind::Transfer, failedOn(longName, QStringLiteral("el servidor no admite un nombre tan largo"), QStringLiteral("550 File name too long.")),
         QStringLiteral("550 File name too long.")},
        {"listing a folder gone", Options(), FtpTls::WhenOffered,
         [&](FtpClient &c, FtpTestServer &s) {
             // The folder is entered first, then deleted on disk, so only the listing can find it
             // gone.
             ASSERT_TRUE(s.makeFolder(QStringLiteral("empleados")));
             c.changeDir(QStringLiteral("empleados"));
             ASSERT_TRUE(QDir(s.path(QStringLiteral("empleados"))).removeRecursively());
             c.list();
         },
         FtpError::Kind::Folder,
         QStringLiteral("No se pudo leer la carpeta \"empleados\" del FTP: la carpeta no existe en el servidor (550 No such file or directory.)"),
         QStringLiteral("550 No such file or directory.")},
        {"listing refused", Options().answering(QStringLiteral("NLST"), QStringLiteral("550 Permission denied.")), FtpTls::WhenOffered,
         [&](FtpClient &c, FtpTestServer &) { c.list(); }, FtpError::Kind::Transfer,
         QStringLiteral("No se pudo leer la carpeta inicial del FTP: el servidor no permitió leer la carpeta (550 Permission denied.)"),
         QStringLiteral("550 Permission denied.")},
        {"passive mode refused", Options()
                                     .answering(QStringLiteral("EPSV"), QStringLiteral("500 EPSV not understood."))
                                     .answering(QStringLiteral("PASV"), QStringLiteral("425 Can't open passive connection.")),
         FtpTls::WhenOffered, [&](FtpClient &c, FtpTestServer &) { c.list(); }, FtpError::Kind::Transfer,
         QStringLiteral("No se pudo leer la carpeta inicial del FTP: el servidor no abrió la conexión de datos (modo pasivo) "
                        "(425 Can't open passive connection.)"),
         QStringLiteral("425 Can't open passive connection.")},
    };
    // Each case gets its own server; connect runs inside the try, so failures at log-in are
    // checked like any other.
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        FtpTestServer server(tc.server);
        ASSERT_TRUE(server.ready()) << server.output().toStdString();
        FtpClient c;
        FtpSettings s = quickSettings();
        s.tls = tc.tls;
        c.setSettings(s);
        c.setHost(QStringLiteral("127.0.0.1"));
        c.setPort(server.port());
        c.setUsername(QString::fromLatin1(FtpTestServer::kUser));
        c.setPassword(QString::fromLatin1(FtpTestServer::kPassword));
        try {
            c.connect();
            // A null run means connect alone must have thrown.
            if (tc.run)
                tc.run(c, server);
            ADD_FAILURE() << "no error";
        } catch (const FtpError &e) {
            EXPECT_EQ(e.kind(), tc.kind);
            // Compared as std::string so a mismatch prints both texts readably.
            EXPECT_EQ(e.message().toStdString(), tc.message.toStdString());
            EXPECT_EQ(e.reply().toStdString(), tc.reply.toStdString());
        }
    }
}

// A download the server stops feeding ends after the stall time-out, not after twice that.
TEST(FtpFailures, AStalledDownloadEndsWithinItsTimeOut)
{
    QTemporaryDir local;
    // The server stops sending after 64 KiB of a 1 MiB file and keeps the connection open.
    FtpTestServer stalling(FtpTestServer::Options().stallAfter(64 * 1024));
    ASSERT_TRUE(stalling.ready()) << stalling.output().toStdString();
    writeFile(stalling.path(QStringLiteral("grande.pdf")), QByteArray(1024 * 1024, 'g'));
    FtpClient c;
    FtpSettings s = quickSettings();
    // With a 3000 ms stall limit, the bounds below allow 2900–4500 ms, well under twice the limit
    // (6000 ms).
    s.stallTimeoutMs = 3000;
    c.setSettings(s);
    c.setHost(QStringLiteral("127.0.0.1"));
    c.setPort(stalling.port());
    c.setUsername(QString::fromLatin1(FtpTestServer::kUser));
    c.setPassword(QString::fromLatin1(FtpTestServer::kPassword));
    c.connect();
    QElapsedTimer timer;
    timer.start();
    try {
        c.get(QStringLiteral("grande.pdf"), QDir(local.path()).filePath(QStringLiteral("grande.pdf")));
        ADD_FAILURE() << "the download went through";
    } catch (const FtpError &e) {
        EXPECT_EQ(e.kind(), FtpError::Kind::Timeout);
        EXPECT_EQ(e.message(), QStringLiteral("La operación con el servidor 127.0.0.1 se detuvo por más de 3 segundos."));
    }
    EXPECT_GE(timer.elapsed(), 2900);
    EXPECT_LT(timer.elapsed(), 4500);
}
