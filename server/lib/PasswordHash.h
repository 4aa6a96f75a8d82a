#pragma once
// Password hashes of the users: PBKDF2-HMAC-SHA256 with a random salt per user.
#include <QByteArray>
#include <QString>

namespace brisel::server {

struct PasswordHash {
    QByteArray salt;  ///< hex
    QByteArray hash;  ///< hex
    int iterations = 0;
};

/// Hashes `password` with a fresh random salt. Throws brisel::Exception when the crypto library fails.
PasswordHash hashPassword(const QString &password, int iterations);
/// Whether `password` matches a stored hash (compared in constant time).
bool verifyPassword(const QString &password, const PasswordHash &stored);

} // namespace brisel::server
