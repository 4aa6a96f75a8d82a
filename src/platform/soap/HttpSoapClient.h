#pragma once
// The HTTP SOAP client a service proxy sends its calls through: the endpoint address, or a service
// description (location, service and port) the endpoint is read from. A call never raises: it returns
// the reply or the error text.
#include "platform/soap/HttpTransport.h"
#include "platform/soap/SoapMessage.h"

#include <QObject>
#include <QString>

namespace brisel::soap {

struct SoapCallResult {
    bool ok = false;
    QString errorText;      ///< fault string, transport message or parse error when !ok
    int httpStatus = 0;
    bool timedOut = false;
    SoapMessage message;    ///< the envelope read back (also when it held a fault)
};

class HttpSoapClient : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString URL READ URL WRITE setURL)
    Q_PROPERTY(QString WSDLLocation READ WSDLLocation WRITE setWSDLLocation)
    Q_PROPERTY(QString Service READ Service WRITE setService)
    Q_PROPERTY(QString Port READ Port WRITE setPort)
    Q_DISABLE_COPY(HttpSoapClient)

public:
    explicit HttpSoapClient(QObject *parent = nullptr);
    ~HttpSoapClient() override;

    /// The endpoint address the calls go to.
    QString URL() const { return m_url; }
    void setURL(const QString &url);
    /// A service description to take the endpoint from (used when URL is empty).
    QString WSDLLocation() const { return m_wsdlLocation; }
    void setWSDLLocation(const QString &location);
    QString Service() const { return m_service; }
    void setService(const QString &service);
    QString Port() const { return m_port; }
    void setPort(const QString &port);

    /// The address calls go to: URL, else the address the service description gives for Service and
    /// Port (read once). Empty with `error` set when there is none.
    QString endpoint(QString *error = nullptr);

    /// Posts one envelope with its SOAP action (quoted on the wire) and reads the answer. A fault, an
    /// HTTP error, a time-out (idle or total), a reply over the size limit, a reply with a document type
    /// declaration or one that is not an envelope all come back as !ok with a text (SoapSettings).
    SoapCallResult call(const QString &soapAction, const QByteArray &envelope);
    /// The same with a body of another content type (an MTOM package: multipart/related).
    SoapCallResult call(const QString &soapAction, const QByteArray &body, const QByteArray &contentType);

private:
    QString m_url;
    QString m_wsdlLocation;
    QString m_service;
    QString m_port;
    QString m_resolved; ///< endpoint read from the service description
};

} // namespace brisel::soap
