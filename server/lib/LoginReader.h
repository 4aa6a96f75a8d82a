#pragma once
// What a log-in checks a password against - the user's row and the hash of its password - read on the
// server's own connections to the database, kept by a few threads of this reader. A log-in opens none of
// its session's connections until the password is right: a peer without one costs the database no
// session, and when the database cannot be reached it reads one message that names neither host nor port
// (the cause goes to the server's console). Owned by the ServerDatabase; the threads start at the first read.
#include "lib/PasswordHash.h"

#include <QString>
#include <memory>
#include <optional>

namespace brisel::server {

class ServerDatabase;

/// A user as the log-in reads it.
struct StoredLogin {
    QString code;           ///< as stored (trimmed)
    QString userType;
    QString state;          ///< "A" active
    QString blockedMessage;
    PasswordHash password;
};

class LoginReader {
public:
    /// Reads `database` (which outlives the reader) on `connections` connections at most.
    explicit LoginReader(const ServerDatabase &database, int connections = 2);
    ~LoginReader();
    LoginReader(const LoginReader &) = delete;
    LoginReader &operator=(const LoginReader &) = delete;

    /// The user whose code is `user` without regard to case; nothing when there is none. Throws
    /// brisel::Exception with unavailableMessage() when the database cannot be read within `waitMs`.
    std::optional<StoredLogin> read(const QString &user, int waitMs);

    static QString unavailableMessage();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace brisel::server
