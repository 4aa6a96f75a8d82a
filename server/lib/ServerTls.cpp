/*
 * Loads the server's TLS certificate and private key from PEM files, and decides whether listening
 * without encryption may go ahead. loadCertificate() reads both files through readPem(), checks
 * that they can be used together, and returns a configuration for TLS 1.2 or later.
 * listenRefusal() gives the message for a refused address, or an empty string when listening is
 * allowed.
 */
#include "lib/ServerTls.h"

#include "platform/core/Exceptions.h"

#include <QDateTime>
#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

namespace brisel::server {

namespace {

/// A certificate chain or a key is a few kilobytes; a file far larger is not one.
constexpr qint64 kMaxPemBytes = 4 * 1024 * 1024;

// Refuses a file over kMaxPemBytes by its reported size before reading it. The read is also
// capped, so a file that grows after the check still yields at most 4 MiB.
QByteArray readPem(const QString &path, const QString &what)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("No fue posible leer %1 %2: %3").arg(what, path, file.errorString()));
    if (file.size() > kMaxPemBytes)
        throw Exception(QStringLiteral("%1 %2 es demasiado grande para ser un archivo PEM.").arg(what, path));
    return file.read(kMaxPemBytes);
}

} // namespace

QString TransportSecurity::listenRefusal(const QHostAddress &address) const
{
    // Allowed when TLS is configured, when the address is loopback, or when any trusted network is
    // named at all; this method does not compare the address with those networks.
    if (encrypted() || address.isLoopback() || !plainNetworks.isEmpty())
        return {};
    return QStringLiteral("no se escucha sin cifrar en %1, una dirección que alcanza la red: la clave de cada inicio de sesión y los datos "
                          "viajarían legibles. Indique el certificado del servidor con --tls-cert y --tls-key, o nombre las redes de "
                          "confianza donde se acepta ese riesgo con --plain-networks (BRISEL_APPSERVER_PLAIN_NETWORKS).")
        .arg(address.toString());
}

QSslConfiguration TransportSecurity::loadCertificate(const QString &certificateFile, const QString &keyFile)
{
    if (!QSslSocket::supportsSsl())
        throw Exception(QStringLiteral("Este equipo no tiene la biblioteca de cifrado (OpenSSL) que pide --tls-cert."));
    const QList<QSslCertificate> chain = QSslCertificate::fromData(readPem(certificateFile, QStringLiteral("el certificado")), QSsl::Pem);
    // The first certificate of the file is taken as the server's own; the rest are sent as its
    // chain.
    if (chain.isEmpty() || chain.constFirst().isNull())
        throw Exception(QStringLiteral("El archivo %1 no tiene un certificado en formato PEM.").arg(certificateFile));
    const QSslCertificate &leaf = chain.constFirst();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // An expired certificate stops the start here, rather than failing each client's handshake.
    if (leaf.expiryDate() < now)
        throw Exception(QStringLiteral("El certificado %1 venció el %2.").arg(certificateFile, leaf.expiryDate().toString(Qt::ISODate)));

    const QByteArray keyPem = readPem(keyFile, QStringLiteral("la clave privada"));
    QSslKey key;
    // Tries each algorithm in turn and keeps the first that parses. No passphrase is given, so an
    // encrypted key fails every try.
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        key = QSslKey(keyPem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            break;
    }
    if (key.isNull())
        throw Exception(QStringLiteral("El archivo %1 no tiene una clave privada PEM sin contraseña (RSA o EC).").arg(keyFile));
    // The match check compares only algorithm and key length: a 2048-bit RSA key passes against
    // any 2048-bit RSA certificate.
    if (key.algorithm() != leaf.publicKey().algorithm() || key.length() != leaf.publicKey().length())
        throw Exception(QStringLiteral("La clave privada %1 no corresponde al certificado %2.").arg(keyFile, certificateFile));

    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::TlsV1_2OrLater);
    config.setLocalCertificateChain(chain);
    config.setPrivateKey(key);
    // The program proves who it is by its log-in, not by a certificate.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    return config;
}

} // namespace brisel::server
