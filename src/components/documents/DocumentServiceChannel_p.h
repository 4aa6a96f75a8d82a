#pragma once
// Internal to the document-service proxies: one channel sends an envelope (with the headers sent on
// the proxy since its last call) and gives back the answer's body element, raising on any failure.
// The interfaces raise; the client objects turn what is raised into a result with code -1.
#include "components/documents/SOAPHeaders.h"
#include "components/documents/SoapRemotable.h"
#include "platform/core/Exceptions.h"
#include "platform/soap/HttpSoapClient.h"
#include "platform/soap/SoapNode.h"
#include "platform/soap/SoapWriter.h"
#include "platform/soap/XopWriter.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace brisel::docsvc {

/// Where a proxy's calls go: the address (or service description) and the client that sends them.
struct ProxyTarget {
    QString defaultEndpoint;   ///< for an empty address, with or without the description
    QString service;
    QString port;
};

/// The HTTP client of a new proxy: the given one, or a new one that `owned` keeps. With `useWSDL` the
/// address is a service description that names the endpoint for the service and port.
soap::HttpSoapClient *prepareClient(bool useWSDL, const QString &address, const ProxyTarget &target,
                                    soap::HttpSoapClient *given, std::unique_ptr<soap::HttpSoapClient> &owned);

class ServiceChannel {
public:
    using BodyWriter = std::function<void(soap::SoapWriter &)>;

    ServiceChannel(QString interfaceName, std::unique_ptr<soap::HttpSoapClient> owned, soap::HttpSoapClient *client);

    void addHeader(const TSOAPHeader &header);
    /// A value the next call sends in its body that no message may show (a password parameter).
    void addSecret(const QString &value) { m_secrets << value; }

    /// Sends one request. `namespaces` are declared on the envelope; `parts` (when any) make the request
    /// an MTOM package. Returns the answer's first body element, which must be named `responseName`.
    /// Raises brisel::Exception with the fault, transport or reading error, the call's secrets masked
    /// in it.
    soap::SoapNode call(const QString &operation, const QString &responseName,
                        const QList<QPair<QString, QString>> &namespaces, const BodyWriter &body,
                        const QList<soap::XopPart> &parts = {});

    const QString &interfaceName() const { return m_interface; }

private:
    QString m_interface;
    std::unique_ptr<soap::HttpSoapClient> m_owned;
    soap::HttpSoapClient *m_client;
    QList<SoapHeaderField> m_headers;
    QStringList m_secrets;
};

/// A 32-bit integer member: nothing when absent; nil, empty, not a number or out of range raises a
/// conversion error (a broken answer must not read as 0, the success code).
std::optional<int> readInt32(const soap::SoapNode &parent, QStringView name);
/// A 64-bit integer member, with the same rules.
std::optional<qint64> readInt64(const soap::SoapNode &parent, QStringView name);
/// Fills a result from its element.
void readResult(const soap::SoapNode &node, ServiceResult &out);
/// Decoded base64 content (nil or empty: no bytes). Text that is not base64 raises.
QByteArray readBase64(const soap::SoapNode &node);

} // namespace brisel::docsvc

namespace brisel::docsvc {

/// The whole content of a file, read in blocks until the end (also when its size changes meanwhile).
/// Raises brisel::IOError when it cannot be opened or read.
QByteArray readWholeFile(const QString &fileName);
/// Creates or empties the file and writes the bytes; an existing file is replaced only once the new
/// content is written whole. Raises brisel::IOError on failure.
void writeWholeFile(const QByteArray &bytes, const QString &fileName);

/// Runs a client call and turns whatever it raises into its text.
template <typename F>
bool guardedCall(QString &errorText, F &&call)
{
    try {
        call();
        return true;
    } catch (const brisel::Exception &e) {
        errorText = e.message();
    } catch (const std::exception &e) {
        errorText = QString::fromLocal8Bit(e.what());
    }
    return false;
}

} // namespace brisel::docsvc
