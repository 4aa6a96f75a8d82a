#pragma once
// An FTP client on libcurl for the attachment storage: one log-in, one folder, and whole-file
// upload, download, delete and listing. IPv4 only, no proxy, passive mode, binary transfers. Explicit
// TLS is used when the server offers it (certificate verified), unless the settings turn it off or
// require it. While a call waits, the caller's event loop keeps running without user input, so
// windows stay painted and no click re-enters the caller. Connect and stall time-outs bound every
// call.
//
// The password is held only for the log-in: it never reaches a message, the reply texts kept here
// or a log.
#include "platform/core/Exceptions.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace brisel::net {

enum class FtpTls { Off, WhenOffered, Required };

/// A folder listing larger than this is refused (a hostile server could send one without end).
inline constexpr qint64 kMaxFtpListingBytes = 16 * 1024 * 1024;
/// Reply text kept per command; the rest of a longer reply is dropped.
inline constexpr qint64 kMaxFtpReplyBytes = 8192;

/// Process-wide FTP settings.
struct FtpSettings {
    /// Connecting, the greeting and the log-in together.
    int connectTimeoutMs = 15000;
    /// Longest time without a reply or without data moving (counted from the last byte, so a stall
    /// ends the call this long after it began).
    int stallTimeoutMs = 30000;
    /// Longest time for one whole call; zero or less: bounded only by the stall time-out.
    int totalTimeoutMs = 0;
    FtpTls tls = FtpTls::WhenOffered;
    /// Verify the server's certificate and name when TLS is used.
    bool verifyPeer = true;
    /// Certificates of the authorities trusted for the server's certificate (PEM); empty: the system's.
    QString caFile;
};

FtpSettings ftpSettings();
void setFtpSettings(const FtpSettings &settings);
/// The process-wide settings with what the installation's configuration says: section [FTP] of
/// textos.ini in the version folder, keys TLS ("NO": off, "SI": when the server offers it, "REQUERIDO":
/// required) and CA_FILE (the authorities' certificates). Unknown TLS values keep the setting.
FtpSettings installationFtpSettings();

/// A failed FTP call. The message is ready to show: it names the file (the folder for a listing, the
/// server for the log-in) and gives the cause: the server's reply that closed the command (4xx or 5xx),
/// after the system's words for the common ones (full disk, encryption required, a name too long or
/// refused, no such folder, passive mode refused), or the transport's own error when none came, also
/// when a broken transfer dropped the connection before libcurl read it. `reply()` is the server's
/// last reply text.
class FtpError : public Exception {
public:
    enum class Kind { Connect, Timeout, Login, Folder, NotFound, Transfer, LocalFile, Tls, BadName };

    FtpError(Kind kind, QString message, QString reply = {}) : Exception(std::move(message)), m_kind(kind), m_reply(std::move(reply)) {}
    Kind kind() const noexcept { return m_kind; }
    /// The server's reply to the command that failed (empty when it never answered).
    const QString &reply() const noexcept { return m_reply; }
    /// True for failures before the log-in completed (no server, no answer, refused user, TLS).
    bool isConnectionFailure() const noexcept
    {
        return m_kind == Kind::Connect || m_kind == Kind::Login || m_kind == Kind::Tls || (m_kind == Kind::Timeout && m_beforeLogin);
    }
    void setBeforeLogin(bool on) { m_beforeLogin = on; }
    const char *className() const noexcept override { return "EIdFTPError"; }
    [[noreturn]] void raise() const override { throw *this; }

private:
    Kind m_kind;
    QString m_reply;
    bool m_beforeLogin = false;
};

class FtpClient {
public:
    FtpClient();
    ~FtpClient();
    FtpClient(const FtpClient &) = delete;
    FtpClient &operator=(const FtpClient &) = delete;

    void setHost(const QString &host);
    QString host() const;
    /// Zero or less: 21.
    void setPort(int port);
    int port() const;
    void setUsername(const QString &user);
    void setPassword(const QString &password);
    /// The settings this client uses (the process-wide ones unless set).
    void setSettings(const FtpSettings &settings);

    /// Logs in. Throws FtpError (Connect, Timeout, Login, Tls, BadName).
    void connect();
    bool connected() const;
    /// Makes `folder` the folder of the later calls (relative to the log-in folder unless it starts
    /// with "/"); it must exist. Throws FtpError (Folder when it cannot be entered). Removes there
    /// this client's temporary copies of earlier replaces that broke (see replace).
    void changeDir(const QString &folder);
    QString currentDir() const;
    /// Stores a local file as `remoteName` in the folder, replacing one of that name.
    void put(const QString &localPath, const QString &remoteName);
    /// Stores a local file as `remoteName` through a temporary name, renamed over the stored file only
    /// once the new copy is whole: a failed upload leaves the stored file as it was. The temporary
    /// name is short and of fixed shape ("~<client>-<process>-<random>.subida~"), so any name a plain
    /// upload stores can be replaced; a copy left by a lost connection is removed by this client's
    /// next change to the folder. Messages name `remoteName`, never the temporary copy.
    void replace(const QString &localPath, const QString &remoteName);
    /// Renames `from` to `to` in the folder, over an existing `to` (removed first where the server
    /// refuses to rename over a file).
    void rename(const QString &from, const QString &to);
    /// Fetches `remoteName` into `localPath`, replacing a local file only once the whole file came.
    void get(const QString &remoteName, const QString &localPath);
    /// Deletes `remoteName` from the folder. Throws FtpError (Transfer) with the server's reply.
    void remove(const QString &remoteName);
    /// The names in the folder, without the temporary copies of replaces.
    QStringList list();
    /// Ends the session (QUIT); safe to call when not connected.
    void disconnect();
    /// The server's last reply (e.g. "550 No such file or directory.").
    QString lastReply() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace brisel::net
