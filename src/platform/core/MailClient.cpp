#include "platform/core/MailClient.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <algorithm>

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

bool isControl(QChar c)
{
    const QChar::Category cat = c.category();
    return cat == QChar::Other_Control || cat == QChar::Other_Format || cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph;
}

// Characters that end a field, open another one or start another address somewhere on the way: in
// the mailto: address xdg-email builds, in the quoted "to='...',cc='...'" list some mail programs are
// started with, or in the shell's echo that the tool runs the text through (a backslash).
bool breaksField(QChar c)
{
    switch (c.unicode()) {
    case u'"': case u'\'': case u',': case u';': case u':': case u'<': case u'>': case u'?': case u'&':
    case u'(': case u')': case u'[': case u']': case u'\\':
        return true;
    default:
        return isControl(c);
    }
}

bool isAddressSpec(QStringView a)
{
    const qsizetype at = a.indexOf(u'@');
    if (at <= 0 || at == a.size() - 1 || a.indexOf(u'@', at + 1) >= 0)
        return false;
    for (QChar c : a.first(at)) {
        if (c.isSpace() || breaksField(c))
            return false;
    }
    const QStringView domain = a.sliced(at + 1);
    if (domain.startsWith(u'.') || domain.endsWith(u'.') || domain.contains(u".."))
        return false;
    for (QChar c : domain) {
        if (!c.isLetterOrNumber() && c != u'.' && c != u'-')
            return false;
    }
    return true;
}

// A line as the user may read it in a message: control characters as a replacement mark, and cut short.
QString shown(const QString &line)
{
    constexpr qsizetype kMaxShown = 120;
    QString out = line.left(kMaxShown);
    for (QChar &c : out) {
        if (isControl(c))
            c = QChar(QChar::ReplacementCharacter);
    }
    if (line.size() > kMaxShown)
        out += QStringLiteral("…");
    return out;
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

bool XdgEmailClient::isSingleMailbox(const QString &entry)
{
    // The tool reads an argument that starts with "-" as an option of its own.
    if (entry.isEmpty() || entry.startsWith(u'-'))
        return false;
    if (!entry.endsWith(u'>'))
        return isAddressSpec(entry);
    const qsizetype open = entry.lastIndexOf(u'<');
    if (open < 0)
        return false;
    for (QChar c : QStringView(entry).first(open)) {
        if (breaksField(c))
            return false;
    }
    return isAddressSpec(QStringView(entry).sliced(open + 1).chopped(1));
}

QStringList XdgEmailClient::arguments(const MailMessage &message, QString *refusal)
{
    const auto refuse = [refusal](const QString &why) {
        if (refusal)
            *refusal = why;
        return QStringList();
    };
    // Every text goes as UTF-8: without the flag the tool converts from the locale's character set,
    // and under a plain C locale it stops at the first accented letter.
    QStringList args{QStringLiteral("--utf8")};
    // Subject and body travel inside a mailto: address encoded here, byte by byte: the tool's own
    // encoding passes each text through the shell's echo, which reads backslashes as escapes (a
    // path such as "C:\nomina" would lose its letters), and it takes a text such as "--help" for an
    // option. Only what is set is passed (the tool refuses an empty value).
    QStringList fields;
    const auto field = [&fields](const char *name, const QString &text) {
        fields << QLatin1String(name) + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArray(), "+"));
    };
    if (!message.subject.isEmpty())
        field("subject", message.subject);
    if (!message.body.isEmpty()) {
        // Lines of a mail end with CR LF, whatever the text had.
        QString body = message.body;
        body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        body.replace(QLatin1String("\n"), QLatin1String("\r\n"));
        field("body", body);
    }
    if (!fields.isEmpty())
        args << QStringLiteral("mailto:?") + fields.join(QLatin1Char('&'));
    QStringList to;
    for (const MailRecipient &r : message.recipients) {
        const QString a = bareAddress(r).trimmed();
        if (a.isEmpty())
            continue; // a blank line of a list
        if (!isSingleMailbox(a))
            return refuse(QStringLiteral("La dirección \"%1\" no es una dirección de correo válida: debe ser una sola "
                                         "dirección, sin \"mailto:\", \"?\", \"&\", comillas, comas ni caracteres de control.")
                              .arg(shown(a)));
        if (r.recipClass == MailRecipClass::Cc)
            args << QStringLiteral("--cc") << a;
        else if (r.recipClass == MailRecipClass::Bcc)
            args << QStringLiteral("--bcc") << a;
        else
            to << a;
    }
    for (const MailAttachment &f : message.files) {
        if (f.pathName.trimmed().isEmpty())
            continue;
        // The file as the tool will name it once it has followed links.
        const QFileInfo info(f.pathName);
        if (!info.isFile())
            return refuse(QStringLiteral("El archivo adjunto \"%1\" no existe.").arg(shown(f.pathName)));
        const QString path = info.canonicalFilePath();
        if (std::any_of(path.cbegin(), path.cend(), [](QChar c) { return c == u'"' || c == u'\'' || c == u',' || c == u'\\' || isControl(c); }))
            return refuse(QStringLiteral("El archivo adjunto \"%1\" no se puede entregar al programa de correo: su nombre "
                                         "no puede llevar comillas, comas, barras invertidas ni caracteres de control.")
                              .arg(shown(path)));
        args << QStringLiteral("--attach") << path;
    }
    args += to;
    const qsizetype bytes = mailtoBytes(args);
    if (bytes >= kMaxMailArgumentBytes)
        return refuse(QStringLiteral("El mensaje es demasiado largo para entregarlo al programa de correo: codificado ocupa %1 bytes y el sistema "
                                     "solo entrega a un programa argumentos de menos de %2 bytes (128 KB). Acorte el texto o envíelo como "
                                     "archivo adjunto.")
                          .arg(bytes)
                          .arg(kMaxMailArgumentBytes));
    return args;
}

qsizetype XdgEmailClient::mailtoBytes(const QStringList &arguments)
{
    // The tool's own encoding: these characters stay, every other byte of the UTF-8 text takes three.
    const auto encoded = [](const QString &text) {
        qsizetype n = 0;
        for (const char c : text.toUtf8()) {
            const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '@' || c == '.' || c == '-'
                || c == '\\' || c == '/';
            n += kept ? 1 : 3;
        }
        return n;
    };
    qsizetype bytes = 0;
    bool haveAddress = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a == QLatin1String("--utf8"))
            continue;
        if (a.startsWith(QLatin1String("mailto:"))) {
            bytes += a.size(); // already percent-encoded, so one byte a character
            haveAddress = true;
            continue;
        }
        QLatin1String key("to");
        QString value = a;
        if ((a == QLatin1String("--cc") || a == QLatin1String("--bcc") || a == QLatin1String("--attach")) && i + 1 < arguments.size()) {
            key = a == QLatin1String("--cc") ? QLatin1String("cc") : a == QLatin1String("--bcc") ? QLatin1String("bcc") : QLatin1String("attach");
            value = arguments.at(++i);
        }
        // "&key=value" after what is there.
        bytes += 1 + key.size() + 1 + encoded(value);
    }
    if (!haveAddress)
        bytes += 8 - 1; // "mailto:?" in place of the first "&"
    return bytes;
}

quint32 XdgEmailClient::sendMail(const MailMessage &message, quint32 flags, QWidget *parent)
{
    (void)flags;
    (void)parent;
    m_refusal.clear();
    QString refusal;
    const QStringList args = arguments(message, &refusal);
    if (!refusal.isEmpty()) {
        m_refusal = refusal;
        return MAPI_E_FAILURE;
    }
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty())
        return MAPI_E_FAILURE;
    // On the heap: a mail program still busy after the wait keeps running and frees its own handle.
    auto *process = new QProcess;
    process->setProgram(program);
    process->setArguments(args);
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
