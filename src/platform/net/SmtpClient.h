#pragma once
// An SMTP client on libcurl for the alert mail, over IPv4 or IPv6: one message per call, sent over
// explicit TLS (STARTTLS is required; TLS 1.2 at least; the server's chain and host name are verified
// against the system's roots plus an optional CA file). Log-in by LOGIN, by any SASL mechanism libcurl and
// the server share, or none. While a call waits, the caller's event loop keeps running without user
// input, so windows stay painted and no click re-enters the caller. Connect and total time-outs
// bound every call.
//
// The password is held only for the log-in: it never reaches a message, the reply texts kept here
// or a log.
#include "platform/core/Exceptions.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>

namespace brisel::net {

/// Reply text kept from the server; the rest of a longer reply is dropped.
inline constexpr qint64 kMaxSmtpReplyBytes = 8192;
/// Files larger than this together are not attached (servers refuse far smaller messages; the whole
/// message is built in memory).
inline constexpr qint64 kMaxSmtpAttachmentBytes = 64 * 1024 * 1024;
/// More recipients than this are refused (a cell of addresses, not a mailing list).
inline constexpr int kMaxSmtpRecipients = 100;

enum class SmtpAuth {
    Login, ///< user name and password by LOGIN
    Sasl,  ///< user name and password by the strongest mechanism libcurl and the server share
    None   ///< no log-in at all
};

/// Process-wide SMTP settings.
struct SmtpSettings {
    /// Connecting, TLS and the log-in together.
    int connectTimeoutMs = 30000;
    /// Longest time for one whole call.
    int totalTimeoutMs = 120000;
    /// Extra trusted roots (PEM), beside the system's; empty: the system's only.
    QString caFile;
};

SmtpSettings smtpSettings();
void setSmtpSettings(const SmtpSettings &settings);

/// A failed SMTP call. The message is ready to show; `reply()` is the server's last reply text.
class SmtpError : public Exception {
public:
    enum class Kind {
        Connect,   ///< no server, no answer, TLS refused or unverified, log-in refused
        Send,      ///< the server refused the sender, a recipient or the message
        BadInput   ///< an address, host or file that cannot be sent
    };

    SmtpError(Kind kind, QString message, QString reply = {}) : Exception(std::move(message)), m_kind(kind), m_reply(std::move(reply)) {}
    Kind kind() const noexcept { return m_kind; }
    /// The server's reply to the command that failed; when it never answered, the transport's reason.
    const QString &reply() const noexcept { return m_reply; }
    const char *className() const noexcept override { return "SmtpError"; }
    [[noreturn]] void raise() const override { throw *this; }

private:
    Kind m_kind;
    QString m_reply;
};

/// One mailbox of an address list.
struct MailAddress {
    QString name;    ///< the display name as the user reads it; may be empty
    QString address; ///< local part "@" domain; a domain in letters beyond ASCII is given in its ASCII form
};

/// Splits an address list at "," and ";" outside quoted names and angle brackets ("Pérez, Ana"
/// <ana@x.co> stays one entry); blank entries are dropped.
QStringList splitMailAddresses(const QString &list);
/// Reads one mailbox: "address", "<address>", "Name <address>" or "\"Name\" <address>". Throws
/// SmtpError (BadInput) for an empty entry, CR, LF or any other control character (a recipient cell
/// cannot add a header or a command), text after ">", and an address that is not one local part of
/// ASCII letters and symbols, one "@" and a domain of letter, digit and hyphen labels.
MailAddress parseMailAddress(const QString &text);

/// One message. The body's line breaks (CR, LF or CR LF) go out as CR LF.
struct MailMessage {
    QString fromName;
    QString fromAddress;
    /// Recipients, each a mailbox as parseMailAddress reads it.
    QStringList to;
    QString subject;
    QString body;
    /// Paths of the files to attach, in order.
    QStringList attachments;
};

/// The message as it goes on the wire (headers, text part, file parts), for `date`. The subject and
/// the sender's name lose CR and LF; names and subject are encoded when not plain ASCII or when they
/// would read as an encoded word ("=?"), so a reader shows them as typed. File names keep their
/// quotes: plain ones go as quoted strings, the others in RFC 2231's form (and in encoded words in
/// the older name parameter). Throws
/// SmtpError (BadInput) for a sender address or a recipient parseMailAddress refuses, and for a file
/// that cannot be read.
QByteArray buildMailMessage(const MailMessage &message, const QDateTime &date = QDateTime::currentDateTime());

class SmtpClient {
public:
    SmtpClient();
    ~SmtpClient();
    SmtpClient(const SmtpClient &) = delete;
    SmtpClient &operator=(const SmtpClient &) = delete;

    /// A host name, an IPv4 address or an IPv6 address ("::1" or "[::1]"); names resolve to both families.
    void setHost(const QString &host);
    QString host() const;
    /// Zero or less: 587.
    void setPort(int port);
    int port() const;
    void setAuth(SmtpAuth auth);
    void setUsername(const QString &user);
    void setPassword(const QString &password);
    /// The settings this client uses (the process-wide ones unless set).
    void setSettings(const SmtpSettings &settings);

    /// Connects, logs in and sends. Throws SmtpError: Connect for everything up to the log-in,
    /// Send once the server was asked to take the message, BadInput before anything is sent.
    void send(const MailMessage &message);
    /// The server's last reply (e.g. "535 5.7.8 Authentication credentials invalid").
    QString lastReply() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace brisel::net
