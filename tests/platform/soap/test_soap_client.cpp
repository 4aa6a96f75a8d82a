// Calls over HTTP against a loopback endpoint: what goes on the wire and how every outcome is reported.
#include "platform/soap/HttpSoapClient.h"
#include "platform/soap/InvocationRegistry.h"
#include "platform/soap/SoapSettings.h"
#include "platform/soap/SoapWriter.h"
#include "platform/soap/XopPackage.h"
#include "platform/soap/testing/HttpStandIn.h"

#include <QTcpServer>
#include <gtest/gtest.h>

using namespace brisel;
using namespace brisel::soap;

namespace {

// Answers every request with one scripted response.
class ScriptedEndpoint : public HttpStandIn {
public:
    // Returned for every request while no handler is set.
    StandInResponse response;
    // When set, the handler takes precedence and can answer according to each request.
    std::function<StandInResponse(const StandInRequest &)> handler;

protected:
    StandInResponse answer(const StandInRequest &r) override { return handler ? handler(r) : response; }
};

// Wraps a body in a SOAP 1.1 envelope.
QByteArray envelope(const QByteArray &body)
{
    return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>" + body + "</s:Body></s:Envelope>";
}

QByteArray simpleRequest()
{
    // The smallest request: a body holding one empty Ping element in urn:t/, with tns bound to
    // that namespace.
    SoapWriter w({{QStringLiteral("tns"), QStringLiteral("urn:t/")}});
    w.beginBody();
    w.startElement(QStringLiteral("urn:t/"), QStringLiteral("Ping"));
    return w.finish();
}

// The transfer timeout is a global setting. This guard sets it for one test and puts it back to 0
// when the test's scope ends.
class TimeoutGuard {
public:
    explicit TimeoutGuard(int ms) { setTransferTimeout(ms); }
    ~TimeoutGuard() { setTransferTimeout(0); }
};

} // namespace

// Checks the wire format: a POST to the URL's path, a text/xml UTF-8 content type, the SOAPAction
// in double quotes, and the request body sent byte for byte.
TEST(HttpSoapClient, PostsTheEnvelopeWithQuotedActionAndXmlContentType)
{
    ScriptedEndpoint ep;
    ASSERT_TRUE(ep.start());
    ep.response.body = envelope("<PingResponse xmlns=\"urn:t/\"><PingResult>ok</PingResult></PingResponse>");

    HttpSoapClient client;
    client.setURL(ep.baseUrl() + QStringLiteral("/svc/soap"));
    const QByteArray request = simpleRequest();
    const SoapCallResult r = client.call(QStringLiteral("urn:t/IPing/Ping"), request);

    ASSERT_TRUE(r.ok) << r.errorText.toStdString();
    EXPECT_EQ(r.httpStatus, 200);
    EXPECT_EQ(r.message.body.childText(u"PingResult"), u"ok");
    ASSERT_EQ(ep.requests().size(), 1);
    const StandInRequest &sent = ep.requests().first();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, "/svc/soap");
    EXPECT_EQ(sent.header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(sent.header("SOAPAction"), "\"urn:t/IPing/Ping\"");
    EXPECT_EQ(sent.body, request);
}

// Every outcome must come back as ok == false with explanatory text. A throw would end the loop
// and the test.
TEST(HttpSoapClient, ReportsEveryFailureAsTextWithoutRaising)
{
    TimeoutGuard timeout(300);
    ScriptedEndpoint ep;
    ASSERT_TRUE(ep.start());

    // Listening and then closing yields a port that was free a moment before, so connecting to it
    // is refused.
    QTcpServer closed; // a port nobody listens on
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();

    struct Case {
        const char *what;
        QString address;
        StandInResponse response;
        int delay;
        QString expectedText; ///< contained in the error text
        bool timedOut;
    };
    // The same fault is sent with status 500 and with status 200. The faultstring must be reported
    // either way.
    const QByteArray fault = envelope("<s:Fault><faultcode>s:Server</faultcode><faultstring>Programa inexistente</faultstring></s:Fault>");
    // The gzip case adds a Content-Encoding header line through the content-type string. The
    // blank, non-http and hostless addresses must be rejected with their own texts.
    const Case cases[] = {
        {"fault in HTTP 500", ep.baseUrl(), {500, "Internal Server Error", "text/xml; charset=utf-8", fault}, 0,
         QStringLiteral("Programa inexistente"), false},
        {"fault in HTTP 200", ep.baseUrl(), {200, "OK", "text/xml", fault}, 0, QStringLiteral("Programa inexistente"), false},
        {"HTTP 500 without envelope", ep.baseUrl(), {500, "Internal Server Error", "text/html", "<html>boom</html>"}, 0,
         QStringLiteral("respondió con el estado HTTP 500 (") + QStringLiteral("Error transferring"), false},
        {"HTTP 404", ep.baseUrl(), {404, "Not Found", "text/plain", "nada"}, 0, QStringLiteral("respondió con el estado HTTP 404 ("), false},
        {"bad compression", ep.baseUrl(), {200, "OK", "text/xml\r\nContent-Encoding: gzip", "esto no es gzip"}, 0,
         QStringLiteral("llegó con una compresión no válida (Decompression failed"), false},
        {"200 that is not an envelope", ep.baseUrl(), {200, "OK", "text/html", "<html/>"}, 0,
         QStringLiteral("Respuesta no válida del servicio"), false},
        {"refused connection", QStringLiteral("http://127.0.0.1:%1/").arg(closedPort), {}, 0,
         QStringLiteral("rechazó la conexión o no está disponible (Connection refused"), false},
        {"time-out", ep.baseUrl(), {}, -1, QStringLiteral("Tiempo de espera agotado"), true},
        {"blank address", QStringLiteral("  "), {}, 0, QStringLiteral("No se ha indicado la dirección del servicio"), false},
        {"not http", QStringLiteral("file:///etc/passwd"), {}, 0, QStringLiteral("Dirección de servicio no válida"), false},
        {"no host", QStringLiteral("http:///soap"), {}, 0, QStringLiteral("Dirección de servicio no válida"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ep.response = c.response;
        ep.setAnswerDelay(c.delay);
        HttpSoapClient client;
        client.setURL(c.address);
        const SoapCallResult r = client.call(QStringLiteral("urn:t/IPing/Ping"), simpleRequest());
        EXPECT_FALSE(r.ok);
        // Matched without regard to case, because the part in parentheses comes from Qt's own
        // network error text.
        EXPECT_TRUE(r.errorText.contains(c.expectedText, Qt::CaseInsensitive)) << r.errorText.toStdString();
        EXPECT_EQ(r.timedOut, c.timedOut);
    }
}

TEST(HttpSoapClient, TakesTheEndpointFromTheServiceDescription)
{
    ScriptedEndpoint ep;
    ASSERT_TRUE(ep.start());
    const QByteArray wsdl =
        "<wsdl:definitions xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\" xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\">"
        "<wsdl:service name=\"Otro\"><wsdl:port name=\"P\"><soap:address location=\"http://wrong.invalid/\"/></wsdl:port></wsdl:service>"
        "<wsdl:service name=\"SBWsX\"><wsdl:port name=\"Other\"><soap:address location=\"http://wrong.invalid/\"/></wsdl:port>"
        "<wsdl:port name=\"Basic_X\"><soap:address location=\"" + ep.baseUrl().toUtf8() + "/x.svc/soap\"/></wsdl:port>"
        "</wsdl:service></wsdl:definitions>";
    // A GET fetches the description; any other method is the call itself.
    ep.handler = [&](const StandInRequest &r) -> StandInResponse {
        if (r.method == "GET")
            return {200, "OK", "text/xml", wsdl};
        return {200, "OK", "text/xml", envelope("<PingResponse/>")};
    };

    HttpSoapClient client;
    client.setWSDLLocation(ep.baseUrl() + QStringLiteral("/x.svc?wsdl"));
    client.setService(QStringLiteral("SBWsX"));
    client.setPort(QStringLiteral("Basic_X"));
    const SoapCallResult r = client.call(QStringLiteral("urn:t/Ping"), simpleRequest());
    ASSERT_TRUE(r.ok) << r.errorText.toStdString();
    // One GET for the description and one POST to the port's address path.
    ASSERT_EQ(ep.requests().size(), 2);
    EXPECT_EQ(ep.requests()[1].path, "/x.svc/soap");

    // An unknown port fails, and the message names the pair as service/port.
    client.setPort(QStringLiteral("Missing"));
    const SoapCallResult missing = client.call(QStringLiteral("urn:t/Ping"), simpleRequest());
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.errorText.contains(u"SBWsX/Missing"));
}

TEST(HttpSoapClient, ResolvesBinaryPartsOfAnMtomReply)
{
    ScriptedEndpoint ep;
    ASSERT_TRUE(ep.start());
    // The length is given explicitly because the data starts with a zero byte. It also holds a
    // line break followed by "--", so the parts must be cut only at the real boundary.
    const QByteArray binary("\x00\x10\x20PDF\r\n--notboundary", 21);
    QByteArray body =
        "--uuid:b1\r\nContent-ID: <root@x>\r\nContent-Type: application/xop+xml; type=\"text/xml\"\r\n\r\n" +
        envelope("<GetResponse><Archivo><xop:Include xmlns:xop=\"http://www.w3.org/2004/08/xop/include\" "
                 "href=\"cid:file%401\"/></Archivo><Nombre>a.pdf</Nombre></GetResponse>") +
        "\r\n--uuid:b1\r\nContent-ID: <file@1>\r\nContent-Type: application/octet-stream\r\n\r\n" + binary +
        "\r\n--uuid:b1--\r\n";
    ep.response = {200, "OK",
                   "multipart/related; type=\"application/xop+xml\"; start=\"<root@x>\"; boundary=\"uuid:b1\"", body};

    HttpSoapClient client;
    client.setURL(ep.baseUrl());
    const SoapCallResult r = client.call(QStringLiteral("urn:t/Get"), simpleRequest());
    ASSERT_TRUE(r.ok) << r.errorText.toStdString();
    // childBase64 returns the raw bytes of the referenced part, which stands in place of the
    // Include.
    EXPECT_EQ(r.message.body.childBase64(u"Archivo"), binary);
    EXPECT_EQ(r.message.body.childText(u"Nombre"), u"a.pdf");

    // A reference to a part that is not there is an error, not an empty file.
    body.replace("Content-ID: <file@1>", "Content-ID: <file@2>");
    ep.response.body = body;
    const SoapCallResult missing = client.call(QStringLiteral("urn:t/Get"), simpleRequest());
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.errorText.contains(u"file@1")) << missing.errorText.toStdString();
}

TEST(InvocationRegistry, RegisteringAgainChangesNothingAndActionsFollowTheTemplate)
{
    // The registry is one instance for the whole process. Counts are therefore taken after the
    // first registration rather than assumed to start at zero.
    auto &reg = InvocationRegistry::instance();
    const InterfaceRegistration info{QStringLiteral("ITestSvc"), QStringLiteral("urn:t/"), QStringLiteral("utf-8"),
                                     QStringLiteral("urn:t/ITestSvc/%operationName%")};
    reg.registerInterface(info);
    reg.registerType(QStringLiteral("TTestMsg"), QStringLiteral("urn:t/"), QStringLiteral("TestMsg"), true);
    reg.registerExternalName(QStringLiteral("TTestMsg"), QStringLiteral("pDataIN"), QStringLiteral("anyType"));
    const int interfaces = reg.interfaceCount();
    const int types = reg.typeCount();

    reg.registerInterface(info);
    reg.registerType(QStringLiteral("TTestMsg"), QStringLiteral("urn:t/"), QStringLiteral("TestMsg"), true);
    EXPECT_EQ(reg.interfaceCount(), interfaces);
    EXPECT_EQ(reg.typeCount(), types);
    EXPECT_EQ(reg.interfaceInfo(QStringLiteral("ITestSvc")), info);
    EXPECT_EQ(reg.soapAction(QStringLiteral("ITestSvc"), QStringLiteral("Ping")), u"urn:t/ITestSvc/Ping");
    EXPECT_EQ(reg.externalName(QStringLiteral("TTestMsg"), QStringLiteral("pDataIN")), u"anyType");
    // A member with no registered external name comes back under its own name.
    EXPECT_EQ(reg.externalName(QStringLiteral("TTestMsg"), QStringLiteral("Other")), u"Other");
    EXPECT_EQ(reg.typeInfo(QStringLiteral("TTestMsg"))->xmlName, u"TestMsg");
}
