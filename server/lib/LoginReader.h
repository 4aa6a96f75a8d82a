#pragma once
// What a log-in checks a password against - the user's row and the hash of its password - and, once the
// password is right, the user's companies and rights, read on the server's own connections to the
// database, kept by a few threads of this reader. A log-in opens none of its session's connections until
// the password is right: a peer without one costs the database no session, and when the database cannot
// be reached it reads one message that names neither host nor port (the cause goes to the server's
// console). Where the session rows live apart, a log-in reads everything else here and opens only the
// session store: the connections to the database itself, each a reading of the whole schema, come with
// the session's first call. Owned by the ServerDatabase; the threads start at the first read.
#include "lib/PasswordHash.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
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

/// What a user may do, as the log-in answers it.
struct StoredAccess {
    QList<int> companies;  ///< in order of code
    QStringList names;     ///< each company's name (trimmed)
    QString flags = QStringLiteral("NNNNNNNNN"); ///< the rights on the program, else on "*", else none
};

/// The companies and the rights on `program` of the user whose code is `code`, read on `db` (a
/// connection of the server's own). Throws DatabaseError.
StoredAccess readStoredAccess(QSqlDatabase &db, const QString &code, const QString &program);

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
    /// The companies and the rights on `program` of the user whose code is `code` (as stored). Throws
    /// as read() does.
    StoredAccess readAccess(const QString &code, const QString &program, int waitMs);

    static QString unavailableMessage();

private:
    struct Request;
    struct Private;
    /// Hands `request` to the threads and waits for its answer; throws as read() does.
    void wait(const std::shared_ptr<Request> &request, int waitMs);
    std::unique_ptr<Private> d;
};

} // namespace brisel::server
