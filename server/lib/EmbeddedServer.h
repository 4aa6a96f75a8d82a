#pragma once
// The stand-in application server: providers and late-bound methods over its own database connection.
// One object is one client connection and holds at most one session (opened by ProgramLogin). It has two
// engine connections, opened once a log-in's password is right: its own (log-in, sessions) and the
// client's, under the engine's boundary; where the session rows live apart (SQLite), a third of its own
// to their store. There the log-in opens only that third one (it reads the user's companies and rights
// through the database's LoginReader) and the session's first call opens the other two.
#include "lib/Schema.h"
#include "lib/ServerDatabase.h"
#include "lib/ServerIdentity.h"
#include "platform/appserver/AppServer.h"
#include "platform/appserver/WireCodec.h"

#include <QSqlDatabase>
#include <functional>
#include <memory>

namespace brisel::server {

/// ApplyError::errorCode values of this server.
enum ApplyErrorCode {
    ApplyEngineError = 1,    ///< the engine refused the row (constraint, type); message is the engine's text
    ApplyRecordChanged = 2,  ///< no row matched its key and original values: changed or deleted meanwhile
    ApplyKeyMissing = 3,     ///< the change does not carry the table's key
};

/// The log-in state of a connection.
struct ServerSession {
    int id = 0;
    QString user;
    QString userType;
    QString program;
    qint16 company = 0;
    QString address;
    QString dateFormat;      ///< the client's letters ("dd/mm/yyyy"); date literals read in it
    QString protocol;        ///< from Set_Appserver or the log-in
    QString computer;        ///< from Set_Appserver
};

class EmbeddedServer : public AppServer {
public:
    /// Opens a connection to `database` in the calling thread (the object is used from that thread only).
    /// Throws brisel::DatabaseError.
    explicit EmbeddedServer(std::shared_ptr<ServerDatabase> database);
    ~EmbeddedServer() override;
    EmbeddedServer(const EmbeddedServer &) = delete;
    EmbeddedServer &operator=(const EmbeddedServer &) = delete;

    Packet fetch(const QString &provider, const QString &commandText, const Params &params) override;
    Packet fetchRows(const QString &provider, const QString &commandText, const Params &params, const RowSink &sink) override;
    /// fetchRows() for rows that leave this process as they come (a reply sent to a peer in parts): the
    /// packet cap then bounds what the server holds at once, not the total the peer chose to keep. Each
    /// row is written into `part` as it is read, straight from the engine where it can be, and
    /// `rowWritten` runs after it (to send the part when it is full). The packet comes back without rows.
    Packet streamRows(const QString &provider, const QString &commandText, const Params &params, wire::RowsPartWriter &part,
                      const std::function<void()> &rowWritten);
    ApplyResult apply(const QString &provider, const QString &commandText, const Delta &delta, int maxErrors) override;
    qint64 execute(const QString &provider, const QString &commandText, const Params &params) override;
    QVariant call(const QString &method, QVariantList &args) override;

    bool hasSession() const;
    /// The open session; throws brisel::Exception when there is none.
    const ServerSession &session() const;
    /// Protocol and computer from Set_Appserver (also before the log-in).
    QString protocol() const;
    QString computer() const;

    Engine engine() const;
    const std::shared_ptr<ServerDatabase> &database() const;
    /// The server's own connection, for its own functions (Generic). It is outside the client boundary:
    /// client text never runs on it, values reach it only bound.
    QSqlDatabase &connection();
    /// The network address the client connects from (TCP); failed log-ins are counted per address, and
    /// a session from the network counts in its user's share (ServerLimits::maxConnectionsPerUser).
    /// Empty in-process: the caller is this program itself and is neither throttled nor counted.
    void setPeerAddress(const QString &address);
    /// Ends the session (its numbers given up) and closes the connections now, as the destructor does;
    /// a later log-in opens them again.
    void shutDown() noexcept;
    /// How long the client waits for each answer (TCP; 0, in-process: no wait). A change ends a margin
    /// before it: its waits (the writers' turn, the engine's busy and lock waits) and its statements
    /// stop there with the system's message, and what it did is rolled back, never saved after the
    /// client gave up. `present` tells whether the client is still there: a change whose client has
    /// gone is rolled back too.
    void setClientWait(int replyWaitMs, std::function<bool()> present = {});

private:
    struct Private;
    std::unique_ptr<Private> d;
};

/// Registers the server class under both identities with a factory that opens a new server object
/// (one per connection) on `database`. Replaces an earlier registration.
///
/// A program need not undo it: when its application object goes (or, without one, when the program
/// exits) the registration is dropped, the sessions of the server objects of that thread end and every
/// database closes its connections and threads, so that what the program keeps in statics is destroyed
/// safely afterwards. unregisterEmbeddedServer() does the first part earlier.
void registerEmbeddedServer(std::shared_ptr<ServerDatabase> database);
void unregisterEmbeddedServer();

/// A named function of `Generic`: reads `args` (the request without the name), fills `results`, sets
/// `error` on failure and returns the status handed back to the client (0 success).
struct GenericCall {
    EmbeddedServer &server;
    const QVariantList &args;
    QVariantList &results;
    QString &error;
};
using GenericFunction = std::function<int(GenericCall &)>;
/// Built in: the session's own user's sender name, mailbox and mailbox password (argument: that
/// user's code; any other code is refused), the one road by which a client learns the password.
inline constexpr const char *kMailCredentialsFunction = "DatosCorreoUsuario";
/// Registers a function by name (case-insensitive), process-wide. "Echo" is built in.
void registerGenericFunction(const QString &name, GenericFunction function);
void unregisterGenericFunction(const QString &name);

} // namespace brisel::server
