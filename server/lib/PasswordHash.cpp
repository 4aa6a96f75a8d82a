/*
 * Hashes and checks user passwords with PBKDF2-HMAC-SHA256: hashPassword draws a random salt and
 * returns salt and hash as hex with the iteration count, and verifyPassword decodes these and
 * derives again with the stored count.
 */
#include "lib/PasswordHash.h"

#include "platform/core/Exceptions.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace brisel::server {

namespace {

constexpr int kSaltBytes = 16;
// Stored hashes that decode to any other length are rejected by verifyPassword.
constexpr int kHashBytes = 32;

QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    const QByteArray utf8 = password.toUtf8();
    QByteArray out(kHashBytes, Qt::Uninitialized);
    // The password enters as its UTF-8 bytes; OpenSSL answers 1 on success.
    if (PKCS5_PBKDF2_HMAC(utf8.constData(), int(utf8.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), kHashBytes, reinterpret_cast<unsigned char *>(out.data()))
        != 1)
        throw Exception(QStringLiteral("No fue posible calcular la clave del usuario."));
    return out;
}

} // namespace

PasswordHash hashPassword(const QString &password, int iterations)
{
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), kSaltBytes) != 1)
        throw Exception(QStringLiteral("No fue posible generar la sal de la clave del usuario."));
    return PasswordHash{salt.toHex(), derive(password, salt, iterations).toHex(), iterations};
}

bool verifyPassword(const QString &password, const PasswordHash &stored)
{
    const QByteArray salt = QByteArray::fromHex(stored.salt);
    const QByteArray expected = QByteArray::fromHex(stored.hash);
    // Bad hex, a wrong length or a non-positive count fails before any derivation.
    if (salt.isEmpty() || expected.size() != kHashBytes || stored.iterations <= 0)
        return false;
    const QByteArray actual = derive(password, salt, stored.iterations);
    // CRYPTO_memcmp takes the same time wherever the bytes differ.
    return CRYPTO_memcmp(actual.constData(), expected.constData(), kHashBytes) == 0;
}

bool verifyAbsentUser(const QString &password, int iterations)
{
    static const QByteArray salt = QByteArray::fromHex("62726973656c2d6e6f2d7573756172696f");
    // qMax keeps at least one round even for a zero or negative count.
    const QByteArray actual = derive(password, salt, qMax(1, iterations));
    const QByteArray other(kHashBytes, '\0');
    // The result is discarded: only the cost of verifyPassword is matched.
    CRYPTO_memcmp(actual.constData(), other.constData(), kHashBytes);
    return false;
}

} // namespace brisel::server
