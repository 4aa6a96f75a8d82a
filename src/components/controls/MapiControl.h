#pragma once
// A non-visual sender that composes one mail message from its properties and hands it to the desktop's
// mail program, whose own window lets the user review and send it. The five lists are owned by the
// component; assigning one copies its lines. Password is kept in memory only and never stored with
// the form. The outcome comes back through the three events (and a box for two codes).
#include <QObject>
#include <QStringList>
#include <functional>

class TMapiControl : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Profile READ Profile WRITE setProfile)
    Q_PROPERTY(QString Password READ Password WRITE setPassword STORED false)
    Q_PROPERTY(bool ResolveName READ ResolveName WRITE setResolveName)
    Q_PROPERTY(QString Subject READ Subject WRITE setSubject)
    Q_PROPERTY(QString Body READ Body WRITE setBody)
    Q_PROPERTY(QString FromName READ FromName WRITE setFromName)
    Q_PROPERTY(QString FromAdress READ FromAdress WRITE setFromAdress)
    Q_PROPERTY(QStringList Recipients READ Recipients WRITE setRecipients)
    Q_PROPERTY(QStringList CopyTo READ CopyTo WRITE setCopyTo)
    Q_PROPERTY(QStringList BlindCopyTo READ BlindCopyTo WRITE setBlindCopyTo)
    Q_PROPERTY(QStringList AttachedFiles READ AttachedFiles WRITE setAttachedFiles)
    Q_PROPERTY(QStringList DisplayFileName READ DisplayFileName)
    Q_PROPERTY(bool ShowDialog READ ShowDialog WRITE setShowDialog)
    Q_PROPERTY(bool UseAppHandle READ UseAppHandle WRITE setUseAppHandle)
public:
    explicit TMapiControl(QObject *owner = nullptr);
    ~TMapiControl() override;

    QString Profile() const { return m_profile; }
    void setProfile(const QString &v) { m_profile = v; }
    QString Password() const { return m_password; }
    void setPassword(const QString &v) { m_password = v; }
    bool ResolveName() const { return m_resolveName; }
    void setResolveName(bool on) { m_resolveName = on; }
    QString Subject() const { return m_subject; }
    void setSubject(const QString &v) { m_subject = v; }
    QString Body() const { return m_body; }
    void setBody(const QString &v) { m_body = v; }
    QString FromName() const { return m_fromName; }
    void setFromName(const QString &v) { m_fromName = v; }
    QString FromAdress() const { return m_fromAdress; }
    void setFromAdress(const QString &v) { m_fromAdress = v; }
    QStringList Recipients() const { return m_recipients; }
    void setRecipients(const QStringList &l) { m_recipients = l; }
    QStringList CopyTo() const { return m_copyTo; }
    void setCopyTo(const QStringList &l) { m_copyTo = l; }
    QStringList BlindCopyTo() const { return m_blindCopyTo; }
    void setBlindCopyTo(const QStringList &l) { m_blindCopyTo = l; }
    QStringList AttachedFiles() const { return m_attachedFiles; }
    void setAttachedFiles(const QStringList &l) { m_attachedFiles = l; }
    /// The name part of each attached path, rebuilt by every send that attaches files.
    QStringList DisplayFileName() const { return m_displayFileName; }
    bool ShowDialog() const { return m_showDialog; }
    void setShowDialog(bool on) { m_showDialog = on; }
    bool UseAppHandle() const { return m_useAppHandle; }
    void setUseAppHandle(bool on) { m_useAppHandle = on; }

    std::function<void(QObject *sender)> OnUserAbort;
    std::function<void(QObject *sender, qint32 errCode)> OnMapiError;
    std::function<void(QObject *sender)> OnSuccess;

    /// Composes the message and hands it to the mail program; nothing happens without both a profile
    /// and a password. Raises nothing for the mail program's errors: they come through the events.
    void Sendmail();
    /// Empties the subject, body, sender and the five lists.
    void Reset();

    /// The text after the last "/", "\" or ":" of a path.
    static QString fileNamePart(const QString &path);

private:
    QString m_profile, m_password, m_subject, m_body, m_fromName, m_fromAdress;
    QStringList m_recipients, m_copyTo, m_blindCopyTo, m_attachedFiles, m_displayFileName;
    bool m_resolveName = false;
    bool m_showDialog = false;
    bool m_useAppHandle = false;
};
