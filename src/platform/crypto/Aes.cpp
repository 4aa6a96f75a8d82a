/*
 * Wraps OpenSSL's EVP calls for SHA-256 and AES-128-CBC. Encryption and decryption share one
 * routine, which checks the key and IV sizes, sets up a cipher context and runs update then final
 * into one output buffer. Every failure goes through fail, which empties the thread's OpenSSL
 * error queue and throws OSError. Decryption failures carry kBadData, so a wrong key or bad
 * padding reports the bad-data text instead of an OpenSSL code.
 */
#include "platform/crypto/Aes.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

namespace brisel::crypto {

namespace {

struct CtxFree {
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// OpenSSL's queue is per thread; a failure here must not leave entries for unrelated callers.
[[noreturn]] void fail(const char *what, qint32 code = 0)
{
    const unsigned long err = ERR_get_error();
    ERR_clear_error();
    // A caller's code wins; otherwise the code shown is the first OpenSSL error taken from the
    // queue.
    const qint32 shown = code != 0 ? code : qint32(err);
    // With kBadData the message ignores `what`, which is why decryptAes128Cbc can pass an empty
    // name.
    const QString text = code == OSError::kBadData ? QStringLiteral("Datos incorrectos.") : QString::fromLatin1(what);
    throw OSError(QStringLiteral("Error del sistema. Código: %1.\r%2").arg(shown).arg(text), shown);
}

void checkSizes(const QByteArray &key, const QByteArray &iv)
{
    // This is checked before a context is made, so a bad size allocates nothing.
    if (key.size() != 16 || iv.size() != 16)
        throw OSError(QStringLiteral("Error del sistema. Código: %1.\rParámetro incorrecto.").arg(qint32(0x80090027u)), qint32(0x80090027u));
}

QByteArray run(bool encrypt, const QByteArray &key, const QByteArray &iv, const QByteArray &in)
{
    checkSizes(key, iv);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        fail("EVP_CIPHER_CTX_new");
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *v = reinterpret_cast<const unsigned char *>(iv.constData());
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, k, v, encrypt ? 1 : 0) != 1)
        fail("EVP_CipherInit_ex");
    // Padding adds at most one block, so in+16 bytes always suffices: 20 bytes in gives 32 out in
    // a 36-byte buffer. A decrypted text is never longer than its input.
    QByteArray out(in.size() + 16, Qt::Uninitialized);
    int n1 = 0;
    int n2 = 0;
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    // Only decryption turns update or final failures into kBadData; encryption reports OpenSSL's
    // own code.
    const qint32 bad = encrypt ? 0 : OSError::kBadData;
    if (EVP_CipherUpdate(ctx.get(), o, &n1, reinterpret_cast<const unsigned char *>(in.constData()), int(in.size())) != 1)
        fail("EVP_CipherUpdate", bad);
    if (EVP_CipherFinal_ex(ctx.get(), o + n1, &n2) != 1)
        fail("EVP_CipherFinal_ex", bad);
    // Cuts the buffer to the bytes actually written, e.g. 32 of 36.
    out.truncate(n1 + n2);
    return out;
}

} // namespace

QByteArray sha256(const QByteArray &data)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), md, &len, EVP_sha256(), nullptr) != 1)
        fail("EVP_Digest");
    return QByteArray(reinterpret_cast<const char *>(md), int(len));
}

QByteArray encryptAes128Cbc(const QByteArray &key, const QByteArray &iv, const QByteArray &plain)
{
    return run(true, key, iv, plain);
}

QByteArray decryptAes128Cbc(const QByteArray &key, const QByteArray &iv, const QByteArray &cipher)
{
    // OpenSSL is never reached for these inputs: an empty input or 17 bytes fails at once with
    // kBadData.
    if (cipher.isEmpty() || cipher.size() % 16 != 0)
        fail("", OSError::kBadData);
    return run(false, key, iv, cipher);
}

} // namespace brisel::crypto
