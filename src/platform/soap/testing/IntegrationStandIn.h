#pragma once
// A stand-in for the suite's integration web service. Uploads are kept by the keys the client sends
// (every header element but the user and password ones), and given back and named by the same keys;
// the name is the header's NOMBRE or DOCNAME when it has one, else "documento-<n>.bin". The other
// operations answer code 0 and the operation's name. Every call's header elements stay in calls().
#include "platform/soap/testing/DocumentServiceStandIn.h"

#include <QMap>

namespace brisel {

class IntegrationStandIn : public DocumentServiceStandIn {
    Q_OBJECT

public:
    static constexpr const char *kPath = "/SHTTPRIOServiceManager.svc";

    explicit IntegrationStandIn(QObject *parent = nullptr);
    ~IntegrationStandIn() override;

    /// The integer GetInterfaceInstalledOnServer answers (1 unless changed).
    void setInstalledInterface(int value) { m_installed = value; }
    /// Uploads held.
    int documentCount() const { return int(m_documents.size()); }

    /// The key an upload is kept under for a call's headers.
    static QString keyOf(const DocumentCall &call);

protected:
    StandInResponse handle(const DocumentCall &call) override;

private:
    struct Document {
        QString name;
        QByteArray bytes;
    };
    QMap<QString, Document> m_documents;
    int m_installed = 1;
    int m_uploads = 0;
};

} // namespace brisel
