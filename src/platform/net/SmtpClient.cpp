/*
 * Turns a MailMessage into the bytes of an RFC 5322 message and sends it over SMTP with libcurl.
 * send checks the host and credentials, then builds the payload with buildMailMessage, which
 * checks every address with parseMailAddress and checkedAddress and encodes names, subject and
 * file names. It then sets up a libcurl handle and runs it through curl::performPainted. During
 * the call, readCallback feeds the payload, and debugCallback collects reply lines and notes when
 * the MAIL command went out; that note decides whether a failure is reported as Connect or Send.
 * The process-wide settings sit behind a mutex, and each client copies them when it is built.
 */
#include "platform/net/SmtpClient.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>
#include <QUuid>

#include "platform/net/CurlTransfer_p.h"

#include <curl/curl.h>

namespace brisel::net {

namespace {

using curl::globalInit;
using curl::hasControl;

// Guards g_settings. A client copies the settings once, in its member initializer, so a later
// setSmtpSettings call does not reach clients that already exist.
QMutex g_settingsMutex;
SmtpSettings g_settings;

// A header value cannot carry a line break: it would start a header of its own.
QString oneLine(QString s)
{
    // Each CR and each LF becomes a space, so "a\r\nb" turns into "a  b" with two spaces.
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

// Only printable ASCII (0x20 to 0x7E) passes: tab, other control characters and anything beyond
// ASCII fail, while an empty string passes.
bool plainAscii(const QString &s)
{
    for (QChar c : s) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    }
    return true;
}

// RFC 2047 encoded words of at most 75 characters, split between whole characters.
QByteArray encodedWords(const QString &text)
{
    QByteArray out;
    QByteArray chunk;
    auto flush = [&] {
        if (chunk.isEmpty())
            return;
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + chunk.toBase64() + "?=";
        chunk.clear();
    };
    // Walks whole code points and moves to a new word before the base64 of the current chunk would
    // pass 60 characters. That caps a word's payload at 45 bytes, so each word is at most 72
    // characters with its "=?UTF-8?B?" and "?=".
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is taken as one unit, so a character outside the BMP is never split
        // between two words.
        qsizetype n = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QByteArray bytes = text.mid(i, n).toUtf8();
        // This is the rounded-up base64 length. With 44 bytes in the chunk and a 2-byte character
        // next, (46+2)/3*4 = 64 > 60, so the chunk is flushed first; at 45 bytes it gives exactly
        // 60 and still fits.
        if ((chunk.size() + bytes.size() + 2) / 3 * 4 > 60)
            flush();
        chunk += bytes;
        i += n - 1;
    }
    flush();
    return out;
}

// Text a reader would decode instead of showing it as typed ("=?utf-8?b?...?=").
bool looksEncoded(const QString &s)
{
    return s.contains(QLatin1String("=?"));
}

// Plain ASCII under 900 characters without "=?" goes out as typed; anything else becomes folded
// encoded words, so a long or non-ASCII subject is spread over continuation lines.
QByteArray headerText(const QString &text)
{
    const QString line = oneLine(text);
    if (plainAscii(line) && line.size() < 900 && !looksEncoded(line))
        return line.toLatin1();
    return encodedWords(line);
}

[[noreturn]] void refuseAddress(const QString &text)
{
    throw SmtpError(SmtpError::Kind::BadInput, QStringLiteral("Dirección de correo no válida: \"%1\".").arg(oneLine(text)));
}

bool atext(QChar c)
{
    // The RFC 5322 atext set: ASCII letters, digits and these symbols, with no space or specials.
    static const QString symbols = QStringLiteral("!#$%&'*+-/=?^_`{|}~");
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || symbols.contains(c);
}

// A dot-atom local part and a host name (RFC 5321 lengths); the domain in its ASCII form, or empty
// when the address is not one the envelope can carry without SMTPUTF8.
QString checkedAddress(const QString &address)
{
    // The local part must be 1 to 64 characters and the address must hold exactly one "@", so
    // "a@b@c" and "@x.co" are refused.
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    if (at <= 0 || at > 64 || at != address.lastIndexOf(QLatin1Char('@')))
        return {};
    const QString local = address.left(at);
    // Dot-atom rule: dots only between atoms, never leading, trailing or doubled.
    if (local.startsWith(QLatin1Char('.')) || local.endsWith(QLatin1Char('.')) || local.contains(QStringLiteral("..")))
        return {};
    for (QChar c : local) {
        if (c != QLatin1Char('.') && !atext(c))
            return {};
    }
    const QString domain = address.mid(at + 1);
    // QUrl::toAce gives the punycode ("xn--") form of a domain with non-ASCII labels, or an empty
    // result when it cannot convert it.
    const QString ace = QString::fromLatin1(QUrl::toAce(domain));
    if (domain.isEmpty() || ace.isEmpty() || ace.size() > 253)
        return {};
    // Each label of the ASCII form must be 1 to 63 ASCII letters, digits or hyphens and must not
    // start or end with a hyphen.
    for (const QString &label : ace.split(QLatin1Char('.'))) {
        if (label.isEmpty() || label.size() > 63 || label.startsWith(QLatin1Char('-')) || label.endsWith(QLatin1Char('-')))
            return {};
        for (QChar c : label) {
            if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != QLatin1Char('-'))
                return {};
        }
    }
    const QString out = local + QLatin1Char('@') + ace;
    // The whole address, with its domain already in ASCII form, may hold at most 254 characters.
    return out.size() <= 254 ? out : QString();
}

void checkAddress(const QString &address)
{
    // The sender must already be plain ASCII, so, unlike a recipient, it cannot carry a non-ASCII
    // domain to be converted. It must also be a bare address, without a name or angle brackets.
    if (!plainAscii(address) || checkedAddress(address).isEmpty())
        refuseAddress(address);
}

// A display name as a phrase: atoms as they are, other ASCII quoted, anything else in encoded words.
QByteArray displayName(const QString &name)
{
    static const QRegularExpression specials(QStringLiteral("[()<>\\[\\]:;@\\\\,.\"]"));
    // Text over 200 characters, non-ASCII text or text containing "=?" goes in encoded words.
    // "Perez Ana" stays bare, and "Perez, Ana" becomes "\"Perez, Ana\"" with any quote or
    // backslash escaped.
    if (!plainAscii(name) || name.size() > 200 || looksEncoded(name))
        return encodedWords(name);
    if (!name.contains(specials))
        return name.toLatin1();
    QByteArray quoted = "\"";
    for (QChar c : name) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            quoted += '\\';
        quoted += char(c.unicode());
    }
    return quoted + '"';
}

QByteArray base64Lines(const QByteArray &data)
{
    // Lines of 76 base64 characters, each ending in CR LF; empty data gives empty output.
    const QByteArray b = data.toBase64();
    QByteArray out;
    out.reserve(b.size() + b.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < b.size(); i += 76)
        out += b.mid(i, 76) + "\r\n";
    return out;
}

QByteArray crlf(QString text)
{
    // The order matters: pairs first, then lone CRs, then every LF becomes CR LF, so "a\r\nb\rc"
    // comes out as "a\r\nb\r\nc" and no break is doubled.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text.toUtf8();
}

// A file name a reader takes as it stands inside a quoted parameter.
QString attachmentName(const QString &name)
{
    QString s = oneLine(name);
    // A reader could take it for a folder separator.
    s.replace(QLatin1Char('\\'), QLatin1Char('_'));
    return s;
}

bool plainParameter(const QString &s)
{
    return plainAscii(s) && !s.contains(QLatin1Char('"')) && !looksEncoded(s);
}

// The name parameter of Content-Type, for readers that know only that one: encoded words inside the
// quotes where the name is not plain (base64 carries quotes and "=?" untouched).
QByteArray typeNameParameter(const QString &name)
{
    const QString s = attachmentName(name);
    if (plainParameter(s))
        return "; name=\"" + s.toLatin1() + "\"";
    // The folding between encoded words is removed, so all of them sit inside one quoted value.
    return "; name=\"" + encodedWords(s).replace("\r\n ", "") + "\"";
}

// The filename parameter of Content-Disposition: a quoted string when plain, otherwise RFC 2231's
// UTF-8 form in numbered pieces of whole characters, each on a line of its own.
QByteArray fileNameParameter(const QString &name)
{
    const QString s = attachmentName(name);
    if (plainParameter(s))
        return "; filename=\"" + s.toLatin1() + "\"";
    static const QByteArray kept("!#$&+-.^_`|~");
    const QByteArray utf8 = s.toUtf8();
    QByteArrayList pieces{QByteArray("UTF-8''")};
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        // A new piece may start only at the first byte of a UTF-8 sequence, so a multi-byte
        // character is never split between pieces.
        const bool continuation = (uchar(c) & 0xC0) == 0x80;
        // The first piece counts its "UTF-8''" prefix, and a piece grows past 60 characters only
        // to finish the character it is on.
        if (!continuation && pieces.last().size() >= 60)
            pieces.append(QByteArray());
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || kept.contains(c))
            pieces.last() += c;
        else
            pieces.last() += '%' + QByteArray::number(uchar(c), 16).rightJustified(2, '0').toUpper();
    }
    QByteArray out;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (pieces.at(i).isEmpty())
            continue;
        // Pieces are numbered from 0 as filename*0*, filename*1* and so on, each after a folded
        // line break.
        out += ";\r\n filename*" + QByteArray::number(i) + "*=" + pieces.at(i);
    }
    return out;
}

} // namespace

QStringList splitMailAddresses(const QString &list)
{
    QStringList out;
    bool quoted = false, angle = false;
    qsizetype start = 0;
    const auto take = [&](qsizetype end) {
        const QString part = list.mid(start, end - start).trimmed();
        if (!part.isEmpty())
            out << part;
        start = end + 1;
    };
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QChar c = list.at(i);
        if (quoted && c == QLatin1Char('\\'))
            ++i;
        else if (c == QLatin1Char('"') && !angle)
            quoted = !quoted;
        else if (!quoted && c == QLatin1Char('<'))
            angle = true;
        else if (!quoted && c == QLatin1Char('>'))
            angle = false;
        else if (!quoted && !angle && (c == QLatin1Char(',') || c == QLatin1Char(';')))
            take(i);
    }
    // Takes the tail after the last separator; entries that are empty after trimming are never
    // added.
    take(list.size());
    return out;
}

MailAddress parseMailAddress(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || hasControl(t))
        refuseAddress(t);
    qsizetype open = -1;
    bool quoted = false;
    // Stops at the first "<" outside a quoted name, so a "<" inside quotes belongs to the name.
    for (qsizetype i = 0; i < t.size() && open < 0; ++i) {
        const QChar c = t.at(i);
        if (quoted && c == QLatin1Char('\\'))
            ++i;
        else if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && c == QLatin1Char('<'))
            open = i;
    }
    MailAddress m;
    QString address = t;
    if (open >= 0) {
        // Requiring ">" as the last character refuses any text after the closing bracket.
        if (!t.endsWith(QLatin1Char('>')))
            refuseAddress(t);
        address = t.mid(open + 1, t.size() - open - 2).trimmed();
        QString name = t.left(open).trimmed();
        if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"'))) {
            QString plain;
            for (qsizetype i = 1; i < name.size() - 1; ++i) {
                // A backslash drops out and keeps the next character; a bare quote inside the
                // quoted name is refused.
                if (name.at(i) == QLatin1Char('\\') && i + 1 < name.size() - 1)
                    ++i;
                else if (name.at(i) == QLatin1Char('"'))
                    refuseAddress(t);
                plain += name.at(i);
            }
            name = plain;
        } else if (name.contains(QLatin1Char('"'))) {
            refuseAddress(t);
        }
        // simplified() collapses runs of whitespace and trims the ends of the shown name.
        m.name = name.simplified();
    }
    m.address = checkedAddress(address);
    if (m.address.isEmpty())
        refuseAddress(t);
    return m;
}

SmtpSettings smtpSettings()
{
    QMutexLocker lock(&g_settingsMutex);
    return g_settings;
}

void setSmtpSettings(const SmtpSettings &settings)
{
    QMutexLocker lock(&g_settingsMutex);
    g_settings = settings;
}

QByteArray buildMailMessage(const MailMessage &m, const QDateTime &date)
{
    // All checks and file reads come before any header is written, so a BadInput error leaves no
    // partial message behind.
    checkAddress(m.fromAddress.trimmed());
    if (m.to.isEmpty())
        throw SmtpError(SmtpError::Kind::BadInput, QStringLiteral("El correo no tiene destinatario."));
    QList<MailAddress> recipients;
    for (const QString &to : m.to)
        recipients << parseMailAddress(to);

    QList<QPair<QString, QByteArray>> files;
    qint64 total = 0;
    for (const QString &path : m.attachments) {
        QFile f(path);
        const QFileInfo info(path);
        if (!info.isFile() || !f.open(QIODevice::ReadOnly))
            throw SmtpError(SmtpError::Kind::BadInput, QStringLiteral("No se pudo adjuntar el archivo \"%1\".").arg(path));
        // The running size is checked against the limit before each read, and the read takes at
        // most the limit plus one byte.
        total += f.size();
        if (total > kMaxSmtpAttachmentBytes)
            throw SmtpError(SmtpError::Kind::BadInput, QStringLiteral("Los archivos adjuntos superan el tamaño permitido (\"%1\").").arg(path));
        QByteArray data = f.read(kMaxSmtpAttachmentBytes + 1);
        if (f.error() != QFileDevice::NoError)
            throw SmtpError(SmtpError::Kind::BadInput, QStringLiteral("No se pudo adjuntar el archivo \"%1\".").arg(path));
        files.append({info.fileName(), std::move(data)});
    }

    QByteArray out;
    out += "Date: " + date.toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    out += "From: ";
    if (!oneLine(m.fromName).trimmed().isEmpty())
        out += displayName(oneLine(m.fromName).trimmed()) + ' ';
    out += "<" + m.fromAddress.trimmed().toLatin1() + ">\r\n";
    QByteArrayList to;
    for (const MailAddress &a : recipients)
        to << (a.name.isEmpty() ? a.address.toLatin1() : displayName(a.name) + " <" + a.address.toLatin1() + ">");
    out += "To: " + to.join(",\r\n ") + "\r\n";
    out += "Subject: " + headerText(m.subject) + "\r\n";
    // The Message-ID's right-hand side is the sender's domain, after the "@".
    const QString host = m.fromAddress.mid(m.fromAddress.indexOf(QLatin1Char('@')) + 1).trimmed();
    out += "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "@" + host.toUtf8() + ">\r\n";
    out += "MIME-Version: 1.0\r\n";

    // The body goes as base64 of its UTF-8 text, with line breaks normalized first.
    const QByteArray text = "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64Lines(crlf(m.body));
    if (files.isEmpty())
        return out + text;

    // The base64 alphabet has no "_" and uses "=" only as end padding, so a boundary starting with
    // "=_" cannot occur inside any encoded part.
    const QByteArray boundary = "=_" + QUuid::createUuid().toString(QUuid::Id128).toLatin1();
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    out += "--" + boundary + "\r\n" + text;
    for (const auto &[name, data] : files) {
        out += "--" + boundary + "\r\n";
        out += "Content-Type: application/octet-stream" + typeNameParameter(name) + "\r\n";
        out += "Content-Transfer-Encoding: base64\r\n";
        out += "Content-Disposition: attachment" + fileNameParameter(name) + "\r\n\r\n";
        out += base64Lines(data);
    }
    out += "--" + boundary + "--\r\n";
    return out;
}

// Holds the per-client state. send resets payload, sent, lastReply, replyBuffer, sentMailFrom and
// errorBuffer before every call.
struct SmtpClient::Private {
    QString host;
    int port = 587;
    SmtpAuth auth = SmtpAuth::Login;
    QString user;
    QString password;
    SmtpSettings settings = smtpSettings();

    QString lastReply;
    QByteArray replyBuffer;
    bool sentMailFrom = false;
    QByteArray payload;
    qsizetype sent = 0;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // Blanks out the password and its base64 form, which is how the LOGIN mechanism sends it. This
    // happens only for passwords of 3 or more characters.
    QString maskSecret(QString text) const
    {
        if (password.size() >= 3) {
            text.replace(password, QStringLiteral("****"));
            text.replace(QString::fromLatin1(password.toUtf8().toBase64()), QStringLiteral("****"));
        }
        return text;
    }

    // CURLINFO_HEADER_OUT carries the commands sent and CURLINFO_HEADER_IN the reply lines. The
    // function must return 0 for libcurl to go on.
    static int debugCallback(CURL *, curl_infotype type, char *data, size_t size, void *user)
    {
        auto *p = static_cast<Private *>(user);
        if (type == CURLINFO_HEADER_OUT) {
            // Only the verb matters (AUTH lines carry the credentials).
            const QByteArray line(data, qsizetype(size));
            if (line.startsWith("MAIL ") || line.startsWith("mail "))
                p->sentMailFrom = true;
        } else if (type == CURLINFO_HEADER_IN) {
            const QByteArray line = QByteArray(data, qsizetype(size)).trimmed();
            if (p->replyBuffer.size() < kMaxSmtpReplyBytes)
                p->replyBuffer += (p->replyBuffer.isEmpty() ? QByteArray() : QByteArray("\n")) + line.left(kMaxSmtpReplyBytes);
            // A reply ends on a line of three digits followed by a space or nothing. "250-SIZE"
            // keeps gathering lines, while "250 OK" stores the gathered lines, masked, as
            // lastReply.
            if (line.size() >= 3 && std::isdigit(uchar(line[0])) && std::isdigit(uchar(line[1])) && std::isdigit(uchar(line[2]))
                && (line.size() == 3 || line[3] == ' ')) {
                p->lastReply = p->maskSecret(QString::fromUtf8(p->replyBuffer));
                p->replyBuffer.clear();
            }
        }
        return 0;
    }

    static size_t readCallback(char *buffer, size_t size, size_t count, void *user)
    {
        auto *p = static_cast<Private *>(user);
        // Copies at most what libcurl's buffer holds; returning 0 once the whole payload has been
        // sent ends the upload.
        const qsizetype n = qMin(qsizetype(size * count), p->payload.size() - p->sent);
        memcpy(buffer, p->payload.constData() + p->sent, size_t(n));
        p->sent += n;
        return size_t(n);
    }

    // Takes in whatever the server sends as data, which libcurl's default write function would
    // otherwise print to standard output.
    static size_t discard(char *, size_t size, size_t count, void *) { return size * count; }

    CURLcode perform(CURL *easy)
    {
        // A fresh multi handle for each call, cleaned up whatever the result.
        CURLM *multi = curl_multi_init();
        if (!multi)
            return CURLE_FAILED_INIT;
        const CURLcode result = curl::performPainted(multi, easy);
        curl_multi_cleanup(multi);
        return result;
    }
};

SmtpClient::SmtpClient() : d(std::make_unique<Private>()) {}
SmtpClient::~SmtpClient() = default;

void SmtpClient::setHost(const QString &host) { d->host = host.trimmed(); }
QString SmtpClient::host() const { return d->host; }
void SmtpClient::setPort(int port) { d->port = port > 0 ? port : 587; }
int SmtpClient::port() const { return d->port; }
void SmtpClient::setAuth(SmtpAuth auth) { d->auth = auth; }
void SmtpClient::setUsername(const QString &user) { d->user = user; }
void SmtpClient::setPassword(const QString &password) { d->password = password; }
void SmtpClient::setSettings(const SmtpSettings &settings) { d->settings = settings; }
QString SmtpClient::lastReply() const { return d->lastReply; }

void SmtpClient::send(const MailMessage &message)
{
    // A host name, an IPv4 address, or an IPv6 address bare or in brackets (the URL needs the brackets).
    static const QString bad = QStringLiteral("/@\\?#[]%");
    QString urlHost = d->host;
    // A bracketed host is unwrapped here and wrapped again below only if it holds a colon.
    if (urlHost.startsWith(QLatin1Char('[')) && urlHost.endsWith(QLatin1Char(']')))
        urlHost = urlHost.mid(1, urlHost.size() - 2);
    bool badHost = urlHost.isEmpty() || hasControl(urlHost) || urlHost.contains(QLatin1Char(' ')) || d->port > 65535;
    for (QChar c : bad)
        badHost = badHost || urlHost.contains(c);
    // With a colon the host must be an IPv6 literal: hex digits, colons and dots only, then
    // bracketed for the URL. So "::1" becomes "[::1]", while "[mail.x.co]" is refused below.
    if (urlHost.contains(QLatin1Char(':'))) {
        for (QChar c : urlHost)
            badHost = badHost || !(c.isDigit() || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')) || c == QLatin1Char(':') || c == QLatin1Char('.'));
        urlHost = QLatin1Char('[') + urlHost + QLatin1Char(']');
    } else if (urlHost != d->host) {
        badHost = true; // brackets hold only an IPv6 address
    }
    if (badHost)
        throw SmtpError(SmtpError::Kind::Connect, QStringLiteral("Nombre de servidor de correo no válido."), QStringLiteral("Nombre de servidor no válido."));
    // Control characters in the user or password are refused only when a log-in is used.
    if (d->auth != SmtpAuth::None && (hasControl(d->user) || hasControl(d->password)))
        throw SmtpError(SmtpError::Kind::Connect, QStringLiteral("Usuario de correo no válido."), QStringLiteral("Usuario no válido."));

    // Built before any connection, so a bad address or file throws BadInput with nothing sent.
    d->payload = buildMailMessage(message);
    d->sent = 0;
    d->lastReply.clear();
    d->replyBuffer.clear();
    d->sentMailFrom = false;
    d->errorBuffer[0] = 0;

    globalInit();
    CURL *easy = curl_easy_init();
    if (!easy)
        throw SmtpError(SmtpError::Kind::Connect, QStringLiteral("No se pudo iniciar el cliente de correo."));
    // Frees the recipient list and the handle on every way out of send, the throws included.
    struct Cleanup {
        CURL *e;
        curl_slist *rcpt = nullptr;
        ~Cleanup()
        {
            curl_slist_free_all(rcpt);
            curl_easy_cleanup(e);
        }
    } cleanup{easy};

    const QByteArray url = QStringLiteral("smtp://%1:%2").arg(urlHost).arg(d->port).toUtf8();
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "smtp");
    // CURLUSESSL_ALL makes the call fail unless STARTTLS succeeds.
    curl_easy_setopt(easy, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!d->settings.caFile.isEmpty()) {
        // CAINFO replaces the built-in bundle: the system's roots stay trusted through their folder.
        const QByteArray ca = d->settings.caFile.toUtf8();
        curl_easy_setopt(easy, CURLOPT_CAINFO, ca.constData());
        curl_easy_setopt(easy, CURLOPT_CAPATH, "/etc/ssl/certs");
    }
    // Both address families: a name with IPv4 and IPv6 addresses is tried on each as libcurl races them.
    curl_easy_setopt(easy, CURLOPT_IPRESOLVE, long(CURL_IPRESOLVE_WHATEVER));
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // libcurl reads a connect time-out of 0 as its own default, so zero or less is raised to 1 ms.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(qMax(1, d->settings.connectTimeoutMs)));
    if (d->settings.totalTimeoutMs > 0)
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(d->settings.totalTimeoutMs));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, d->errorBuffer);
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L); // feeds the reply tracking; nothing is printed
    curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &Private::debugCallback);
    curl_easy_setopt(easy, CURLOPT_DEBUGDATA, d.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Private::discard);

    const QByteArray userBytes = d->user.toUtf8();
    const QByteArray passBytes = d->password.toUtf8();
    if (d->auth != SmtpAuth::None) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, userBytes.constData());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, passBytes.constData());
        // Login allows only LOGIN; Sasl offers all four mechanisms and lets libcurl pick one the
        // server also offers.
        curl_easy_setopt(easy, CURLOPT_LOGIN_OPTIONS,
                         d->auth == SmtpAuth::Login ? "AUTH=LOGIN" : "AUTH=CRAM-MD5;AUTH=DIGEST-MD5;AUTH=PLAIN;AUTH=LOGIN");
    }

    const QByteArray from = "<" + message.fromAddress.trimmed().toUtf8() + ">";
    curl_easy_setopt(easy, CURLOPT_MAIL_FROM, from.constData());
    // Checked after the build, but still before any connection.
    if (message.to.size() > kMaxSmtpRecipients)
        throw SmtpError(SmtpError::Kind::BadInput, QStringLiteral("Demasiados destinatarios."));
    for (const QString &to : message.to)
        cleanup.rcpt = curl_slist_append(cleanup.rcpt, ("<" + parseMailAddress(to).address.toLatin1() + ">").constData());
    curl_easy_setopt(easy, CURLOPT_MAIL_RCPT, cleanup.rcpt);
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    // Tells libcurl the payload size up front, so it matches exactly what readCallback supplies.
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(d->payload.size()));
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Private::readCallback);
    curl_easy_setopt(easy, CURLOPT_READDATA, d.get());

    const CURLcode code = d->perform(easy);
    d->payload.clear();
    if (code == CURLE_OK)
        return;

    // libcurl's detailed message when it wrote one, its generic text for the code otherwise,
    // masked before use.
    const QString why = curl::explained(code, d->maskSecret(QString::fromUtf8(d->errorBuffer[0] ? d->errorBuffer : curl_easy_strerror(code))));
    const bool timedOut = code == CURLE_OPERATION_TIMEDOUT;
    QString reply = d->lastReply;
    // A reply already answered before the failure explains it only when the server refused something.
    if (timedOut || reply.isEmpty() || !(reply.startsWith(QLatin1Char('4')) || reply.startsWith(QLatin1Char('5'))))
        reply = why;
    // The Send kind applies only once MAIL went out. A refused log-in ("535 …") is reported as
    // Connect with that reply as the reason, and a time-out gives the transport's reason.
    const SmtpError::Kind kind = d->sentMailFrom ? SmtpError::Kind::Send : SmtpError::Kind::Connect;
    const QString text = kind == SmtpError::Kind::Connect ? QStringLiteral("No se pudo conectar con el servidor de correo %1: %2").arg(d->host, reply)
                                                          : QStringLiteral("El servidor de correo %1 no aceptó el mensaje: %2").arg(d->host, reply);
    throw SmtpError(kind, text, reply);
}

} // namespace brisel::net
