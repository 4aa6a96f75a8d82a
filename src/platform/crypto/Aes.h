#pragma once
// Symmetric encryption on OpenSSL's EVP layer, for the text-encryption helpers the suite offers its
// module programs. Keys and data never leave these calls; nothing is cached or logged.
#include "platform/core/Exceptions.h"

#include <QByteArray>

namespace brisel::crypto {

/// A failed cryptographic call, raised as the platform's operating-system error with a code.
class OSError : public Exception {
public:
    /// The code given when the data does not decrypt (wrong key, damaged or truncated input).
    static constexpr qint32 kBadData = qint32(0x80090005u);

    OSError(QString message, qint32 code) : Exception(std::move(message)), m_code(code) {}
    qint32 errorCode() const noexcept { return m_code; }
    const char *className() const noexcept override { return "EOSError"; }
    [[noreturn]] void raise() const override { throw *this; }

private:
    qint32 m_code;
};

/// SHA-256 of `data`.
QByteArray sha256(const QByteArray &data);

/// AES-128 in CBC mode with PKCS#7 padding. `key` and `iv` must be 16 bytes. Throws OSError.
QByteArray encryptAes128Cbc(const QByteArray &key, const QByteArray &iv, const QByteArray &plain);
/// The inverse; throws OSError (kBadData) when the input is not a whole number of blocks or its
/// padding is wrong.
QByteArray decryptAes128Cbc(const QByteArray &key, const QByteArray &iv, const QByteArray &cipher);

} // namespace brisel::crypto
