#pragma once
// The bridge to the desktop's mail program: a message is composed here and handed over for the user
// to review and send in the mail program's own window. Replaceable as the other platform services;
// the default runs xdg-email with an argument list. Results use the classic simple-mail codes.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class QWidget;

namespace brisel {

/// Result codes of a hand-over.
inline constexpr quint32 MAPI_SUCCESS = 0;
inline constexpr quint32 MAPI_USER_ABORT = 1;
inline constexpr quint32 MAPI_E_FAILURE = 2;
inline constexpr quint32 MAPI_E_LOGIN_FAILURE = 3;

/// Flags of a hand-over.
inline constexpr quint32 MAPI_LOGON_UI = 0x01;
inline constexpr quint32 MAPI_NEW_SESSION = 0x02;
inline constexpr quint32 MAPI_DIALOG = 0x08;
/// Message flag: ask for a read receipt.
inline constexpr quint32 MAPI_RECEIPT_REQUESTED = 0x02;

/// Classes of a message's people.
enum class MailRecipClass { Orig = 0, To = 1, Cc = 2, Bcc = 3 };

struct MailRecipient {
    MailRecipClass recipClass = MailRecipClass::To;
    QString name;
    QString address; ///< "SMTP:" + the address for lines that were not resolved
    QByteArray entryId;
};

struct MailAttachment {
    QString pathName; ///< the full path of the file
    QString fileName; ///< the name the message shows
};

struct MailMessage {
    QString subject;
    QString body;
    quint32 flags = 0;
    MailRecipient originator;
    QList<MailRecipient> recipients; ///< To, then Cc, then Bcc
    QList<MailAttachment> files;
};

class MailClient {
public:
    virtual ~MailClient() = default;
    /// Turns an entry into an address-book record; false when it cannot (the entry is then left out).
    virtual bool resolveName(const QString &entry, MailRecipient &out) = 0;
    /// Hands the message over; returns one of the codes above (or another code of the mail program).
    virtual quint32 sendMail(const MailMessage &message, quint32 flags, QWidget *parent) = 0;
    /// Why the last sendMail refused the message before handing it over, in words for the user; empty
    /// when it did not refuse it (or the bridge cannot tell).
    virtual QString lastRefusal() const { return {}; }
};

/// The default bridge: xdg-email with the subject, body, Cc, Bcc and attachments as options and the To
/// addresses last, every text as UTF-8 whatever the locale. Only what is set is passed (the tool
/// refuses an empty option) and blank lines are skipped. The sender, the read receipt and detecting
/// that the user gave up are the mail program's: exit 0 counts as handed over, any other exit or no
/// program as MAPI_E_FAILURE. The wait is bounded (waitMs) with the window kept painted; a program
/// still running then counts as handed over.
///
/// The tool builds a mailto: address from its arguments, and some mail programs are started with
/// those fields rebuilt inside quotes and commas. So every address must be one mailbox and every
/// attached file an existing file whose path breaks no such field; otherwise the message is refused
/// whole (MAPI_E_FAILURE, lastRefusal() naming the line) and nothing reaches the mail program.
///
/// The mail program gets the whole message as one mailto: argument, and the system refuses to start a
/// program with an argument over kMaxMailArgumentBytes: a message whose address would pass it is
/// refused before anything starts, lastRefusal() giving its size and the limit.
class XdgEmailClient : public MailClient {
public:
    /// The system's limit for one argument of a program (32 pages of 4 KiB), its closing zero included.
    static constexpr qsizetype kMaxMailArgumentBytes = 128 * 1024;

    bool resolveName(const QString &entry, MailRecipient &out) override;
    quint32 sendMail(const MailMessage &message, quint32 flags, QWidget *parent) override;
    QString lastRefusal() const override { return m_refusal; }

    /// The arguments handed to xdg-email for a message; fills `refusal` (and returns nothing) when a
    /// line cannot be handed over.
    static QStringList arguments(const MailMessage &message, QString *refusal = nullptr);
    /// The size in bytes of the mailto: address the tool builds from `arguments` and hands to the mail
    /// program as one argument (its own encoding of each address and file added to the subject and
    /// body given here).
    static qsizetype mailtoBytes(const QStringList &arguments);
    /// True when `entry` is one mailbox: "local@domain" or "Name <local@domain>", with none of the
    /// characters that would open another field or another address on the way to the mail program.
    static bool isSingleMailbox(const QString &entry);

    int waitMs() const { return m_waitMs; }
    void setWaitMs(int ms) { m_waitMs = ms; }

private:
    int m_waitMs = 30000;
    QString m_refusal;
};

MailClient &mailClient();
/// Installs a bridge; returns the one it replaces. Passing nullptr restores the default.
std::shared_ptr<MailClient> setMailClient(std::shared_ptr<MailClient> client);

} // namespace brisel
