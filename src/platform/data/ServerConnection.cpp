/*
 * Keeps a server's identity as computer name, class id and program id, and yields a connected
 * application server on demand. Each identity setter drops an open connection unless
 * beginLoading() is in force. The class id and program id are kept in step through
 * AppServerRegistry. Connecting runs the before-event, doConnect(), the after-event and then the
 * connectionChanged signal; disconnecting mirrors that order.
 */
#include "platform/data/ServerConnection.h"

#include "platform/core/Exceptions.h"

#include <QRegularExpression>

namespace brisel {

ServerConnection::ServerConnection(QObject *parent) : RemoteConnection(parent) {}

ServerConnection::~ServerConnection() = default;

void ServerConnection::setComputerName(const QString &name)
{
    if (name == m_computerName)
        return;
    if (!m_loading)
        setConnected(false);
    m_computerName = name;
}

QString ServerConnection::serverGUID() const
{
    // Upper-cased braced form, so the same id reads the same whatever text set it.
    return m_classId.isNull() ? QString() : m_classId.toString(QUuid::WithBraces).toUpper();
}

QUuid ServerConnection::parseGuid(const QString &text)
{
    static const QRegularExpression re(QStringLiteral(
        "^\\{?[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\}?$"));
    const QString t = text.trimmed();
    const bool braced = t.startsWith(u'{');
    // The pattern lets each brace stand alone, so this check rejects a lone one: "{…" or "…}"
    // fails, while both braces or neither pass.
    if (!re.match(t).hasMatch() || braced != t.endsWith(u'}'))
        throw ConvertError(QStringLiteral("'%1' is not a valid GUID value").arg(text));
    return QUuid::fromString(braced ? QStringView(t) : QStringView(QString(u'{' + t + u'}')));
}

void ServerConnection::setServerGUID(const QString &text)
{
    // Disconnects before parsing, so rejected text still leaves the connection closed; empty text
    // clears the class id but keeps the server name.
    if (!m_loading)
        setConnected(false);
    if (text.isEmpty()) {
        m_classId = QUuid();
        return;
    }
    const QUuid id = parseGuid(text);
    m_classId = id;
    const QString progId = AppServerRegistry::progIdFromClassId(id);
    if (!progId.isEmpty())
        m_serverName = progId;
}

void ServerConnection::setServerName(const QString &name)
{
    if (name == m_serverName)
        return;
    if (!m_loading) {
        setConnected(false);
        m_classId = AppServerRegistry::classIdFromProgId(name);
    }
    m_serverName = name;
}

AppServerPtr ServerConnection::doConnect()
{
    QUuid id = m_classId;
    // While loading, setServerName skips the lookup, so a name that came without a stored class id
    // is resolved here, at connect time.
    if (id.isNull() && !m_serverName.isEmpty())
        id = AppServerRegistry::classIdFromProgId(m_serverName);
    if (id.isNull())
        throw Exception(QStringLiteral("Invalid class string"));
    return AppServerRegistry::connect(m_computerName, id);
}

void ServerConnection::setConnected(bool on)
{
    if (on == connected())
        return;
    if (on) {
        m_beforeConnect.call(*this);
        m_server = doConnect();
        // A null server counts as failure too, so AfterConnect and the signal fire only with a
        // live server.
        if (!m_server)
            throw Exception(QStringLiteral("Invalid class string"));
        m_afterConnect.call(*this);
        emit connectionChanged(true);
    } else {
        m_beforeDisconnect.call(*this);
        m_server.reset();
        m_afterDisconnect.call(*this);
        emit connectionChanged(false);
    }
}

AppServerPtr ServerConnection::appServer()
{
    if (!m_server)
        setConnected(true);
    return m_server;
}

QVariant ServerConnection::call(const QString &method, QVariantList &args)
{
    return appServer()->call(method, args);
}

} // namespace brisel
