/*
 * Two kinds of helper live here: a digit scrambler built from invertir, cadenaAscii, cadena9 and
 * asciiCadena, and an AES-128-CBC wrapper keyed by a password. encripta runs cadenaAscii, then
 * cadena9, then invertir, and desencripta runs the same three steps in reverse order. This works
 * because cadena9 and invertir each undo themselves. The AES pair turns text into UTF-16LE bytes
 * before ciphering and turns the bytes back afterwards, and it reports malformed input as
 * brisel::crypto::OSError with the bad-data code.
 */
#include "components/documents/GWEncripta.h"

#include "platform/core/Exceptions.h"
#include "platform/crypto/Aes.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>

namespace {

// The complement constant of the digit scrambler (see the header: stored passwords depend on it).
constexpr int kComplemento = 9;

// Maps '0'..'9' to 0..9; the group argument only feeds the error message, so the caller decides
// what text the user sees.
int digitValue(QChar c, const QString &group)
{
    if (c < QLatin1Char('0') || c > QLatin1Char('9'))
        throw brisel::ConvertError(QStringLiteral("'%1' no es un valor entero válido").arg(group));
    return c.unicode() - '0';
}

// Each UTF-16 code unit becomes two bytes, low byte first, so 'A' (0x0041) gives 0x41 0x00;
// AESDecrypt rebuilds characters in the same byte order.
QByteArray utf16le(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

// Only the first 16 of SHA-256's 32 bytes are kept, the key size AES-128 takes.
QByteArray passwordKey(const QString &password)
{
    return brisel::crypto::sha256(utf16le(password)).left(16);
}

QByteArray zeroIv()
{
    return QByteArray(16, '\0');
}

} // namespace

QString invertir(const QString &pStTexto)
{
    QString out = pStTexto;
    std::reverse(out.begin(), out.end());
    return out;
}

QString cadenaAscii(const QString &pStTexto)
{
    QString out;
    out.reserve(pStTexto.size() * 3);
    for (QChar c : pStTexto)
        out += invertir(CorregirLongitud(3, QString::number(c.unicode()), QLatin1Char('D'), QLatin1Char('0'), QLatin1Char('D')));
    return out;
}

QString asciiCadena(const QString &pStDigitos)
{
    QString out;
    // 1-based positions as the scrambler was defined: a trailing single digit never forms a character.
    for (qsizetype pos = 1; pos < pStDigitos.size(); pos += 3) {
        // Each group is reversed back before reading: the digits "221" give "122", code 122, the
        // character 'z'.
        const QString group = invertir(pStDigitos.mid(pos - 1, 3));
        int code = 0;
        for (QChar c : group)
            code = code * 10 + digitValue(c, group);
        out += QChar(char16_t(code));
    }
    return out;
}

QString cadena9(const QString &pStDigitos)
{
    QString out;
    out.reserve(pStDigitos.size());
    for (QChar c : pStDigitos)
        out += QString::number(std::abs(kComplemento - digitValue(c, QString(c))));
    return out;
}

QString encripta(const QString &pStTexto)
{
    for (QChar c : pStTexto) {
        // A code above 999 needs four digits, which asciiCadena's three-digit groups could not
        // read back, so the whole text is refused before any output is built.
        if (c.unicode() > 999)
            throw brisel::ConvertError(QStringLiteral("El carácter '%1' (código %2) no se puede cifrar: su código tiene más de tres dígitos.")
                                           .arg(c)
                                           .arg(c.unicode()));
    }
    // Traced for "z" (code 122): cadenaAscii gives "221", cadena9 gives "778", invertir gives
    // "877"; desencripta reverses to "778", complements to "221" and reads 'z'.
    return invertir(cadena9(cadenaAscii(pStTexto)));
}

QString desencripta(const QString &pStDigitos)
{
    return asciiCadena(cadena9(invertir(pStDigitos)));
}

namespace {

// Blank as the suite's trimming counts it: every code point up to the blank (control characters
// included), nothing above it (a no-break space is text).
bool isBlank(const QString &text)
{
    // An empty text passes all_of too, so it counts as blank.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0x20; });
}

} // namespace

QString AESEncrypt(const QString &pStTexto, const QString &pStClave)
{
    // A blank text or password yields an empty string rather than an error, so callers must treat
    // empty as "nothing encrypted".
    if (isBlank(pStTexto) || isBlank(pStClave))
        return {};
    const QByteArray cipher = brisel::crypto::encryptAes128Cbc(passwordKey(pStClave), zeroIv(), utf16le(pStTexto));
    return QString::fromLatin1(cipher.toBase64());
}

QString AESDecrypt(const QString &pStTexto, const QString &pStClave)
{
    if (isBlank(pStTexto) || isBlank(pStClave))
        return {};
    static const QRegularExpression space(QStringLiteral("\\s+"));
    // Whitespace is stripped first so Base64 split over several lines still decodes; the strict
    // decode then rejects any other stray character.
    const QByteArray encoded = QString(pStTexto).remove(space).toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw brisel::crypto::OSError(QStringLiteral("Error del sistema. Código: %1.\rDatos incorrectos.").arg(brisel::crypto::OSError::kBadData),
                                      brisel::crypto::OSError::kBadData);
    const QByteArray plain = brisel::crypto::decryptAes128Cbc(passwordKey(pStClave), zeroIv(), *decoded);
    // The plaintext carries two bytes per character, so an odd length cannot come from AESEncrypt
    // and is reported as bad data.
    if (plain.size() % 2 != 0)
        throw brisel::crypto::OSError(QStringLiteral("Error del sistema. Código: %1.\rDatos incorrectos.").arg(brisel::crypto::OSError::kBadData),
                                      brisel::crypto::OSError::kBadData);
    QString out(plain.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = QChar(char16_t(quint8(plain[2 * i]) | (quint8(plain[2 * i + 1]) << 8)));
    return out;
}
