/*
 * Turns the component's properties into one MailMessage, hands it to the shared mail client with
 * Simple MAPI flags, and turns the returned code into one of the three events. Sendmail reads
 * every property but changes only DisplayFileName, which it rebuilds from AttachedFiles. Reset
 * empties the message content but keeps the profile, the password and the switches.
 */
#include "components/controls/MapiControl.h"

#include "platform/core/Dialogs.h"
#include "platform/core/MailClient.h"

#include <QApplication>

using namespace brisel;

TMapiControl::TMapiControl(QObject *owner) : QObject(owner) {}

TMapiControl::~TMapiControl() = default;

// Takes the furthest of the three separators, so "C:\docs/a.pdf" gives "a.pdf"; with none of them,
// lastIndexOf gives -1 and mid(0) returns the whole path.
QString TMapiControl::fileNamePart(const QString &path)
{
    qsizetype cut = -1;
    for (QChar sep : {u'/', u'\\', u':'})
        cut = std::max(cut, path.lastIndexOf(sep));
    return path.mid(cut + 1);
}

void TMapiControl::Sendmail()
{
    // Only a GUI application has an active window to parent the mail program's dialog; otherwise
    // the parent is nullptr.
    QWidget *parentWindow = qobject_cast<QApplication *>(QCoreApplication::instance()) ? QApplication::activeWindow() : nullptr;
    // Returns before anything is built or any event fires.
    if (m_password.isEmpty() || m_profile.isEmpty())
        return;

    MailMessage message;
    message.subject = m_subject;
    message.body = m_body;
    message.flags = MAPI_RECEIPT_REQUESTED;
    message.originator.recipClass = MailRecipClass::Orig;
    message.originator.name = m_fromName;
    if (!m_fromAdress.isEmpty())
        message.originator.address = QStringLiteral("SMTP:") + m_fromAdress;

    const auto plain = [](const QString &line, MailRecipClass c) {
        MailRecipient r;
        r.recipClass = c;
        r.name = line;
        r.address = QStringLiteral("SMTP:") + line;
        return r;
    };
    for (const QString &line : std::as_const(m_recipients)) {
        // Only To lines are resolved; Cc and Bcc lines always go as given, the line serving as
        // both the name and the SMTP address.
        if (!m_resolveName) {
            message.recipients << plain(line, MailRecipClass::To);
            continue;
        }
        MailRecipient r;
        if (!mailClient().resolveName(line, r))
            continue; // left out, and out of the count
        r.recipClass = MailRecipClass::To;
        message.recipients << r;
    }
    for (const QString &line : std::as_const(m_copyTo))
        message.recipients << plain(line, MailRecipClass::Cc);
    for (const QString &line : std::as_const(m_blindCopyTo))
        message.recipients << plain(line, MailRecipClass::Bcc);

    if (!m_attachedFiles.isEmpty()) {
        // A send without attachments leaves the previous list in place.
        m_displayFileName.clear();
        for (const QString &path : std::as_const(m_attachedFiles))
            m_displayFileName << fileNamePart(path);
        // Both lists have the same length here, so index i pairs each path with its own name.
        for (qsizetype i = 0; i < m_attachedFiles.size(); ++i)
            message.files << MailAttachment{m_attachedFiles.at(i), m_displayFileName.at(i)};
    }

    // Without ShowDialog only MAPI_DIALOG is passed; with it the client may also show its log-on
    // and start a new session.
    const quint32 flags = m_showDialog ? (MAPI_LOGON_UI | MAPI_NEW_SESSION | MAPI_DIALOG) : MAPI_DIALOG;
    const quint32 code = mailClient().sendMail(message, flags, parentWindow);
    switch (code) {
    case MAPI_SUCCESS:
        if (OnSuccess)
            OnSuccess(this);
        break;
    case MAPI_USER_ABORT:
        if (OnUserAbort)
            OnUserAbort(this);
        break;
    case MAPI_E_FAILURE: {
        // A message the bridge would not hand over says which line it refused.
        const QString why = mailClient().lastRefusal();
        MessageBox(QStringLiteral("Fallo en el Envio del Correo") + (why.isEmpty() ? QString() : u'\n' + why), {}, MB_OK | MB_ICONERROR);
        if (OnMapiError)
            OnMapiError(this, qint32(code));
        break;
    }
    case MAPI_E_LOGIN_FAILURE:
        MessageBox(QStringLiteral("Fallo al Iniciar Session"), {}, MB_OK | MB_ICONERROR);
        if (OnMapiError)
            OnMapiError(this, qint32(code));
        break;
    // Any other code raises only OnMapiError, with no box.
    default:
        if (OnMapiError)
            OnMapiError(this, qint32(code));
        break;
    }
}

void TMapiControl::Reset()
{
    m_subject.clear();
    m_body.clear();
    m_fromName.clear();
    m_fromAdress.clear();
    m_recipients.clear();
    m_copyTo.clear();
    m_blindCopyTo.clear();
    m_attachedFiles.clear();
    m_displayFileName.clear();
}
