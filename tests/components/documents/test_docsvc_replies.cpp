// How the client objects read every kind of answer: a success, a nil or missing result, a fault, an
// HTTP error, an MTOM package, a closed port and a silent server all come back as values; nothing is
// raised.
#include "DocSvcSupport.h"

#include "components/documents/IntegrationClientLibrary.h"
#include "components/documents/MTOMClientLibrary.h"
#include "platform/soap/SoapSettings.h"
#include "platform/soap/SoapWriter.h"
#include "platform/soap/testing/IntegrationStandIn.h"
#include "platform/soap/testing/StorageStandIn.h"

#include <QTcpServer>
#include <gtest/gtest.h>
#include <functional>

namespace {

using brisel::DocumentServiceStandIn;
using brisel::StandInResponse;

// Each value is one kind of answer. ClosedPort and Silent produce no reply at all.
enum class Reply { Success, Nil, MissingResult, MissingCode, Fault, NotFound, Mtom, ClosedPort, Silent };

// Gives the readable label that the instantiation turns into a parameter name. The return after
// the switch covers values outside the enum.
const char *name(Reply r)
{
    switch (r) {
    case Reply::Success: return "success";
    case Reply::Nil: return "nil";
    case Reply::MissingResult: return "missing result";
    case Reply::MissingCode: return "result without code";
    case Reply::Fault: return "fault";
    case Reply::NotFound: return "HTTP 404";
    case Reply::Mtom: return "MTOM";
    case Reply::ClosedPort: return "closed port";
    case Reply::Silent: return "no answer";
    }
    return "";
}

// "<op>Response" whose content the caller writes.
StandInResponse response(const DocumentServiceStandIn &s, const QString &op, const std::function<void(brisel::soap::SoapWriter &)> &inside)
{
    // Every canned reply is a 200 OK text/xml envelope holding the "<op>Response" element. Only
    // what inside writes differs between cases.
    const QString tns = s.interfaceNamespace();
    brisel::soap::SoapWriter w({{QStringLiteral("tns"), tns}, {QStringLiteral("dc"), s.dataContractNamespace()}});
    w.beginBody();
    w.startElement(tns, op + QStringLiteral("Response"));
    inside(w);
    return {200, "OK", "text/xml; charset=utf-8", w.finish()};
}

class DocSvcReplies : public ::testing::TestWithParam<Reply> {
protected:
    void SetUp() override
    {
        // Short timeouts make the silent case fail within 2 seconds. TearDown sets both timeouts
        // back to 0.
        brisel::soap::setTransferTimeout(400);
        brisel::soap::setTotalTimeout(2000);
    }
    void TearDown() override
    {
        brisel::soap::setTransferTimeout(0);
        brisel::soap::setTotalTimeout(0);
    }

    // Arranges the stand-in for the case and gives the address to call.
    QString arrange(DocumentServiceStandIn &s, const QString &op, bool resultIsObject)
    {
        // EXPECT rather than ASSERT, because this helper returns a value.
        EXPECT_TRUE(s.start());
        const QString tns = s.interfaceNamespace();
        switch (GetParam()) {
        case Reply::Success:
            break;
        case Reply::Nil:
            // The Result element is present but xsi:nil.
            s.setCannedReply(response(s, op, [&](auto &w) { w.writeNil(tns, op + QStringLiteral("Result")); }));
            break;
        case Reply::MissingResult:
            // The Response element has no Result child.
            s.setCannedReply(response(s, op, [](auto &) {}));
            break;
        case Reply::MissingCode:
            // A Result without CODIGO_SALIDA. For object results it carries only a description;
            // otherwise it holds a child that is neither base64 nor a number.
            s.setCannedReply(response(s, op, [&](auto &w) {
                w.startElement(tns, op + QStringLiteral("Result"));
                if (resultIsObject)
                    w.writeString(s.dataContractNamespace(), QStringLiteral("DESCRIPCION_SALIDA"), QStringLiteral("sin código"));
                else
                    w.writeString({}, QStringLiteral("x"), QStringLiteral("y")); // a result that is not base64 or a number
                w.endElement();
            }));
            break;
        case Reply::Fault:
            // The fault text is the one expectFailureText requires word for word.
            s.setFaultText(QStringLiteral("El archivo no existe en el almacenamiento"));
            break;
        case Reply::NotFound:
            s.setCannedReply(StandInResponse{404, "Not Found", "text/plain", "Not Found"});
            break;
        case Reply::Mtom:
            // The service answers normally but in an MTOM package, which must count as success.
            s.setMtomReplies(true);
            break;
        case Reply::ClosedPort: {
            // The closed-port address is returned before s.url(), so nothing is ever listening for
            // the call.
            QTcpServer closed;
            EXPECT_TRUE(closed.listen(QHostAddress::LocalHost));
            const quint16 port = closed.serverPort();
            closed.close();
            return QStringLiteral("http://127.0.0.1:%1/MTOMServiceManager/SMTOMServiceManager.svc").arg(port);
        }
        case Reply::Silent:
            // A delay of -1 means the service never answers. The timeouts set in SetUp end the
            // call.
            s.setAnswerDelay(-1);
            break;
        }
        return s.url();
    }

    // Only a plain success and an MTOM reply count as success. Every other case must report
    // failure.
    bool succeeds() const { return GetParam() == Reply::Success || GetParam() == Reply::Mtom; }

    // The text a failed call must report.
    void expectFailureText(const QString &text) const
    {
        // Nil and MissingResult share one fixed message. A fault's text is passed through
        // unchanged, and a timeout's text contains "Tiempo". HTTP 404, a closed port and a missing
        // code need only a non-blank text.
        switch (GetParam()) {
        case Reply::Nil:
        case Reply::MissingResult:
            EXPECT_EQ(text, QStringLiteral("El servicio no devolvió un resultado."));
            break;
        case Reply::Fault:
            EXPECT_EQ(text, QStringLiteral("El archivo no existe en el almacenamiento"));
            break;
        case Reply::Silent:
            EXPECT_TRUE(text.contains(QStringLiteral("Tiempo"))) << text.toStdString();
            break;
        default:
            EXPECT_FALSE(text.trimmed().isEmpty());
        }
    }
};

TEST_P(DocSvcReplies, ResultMethodGivesMinusOneAndKeepsIt)
{
    brisel::StorageStandIn storage;
    TMTOMDBStoreNativeObject client;
    client.setURL(arrange(storage, QStringLiteral("ViewListOfAttachments"), true));
    client.KEY()->EMPRESA = 1;
    const SMTOMServiceManager::T_SALIDA2 r = client.ViewListOfAttachments();
    // The code is set on every return, failure included.
    ASSERT_TRUE(r.CODIGO_SALIDA_Specified());
    if (succeeds()) {
        EXPECT_EQ(r.CODIGO_SALIDA(), 0);
        EXPECT_TRUE(r.DESCRIPCION_SALIDA().contains(QStringLiteral("ADJUNTOS")));
    } else {
        EXPECT_EQ(r.CODIGO_SALIDA(), -1);
        if (GetParam() == Reply::MissingCode) {
            // A result without a code is reported the same way as no result at all.
            EXPECT_EQ(r.DESCRIPCION_SALIDA(), QStringLiteral("El servicio no devolvió un resultado."));
        }
        expectFailureText(r.DESCRIPCION_SALIDA());
    }
    // This result method also copies what it returns into SALIDA().
    EXPECT_EQ(client.SALIDA()->CODIGO_SALIDA(), r.CODIGO_SALIDA());
    EXPECT_EQ(client.SALIDA()->DESCRIPCION_SALIDA(), r.DESCRIPCION_SALIDA());
}

TEST_P(DocSvcReplies, BytesMethodGivesNoBytesLeavesSalidaAndTellsWhyInResult)
{
    brisel::StorageStandIn storage;
    const QByteArray content("\x00\x01zz\xff", 5);
    ASSERT_TRUE(storage.start());
    {
        // The file is in place before the stand-in is made to answer as the case says.
        TMTOMDBStoreNativeObject loader;
        loader.setURL(storage.url());
        loader.DATA()->EMPRESA = 1;
        ASSERT_EQ(loader.LoadFileOnNativeStorage(content).CODIGO_SALIDA(), 0);
    }
    TMTOMDBStoreNativeObject client;
    client.setURL(arrange(storage, QStringLiteral("GetFileFromNativeStorage"), false));
    // SALIDA() is filled beforehand with 77 and "antes" so the test can see that the bytes method
    // leaves it alone.
    client.SALIDA()->setCODIGO_SALIDA(77);
    client.SALIDA()->setDESCRIPCION_SALIDA(QStringLiteral("antes"));
    client.INFO()->EMPRESA = 1;
    client.INFO()->KEY = 1;
    client.INFO()->CURRENT = 1;
    const QByteArray bytes = client.GetFileFromNativeStorage();

    EXPECT_EQ(client.SALIDA()->CODIGO_SALIDA(), 77); // untouched, as the callers expect
    EXPECT_EQ(client.SALIDA()->DESCRIPCION_SALIDA(), QStringLiteral("antes"));
    if (succeeds()) {
        EXPECT_EQ(bytes, content);
        EXPECT_EQ(client.RESULT()->CODIGO_SALIDA(), 0);
    } else if (GetParam() == Reply::Nil) {
        // A nil array is an empty one, not a failure.
        EXPECT_TRUE(bytes.isEmpty());
        // A nil byte array is read as no bytes with code 0.
        EXPECT_EQ(client.RESULT()->CODIGO_SALIDA(), 0);
    } else {
        EXPECT_TRUE(bytes.isEmpty());
        EXPECT_EQ(client.RESULT()->CODIGO_SALIDA(), -1);
        expectFailureText(client.RESULT()->DESCRIPCION_SALIDA());
    }
}

TEST_P(DocSvcReplies, IntegerMethodGivesMinusOneAfterAnyFailure)
{
    brisel::IntegrationStandIn integration;
    // Reporting 3 makes a real answer distinct from the -1 that marks any failure.
    integration.setInstalledInterface(3);
    std::unique_ptr<THTTPrioClientObject> client(GetHTTPrioClientObject());
    QString url = arrange(integration, QStringLiteral("GetInterfaceInstalledOnServer"), false);
    // The integration service uses a different path from storage, so the closed-port address gets
    // the integration path. That way only the closed port can cause the failure.
    if (GetParam() == Reply::ClosedPort)
        url.replace(QStringLiteral("/MTOMServiceManager/SMTOMServiceManager.svc"), QLatin1String(brisel::IntegrationStandIn::kPath));
    const int value = client->GetInterfaceInstalledOnServer(url);
    // Every failure case gives -1, including Nil and MissingCode.
    EXPECT_EQ(value, succeeds() ? 3 : -1);

    // The text kind of the same client: the name on success, an empty text on any failure.
    const QString fileName = client->GetFileNameByKey(url);
    if (!succeeds()) {
        EXPECT_EQ(fileName, QString());
    }
}

// Nine instances, one per kind of answer.
INSTANTIATE_TEST_SUITE_P(EveryReply, DocSvcReplies,
                         ::testing::Values(Reply::Success, Reply::Nil, Reply::MissingResult, Reply::MissingCode, Reply::Fault,
                                           Reply::NotFound, Reply::Mtom, Reply::ClosedPort, Reply::Silent),
                         [](const ::testing::TestParamInfo<Reply> &i) {
                             // gtest parameter names allow only letters, digits and '_'. Every
                             // other character becomes '_', so "HTTP 404" becomes HTTP_404 and
                             // "closed port" becomes closed_port.
                             std::string s = name(i.param);
                             for (char &c : s)
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return s;
                         });

} // namespace
