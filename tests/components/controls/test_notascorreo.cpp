// The alert mail of a saved note, against a real SMTP server that requires STARTTLS.
#include "components/controls/NotasCorreo.h"
#include "components/controls/NotasData.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"
#include "components/controls/test_frmnotas_world.h"
#include "platform/core/ProductFolders.h"
#include "platform/net/SmtpClient.h"
#include "platform/net/SmtpTestServer.h"
#include "support/Support.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

using namespace brisel;
using brisel::test::NotasWorld;
using brisel::test::SmtpTestServer;

namespace {

TEST(CuerpoCorreoAlerta, LinesJoinedByCarriageReturns)
{
    // A body with no field set still yields two carriage returns, one for each empty line around
    // the date line.
    CuerpoCorreo vacio;
    EXPECT_EQ(CuerpoCorreoAlerta(vacio), QStringLiteral("\r\r"));

    struct Case {
        const char *prioridad;
        const char *esperado;
    };
    // Every priority word is copied as it stands into a "Prioridad:" line framed by the same
    // carriage returns.
    for (const Case &c : {Case{"Alta", "\rPrioridad: Alta\r\r"}, Case{"Media", "\rPrioridad: Media\r\r"}, Case{"Baja", "\rPrioridad: Baja\r\r"}}) {
        CuerpoCorreo p;
        p.prioridad = QString::fromLatin1(c.prioridad);
        EXPECT_EQ(CuerpoCorreoAlerta(p), QString::fromLatin1(c.esperado));
    }

    CuerpoCorreo todo;
    todo.fecha = QStringLiteral("05/01/2027");
    todo.prioridad = QStringLiteral("Media");
    for (int i = 0; i < 5; ++i)
        todo.lineas[i] = QStringLiteral("linea %1").arg(i + 1);
    todo.lineas[2] = QVariant(); // a null line is left out
    todo.texto = QStringLiteral("largo");
    todo.archivos = {{QStringLiteral("a.txt"), QStringLiteral("primero")}, {QStringLiteral("b.pdf"), QStringLiteral("segundo")}};
    EXPECT_EQ(CuerpoCorreoAlerta(todo), QStringLiteral("\rFecha: 05/01/2027\rPrioridad: Media\r\r1: linea 1\r2: linea 2\r4: linea 4\r5: linea 5"
                                                       "\rTexto: \rlargo\r\rArchivo: a.txt\rprimero\rArchivo: b.pdf\rsegundo"));

    // Semicolons, commas, blanks and empty entries all separate addresses, and each address is
    // trimmed.
    EXPECT_EQ(DireccionesCorreo(QStringLiteral(" a@b.c; d@e.f,,g@h.i ;")), QStringList({"a@b.c", "d@e.f", "g@h.i"}));
    // A separator inside double quotes does not split, so a display name holding "; " stays with
    // its bracketed address.
    EXPECT_EQ(DireccionesCorreo(QStringLiteral("\"Pérez; Ana\" <a@b.c>, Luis <d@e.f>")), QStringList({"\"Pérez; Ana\" <a@b.c>", "Luis <d@e.f>"}));
}

// The wire's text part, decoded.
QString textoDelCorreo(const QByteArray &raw)
{
    // The body starts after the first blank line that follows the text/plain header.
    const qsizetype at = raw.indexOf("Content-Type: text/plain");
    const qsizetype start = raw.indexOf("\r\n\r\n", at) + 4;
    // The body ends at the next MIME boundary line, or at the end of the message when there is
    // none.
    qsizetype end = raw.indexOf("\r\n--", start);
    if (end < 0)
        end = raw.size();
    // Base64 on the wire is broken into lines, so the CRLFs are removed before decoding.
    return QString::fromUtf8(QByteArray::fromBase64(raw.mid(start, end - start).replace("\r\n", "")));
}

QStringList adjuntos(const QByteArray &raw)
{
    QStringList out;
    static const QRegularExpression name(QStringLiteral("filename=\"([^\"]*)\""));
    // Every filename="..." parameter in the raw message is collected in the order it appears.
    for (auto it = name.globalMatch(QString::fromLatin1(raw)); it.hasNext();)
        out << it.next().captured(1);
    return out;
}

class NotasCorreoTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // Without BRISEL_PG_CONNINFO the PostgreSQL run is skipped; the SQLite run needs no
        // setting.
        if (GetParam() && qEnvironmentVariableIsEmpty("BRISEL_PG_CONNINFO"))
            GTEST_SKIP() << "BRISEL_PG_CONNINFO is not set";
        ASSERT_TRUE(smtp.ready()) << smtp.output().toStdString();
        data.reset();
        world = std::make_unique<NotasWorld>(GetParam());
        net::SmtpSettings s;
        s.caFile = smtp.caFile();
        s.connectTimeoutMs = 3000;
        s.totalTimeoutMs = 15000;
        // The fail test calls SetUp again for every case, so the settings in force before the test
        // are taken only the first time; TearDown restores those rather than the test's own.
        if (!m_saved)
            m_oldSettings = net::smtpSettings();
        m_saved = true;
        net::setSmtpSettings(s);

        data = std::make_unique<NotasData>();
        // the sender is the session's own user: the server hands out no one else's mailbox password
        data->AsignarRSvr(world->clientAs(QStringLiteral("A"), QStringLiteral("clave-a")));
        data->FUsuario = QStringLiteral("A");
        data->FNombreForma = QStringLiteral("FrmEmple");
        data->FTituloForma = QStringLiteral("Empleados");
        // Saving a note calls this hook, which builds a NotasCorreo over the same NotasData each
        // time and mails the notes data set.
        data->setOnEnviarCorreo([this](DataSet &notas) { NotasCorreo(*data).EnviarMail(notas); });

        // Company 9 points at the local SMTP server with USA_ETLS and USA_GMAI both "N", which the
        // first test shows logs in with LOGIN.
        empresa(QStringLiteral("127.0.0.1"), smtp.port(), "N", "N");
        // User A holds the SMTP server's own credentials; B's cell holds two addresses joined by
        // "; ", both of which must become recipients.
        usuario("A", "Ana Núñez", SmtpTestServer::kUser, QString::fromLatin1(SmtpTestServer::kPassword));
        usuario("B", "Beto", "uno@brisel.test; dos@brisel.test", QStringLiteral("x"));
    }
    void TearDown() override { net::setSmtpSettings(m_oldSettings); }

    void empresa(const QString &servidor, int puerto, const char *etls, const char *gmai)
    {
        world->tree.run(QStringLiteral("DELETE FROM GN_EMPRE WHERE COD_EMPR = 9"));
        world->tree.run(QStringLiteral("INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR, EMP_DEFA, SER_CORR, PUE_RTOC, USA_ETLS, USA_GMAI, VER_TLSS) "
                                       "VALUES (9, 'CORREO', 'S', ?, ?, ?, ?, 0)"),
                        {servidor, puerto, QString::fromLatin1(etls), QString::fromLatin1(gmai)});
    }
    void usuario(const char *codigo, const char *nombre, const char *buzon, const QString &clave)
    {
        world->tree.run(QStringLiteral("DELETE FROM GN_USUAR WHERE COD_USUA = ?"), {QString::fromLatin1(codigo)});
        world->tree.run(QStringLiteral("INSERT INTO GN_USUAR (COD_USUA, NOM_USUA, TIP_USUA, EST_USUA, USU_MBOX, PAS_MBOX) VALUES (?, ?, 'C', 'A', ?, ?)"),
                        {QString::fromLatin1(codigo), QString::fromUtf8(nombre), QString::fromUtf8(buzon), clave});
    }
    void clave(const QString &c)
    {
        world->tree.run(QStringLiteral("UPDATE GN_USUAR SET PAS_MBOX = ? WHERE COD_USUA = 'A'"), {c});
    }

    /// Saves a new alert with mail for user B.
    void guardarAlerta(const QString &tema = QStringLiteral("Revisión"))
    {
        // The note is appended and posted with no explicit send; the mail goes out from within the
        // save through the hook set in SetUp.
        data->GenerarSqlForma();
        DataSet &n = *data->QryGnNotas();
        n.append();
        n.fieldByName(QStringLiteral("ALE_NOTA"))->setValue(QStringLiteral("S"));
        n.fieldByName(QStringLiteral("FEC_ALER"))->setValue(QDateTime(QDate(2027, 1, 5), QTime(0, 0)));
        // Priority "0" is what the first test finds written as "Prioridad: Alta" in the body.
        n.fieldByName(QStringLiteral("PRI_ALER"))->setValue(QStringLiteral("0"));
        n.fieldByName(QStringLiteral("COR_ALER"))->setValue(QStringLiteral("S"));
        n.fieldByName(QStringLiteral("USU_ALTE"))->setValue(QStringLiteral("B"));
        n.fieldByName(QStringLiteral("TEM_NOTA"))->setValue(tema);
        n.fieldByName(QStringLiteral("DES_NOT1"))->setValue(QStringLiteral("uno"));
        n.post();
    }
    int notas() { return world->count(QStringLiteral("SELECT COUNT(*) FROM GN_NOTAS")); }

    SmtpTestServer smtp;
    std::unique_ptr<NotasWorld> world;
    std::unique_ptr<NotasData> data;
    test::ScriptedDialogs dialogs;
    net::SmtpSettings m_oldSettings;
    bool m_saved = false;
};

TEST_P(NotasCorreoTest, EachLogInModeMailsTheSavedNoteToEveryAddressOfTheCell)
{
    struct Case {
        const char *etls, *gmai;
        QJsonValue mecanismo;
    };
    // The two company flags choose the log-in: N/N gives LOGIN, S/N gives PLAIN, and S/S leaves no
    // auth entry in the envelope.
    const Case cases[] = {{"N", "N", QStringLiteral("LOGIN")}, {"S", "N", QStringLiteral("PLAIN")}, {"S", "S", QJsonValue()}};
    int n = 0;
    for (const Case &c : cases) {
        empresa(QStringLiteral("127.0.0.1"), smtp.port(), c.etls, c.gmai);
        // The carriage return in the topic must come out as a blank in the encoded Subject, "AÑO
        // nuevo", so it cannot break the header.
        guardarAlerta(QStringLiteral("AÑO\rnuevo"));
        EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join(QLatin1Char('|')).toStdString();
        const auto got = smtp.received();
        // The server keeps every message, so after the third case it must hold exactly three.
        ASSERT_EQ(got.size(), ++n);
        EXPECT_EQ(got.last().envelope.value(QStringLiteral("auth")), c.mecanismo);
        EXPECT_EQ(got.last().envelope.value(QStringLiteral("to")).toVariant().toStringList(), QStringList({"uno@brisel.test", "dos@brisel.test"}));
        EXPECT_EQ(got.last().envelope.value(QStringLiteral("from")).toString(), QString::fromLatin1(SmtpTestServer::kUser));
        EXPECT_TRUE(got.last().raw.contains("Subject: =?UTF-8?B?" + QStringLiteral("AÑO nuevo").toUtf8().toBase64() + "?="));
        const QString cuerpo = textoDelCorreo(got.last().raw);
        // Each carriage return of the body reaches the wire as CRLF, so the expected lines end in
        // "\r\n".
        EXPECT_TRUE(cuerpo.startsWith(QStringLiteral("\r\nFecha: "))) << cuerpo.toStdString();
        EXPECT_TRUE(cuerpo.endsWith(QStringLiteral("\r\nPrioridad: Alta\r\n\r\n1: uno\r\n"))) << cuerpo.toStdString();
    }
    EXPECT_EQ(notas(), 3);
}

TEST_P(NotasCorreoTest, OnlyTheSendersOwnRegularFilesAreAttached)
{
    QTemporaryDir dir;
    const QString propio = dir.filePath(QStringLiteral("propio.txt"));
    const QString ajeno = dir.filePath(QStringLiteral("ajeno.txt"));
    // Both files hold the same bytes; only the GN_NFILE rows tell them apart, propio belonging to
    // A (the sender) and ajeno to C.
    for (const QString &p : {propio, ajeno}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("contenido");
    }
    world->nota({"FrmEmple", 1, "A", nullptr, nullptr, "G", "con archivos"});
    world->tree.run(QStringLiteral("UPDATE GN_NOTAS SET ALE_NOTA = 'S', COR_ALER = 'S', USU_ALTE = 'B', PRI_ALER = '1', FEC_ALER = ?"),
                    {QDateTime(QDate(2027, 1, 5), QTime(0, 0))});
    world->tree.run(QStringLiteral("INSERT INTO GN_NFILE (FOR_NOTA, RMT_NOTA, RUT_FILE, DES_FILE, ACT_USUA, ACT_ESTA) VALUES ('FrmEmple', 1, ?, 'mio', 'A', 'A')"),
                    {propio});
    world->tree.run(QStringLiteral("INSERT INTO GN_NFILE (FOR_NOTA, RMT_NOTA, RUT_FILE, DES_FILE, ACT_USUA, ACT_ESTA) VALUES ('FrmEmple', 1, ?, 'de otro', 'C', 'A')"),
                    {ajeno});
    data->GenerarSqlForma();
    DataSet &n = *data->QryGnNotas();
    // The note's file rows are loaded before the edit so the mail sent on post sees both of them.
    data->ReAbrirNFile(QStringLiteral("FrmEmple"), 1);
    n.edit();
    n.fieldByName(QStringLiteral("DES_NOT2"))->setValue(QStringLiteral("dos"));
    n.post();
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    const auto got = smtp.received();
    ASSERT_EQ(got.size(), 1);
    // Only the sender's own file goes out as an attachment, while the body lists both file rows
    // with their descriptions.
    EXPECT_EQ(adjuntos(got[0].raw), QStringList({"propio.txt"}));
    const QString cuerpo = textoDelCorreo(got[0].raw);
    const qsizetype a = cuerpo.indexOf(QStringLiteral("\r\nArchivo: ajeno.txt\r\nde otro"));
    const qsizetype p = cuerpo.indexOf(QStringLiteral("\r\nArchivo: propio.txt\r\nmio"));
    EXPECT_GE(a, 0);
    EXPECT_GE(p, 0);

    // an own row whose path is a link is not followed: nothing goes out
    QFile::remove(propio);
    // propio becomes a symbolic link to ajeno, so its path now leads to another user's file.
    ASSERT_TRUE(QFile::link(ajeno, propio));
    n.edit();
    n.fieldByName(QStringLiteral("DES_NOT3"))->setValue(QStringLiteral("tres"));
    n.post();
    // The count stays at 1: the second save sends nothing, shows one message naming the path, and
    // still stores DES_NOT3.
    EXPECT_EQ(smtp.received().size(), 1);
    EXPECT_EQ(test::messages(dialogs), QStringList({QStringLiteral("No se pudo adjuntar el archivo \"%1\".").arg(propio)}));
    EXPECT_EQ(world->count(QStringLiteral("SELECT COUNT(*) FROM GN_NOTAS WHERE DES_NOT3 = 'tres'")), 1);
}

TEST_P(NotasCorreoTest, EveryFailureIsShownAndTheNoteStaysSaved)
{
    // A socket that listens but never answers, so the connect runs into connectTimeoutMs and the
    // send fails.
    QTcpServer mudo;
    ASSERT_TRUE(mudo.listen(QHostAddress::LocalHost, 0));
    struct Case {
        const char *nombre;
        std::function<void()> preparar;
        QString mensaje; ///< a prefix of the one message shown
    };
    const QList<Case> cases{
        {"sin empresa", [&] { world->tree.run(QStringLiteral("UPDATE GN_EMPRE SET EMP_DEFA = 'N'")); },
         QStringLiteral("No se encontró información para envío de correos en el Maestro de Empresas")},
        {"servidor en blanco", [&] { empresa(QStringLiteral("   "), smtp.port(), "N", "N"); },
         QStringLiteral("No se encontró el Servidor de Correos, Verificar Maestro Empresas")},
        {"clave errada", [&] { clave(QStringLiteral("Equivocada")); }, QStringLiteral("Imposible conectar con el servidor \"127.0.0.1\"\r535")},
        {"puerto mudo", [&] { empresa(QStringLiteral("127.0.0.1"), mudo.serverPort(), "N", "N"); },
         QStringLiteral("Imposible conectar con el servidor \"127.0.0.1\"\r")},
        {"sin destinatario", [&] { usuario("B", "Beto", "", QStringLiteral("x")); },
         QStringLiteral("Error enviando correo electrónico. \r\nSmtpError: ")},
    };
    int guardadas = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nombre);
        // Each case starts on a fresh world, company and user rows, which is why notas() is
        // expected to be 1 every time.
        SetUp();
        dialogs.shown.clear();
        c.preparar();
        guardarAlerta();
        ++guardadas;
        const QStringList shown = test::messages(dialogs);
        ASSERT_EQ(shown.size(), 1) << shown.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(shown[0].startsWith(c.mensaje)) << shown[0].toStdString();
        // The wrong password must not show up in the message the user sees.
        EXPECT_FALSE(shown[0].contains(QStringLiteral("Equivocada")));
        EXPECT_EQ(notas(), 1);
        EXPECT_EQ(data->QryGnNotas()->state(), DataSetState::Browse);
    }
    EXPECT_TRUE(smtp.received().isEmpty());

    // with neither mailbox nor password nothing is sent and nothing shown
    SetUp();
    dialogs.shown.clear();
    // A sender with an empty mailbox and a null password makes the save skip the mail without any
    // message.
    usuario("A", "Ana", "", QString());
    guardarAlerta();
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_TRUE(smtp.received().isEmpty());
}

TEST_P(NotasCorreoTest, ARefusedSaveMailsNothing)
{
    world->nota({"FrmEmple", 1, "A", nullptr, nullptr, "U", "borrada"});
    world->tree.run(QStringLiteral("UPDATE GN_NOTAS SET COR_ALER = 'S', USU_ALTE = 'B'"));
    data->GenerarSqlForma();
    DataSet &n = *data->QryGnNotas();
    // The data set still holds the note while the database no longer does, so the post that
    // follows is refused.
    world->tree.run(QStringLiteral("DELETE FROM GN_NOTAS"));
    n.edit();
    n.fieldByName(QStringLiteral("DES_NOT1"))->setValue(QStringLiteral("otra"));
    try {
        n.post();
    } catch (const std::exception &) {
    }
    // The record stays in edit after the refused post and the hook sends no mail.
    EXPECT_NE(n.state(), DataSetState::Browse);
    EXPECT_TRUE(smtp.received().isEmpty());
}

TEST_P(NotasCorreoTest, OnlyTheSessionsOwnMailboxPasswordReachesTheClient)
{
    // the session's user, by any case and with trailing blanks, gets her own row
    QString nombre, buzon, clave;
    // "a  " matches user A although the case differs and blanks trail.
    EXPECT_TRUE(NotasCorreo(*data).DatosUsuario(QStringLiteral("a  "), nombre, buzon, clave));
    EXPECT_EQ(nombre, QStringLiteral("Ana Núñez"));
    EXPECT_EQ(clave, QString::fromLatin1(SmtpTestServer::kPassword));

    // another user's is refused, and no statement reads the column: a report query, a criterion
    try {
        NotasCorreo(*data).DatosUsuario(QStringLiteral("B"), nombre, buzon, clave);
        ADD_FAILURE() << "another user's mailbox password was handed out";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Solo se entregan los datos de correo del usuario de la sesión."));
    }
    SClientDataSet &q = *data->QryTemporal();
    // One statement names PAS_MBOX in its select list and the other only in its WHERE clause; both
    // must be refused on open.
    for (const char *sql : {"SELECT COD_USUA, USU_MBOX, PAS_MBOX FROM GN_USUAR", "SELECT COD_USUA FROM GN_USUAR WHERE (PAS_MBOX = 'x')"}) {
        q.close();
        q.setCommandText(QString::fromLatin1(sql));
        EXPECT_THROW(q.open(), Exception) << sql;
    }
    // the users list the notes form shows still opens
    data->QryUsuarios()->close();
    // A query on GN_USUAR that does not touch PAS_MBOX still opens.
    data->QryUsuarios()->setCommandText(QStringLiteral("select cod_usua,nom_usua from gn_usuar"));
    EXPECT_NO_THROW(data->QryUsuarios()->open());
}

// The packed password of the general-functions library stand-in: unpacked whole (bytes reversed),
// then deciphered (each byte one lower) without its first character.
QString empaquetar(const QByteArray &clara)
{
    QByteArray y = clara;
    for (char &c : y)
        c = char(c + 1);
    QByteArray u = "x" + y;
    std::reverse(u.begin(), u.end());
    return QString::fromLatin1(u);
}

TEST_P(NotasCorreoTest, PackedPasswordGoesThroughBothEntriesOrNeither)
{
    test::TempProductFolder folders;
    QDir().mkpath(libraryFolder());
    // Library files are copied from the lib folder next to the test binary into the temporary
    // product folder.
    const QString built = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib")).absolutePath();
    const QString target = QDir(libraryFolder()).absoluteFilePath(QStringLiteral("libBSvGnFunci.so"));
    const QString packed = empaquetar(SmtpTestServer::kPassword);
    // After the reversal the first character of the packed text comes from the password's last
    // byte raised by one.
    ASSERT_TRUE(packed.startsWith(QLatin1Char('`')));
    clave(packed);

    // library missing
    guardarAlerta();
    EXPECT_EQ(test::messages(dialogs), QStringList({QStringLiteral("No fue posible encontrar la librería de funciones generales de Brisel HCM.")}));

    // one entry missing: the packed text itself is the password, which the server refuses
    ASSERT_TRUE(QFile::copy(built + QStringLiteral("/libBriselSiblingGnFunciHalf.so"), target));
    dialogs.shown.clear();
    guardarAlerta();
    ASSERT_EQ(test::messages(dialogs).size(), 1);
    EXPECT_TRUE(test::messages(dialogs)[0].startsWith(QStringLiteral("Imposible conectar con el servidor \"127.0.0.1\"\r535")));
    EXPECT_TRUE(smtp.received().isEmpty());
}

TEST_P(NotasCorreoTest, PackedPasswordUnpackedByTheLibrary)
{
    test::TempProductFolder folders;
    QDir().mkpath(libraryFolder());
    const QString built = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib")).absoluteFilePath(QStringLiteral("libBSvGnFunci.so"));
    // With the full library in the product folder the packed password is unpacked and the log-in
    // succeeds.
    ASSERT_TRUE(QFile::copy(built, QDir(libraryFolder()).absoluteFilePath(QStringLiteral("libBSvGnFunci.so"))));
    clave(empaquetar(SmtpTestServer::kPassword));
    guardarAlerta();
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(smtp.received().size(), 1);
}

// The recipient's mailbox cell as users fill it: names, brackets and lists reach the server; a cell
// that would add a header, has no "@" or is empty is refused with the send failure and mails nothing.
TEST_P(NotasCorreoTest, RecipientCellsWithNamesAreMailedAndBadOnesRefused)
{
    struct Case {
        const char *celda;
        QStringList sobre; ///< the envelope's recipients; empty: refused
    };
    const QList<Case> cases{
        {"Ana Pérez Rodríguez de la Fuente <uno@brisel.test>", {"uno@brisel.test"}},
        {"<uno@brisel.test>", {"uno@brisel.test"}},
        {"uno@brisel.test; Luis <dos@brisel.test>", {"uno@brisel.test", "dos@brisel.test"}},
        {"\"Gómez, Luis\" <dos@brisel.test>, <uno@brisel.test>", {"dos@brisel.test", "uno@brisel.test"}},
        {"Luis <dos@brisel.test>\r\nBcc: tres@brisel.test", {}},
        {"uno@brisel.test; Luis\n<dos@brisel.test>", {}},
        {"Luis <dos.brisel.test>", {}},
        {"", {}},
    };
    // enviados counts only accepted cells, so after a refused cell the server's count must still
    // equal it.
    int enviados = 0, guardadas = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.celda);
        dialogs.shown.clear();
        // Only B's cell changes between cases; the sender and the company stay as SetUp left them.
        usuario("B", "Beto", c.celda, QStringLiteral("x"));
        guardarAlerta();
        ++guardadas;
        const auto got = smtp.received();
        if (c.sobre.isEmpty()) {
            EXPECT_EQ(got.size(), enviados);
            const QStringList shown = test::messages(dialogs);
            ASSERT_EQ(shown.size(), 1);
            EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Error enviando correo electrónico. \r\nSmtpError: "))) << shown[0].toStdString();
            continue;
        }
        EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join(QLatin1Char('|')).toStdString();
        ASSERT_EQ(got.size(), ++enviados);
        EXPECT_EQ(got.last().envelope.value(QStringLiteral("to")).toVariant().toStringList(), c.sobre);
        // The CRLF case is refused as a whole, and no accepted message may carry an added Bcc
        // header.
        EXPECT_FALSE(got.last().raw.contains("\r\nBcc:"));
    }
    // Every case saved its note, refused mail or not.
    EXPECT_EQ(notas(), guardadas);

    // the sender's own cell in the same form: its address logs in and sends
    usuario("A", "Ana Núñez", "Ana Núñez <alertas@brisel.test>", QString::fromLatin1(SmtpTestServer::kPassword));
    usuario("B", "Beto", "uno@brisel.test", QStringLiteral("x"));
    dialogs.shown.clear();
    guardarAlerta();
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(smtp.received().size(), enviados + 1);
    EXPECT_EQ(smtp.received().last().envelope.value(QStringLiteral("from")).toString(), QString::fromLatin1(SmtpTestServer::kUser));
    EXPECT_EQ(smtp.received().last().envelope.value(QStringLiteral("auth")), QJsonValue(QStringLiteral("LOGIN")));
}

INSTANTIATE_TEST_SUITE_P(Engines, NotasCorreoTest, ::testing::Values(false, true), test::engineOf);

} // namespace
