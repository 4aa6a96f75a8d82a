/*
 * Checks AES-128-CBC encryption and decryption and the SHA-256 helper against known vectors, and
 * that malformed ciphertext and wrong or short keys raise OSError.
 */
#include "platform/crypto/Aes.h"

#include <gtest/gtest.h>

using namespace brisel::crypto;

namespace {

QByteArray hex(const char *h) { return QByteArray::fromHex(h); }

} // namespace

// FIPS-197 / SP 800-38A vectors: the first CBC block, and SHA-256 of "abc".
TEST(Aes, KnownVectors)
{
    const QByteArray key = hex("2b7e151628aed2a6abf7158809cf4f3c");
    const QByteArray iv = hex("000102030405060708090a0b0c0d0e0f");
    const QByteArray plain = hex("6bc1bee22e409f96e93d7e117393172a");
    const QByteArray cipher = encryptAes128Cbc(key, iv, plain);
    ASSERT_EQ(cipher.size(), 32); // one block of data, one of padding
    EXPECT_EQ(cipher.left(16).toHex(), QByteArray("7649abac8119b246cee98e9b12e9197d"));
    EXPECT_EQ(decryptAes128Cbc(key, iv, cipher), plain);
    EXPECT_EQ(sha256("abc").toHex(), QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST(Aes, RefusesBadInputWithBadData)
{
    const QByteArray key(16, 'k');
    const QByteArray iv(16, '\0');
    const QByteArray cipher = encryptAes128Cbc(key, iv, "texto");
    // Empty input, a partial block, and a full block plus one stray byte: each must raise OSError
    // with code kBadData and class name EOSError, never return data.
    for (const QByteArray &bad : {QByteArray(), cipher.left(15), cipher.left(16) + "x"}) {
        try {
            decryptAes128Cbc(key, iv, bad);
            FAIL() << "decrypted " << bad.toHex().constData();
        } catch (const OSError &e) {
            EXPECT_EQ(e.errorCode(), OSError::kBadData);
            EXPECT_STREQ(e.className(), "EOSError");
        }
    }
    // A different 16-byte key, and a 15-byte key on encryption, must also end in OSError.
    EXPECT_THROW(decryptAes128Cbc(QByteArray(16, 'x'), iv, cipher), OSError);
    EXPECT_THROW(encryptAes128Cbc(QByteArray(15, 'k'), iv, "x"), OSError);
}
