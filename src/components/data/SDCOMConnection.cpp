/*
 * Adds two things to the platform server connection: a second server identity, held as a class id
 * and a program name that the registry maps to each other, and a detailed message when a
 * connection fails. Changing either part of that identity first disconnects, except while the form
 * is loading, so a live link never stays bound to an identity that was replaced.
 */
#include "components/data/SDCOMConnection.h"

#include "platform/core/Exceptions.h"

using namespace brisel;

SDCOMConnection::SDCOMConnection(QObject *owner) : ServerConnection(owner) {}

SDCOMConnection::~SDCOMConnection() = default;

QString SDCOMConnection::ServerGUIDNet() const
{
    // only the 32-bit part and the two 16-bit parts decide whether an identity is set
    if (m_serverGuidNet.data1 == 0 && m_serverGuidNet.data2 == 0 && m_serverGuidNet.data3 == 0)
        return {};
    return m_serverGuidNet.toString(QUuid::WithBraces).toUpper();
}

void SDCOMConnection::setServerGUIDNet(const QString &text)
{
    // While a form resource is read, the properties may arrive in any order and must not drop a
    // link.
    if (!loading())
        setConnected(false);
    if (text.isEmpty()) {
        m_serverGuidNet = QUuid();
        return;
    }
    const QUuid id = parseGuid(text); // a bad text keeps the stored identity
    m_serverGuidNet = id;
    // An unknown class id leaves ServerNameNet as it was, so the two halves can disagree.
    const QString progId = AppServerRegistry::progIdFromClassId(id);
    if (!progId.isEmpty())
        m_serverNameNet = progId;
}

void SDCOMConnection::setServerNameNet(const QString &name)
{
    // Assigning the same name again keeps an open connection.
    if (name == m_serverNameNet)
        return;
    if (!loading()) {
        setConnected(false);
        // The class id follows the name only outside loading, so a stored GUID survives the name
        // read after it.
        m_serverGuidNet = AppServerRegistry::classIdFromProgId(name);
    }
    m_serverNameNet = name;
}

void SDCOMConnection::setConnected(bool on)
{
    try {
        ServerConnection::setConnected(on);
    } catch (const Exception &e) {
        const QString cr(u'\r');
        const QString computer = computerName().trimmed().isEmpty() ? QStringLiteral("LocalMachine") : computerName();
        throw Exception(QStringLiteral("SDCOM ") + objectName() + QStringLiteral(". Non successful connection Server!") + cr + cr
                        + QStringLiteral("ComputerName: ") + computer + cr + QStringLiteral("Server Name: ") + serverName()
                        + cr + cr + QStringLiteral("Error message:") + cr + e.message());
    }
}

QVariant SDCOMConnection::AppServerCall(const QString &method, QVariantList &args)
{
    // The arguments go by reference, so values the server writes back reach the caller.
    return call(method, args);
}
