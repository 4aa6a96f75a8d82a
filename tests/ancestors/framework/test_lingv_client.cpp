// The translation-service client against the loopback stand-in: the request on the wire and the
// result code and texts of every outcome.
#include "ancestors/framework/translation/IBWsLingv.h"
#include "ancestors/framework/translation/LingvClientLibrary.h"
#include "platform/core/Exceptions.h"
#include "platform/soap/SoapSettings.h"
#include "platform/soap/testing/TranslationStandIn.h"
#include "platform/core/VersionInfo.h"

#include <QFile>
#include <QTcpServer>
#include <dlfcn.h>
#include <gtest/gtest.h>

using namespace brisel;

namespace {

// The dictionary document returned as item 0 of pDataOUT on success. It holds JSON, so the tests
// compare it only as text.
const QString kDoc = QStringLiteral("{\"texto\":{\"traducciones\":[{\"original\":\"Nombre\",\"traducido\":\"Name\"}]}}");

// Builds the two-item pDataIN array that Especificacion reads: the language first, the program
// second.
QVariant request(const QVariant &lang, const QString &program)
{
    return QVariantList{lang, program};
}

// Answers with one scripted body (for the operations the stand-in does not serve).
class ScriptedEndpoint : public HttpStandIn {
public:
    // Set before each call. answer returns it with status 200 whatever the request was, which lets
    // tests feed answers for operations that TranslationStandIn does not serve.
    QByteArray body;
protected:
    StandInResponse answer(const StandInRequest &) override { return {200, "OK", "text/xml; charset=utf-8", body}; }
};

// Resets the transfer time-out to 0 and the default host to empty when the test ends. Because this
// is a destructor, it still runs when an ASSERT returns early.
struct SettingsGuard {
    ~SettingsGuard()
    {
        soap::setTransferTimeout(0);
        lingv::setDefaultHost({});
    }
};

} // namespace

TEST(LingvClient, EspecificacionSendsTheExactRequest)
{
    TranslationStandIn svc;
    ASSERT_TRUE(svc.start());
    svc.setDictionary(QStringLiteral("NMPRUEBA"), QStringLiteral("3"), kDoc);

    TLingvClientObject client;
    client.setURL(svc.url());
    QVariant out;
    QString error;
    // The language goes in as qint16, and the body checked below shows it written as the plain
    // text 3 inside LangId.
    ASSERT_EQ(client.Especificacion(request(QVariant::fromValue<qint16>(3), QStringLiteral("NMPRUEBA")), out, error), 0)
        << error.toStdString();

    // Exactly one request shows that Especificacion makes no extra call before or after the
    // operation.
    ASSERT_EQ(svc.requests().size(), 1);
    const StandInRequest &sent = svc.requests().first();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, "/SBWsLingv.svc/soap");
    EXPECT_EQ(sent.header("Content-Type"), "text/xml; charset=utf-8");
    // The SOAPAction header is quoted and must name the operation as the service spells it,
    // GetEspecificaction.
    EXPECT_EQ(sent.header("SOAPAction"), "\"http://tempuri.org/IBWsLingv/GetEspecificactionByLenguage\"");
    // The envelope must match byte for byte, including the order of the namespace declarations and
    // the trailing newline.
    EXPECT_EQ(sent.body,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
              "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\""
              " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
              " xmlns:tns=\"http://tempuri.org/\" xmlns:arr=\"http://schemas.microsoft.com/2003/10/Serialization/Arrays\">"
              "<soap:Body><tns:GetEspecificactionByLenguage><tns:LangId>3</tns:LangId><tns:ProgramId>NMPRUEBA</tns:ProgramId>"
              "</tns:GetEspecificactionByLenguage></soap:Body></soap:Envelope>\n");
}

TEST(LingvClient, EspecificacionResultsAndTexts)
{
    SettingsGuard restore;
    // A 300 ms limit keeps the time-out case short. The case with delay -1 expects the "Tiempo de
    // espera agotado" text under this limit.
    soap::setTransferTimeout(300);
    TranslationStandIn svc;
    ASSERT_TRUE(svc.start());
    svc.setDictionary(QStringLiteral("NMPRUEBA"), QStringLiteral("3"), kDoc);

    // Listening on a local port and then closing it leaves a port with nothing on it, so a
    // connection there is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString refused = QStringLiteral("http://127.0.0.1:%1/SBWsLingv.svc/soap").arg(closed.serverPort());
    closed.close();

    struct Case {
        const char *what;
        QString url;
        QString language;
        QString fault;
        int delay;
        int result;
        QString document;    ///< item 0 of pDataOUT
        QString errorPart;   ///< contained in pStError
    };
    // Each failure case expects an empty document and an error that contains the listed part,
    // compared without regard to case. Success expects kDoc and no error.
    const Case cases[] = {
        {"success", svc.url(), QStringLiteral("3"), {}, 0, 0, kDoc, {}},
        {"no dictionary: ExitCode 1", svc.url(), QStringLiteral("9"), {}, 0, 1, {},
         QStringLiteral("ExitCode 1: No existe diccionario del programa NMPRUEBA en el idioma 9")},
        {"SOAP fault in HTTP 500", svc.url(), QStringLiteral("3"), QStringLiteral("Base de idiomas no disponible"), 0, 1, {},
         QStringLiteral("Base de idiomas no disponible")},
        {"refused connection", refused, QStringLiteral("3"), {}, 0, 1, {}, QStringLiteral("refused")},
        {"time-out", svc.url(), QStringLiteral("3"), {}, -1, 1, {}, QStringLiteral("Tiempo de espera agotado")},
        {"address that is not http", QStringLiteral("ftp://127.0.0.1/x"), QStringLiteral("3"), {}, 0, 1, {},
         QStringLiteral("Dirección de servicio no válida")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        svc.setFaultText(c.fault);
        svc.setAnswerDelay(c.delay);
        TLingvClientObject client;
        client.setURL(c.url);
        // Output and error both start as "stale", so each outcome must be seen to overwrite both
        // rather than keep earlier values.
        QVariant out = QStringLiteral("stale");
        QString error = QStringLiteral("stale");
        EXPECT_EQ(client.Especificacion(request(c.language, QStringLiteral("NMPRUEBA")), out, error), c.result);
        // On every outcome, including failures, out is a variant list of exactly one item.
        ASSERT_EQ(out.metaType().id(), QMetaType::QVariantList);
        ASSERT_EQ(out.toList().size(), 1);
        EXPECT_EQ(out.toList().first().toString(), c.document);
        if (c.errorPart.isEmpty())
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        else
            EXPECT_TRUE(error.contains(c.errorPart, Qt::CaseInsensitive)) << error.toStdString();
    }
}

TEST(LingvClient, BlankAddressGoesToTheLocalDefaultEndpoint)
{
    SettingsGuard restore;
    // With no host set, the endpoint is localhost on port 54310. Passing true selects the service
    // description address (?wsdl) instead of the SOAP path.
    EXPECT_EQ(lingv::defaultEndpoint(false), u"http://localhost:54310/SBWsLingv.svc/soap");
    EXPECT_EQ(lingv::defaultEndpoint(true), u"http://localhost:54310/SBWsLingv.svc?wsdl");

    lingv::setDefaultHost(QStringLiteral("127.0.0.1"));
    TranslationStandIn svc;
    // Another process may already hold that port; in that case the test is skipped rather than
    // failed.
    if (!svc.start(lingv::kDefaultPort))
        GTEST_SKIP() << "port 54310 is taken on this machine";
    svc.setDictionary(QStringLiteral("GNTABLAS"), QStringLiteral("2"), kDoc);
    TLingvClientObject client;
    // An address made only of blanks counts as blank.
    client.setURL(QStringLiteral("   "));
    QVariant out;
    QString error;
    EXPECT_EQ(client.Especificacion(request(2, QStringLiteral("GNTABLAS")), out, error), 0) << error.toStdString();
    EXPECT_EQ(out.toList().value(0).toString(), kDoc);
}

TEST(LingvClient, BadInputAndOtherOperations)
{
    TranslationStandIn svc;
    ASSERT_TRUE(svc.start());
    TLingvClientObject client;
    client.setURL(svc.url());
    QVariant out;
    QString error;

    // Input that is not a two-item variant array fails without reaching the service.
    EXPECT_EQ(client.Especificacion(QStringLiteral("3"), out, error), 1);
    EXPECT_EQ(error, u"pDataIN no es un arreglo de variantes");
    EXPECT_EQ(client.Especificacion(QVariantList{3}, out, error), 1);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(client.Traducir(QVariant(), out, error), 1);
    EXPECT_EQ(error, u"pDataIN no es un arreglo de variantes");
    // The empty request list proves that none of the bad inputs reached the service.
    EXPECT_TRUE(svc.requests().isEmpty());

    // The stand-in serves only the dictionaries: the other operations come back as faults.
    EXPECT_EQ(client.Traducir(QVariantList{QStringLiteral("hola")}, out, error), 1);
    EXPECT_TRUE(error.contains(u"IBWsLingv/Translate")) << error.toStdString();
    EXPECT_EQ(client.Diccionario(QVariantList{1}, out, error), 1);
    EXPECT_TRUE(error.contains(u"IBWsLingv/Diccionario")) << error.toStdString();
}

TEST(LingvClient, TraducirSendsAndReadsArraysOfAnyType)
{
    ScriptedEndpoint ep;
    ASSERT_TRUE(ep.start());
    // The answer mixes a string item, an int item and a nil item, a result of 2 and a pStError
    // text, to show that each is read back by its type.
    ep.body =
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
        "<TranslateResponse xmlns=\"http://tempuri.org/\"><TranslateResult>2</TranslateResult>"
        "<pDataOUT xmlns:a=\"http://schemas.microsoft.com/2003/10/Serialization/Arrays\" "
        "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\">"
        "<a:anyType i:type=\"b:string\" xmlns:b=\"http://www.w3.org/2001/XMLSchema\">Hello</a:anyType>"
        "<a:anyType i:type=\"b:int\" xmlns:b=\"http://www.w3.org/2001/XMLSchema\">7</a:anyType>"
        "<a:anyType i:nil=\"true\"/></pDataOUT><pStError>parcial</pStError></TranslateResponse></s:Body></s:Envelope>";

    TLingvClientObject client;
    client.setURL(ep.baseUrl() + QStringLiteral("/SBWsLingv.svc/soap"));
    QVariant out;
    QString error;
    EXPECT_EQ(client.Traducir(QVariantList{QStringLiteral("Hola"), QVariant::fromValue<qint16>(3)}, out, error), 2);
    EXPECT_EQ(error, u"parcial");
    // The nil item comes back as a null QVariant, and the int comes back as 7 rather than as text.
    EXPECT_EQ(out.toList(), (QVariantList{QStringLiteral("Hello"), 7, QVariant()}));

    ASSERT_EQ(ep.requests().size(), 1);
    EXPECT_EQ(ep.requests().first().header("SOAPAction"), "\"http://tempuri.org/IBWsLingv/Translate\"");
    // Each input item is written as arr:anyType with an xsi:type taken from its variant type:
    // QString becomes xsd:string and qint16 becomes xsd:short.
    EXPECT_TRUE(ep.requests().first().body.contains(
        "<tns:Translate><tns:pDataIN><arr:anyType xsi:type=\"xsd:string\">Hola</arr:anyType>"
        "<arr:anyType xsi:type=\"xsd:short\">3</arr:anyType></tns:pDataIN></tns:Translate>"));
}

TEST(LingvClient, ProxyWritesOnlySpecifiedMembersAndChecksTheAnswer)
{
    ScriptedEndpoint ep;
    ASSERT_TRUE(ep.start());
    // The answer is a TranslateResponse, which is the wrong element for a
    // GetEspecificactionByLenguage call.
    ep.body = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
              "<TranslateResponse xmlns=\"http://tempuri.org/\"/></s:Body></s:Envelope>";
    // false means the URL is the endpoint itself, not a service description to read first.
    const std::shared_ptr<IBWsLingv> proxy = GetIBWsLingv(false, ep.baseUrl());
    GetEspecificactionByLenguage request;
    // Only ProgramId is set, so the body checked below must carry no LangId element.
    request.setProgramId(QStringLiteral("NMPRUEBA"));
    try {
        proxy->GetEspecificactionByLenguage(request);
        FAIL() << "an answer to another operation must not pass";
    } catch (const brisel::Exception &e) {
        // The exception names the response element the proxy expected.
        EXPECT_TRUE(e.message().contains(u"GetEspecificactionByLenguageResponse")) << e.message().toStdString();
    }
    ASSERT_EQ(ep.requests().size(), 1);
    EXPECT_TRUE(ep.requests().first().body.contains(
        "<tns:GetEspecificactionByLenguage><tns:ProgramId>NMPRUEBA</tns:ProgramId></tns:GetEspecificactionByLenguage>"));
}

TEST(LingvClient, ProxyFromTheServiceDescription)
{
    TranslationStandIn svc;
    ASSERT_TRUE(svc.start());
    svc.setDictionary(QStringLiteral("NMPRUEBA"), QStringLiteral("1"), kDoc);
    // Passing true makes the proxy fetch the description with a GET and then post the call to the
    // SOAP path. That gives the two requests checked below.
    const std::shared_ptr<IBWsLingv> proxy = GetIBWsLingv(true, svc.baseUrl() + QStringLiteral("/SBWsLingv.svc?wsdl"));
    GetEspecificactionByLenguage request;
    request.setLangId(QStringLiteral("1"));
    request.setProgramId(QStringLiteral("NMPRUEBA"));
    const auto response = proxy->GetEspecificactionByLenguage(request);
    ASSERT_TRUE(response->GetEspecificactionByLenguageResult());
    EXPECT_EQ(response->GetEspecificactionByLenguageResult()->Especification(), kDoc);
    EXPECT_EQ(response->GetEspecificactionByLenguageResult()->ExitCode(), 0);
    ASSERT_EQ(svc.requests().size(), 2);
    EXPECT_EQ(svc.requests()[0].method, "GET");
    EXPECT_EQ(svc.requests()[1].path, "/SBWsLingv.svc/soap");
}

TEST(LingvClient, ResultsThatDoNotReadAreFailures)
{
    ScriptedEndpoint ep;
    ASSERT_TRUE(ep.start());
    // Wraps the given result in a GetEspecificactionByLenguageResponse. Its Especification text
    // differs from kDoc, so a leaked text would show up.
    auto especificacion = [](const QByteArray &result) {
        return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
               "<GetEspecificactionByLenguageResponse xmlns=\"http://tempuri.org/\" "
               "xmlns:a=\"http://schemas.datacontract.org/2004/07/Selvane.Lingv.Common\" "
               "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\">"
            + result + "</GetEspecificactionByLenguageResponse></s:Body></s:Envelope>";
    };
    // Puts an Especification element and the given ExitCode element into the result.
    auto withCode = [&](const QByteArray &exitCode) {
        return especificacion("<GetEspecificactionByLenguageResult><a:Especification>Programa sin idioma</a:Especification>"
                              + exitCode + "</GetEspecificactionByLenguageResult>");
    };
    struct Case {
        const char *what;
        QByteArray body;
        int result;
        QString errorPart;
    };
    // Blanks around 0 are accepted. An empty, non-numeric, nil or absent ExitCode fails, and so do
    // 4294967296 (2^32) and -2147483649 (one below the lowest 32-bit int).
    const Case cases[] = {
        {"ExitCode 0 with blanks", withCode("<a:ExitCode> 0 </a:ExitCode>"), 0, {}},
        {"empty ExitCode", withCode("<a:ExitCode></a:ExitCode>"), 1, QStringLiteral("ExitCode no válido: \"\"")},
        {"ExitCode not a number", withCode("<a:ExitCode>cero</a:ExitCode>"), 1, QStringLiteral("ExitCode no válido: \"cero\"")},
        {"ExitCode past 32 bits", withCode("<a:ExitCode>4294967296</a:ExitCode>"), 1,
         QStringLiteral("ExitCode no válido: \"4294967296\"")},
        {"ExitCode below 32 bits", withCode("<a:ExitCode>-2147483649</a:ExitCode>"), 1, QStringLiteral("ExitCode no válido")},
        {"nil ExitCode", withCode("<a:ExitCode i:nil=\"true\"/>"), 1, QStringLiteral("ExitCode no válido: \"nil\"")},
        {"no ExitCode", withCode({}), 1, QStringLiteral("no trae ExitCode")},
        {"nil result", especificacion("<GetEspecificactionByLenguageResult i:nil=\"true\"/>"), 1,
         QStringLiteral("no trae GetEspecificactionByLenguageResult")},
        {"no result", especificacion({}), 1, QStringLiteral("no trae GetEspecificactionByLenguageResult")},
    };
    TLingvClientObject client;
    client.setURL(ep.baseUrl() + QStringLiteral("/SBWsLingv.svc/soap"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ep.body = c.body;
        QVariant out;
        QString error;
        // Here the language goes in as a plain int, not the qint16 used in the first test.
        EXPECT_EQ(client.Especificacion(request(3, QStringLiteral("NMPRUEBA")), out, error), c.result);
        if (c.result == 0) {
            EXPECT_EQ(out.toList().value(0).toString(), u"Programa sin idioma");
            EXPECT_TRUE(error.isEmpty());
        } else {
            // The service's text never comes back as the document.
            EXPECT_EQ(out.toList(), QVariantList{QVariant()});
            EXPECT_TRUE(error.contains(c.errorPart)) << error.toStdString();
        }
    }

    // The result codes of the other operations are held to the same rule.
    auto translate = [](const QByteArray &members) {
        return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
               "<TranslateResponse xmlns=\"http://tempuri.org/\" xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\">"
            + members + "</TranslateResponse></s:Body></s:Envelope>";
    };
    // A missing TranslateResult puts the pStError text after a colon in the error. Empty, nil and
    // 2^32 values fail as they do for ExitCode, and 0 passes.
    const Case translations[] = {
        {"no TranslateResult", translate("<pStError>fallo interno</pStError>"), 1,
         QStringLiteral("no trae TranslateResult: fallo interno")},
        {"empty TranslateResult", translate("<TranslateResult/>"), 1, QStringLiteral("TranslateResult no válido")},
        {"nil TranslateResult", translate("<TranslateResult i:nil=\"true\"/>"), 1, QStringLiteral("TranslateResult no válido")},
        {"TranslateResult past 32 bits", translate("<TranslateResult>4294967296</TranslateResult>"), 1,
         QStringLiteral("TranslateResult no válido")},
        {"TranslateResult 0", translate("<TranslateResult>0</TranslateResult>"), 0, {}},
    };
    for (const Case &c : translations) {
        SCOPED_TRACE(c.what);
        ep.body = c.body;
        QVariant out;
        QString error;
        EXPECT_EQ(client.Traducir(QVariantList{QStringLiteral("Hola")}, out, error), c.result);
        // Cases with no error part check only the result code.
        if (!c.errorPart.isEmpty()) {
            EXPECT_TRUE(error.contains(c.errorPart)) << error.toStdString();
        }
    }
}

TEST(LingvClient, TheRuntimePackageCarriesNoTestEndpoints)
{
    const QString path = brisel::findLibrary(QStringLiteral("libBriselComponentsRt.so"));
    ASSERT_FALSE(path.isEmpty());
    // With RTLD_NOLOAD, dlopen returns a handle only if the library is already in this process. So
    // the test neither loads the library itself nor passes without it.
    void *rt = dlopen(QFile::encodeName(path).constData(), RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(rt, nullptr) << "the package is loaded by this program";
    // The SOAP time-out function must be exported from the runtime library, while the helper
    // classes used by these tests must not be.
    EXPECT_NE(dlsym(rt, "_ZN6brisel4soap15transferTimeoutEv"), nullptr); // brisel::soap::transferTimeout()
    EXPECT_EQ(dlsym(rt, "_ZNK6brisel11HttpStandIn7baseUrlEv"), nullptr); // brisel::HttpStandIn::baseUrl() const
    EXPECT_EQ(dlsym(rt, "_ZN6brisel18TranslationStandIn13setDictionaryERK7QStringS3_S3_"), nullptr);
    // Drops the reference that the dlopen call above added.
    dlclose(rt);
}
