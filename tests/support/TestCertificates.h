#pragma once
// Certificates made at test time with OpenSSL's C API, written as PEM into a folder the caller owns: a
// certificate authority, a server certificate it signed for localhost and 127.0.0.1, and the ones a
// program must refuse (expired, for another name, self-signed). One EC key serves every server
// certificate: the tests are about the certificates, and key generation is the slow part.
#include <QDir>
#include <QString>
#include <QStringList>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace brisel::test {

struct TestCertificates {
    QString caPem;
    QString serverPem; ///< signed by the CA, valid now, for localhost and 127.0.0.1
    QString serverKey; ///< the key of every server certificate below
    QString expiredPem;
    QString wrongNamePem;
    QString selfSignedPem;

    /// Writes the files into `folder` (which must exist). Throws std::runtime_error on an OpenSSL failure.
    static TestCertificates make(const QString &folder)
    {
        const QDir dir(folder);
        TestCertificates c;
        c.caPem = dir.filePath(QStringLiteral("ca.pem"));
        c.serverPem = dir.filePath(QStringLiteral("server.pem"));
        c.serverKey = dir.filePath(QStringLiteral("server.key"));
        c.expiredPem = dir.filePath(QStringLiteral("expired.pem"));
        c.wrongNamePem = dir.filePath(QStringLiteral("wrong-name.pem"));
        c.selfSignedPem = dir.filePath(QStringLiteral("self-signed.pem"));

        Key caKey;
        Key serverKey;
        Cert ca = issue(caKey, "Brisel CA de prueba", {}, nullptr, caKey, -3600, 86400L * 30, true, 1);
        constexpr long kDay = 86400;
        Cert server = issue(serverKey, "localhost", "DNS:localhost,IP:127.0.0.1", ca.x, caKey, -3600, kDay * 30, false, 2);
        Cert expired = issue(serverKey, "localhost", "DNS:localhost,IP:127.0.0.1", ca.x, caKey, -kDay * 10, -kDay, false, 3);
        Cert wrongName = issue(serverKey, "otro.example", "DNS:otro.example", ca.x, caKey, -3600, kDay * 30, false, 4);
        Cert selfSigned = issue(serverKey, "localhost", "DNS:localhost,IP:127.0.0.1", nullptr, serverKey, -3600, kDay * 30, false, 5);

        writeCert(ca, c.caPem);
        writeCert(server, c.serverPem);
        writeCert(expired, c.expiredPem);
        writeCert(wrongName, c.wrongNamePem);
        writeCert(selfSigned, c.selfSignedPem);
        BIO *out = BIO_new_file(c.serverKey.toLocal8Bit().constData(), "w");
        const bool ok = out && PEM_write_bio_PrivateKey(out, serverKey.k, nullptr, nullptr, 0, nullptr, nullptr) == 1;
        BIO_free(out);
        if (!ok)
            throw std::runtime_error("cannot write the test key");
        return c;
    }

private:
    struct Key {
        EVP_PKEY *k = EVP_EC_gen("P-256");
        Key() { if (!k) throw std::runtime_error("EVP_EC_gen failed"); }
        ~Key() { EVP_PKEY_free(k); }
        Key(const Key &) = delete;
        Key &operator=(const Key &) = delete;
    };
    struct Cert {
        X509 *x = X509_new();
        Cert() = default;
        Cert(Cert &&o) noexcept : x(o.x) { o.x = nullptr; }
        ~Cert() { X509_free(x); }
        Cert(const Cert &) = delete;
        Cert &operator=(const Cert &) = delete;
    };

    static void addExtension(X509 *x, X509V3_CTX *ctx, int nid, const char *value)
    {
        X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
        if (!ext || X509_add_ext(x, ext, -1) != 1)
            throw std::runtime_error("cannot add a certificate extension");
        X509_EXTENSION_free(ext);
    }

    /// A certificate for `key`, signed by `issuer` (itself when null) with `issuerKey`, valid from
    /// now + `fromSeconds` to now + `toSeconds`.
    static Cert issue(const Key &key, const char *commonName, const char *altNames, X509 *issuer, const Key &issuerKey, long fromSeconds,
                      long toSeconds, bool authority, long serial)
    {
        Cert c;
        X509 *x = c.x;
        X509_set_version(x, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
        X509_gmtime_adj(X509_getm_notBefore(x), fromSeconds);
        X509_gmtime_adj(X509_getm_notAfter(x), toSeconds);
        X509_set_pubkey(x, key.k);
        X509_NAME *name = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(commonName), -1, -1, 0);
        X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, issuer ? issuer : x, x, nullptr, nullptr, 0);
        addExtension(x, &ctx, NID_basic_constraints, authority ? "critical,CA:TRUE" : "critical,CA:FALSE");
        addExtension(x, &ctx, NID_key_usage, authority ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature,keyEncipherment");
        addExtension(x, &ctx, NID_subject_key_identifier, "hash");
        if (altNames) {
            addExtension(x, &ctx, NID_ext_key_usage, "serverAuth");
            addExtension(x, &ctx, NID_subject_alt_name, altNames);
        }
        if (X509_sign(x, issuerKey.k, EVP_sha256()) <= 0)
            throw std::runtime_error("cannot sign the test certificate");
        return c;
    }

    static void writeCert(const Cert &c, const QString &path)
    {
        BIO *out = BIO_new_file(path.toLocal8Bit().constData(), "w");
        const bool ok = out && PEM_write_bio_X509(out, c.x) == 1;
        BIO_free(out);
        if (!ok)
            throw std::runtime_error("cannot write a test certificate");
    }
};

} // namespace brisel::test
