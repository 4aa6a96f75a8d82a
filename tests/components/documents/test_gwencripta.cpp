/*
 * Checks three groups of text helpers against tables of inputs and expected outputs. The first is
 * the fixed-length fitter CorregirLongitud, the second the digit scrambler (invertir, cadenaAscii,
 * asciiCadena, cadena9, encripta, desencripta), the third the AES pair. The scrambler and AES
 * cases pin exact outputs, round trips and the inputs that throw. For AES they also pin the blank
 * inputs that give an empty string instead of an error.
 */
#include "components/documents/GWEncripta.h"
#include "platform/core/Exceptions.h"
#include "platform/crypto/Aes.h"

#include <gtest/gtest.h>

TEST(GWEncripta, CorregirLongitudTable)
{
    // Each row gives the wanted length, the text, the truncating side letter, the fill character,
    // the padding side letter and the expected result. With pad 'D' the fill goes in front ("12"
    // to 5 gives "00012"), with 'I' behind ("12000"). Trunc 'I' keeps the tail ("12345" to 2 gives
    // "45"), 'D' the head ("12"). Any other side letter gives an empty result once that side is
    // needed, and a length of zero or below gives an empty result too.
    const struct {
        qint16 length;
        const char *text;
        char trunc, fill, pad;
        const char *expected;
    } cases[] = {
        {5, "12", 'D', '0', 'D', "00012"},
        {5, "12", 'D', '0', 'I', "12000"},
        {2, "12345", 'I', '0', 'D', "45"},
        {2, "12345", 'D', '0', 'D', "12"},
        {3, "ABCDE", 'I', ' ', 'D', "CDE"},
        {3, "ABC", 'X', ' ', 'X', "ABC"}, // the wanted length: side letters never looked at
        {5, "12", 'D', '0', 'X', ""},
        {2, "12345", 'X', '0', 'D', ""},
        {0, "abc", 'D', ' ', 'D', ""},
        {-1, "abc", 'I', ' ', 'D', ""},
    };
    for (const auto &c : cases) {
        // The trace names the failing row by its text and expectation, since the loop gives every
        // row the same source line.
        SCOPED_TRACE(std::string(c.text) + " -> " + c.expected);
        EXPECT_EQ(CorregirLongitud(c.length, QString::fromLatin1(c.text), QLatin1Char(c.trunc), QLatin1Char(c.fill), QLatin1Char(c.pad)),
                  QString::fromLatin1(c.expected));
    }
}

TEST(GWEncripta, ScramblerTable)
{
    EXPECT_EQ(invertir(QStringLiteral("abc")), QStringLiteral("cba"));
    EXPECT_EQ(cadenaAscii(QStringLiteral("A")), QStringLiteral("560"));
    EXPECT_EQ(asciiCadena(QStringLiteral("560")), QStringLiteral("A"));
    EXPECT_EQ(cadena9(QStringLiteral("0123456789")), QStringLiteral("9876543210"));
    // Each character becomes three digits. "A" gives "934", and the ten characters of "Clave#2024"
    // give thirty digits that desencripta turns back into the same text.
    EXPECT_EQ(encripta(QStringLiteral("A")), QStringLiteral("934"));
    EXPECT_EQ(encripta(QStringLiteral("Clave#2024")), QStringLiteral("947949951949964898881902891932"));
    EXPECT_EQ(desencripta(QStringLiteral("947949951949964898881902891932")), QStringLiteral("Clave#2024"));
    // An empty input gives an empty output both ways, without throwing.
    EXPECT_EQ(encripta(QString()), QString());
    EXPECT_EQ(desencripta(QString()), QString());
    // A trailing single digit is ignored, a trailing pair is read.
    EXPECT_EQ(asciiCadena(QStringLiteral("5607")), QStringLiteral("A"));
    EXPECT_EQ(asciiCadena(QStringLiteral("56001")), QStringLiteral("A") + QChar(10));

    // Builds every code from 0 through 999, the whole range three digits can hold, so the round
    // trip covers each one once.
    QString every;
    for (int code = 0; code <= 999; ++code)
        every += QChar(char16_t(code));
    EXPECT_EQ(desencripta(encripta(every)), every);

    // A code above 999, such as € at 8364, does not fit in three digits. encripta throws
    // ConvertError, and its message names both the character and its code.
    try {
        encripta(QStringLiteral("precio €"));
        FAIL() << "a four-digit code was scrambled";
    } catch (const brisel::ConvertError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("€"))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("8364")));
    }
    // A non-digit character makes each of the three decoders throw ConvertError rather than skip
    // it.
    EXPECT_THROW(desencripta(QStringLiteral("12a")), brisel::ConvertError);
    EXPECT_THROW(asciiCadena(QStringLiteral("5-6")), brisel::ConvertError);
    EXPECT_THROW(cadena9(QStringLiteral("1 2")), brisel::ConvertError);
}

TEST(GWEncripta, AesMatchesTheCommandLineAndRoundTrips)
{
    // Both expected texts come from `openssl enc -aes-128-cbc` with the key and IV built as documented.
    EXPECT_EQ(AESEncrypt(QStringLiteral("Hola Mundo"), QStringLiteral("clave")), QStringLiteral("VQoMtKulSvWYC1TAuNhk7L767k7j2v85nn+xf/eiHcw="));
    // Text and password both hold non-ASCII characters, so the expected Base64 pins how both are
    // turned into bytes before encryption.
    const QString text = QStringLiteral("Año 2024: pago €1.500,00");
    const QString password = QStringLiteral("Contraseña€");
    const QString expected = QStringLiteral("ebRoH+DP5hEY1O1XkEmXzCaRIJ1bATe9mU/kJe0832/AURSg9XdZpX+jA5tQgucTwufJsOOiOIwakpDxY/egDA==");
    EXPECT_EQ(AESEncrypt(text, password), expected);
    EXPECT_EQ(AESDecrypt(expected, password), text);
    // Line breaks of a wrapped Base64 text are ignored.
    EXPECT_EQ(AESDecrypt(expected.left(40) + QStringLiteral("\r\n") + expected.mid(40), password), text);
    // "0123456789abcdef" is sixteen ASCII characters, exactly one AES block long. The eight ñ and
    // the blanks inside a text check that nothing is trimmed.
    for (const QString &t : {QStringLiteral("x"), QStringLiteral(" con blancos "), QString(8, QChar(u'ñ')), QStringLiteral("0123456789abcdef")})
        EXPECT_EQ(AESDecrypt(AESEncrypt(t, QStringLiteral("p")), QStringLiteral("p")), t);

    // A wrong password, text that isn't Base64 and a text cut to 20 Base64 characters all throw
    // OSError. Those 20 characters decode to 15 bytes, short of one 16-byte block.
    EXPECT_THROW(AESDecrypt(expected, QStringLiteral("otra clave")), brisel::crypto::OSError);
    EXPECT_THROW(AESDecrypt(QStringLiteral("no es base64!"), password), brisel::crypto::OSError);
    EXPECT_THROW(AESDecrypt(expected.left(20), password), brisel::crypto::OSError);

    // A text or password that is empty or made only of characters up to the blank (spaces, tab,
    // control characters) makes both calls return an empty string without throwing.
    for (const auto &[t, p] : {std::pair{QStringLiteral("texto"), QStringLiteral("   ")}, std::pair{QStringLiteral(" "), QStringLiteral("clave")},
                               std::pair{QString(), QString()}, std::pair{QStringLiteral("texto"), QStringLiteral("\u0001\t")}}) {
        EXPECT_EQ(AESEncrypt(t, p), QString());
        EXPECT_EQ(AESDecrypt(t, p), QString());
    }
    // Blank is every code point up to the blank, and nothing above it: a no-break space is a password.
    const QString nbsp(1, QChar(0x00A0));
    EXPECT_FALSE(AESEncrypt(QStringLiteral("texto"), nbsp).isEmpty());
    EXPECT_EQ(AESDecrypt(AESEncrypt(nbsp, QStringLiteral("clave")), QStringLiteral("clave")), nbsp);
}
