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
/// The work of verifyPassword() for a user that does not exist, over a fixed salt: an unknown user
/// name costs as long as a wrong password, so timing tells nothing about which names exist. Always false.
bool verifyAbsentUser(const QString &password, int iterations);

} // namespace brisel::server
