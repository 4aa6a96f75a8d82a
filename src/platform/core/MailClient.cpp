#include "platform/core/MailClient.h"

#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace brisel {

namespace {

std::shared_ptr<MailClient> &current()
{
    static std::shared_ptr<MailClient> c = std::make_shared<XdgEmailClient>();
    return c;
}

QString bareAddress(const MailRecipient &r)
{
    QString a = r.address.isEmpty() ? r.name : r.address;
    if (a.startsWith(QLatin1String("SMTP:"), Qt::CaseInsensitive))
        a = a.mid(5);
    return a;
}

} // namespace

MailClient &mailClient()
{
    return *current();
}

std::shared_ptr<MailClient> setMailClient(std::shared_ptr<MailClient> client)
{
    std::shared_ptr<MailClient> old = current();
    current() = client ? std::move(client) : std::make_shared<XdgEmailClient>();
    return old;
}

bool XdgEmailClient::resolveName(const QString &entry, MailRecipient &out)
{
    // No address book here: the line comes back as it was.
    out.recipClass = MailRecipClass::To;
    out.name = entry;
    out.address = QStringLiteral("SMTP:") + entry;
    out.entryId.clear();
    return true;
}

QStringList XdgEmailClient::arguments(const MailMessage &message)
{
    QStringList args;
    args << QStringLiteral("--subject") << message.subject << QStringLiteral("--body") << message.body;
    for (const MailRecipient &r : message.recipients) {
        if (r.recipClass == MailRecipClass::Cc)
            args << QStringLiteral("--cc") << bareAddress(r);
        else if (r.recipClass == MailRecipClass::Bcc)
            args << QStringLiteral("--bcc") << bareAddress(r);
    }
    for (const MailAttachment &f : message.files)
        args << QStringLiteral("--attach") << f.pathName;
    for (const MailRecipient &r : message.recipients) {
        // A To entry that looks like an option would be read as one by the tool.
        const QString a = bareAddress(r);
        if (r.recipClass == MailRecipClass::To && !a.startsWith(u'-'))
            args << a;
    }
    return args;
}

quint32 XdgEmailClient::sendMail(const MailMessage &message, quint32 flags, QWidget *parent)
{
    (void)flags;
    (void)parent;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty())
        return MAPI_E_FAILURE;
    // On the heap: a mail program still busy after the wait keeps running and frees its own handle.
    auto *process = new QProcess;
    process->setProgram(program);
    process->setArguments(arguments(message));
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted(5000)) {
        delete process;
        return MAPI_E_FAILURE;
    }

    // Keep the window painted while the mail program takes the message, without taking user input.
    QEventLoop loop;
    QObject::connect(process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(m_waitMs, &loop, &QEventLoop::quit);
    if (process->state() != QProcess::NotRunning)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (process->state() != QProcess::NotRunning) {
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        return MAPI_SUCCESS;
    }
    const bool ok = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    delete process;
    return ok ? MAPI_SUCCESS : MAPI_E_FAILURE;
}

} // namespace brisel
