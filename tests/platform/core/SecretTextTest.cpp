// Secrets a server's text echoes are masked before anyone sees the text: keyed values of every usual
// spelling, and the values the caller sent wherever they stand.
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
        {"Server=db;User Id=sa;Password=Se cr;Pooling=true", "Server=db;User Id=sa;Password=**** cr;Pooling=true"},
        {"login failed: PWD = 'a b;c' for sa", "login failed: PWD = **** for sa"},
        {"Contraseña: \"x y\" rechazada", "Contraseña: **** rechazada"},
        {"token=abc&next=1, clave:123.", "token=****&next=1, clave:****"},
        {"Password=", "Password="},
        {"nada oculto: a=b; c:d", "nada oculto: a=b; c:d"},
        {"pass", "pass"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(maskSecrets(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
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
