// Secrets a server's text echoes are masked before anyone sees the text: keyed values of every usual
// spelling, and the values the caller sent wherever they stand.
#include "platform/core/PeerText.h"
#include "platform/core/SecretText.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using brisel::maskSecrets;

TEST(SecretText, MasksKeyedValuesAndTheSentSecrets)
{
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"Server=db;User Id=sa;Password=Se cr;Pooling=true", "Server=db;User Id=sa;Password=****;Pooling=true"},
        {"login failed: PWD = 'a b;c' for sa", "login failed: PWD = **** for sa"},
        {"Contraseña: \"x y\" rechazada", "Contraseña: **** rechazada"},
        {"token=abc&next=1, clave:123.", "token=****&next=1, clave:****"},
        {"Password=", "Password="},
        {"nada oculto: a=b; c:d", "nada oculto: a=b; c:d"},
        {"pass", "pass"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(maskSecrets(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
        // masked once more (a message built from masked parts), it stays as it is
        EXPECT_EQ(maskSecrets(QString::fromUtf8(c.out)), QString::fromUtf8(c.out)) << c.out;
    }
    EXPECT_EQ(maskSecrets(QStringLiteral("usuario ana con Zx9#secreta y ab"), {QStringLiteral("Zx9#secreta"), QStringLiteral("ab")}),
              QStringLiteral("usuario ana con **** y ab"));
}

// A large hostile text is read in one pass: no word or key repeated a million times slows it.
TEST(SecretText, LinearOnALargeText)
{
    QElapsedTimer timer;
    timer.start();
    const QString words = QString(4 * 1024 * 1024, u'p');
    const QString keys = QStringLiteral("pass=").repeated(800 * 1000);
    EXPECT_EQ(maskSecrets(words), words);
    EXPECT_FALSE(maskSecrets(keys).isEmpty());
    EXPECT_LT(timer.elapsed(), 20000);
}

// Every usual spelling of a secret a server's reply may echo, masked wherever it stands in a reply of
// a megabyte: in the text a message shows and in the whole text the log keeps.
TEST(SecretText, SpellingsMaskedInAMegabyteReply)
{
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"{\"password\":\"SuperSecreto1\",\"user\":\"sa\"}", "{\"password\":****,\"user\":\"sa\"}"},
        {"{ \"Password\" : \"Super Secreto1\" }", "{ \"Password\" : **** }"},
        {"{\\\"pwd\\\":\\\"SuperSecreto1\\\"}", "{\\\"pwd\\\":****}"},
        {"<Password>SuperSecreto1</Password>", "<Password>****</Password>"},
        {"<ns:ClaveUsuario>Super Secreto1</ns:ClaveUsuario>", "<ns:ClaveUsuario>****</ns:ClaveUsuario>"},
        {"Authorization: Basic c2E6U3VwZXJTZWNyZXRvMQ==", "Authorization: Basic ****"},
        {"authorization=Bearer eyJhbGciOi.eyJzdWIi.c2lnbg; x=1", "authorization=Bearer ****; x=1"},
        {"sent Bearer eyJhbGciOi.eyJzdWIi.c2lnbg then", "sent Bearer **** then"},
        {"a basic information page", "a basic information page"},
        {"https://sa:SuperSecreto1@db.local/api", "https://sa:****@db.local/api"},
        {"ftp://ana:x y@host", "ftp://ana:x y@host"},
        {"http://db.local:8080/api?a=b", "http://db.local:8080/api?a=b"},
        {"Password=Super Secreto1", "Password=****"},
        {"PASSWORD = Super Secreto1;Server=db", "PASSWORD = ****;Server=db"},
        {"'pwd' = 'Super Secreto1' ok", "'pwd' = **** ok"},
        {"Token:abc\nsiguiente línea", "Token:****\nsiguiente línea"},
    };
    QString reply;
    QString expected;
    for (const auto &c : cases) {
        EXPECT_EQ(maskSecrets(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
        // masked once more (a message built from masked parts), it stays as it is
        EXPECT_EQ(maskSecrets(QString::fromUtf8(c.out)), QString::fromUtf8(c.out)) << c.out;
        reply += QString::fromUtf8(c.in) + u'\n';
        expected += QString::fromUtf8(c.out) + u'\n';
    }
    const QString filler = QStringLiteral("el servicio respondió con un error al guardar el archivo\n");
    QString big = reply;
    while (big.size() < 1024 * 1024)
        big += filler;
    big += reply;
    QElapsedTimer timer;
    timer.start();
    const QString masked = maskSecrets(big, {QStringLiteral("Secreto#99")});
    EXPECT_LT(timer.elapsed(), 20000);
    EXPECT_TRUE(masked.startsWith(expected));
    EXPECT_TRUE(masked.endsWith(expected));
    EXPECT_FALSE(masked.contains(QStringLiteral("SuperSecreto1")));
    EXPECT_FALSE(masked.contains(QStringLiteral("Super Secreto1")));
    EXPECT_FALSE(masked.contains(QStringLiteral("c2E6U3VwZXJTZWNyZXRvMQ")));
    // The message shows a screen's worth of that same masked text; the log receives it whole.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) { logged << m; });
    const QString shown = brisel::peerTextForScreen(masked);
    qInstallMessageHandler(previous);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged.first(), masked);
    EXPECT_LE(shown.size(), brisel::kScreenTextChars);
    EXPECT_FALSE(shown.contains(QStringLiteral("Secreto1")));

    // A megabyte of secret spellings, back to back, is still one pass.
    QString hostile;
    while (hostile.size() < 1024 * 1024)
        hostile += reply;
    timer.restart();
    const QString all = maskSecrets(hostile);
    EXPECT_LT(timer.elapsed(), 20000);
    EXPECT_FALSE(all.contains(QStringLiteral("Secreto1")));
}

TEST(PeerText, CutsAtAWordWithAnEllipsis)
{
    using brisel::screenText;
    EXPECT_EQ(screenText(QStringLiteral("corto"), 10), QStringLiteral("corto"));
    EXPECT_EQ(screenText(QStringLiteral("uno dos tres cuatro"), 10), QStringLiteral("uno dos…"));
    EXPECT_EQ(screenText(QString(30, u'x'), 10), QString(9, u'x') + QStringLiteral("…"));
    // A character outside the basic plane is never split.
    const QString wide = QStringLiteral("abcdefgh") + QString::fromUtf8("😀😀");
    EXPECT_EQ(screenText(wide, 10), QStringLiteral("abcdefgh…"));
    // A peer's text quoting what it was sent is masked before it is shown, short or long.
    EXPECT_FALSE(brisel::peerTextForScreen(QStringLiteral("rechazado: password=SuperSecreto1")).contains(QStringLiteral("SuperSecreto1")));
    EXPECT_FALSE(brisel::peerTextForScreen(QString(500, u'x') + QStringLiteral(" {\"password\":\"SuperSecreto1\"}"))
                     .contains(QStringLiteral("SuperSecreto1")));
}
